#include "engine/ffmpeg_report.h"

#include <QRegularExpression>

#include <cmath>

namespace ffmpeg_report {

namespace {

constexpr int kKeptComplaints = 16;

int indentOf(const QString& line)
{
    int n = 0;
    while (n < line.size() && (line.at(n) == QLatin1Char(' ') || line.at(n) == QLatin1Char('\t')))
        ++n;
    return n;
}

QStringList piecesOf(const QString& path)
{
    if (path.isEmpty())
        return {};
    LineSplitter splitter;
    QStringList pieces = splitter.feed(path.toUtf8());
    pieces += splitter.finish();
    // A path that ends in a line break leaves an empty last piece.
    if (lineBreaksIn(path) + 1 > pieces.size())
        pieces << QString();
    return pieces;
}

StreamKind kindNamed(QStringView name)
{
    if (name == u"Video")
        return StreamKind::Video;
    if (name == u"Audio")
        return StreamKind::Audio;
    if (name == u"Subtitle")
        return StreamKind::Subtitle;
    if (name == u"Data")
        return StreamKind::Data;
    if (name == u"Attachment")
        return StreamKind::Attachment;
    return StreamKind::Other;
}

// A "Stream #f:i..." line of a section. The stream's language, shown in parentheses before its kind,
// comes from the file and may read like anything, so the kind is the last one named on the line.
std::optional<Stream> parseStreamLine(const QString& line)
{
    static const QRegularExpression head(QStringLiteral("^  Stream #\\d+:(\\d+)"));
    const QRegularExpressionMatch h = head.match(line);
    if (!h.hasMatch())
        return std::nullopt;
    Stream stream;
    stream.index = h.captured(1).toInt();
    static const QRegularExpression kind(QStringLiteral(": (Video|Audio|Subtitle|Data|Attachment): "));
    QRegularExpressionMatch last;
    for (auto it = kind.globalMatch(line, h.capturedEnd()); it.hasNext();)
        last = it.next();
    if (last.hasMatch()) {
        stream.kind = kindNamed(last.capturedView(1));
        stream.details = line.mid(last.capturedEnd());
    }
    // FFmpeg ends the line with the stream's dispositions, each in parentheses: "(default)",
    // "(attached pic)", "(timed thumbnails)", ...
    static const QRegularExpression attached(QStringLiteral("\\(attached pic\\)(?: \\([a-z ]+\\))*$"));
    stream.attachedPicture = stream.kind == StreamKind::Video && attached.match(stream.details).hasMatch();
    return stream;
}

// "  Duration: 00:05:12.34, start: 0.000000, bitrate: 1500 kb/s"
void readDurationLine(const QString& line, Section& section)
{
    const QString rest = line.trimmed().mid(int(qstrlen("Duration:")));
    const QStringList fields = rest.split(QLatin1Char(','));
    if (!section.duration)
        section.duration = parseClock(fields.value(0).trimmed());
    for (const QString& field : fields.mid(1)) {
        const QString f = field.trimmed();
        if (f.startsWith(QLatin1String("start:")) && !section.start) {
            bool ok = false;
            const double start = f.mid(6).trimmed().toDouble(&ok);
            if (ok && std::isfinite(start))
                section.start = start;
        } else if (f.startsWith(QLatin1String("bitrate:")) && !section.bitrate) {
            static const QRegularExpression kbps(QStringLiteral("^bitrate: (\\d+) kb/s$"));
            const QRegularExpressionMatch m = kbps.match(f);
            if (m.hasMatch())
                section.bitrate = m.captured(1).toDouble() * 1000.0;
        }
    }
}

// "Input #0, mov,mp4,m4a,3gp,3g2,mj2, from '" / "Output #0, mp4, to '": the section's number and format.
std::optional<Section> parseHeader(const QString& line, bool input)
{
    static const QRegularExpression inputHead(QStringLiteral("^Input #(\\d+), (.*?), from '"));
    static const QRegularExpression outputHead(QStringLiteral("^Output #(\\d+), (.*?), to '"));
    const QRegularExpressionMatch m = (input ? inputHead : outputHead).match(line);
    if (!m.hasMatch())
        return std::nullopt;
    Section section;
    section.number = m.captured(1).toInt();
    section.format = m.captured(2);
    return section;
}

// FFmpeg's progress lines, written from the first column: "frame= ...", or "size= ..." (sound only) and
// the final "Lsize= ...".
bool isProgressLine(const QString& line)
{
    return line.startsWith(QLatin1String("frame=")) || line.startsWith(QLatin1String("size=")) ||
           line.startsWith(QLatin1String("Lsize="));
}

// A message that FFmpeg's reader of an input gives when the input ends early or cannot be read.
bool saysInputEndsEarly(const QString& message)
{
    static const QRegularExpression early(QStringLiteral(
        "partial file|ended prematurely|Read error|Input/output error|unexpected end of file"),
        QRegularExpression::CaseInsensitiveOption);
    return early.match(message).hasMatch();
}

// Whether the part of FFmpeg named `speaker` in a message is the reader of the input in `format`.
// FFmpeg 6.1 and later also call it "in#0/<format>".
bool isInputsReader(const QString& speaker, const QString& format)
{
    return !speaker.isEmpty() && (speaker == format || speaker == QLatin1String("in#0/") + format);
}

}  // namespace

const Stream* Section::stream(int index) const
{
    for (const Stream& s : streams)
        if (s.index == index)
            return &s;
    return nullptr;
}

bool Section::has(StreamKind kind) const
{
    for (const Stream& s : streams)
        if (s.kind == kind)
            return true;
    return false;
}

bool Section::hasPicture() const
{
    for (const Stream& s : streams)
        if (s.kind == StreamKind::Video && !s.attachedPicture)
            return true;
    return false;
}

std::optional<double> parseClock(const QString& text)
{
    const QStringList fields = text.split(QLatin1Char(':'));
    if (fields.size() != 3)
        return std::nullopt;
    double parts[3];
    for (int k = 0; k < 3; ++k) {
        bool ok = false;
        parts[k] = fields[k].trimmed().toDouble(&ok);
        if (!ok || !std::isfinite(parts[k]))
            return std::nullopt;
    }
    return parts[0] * 3600 + parts[1] * 60 + parts[2];
}

std::optional<double> parseProgressTime(const QString& line)
{
    if (!isProgressLine(line))
        return std::nullopt;
    static const QRegularExpression field(QStringLiteral("(?:^|\\s)time=\\s*(\\S*)"));
    const QRegularExpressionMatch match = field.match(line);
    if (!match.hasMatch())
        return std::nullopt;
    return parseClock(match.captured(1));
}

int lineBreaksIn(const QString& text)
{
    LineSplitter splitter;
    return int(splitter.feed(text.toUtf8()).size());
}

bool isWriteErrorMessage(const QString& message)
{
    static const QRegularExpression fault(QStringLiteral(
        "Error writing|Error closing file|Error muxing|av_interleaved_write_frame\\(\\)|No space left on device|"
        "Disk quota exceeded|File too large|Input/output error"));
    return fault.match(message).hasMatch();
}

Reader::Reader(EchoedPaths paths) : m_paths(std::move(paths))
{
    m_pathPieces << piecesOf(m_paths.input) << piecesOf(m_paths.output);
}

void Reader::feed(const QStringList& lines)
{
    for (const QString& line : lines)
        feed(line);
}

int Reader::matchEcho(const QString& line, QString* rest)
{
    if (m_echoPath >= 0) {
        const int path = m_echoPath;
        const QStringList& pieces = m_pathPieces.at(path);
        const QString& piece = pieces.at(m_echoPiece);
        if (m_echoPiece + 1 < pieces.size()) {
            if (line != piece) {
                m_echoPath = -1;
                return -1;
            }
            ++m_echoPiece;
            *rest = QString();
            return path;
        }
        m_echoPath = -1;
        if (!line.startsWith(piece))
            return -1;
        *rest = line.mid(piece.size());
        return path;
    }
    for (int path = 0; path < m_pathPieces.size(); ++path) {
        const QStringList& pieces = m_pathPieces.at(path);
        if (pieces.isEmpty())
            continue;
        if (pieces.size() == 1) {
            if (line.startsWith(pieces.first())) {
                *rest = line.mid(pieces.first().size());
                return path;
            }
        } else if (line == pieces.first()) {
            m_echoPath = path;
            m_echoPiece = 1;
            *rest = QString();
            return path;
        }
    }
    return -1;
}

LineKind Reader::feed(const QString& line)
{
    if (m_skip > 0) {
        --m_skip;
        return LineKind::Echo;
    }
    // Inside a message that began with an echoed path, a line is the path's next piece, whatever it
    // looks like.
    if (m_echoPath >= 0)
        return readMessage(line);
    const int indent = indentOf(line);

    // The values of an open "Metadata:" block.
    if (m_tagIndent >= 0) {
        if (indent > m_tagIndent && indent < line.size()) {
            if (m_streamTags) {
                static const QRegularExpression durationTag(
                    QStringLiteral("^\\s+DURATION(?:-[A-Za-z]{2,3})?\\s*: (\\S+)$"));
                const QRegularExpressionMatch m = durationTag.match(line);
                QList<Section>& sections = m_place == Place::Output ? m_outputs : m_inputs;
                if (m.hasMatch() && !sections.isEmpty() && !sections.last().streams.isEmpty()) {
                    Stream& stream = sections.last().streams.last();
                    if (!stream.recordedEnd)
                        stream.recordedEnd = parseClock(m.captured(1));
                }
            }
            return LineKind::Tag;
        }
        m_tagIndent = -1;
    }

    if (indent == 0) {
        if (line.startsWith(QLatin1String("Input #")) || line.startsWith(QLatin1String("Output #"))) {
            const bool input = line.startsWith(QLatin1String("Input #"));
            if (auto section = parseHeader(line, input)) {
                m_echoPath = -1;
                m_place = input ? Place::Input : Place::Output;
                // The first input's and the first output's paths are the ones FFmpeg was given here.
                if (section->number == 0)
                    m_skip = lineBreaksIn(input ? m_paths.input : m_paths.output);
                // A section is reported once; a repeated header starts it anew.
                QList<Section>& sections = input ? m_inputs : m_outputs;
                if (!sections.isEmpty() && sections.last().number == section->number)
                    sections.last() = *section;
                else
                    sections << *section;
                return LineKind::Header;
            }
        }
        if (line == QLatin1String("Stream mapping:")) {
            m_place = Place::Mapping;
            return LineKind::Header;
        }
        if (const auto time = parseProgressTime(line)) {
            m_progressTime = time;
            return LineKind::Progress;
        }
        if (isProgressLine(line))
            return LineKind::Progress;
        // FFmpeg 5 writes it bare in kB; FFmpeg 6.1 and later as the output muxer's message in KiB
        // ("[out#0/mp4 @ 0x...] video:41KiB audio:142KiB ...").
        static const QRegularExpression sizes(QStringLiteral(
            "^(?:\\[out#\\d+/[^\\]@]+ @ 0x[0-9a-fA-F]+\\] )?video:(\\d+(?:\\.\\d+)?)(?:kB|KiB) audio:(\\d+(?:\\.\\d+)?)(?:kB|KiB) "));
        if (const QRegularExpressionMatch m = sizes.match(line); m.hasMatch()) {
            m_written = WrittenSizes{m.captured(1).toDouble(), m.captured(2).toDouble()};
            return LineKind::Report;
        }
    }
    if (indent > 0 && indent < 4 && m_place != Place::Start)
        return readSectionLine(line, indent);
    if (indent >= 4 && m_place != Place::Start && m_place != Place::Mapping) {
        // A block of the section ("    Metadata:", "    Side data:", a chapter's lines).
        if (line.mid(indent) == QLatin1String("Metadata:")) {
            m_tagIndent = indent;
            m_streamTags = m_streamTags && indent == 4;
        }
        return LineKind::Report;
    }
    return readMessage(line);
}

LineKind Reader::readSectionLine(const QString& line, int indent)
{
    const QString text = line.mid(indent);
    m_streamTags = false;
    if (m_place == Place::Mapping) {
        static const QRegularExpression link(
            QStringLiteral("^  Stream #(\\d+):(\\d+)(?:\\[[^\\]]*\\])? -> #(\\d+):(\\d+)"));
        const QRegularExpressionMatch m = link.match(line);
        if (m.hasMatch())
            m_mapping << StreamLink{m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(),
                                    m.captured(4).toInt()};
        return LineKind::Report;
    }
    QList<Section>& sections = m_place == Place::Output ? m_outputs : m_inputs;
    if (sections.isEmpty())
        return readMessage(line);
    if (text == QLatin1String("Metadata:")) {
        m_tagIndent = indent;
        return LineKind::Report;
    }
    if (text.startsWith(QLatin1String("Duration:"))) {
        readDurationLine(line, sections.last());
        return LineKind::Report;
    }
    if (auto stream = parseStreamLine(line)) {
        sections.last().streams << *stream;
        m_streamTags = true;
        return LineKind::Report;
    }
    return LineKind::Report;
}

LineKind Reader::readMessage(const QString& line)
{
    QString message = line;
    QString rest;
    bool fromInputPath = false;
    if (const int path = matchEcho(line, &rest); path >= 0) {
        if (rest.isNull())
            return LineKind::Echo;
        fromInputPath = path == 0;
        message = rest.startsWith(QLatin1String(": ")) ? rest.mid(2) : rest;
    }
    // Who said it: the input's path echoed before it, or a part of FFmpeg named in brackets
    // ("[mov,mp4,m4a,3gp,3g2,mj2 @ 0x55d0...] stream 1, offset 0x107a8: partial file").
    static const QRegularExpression context(QStringLiteral("^\\[([^\\]@]+) @ 0x[0-9a-fA-F]+\\] (.*)$"));
    QString speaker;
    QString text = message;
    if (const QRegularExpressionMatch m = context.match(message); !fromInputPath && m.hasMatch()) {
        speaker = m.captured(1).trimmed();
        text = m.captured(2);
    }
    // Paths named inside a message ("Error writing trailer of <path>: ...") are not its words.
    for (const QString& path : {m_paths.output, m_paths.input})
        if (!path.isEmpty())
            text.remove(path);
    const bool aboutInput =
        fromInputPath || (!m_inputs.isEmpty() && isInputsReader(speaker, m_inputs.first().format));

    if (m_place == Place::Output && !aboutInput && isWriteErrorMessage(text))
        m_writeError = true;

    // What a reader says about its input ending early. Kept in a short list: a damaged file can make
    // its reader say so thousands of times. Which reader is the input's is known only once its
    // section has begun, and a reader may speak before that.
    if ((fromInputPath || !speaker.isEmpty()) && m_complaints.size() < kKeptComplaints && saysInputEndsEarly(text))
        m_complaints.append({fromInputPath ? QString() : speaker, text.trimmed()});
    return LineKind::Diagnostic;
}

QList<Stream> Reader::keptInputStreams() const
{
    QList<Stream> kept;
    if (m_inputs.isEmpty())
        return kept;
    const Section& input = m_inputs.first();
    for (const StreamLink& link : m_mapping) {
        if (link.inputFile != input.number || link.outputFile != 0)
            continue;
        if (const Stream* stream = input.stream(link.inputStream))
            kept << *stream;
    }
    return kept;
}

QString Reader::inputComplaint() const
{
    if (m_inputs.isEmpty())
        return {};
    const QString& format = m_inputs.first().format;
    for (const auto& [name, text] : m_complaints) {
        // Said by the input's own reader, or said of the input's path.
        if (name.isNull() || isInputsReader(name, format))
            return text;
    }
    return {};
}

QStringList LineSplitter::feed(const QByteArray& bytes)
{
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype pos = 0; pos < bytes.size(); ++pos) {
        const char c = bytes.at(pos);
        if (c != '\r' && c != '\n')
            continue;
        // The LF of a CR LF pair that was cut between two reads ends no further line.
        if (c == '\n' && pos == 0 && m_lastWasCr && m_pending.isEmpty()) {
            m_lastWasCr = false;
            start = pos + 1;
            continue;
        }
        m_pending.append(bytes.constData() + start, pos - start);
        lines << QString::fromUtf8(m_pending);
        m_pending.clear();
        m_lastWasCr = false;
        if (c == '\r') {
            if (pos + 1 < bytes.size() && bytes.at(pos + 1) == '\n')
                ++pos;
            else
                m_lastWasCr = pos + 1 == bytes.size();
        }
        start = pos + 1;
    }
    if (start < bytes.size()) {
        m_pending.append(bytes.constData() + start, bytes.size() - start);
        m_lastWasCr = false;
    }
    return lines;
}

QStringList LineSplitter::finish()
{
    QStringList lines;
    if (!m_pending.isEmpty())
        lines << QString::fromUtf8(m_pending);
    m_pending.clear();
    m_lastWasCr = false;
    return lines;
}

}  // namespace ffmpeg_report
