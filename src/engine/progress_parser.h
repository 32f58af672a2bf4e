#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// Reading FFmpeg's merged output while it encodes: lines, the input's duration and the encoded time.
// Pure logic, no widgets; every function here may be called from any thread.
namespace progress {

// Cuts a byte stream into lines at LF, CR LF and a lone CR, across any split of the reads (a CR at the
// end of one read and an LF at the start of the next make one line break). Each line is decoded as
// UTF-8 once it is whole, so a character split between two reads arrives whole; a byte sequence that
// does not decode becomes U+FFFD.
class LineSplitter {
public:
    // The lines completed by `bytes`, without their line breaks.
    QStringList feed(const QByteArray& bytes);
    // The text after the last line break, once the stream has ended (none when it is empty).
    QStringList finish();

private:
    QByteArray m_pending;
    bool m_lastWasCr = false;
};

// "HH:MM:SS.ss" (exactly three fields, each a decimal number) in seconds; none when it does not parse.
std::optional<double> parse_clock(const QString& text);

// The duration of FFmpeg's input report line ("  Duration: 00:05:12.34, start: ..., bitrate: ..."), in
// seconds. Only a line that begins, after at most three blanks, with "Duration:" is such a line: the
// metadata lines, whose key or value may hold the same word, are indented by four or more. None when
// the line is another one or its value does not parse ("Duration: N/A").
std::optional<double> parse_duration_line(const QString& line);

// What a stream line of FFmpeg's report describes ("  Stream #0:1[0x2](und): Audio: aac ..."). Only a
// line indented by exactly two blanks is such a line; tags are indented further.
enum class StreamKind { None, Video, Audio, Other };
StreamKind parse_stream_line(const QString& line);

// The encoded time of FFmpeg's progress line ("frame=  50 fps=... time=00:00:02.00 bitrate=...", or
// "size=  40kB time=... " for sound only), in seconds: the first word after the line's "time=" field.
// FFmpeg writes these lines from their first column, unlike the indented report and metadata lines.
// None when the line is not a progress line or its time does not parse ("time=N/A").
std::optional<double> parse_progress_time(const QString& line);

// The status line's percentage: `fraction` × 100 cut to a whole number.
int whole_percent(double fraction);

// One file's progress figures for one progress line.
struct FileProgress {
    double fraction_local = 0.0;   // the file's fraction done, 0 to 1
    double fraction_global = 0.0;  // the batch's fraction done, 0 to 1
};

// The paths that FFmpeg echoes in its report ("Input #0, ..., from '<input>':" and
// "Output #0, ..., to '<output>':"), exactly as they were passed to it.
struct EchoedPaths {
    QString input;
    QString output;
};

// The number of line breaks (LF, CR LF or a lone CR) in `text`: how many extra report lines FFmpeg's
// echo of it spans.
int line_breaks_in(const QString& text);

// Whether an unindented line of FFmpeg's report says that writing or closing the output failed
// ("Error writing trailer of ...", "Error closing file ...", "... No space left on device", ...).
bool is_write_error_line(const QString& line);

// Follows one file of a batch through FFmpeg's lines: the file at `index` (from 0) of `total_files`.
// Only FFmpeg's own report lines count: the duration is the one that the input's section reports
// (between the "Input #0" and "Output #0" headers), read once; the lines that continue an echoed path
// (a file name may hold line breaks) are skipped, so no name or tag can change the progress.
class FileProgressTracker {
public:
    FileProgressTracker(int index, int total_files, EchoedPaths paths = {});

    // Reads one line. The input's "Duration:" line sets the duration (1 s until then). Returns the
    // figures when the line is a progress line whose time parses and the duration is not 0.
    std::optional<FileProgress> feed_line(const QString& line);

    double duration() const { return m_duration; }
    // The duration that the input's section reported, when it reported one that parses.
    std::optional<double> input_duration() const
    {
        return m_durationRead ? std::optional<double>(m_duration) : std::nullopt;
    }
    // Whether the input's section listed a sound stream.
    bool input_has_audio() const { return m_inputAudio; }
    // Whether FFmpeg reported that writing or closing the output failed.
    bool write_error_seen() const { return m_writeError; }

private:
    enum class Section { Start, Input, Output };

    int m_index;
    int m_total;
    EchoedPaths m_paths;
    int m_inputBreaks = 0;
    int m_outputBreaks = 0;
    int m_skip = 0;  // lines still to skip: the rest of an echoed path
    Section m_section = Section::Start;
    bool m_durationRead = false;
    bool m_writeError = false;
    bool m_inputAudio = false;
    double m_duration = 1.0;
};

}  // namespace progress
