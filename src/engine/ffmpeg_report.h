#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Reading the report that FFmpeg writes on its standard error: the sections about its inputs and
// outputs, the stream mapping, progress lines, the final size line, and FFmpeg's own messages. The
// probe, the batch's progress and the check of a finished output all read FFmpeg through this one
// reader, so one rule decides what counts as FFmpeg's word:
//
// - A file's own texts never do. The paths FFmpeg was given come back inside its lines ("Input #0,
//   mp4, from '<path>':", "<path>: No such file or directory") and may hold line breaks and text that
//   looks like a report; the lines they span are skipped and the path is cut off a message before the
//   message is read. The values of "Metadata:" blocks are the file's tags and are read for nothing but
//   a stream's recorded end (its DURATION tag).
// - Report lines are known by their indentation and their place: a section's "Duration:" line and
//   "Stream #" lines are indented by two blanks, tags by four or more; progress lines start at the
//   first column.
//
// Pure logic, no widgets; any thread.
namespace ffmpeg_report {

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

// The paths that FFmpeg was given for its first input and its first output, exactly as passed.
struct EchoedPaths {
    QString input;
    QString output;
};

enum class StreamKind { Video, Audio, Subtitle, Data, Attachment, Other };

struct Stream {
    int index = -1;                         // "#<file>:<index>"
    StreamKind kind = StreamKind::Other;
    QString details;                        // the line after its kind: "h264 (High), yuv420p, 1920x1080, ..."
    // A picture stored with the file (a song's cover, a thumbnail), which FFmpeg marks "(attached pic)":
    // one still image, not the file's moving picture.
    bool attachedPicture = false;
    // Its own DURATION tag, seconds (Matroska writers store one per stream). It is the time at which
    // the stream ends, on the file's clock: a stream that starts at 100 s and lasts 5 s records 105 s.
    std::optional<double> recordedEnd;
};

// One "Input #n" or "Output #n" section.
struct Section {
    int number = 0;
    QString format;                  // "mov,mp4,m4a,3gp,3g2,mj2", "matroska,webm", "mp4", ...
    std::optional<double> duration;  // its "Duration:" line, seconds
    std::optional<double> start;     // the same line's "start:", seconds
    std::optional<double> bitrate;   // the same line's "bitrate:", bits per second
    QList<Stream> streams;

    const Stream* stream(int index) const;
    bool has(StreamKind kind) const;
    // Whether it holds a moving picture: a video stream that is not an attached picture.
    bool hasPicture() const;
};

// One line of the "Stream mapping:" list: an input stream that an output stream is made from.
struct StreamLink {
    int inputFile = 0;
    int inputStream = 0;
    int outputFile = 0;
    int outputStream = 0;
};

// The final size line: how much of each kind the encode wrote ("video:41kB audio:142kB ...").
struct WrittenSizes {
    double videoKiB = 0.0;
    double audioKiB = 0.0;
};

// What one line of the report was.
enum class LineKind {
    Echo,        // the rest of an echoed path
    Header,      // a section's first line, or "Stream mapping:"
    Report,      // a line of a section: its duration, a stream, a mapping, a block header
    Tag,         // a value of a "Metadata:" block: the file's own text
    Progress,    // "frame= ... time=..." / "size= ... time=..."
    Diagnostic,  // any other line: FFmpeg's messages
};

// "HH:MM:SS.ss" (exactly three fields, each a decimal number) in seconds; none when it does not parse.
std::optional<double> parseClock(const QString& text);

// The encoded time of a progress line ("frame=  50 fps=... time=00:00:02.00 bitrate=..."), in seconds:
// the first word after its "time=" field. None when the line is not a progress line or its time does
// not parse ("time=N/A").
std::optional<double> parseProgressTime(const QString& line);

// The number of line breaks (LF, CR LF or a lone CR) in `text`: how many extra report lines FFmpeg's
// echo of it spans.
int lineBreaksIn(const QString& text);

// Whether a message of FFmpeg says that writing or closing the output failed ("Error writing trailer of
// ...", "Error closing file ...", "... No space left on device", ...).
bool isWriteErrorMessage(const QString& message);

class Reader {
public:
    explicit Reader(EchoedPaths paths = {});

    // Reads the next line (without its line break) and says what it was.
    LineKind feed(const QString& line);
    void feed(const QStringList& lines);

    const QList<Section>& inputs() const { return m_inputs; }
    const QList<Section>& outputs() const { return m_outputs; }
    const QList<StreamLink>& mapping() const { return m_mapping; }
    // The streams of the first input that the first output is made from.
    QList<Stream> keptInputStreams() const;

    // The time of the last progress line whose time parses.
    std::optional<double> progressTime() const { return m_progressTime; }
    // The final size line, once FFmpeg has written it.
    std::optional<WrittenSizes> writtenSizes() const { return m_written; }
    // The first thing that the first input's reader said about that input ending early or failing to
    // be read ("stream 1, offset 0x107a8: partial file", "File ended prematurely"), or empty.
    QString inputComplaint() const;
    // Whether FFmpeg said, after the output's section began, that writing or closing it failed.
    bool writeErrorSeen() const { return m_writeError; }

private:
    LineKind readSectionLine(const QString& line, int indent);
    LineKind readMessage(const QString& message);
    // The echoed path that `line` begins or goes on with, matched across the lines it spans: its index
    // (0 the input's, 1 the output's), or -1; `rest` is then what follows the path's last piece (null
    // while inside it).
    int matchEcho(const QString& line, QString* rest);

    enum class Place { Start, Input, Mapping, Output };

    EchoedPaths m_paths;
    QList<QStringList> m_pathPieces;  // each echoed path split as its report lines split it
    Place m_place = Place::Start;
    int m_skip = 0;                   // header lines still to skip (the rest of an echoed path)
    int m_echoPath = -1;              // the path whose pieces are being matched, or -1
    int m_echoPiece = 0;
    int m_tagIndent = -1;             // the indentation of the open "Metadata:" block, or -1
    bool m_streamTags = false;        // whether that block belongs to the last stream line
    QList<Section> m_inputs;
    QList<Section> m_outputs;
    QList<StreamLink> m_mapping;
    std::optional<double> m_progressTime;
    std::optional<WrittenSizes> m_written;
    QList<QPair<QString, QString>> m_complaints;  // (the reader's context name, the message)
    bool m_writeError = false;
};

}  // namespace ffmpeg_report
