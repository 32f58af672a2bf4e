#include "engine/media_index.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

// How much of the file is read at once: index boxes lie close together, MP3 frames follow each other.
constexpr qint64 kMp4Chunk = 64 * 1024;
constexpr qint64 kMp3Chunk = 1024 * 1024;
// More tracks than any encode writes: a longer list is taken for a damaged index.
constexpr int kMaxTracks = 1024;

// A read-only look at a file through one window of bytes that moves as the reader asks for bytes
// outside it. No request is larger than the window, so memory stays bounded whatever the file says.
class FileWindow {
public:
    FileWindow(QFile& file, qint64 size, qint64 chunk) : m_file(file), m_size(size), m_chunk(chunk) {}

    qint64 size() const { return m_size; }
    bool failed() const { return m_failed; }

    // The `count` bytes at `pos`, valid until the next call; null when they are not all inside the
    // file, or when reading fails (then failed() holds).
    const uchar* at(qint64 pos, qint64 count)
    {
        if (pos < 0 || count < 0 || count > m_chunk || pos > m_size - count)
            return nullptr;
        if (pos < m_start || pos + count > m_start + m_bytes.size()) {
            const qint64 length = std::min(m_chunk, m_size - pos);
            m_bytes.resize(length);
            if (!m_file.seek(pos) || m_file.read(m_bytes.data(), length) != length) {
                m_failed = true;
                m_bytes.clear();
                return nullptr;
            }
            m_start = pos;
        }
        return reinterpret_cast<const uchar*>(m_bytes.constData()) + (pos - m_start);
    }

private:
    QFile& m_file;
    qint64 m_size;
    qint64 m_chunk;
    QByteArray m_bytes;
    qint64 m_start = 0;
    bool m_failed = false;
};

constexpr quint32 fourCc(const char (&name)[5])
{
    return quint32(uchar(name[0])) << 24 | quint32(uchar(name[1])) << 16 | quint32(uchar(name[2])) << 8 |
           quint32(uchar(name[3]));
}

quint32 be32(const uchar* p) { return qFromBigEndian<quint32>(p); }
quint64 be64(const uchar* p) { return qFromBigEndian<quint64>(p); }

// ---- MP4, MOV, M4A ------------------------------------------------------------------------------

QString damagedIndex(const char* why)
{
    return QStringLiteral("the output's index is damaged (%1)").arg(QLatin1String(why));
}

struct Box {
    quint32 type = 0;
    qint64 body = 0;  // where the box's contents begin, after its header
    qint64 end = 0;
};

struct Mp4Track {
    MediaTrack::Kind kind = MediaTrack::Kind::Other;
    bool hasMediaHeader = false;
    bool hasHandler = false;
    quint32 mediaScale = 0;
    quint64 mediaDuration = 0;
    bool hasEdits = false;
    double editUnits = 0.0;  // the edit list's segments, in the movie's time scale
    quint64 lastSampleUnits = 0;  // the last kLastFrames samples' durations, in the media's time scale
};

class Mp4Reader {
public:
    explicit Mp4Reader(FileWindow& window) : m_window(window) {}

    std::optional<MediaIndex> read(QString& fault)
    {
        std::optional<Box> moov;
        if (!walkTopLevel(moov) || (moov && !readMoov(*moov))) {
            fault = m_fault;
            return std::nullopt;
        }
        if (!moov) {
            fault = QStringLiteral("the output is incomplete (it has no index, 'moov')");
            return std::nullopt;
        }
        return index(fault);
    }

private:
    bool fail(const QString& why)
    {
        if (m_fault.isEmpty())
            m_fault = why;
        return false;
    }

    // The box that begins at `pos` and must end by `limit`. Size 0 runs to `limit` (the file's end
    // for a top-level box), size 1 is followed by a 64-bit size.
    std::optional<Box> readBox(qint64 pos, qint64 limit, bool topLevel)
    {
        const auto cutShort = [&] {
            fail(topLevel ? QStringLiteral("the output ends inside a box header")
                          : damagedIndex("a box header runs past its end"));
            return std::nullopt;
        };
        if (limit - pos < 8)
            return cutShort();
        const uchar* header = m_window.at(pos, 8);
        if (!header)
            return std::nullopt;
        quint64 size = be32(header);
        const quint32 type = be32(header + 4);
        qint64 headerSize = 8;
        if (size == 1) {
            if (limit - pos < 16)
                return cutShort();
            const uchar* large = m_window.at(pos + 8, 8);
            if (!large)
                return std::nullopt;
            size = be64(large);
            headerSize = 16;
        } else if (size == 0) {
            size = quint64(limit - pos);
        }
        if (size < quint64(headerSize) || size > quint64(limit - pos)) {
            fail(topLevel                     ? QStringLiteral("the output is cut short (a box runs past its end)")
                 : size < quint64(headerSize) ? damagedIndex("a box is shorter than its header")
                                              : damagedIndex("a box runs past its end"));
            return std::nullopt;
        }
        return Box{type, pos + headerSize, pos + qint64(size)};
    }

    // Calls `visit` for each box inside `parent`; false at the first fault. A few bytes too short for
    // a box at the end of a container (QuickTime ends some lists with four zero bytes) are left alone.
    template <typename Visit>
    bool forEachChild(const Box& parent, Visit&& visit)
    {
        qint64 pos = parent.body;
        while (parent.end - pos >= 8) {
            const std::optional<Box> child = readBox(pos, parent.end, false);
            if (!child || !visit(*child))
                return false;
            pos = child->end;
        }
        return true;
    }

    // The top-level boxes, from the start to exactly the file's end; the first 'moov' is kept.
    bool walkTopLevel(std::optional<Box>& moov)
    {
        qint64 pos = 0;
        while (pos < m_window.size()) {
            const std::optional<Box> box = readBox(pos, m_window.size(), true);
            if (!box)
                return false;
            if (box->type == fourCc("moov") && !moov)
                moov = box;
            pos = box->end;
        }
        return true;
    }

    // The contents of a full box (version and flags first), at most `wanted` bytes of it; a box that
    // holds fewer than `least` bytes is damaged.
    const uchar* fullBox(const Box& box, qint64 wanted, qint64* available, qint64 least = 4)
    {
        *available = std::min(box.end - box.body, wanted);
        if (*available < least) {
            fail(damagedIndex("a box is too short"));
            return nullptr;
        }
        return m_window.at(box.body, *available);
    }

    // The time scale and duration of an 'mvhd' or 'mdhd' box (the two begin alike).
    bool readTimes(const Box& box, quint32* scale, quint64* duration)
    {
        qint64 length = 0;
        const uchar* p = fullBox(box, 32, &length);
        if (!p)
            return false;
        if (p[0] == 0 && length >= 20) {
            *scale = be32(p + 12);
            const quint32 value = be32(p + 16);
            *duration = value == 0xFFFFFFFFu ? 0 : value;  // all ones: not known
        } else if (p[0] == 1 && length >= 32) {
            *scale = be32(p + 20);
            const quint64 value = be64(p + 24);
            *duration = value == ~quint64(0) ? 0 : value;
        } else {
            return fail(p[0] > 1 ? damagedIndex("a box of an unknown version") : damagedIndex("a box is too short"));
        }
        return true;
    }

    bool readMoov(const Box& moov)
    {
        quint64 movieDuration = 0;  // not needed: each track's own length is read
        return forEachChild(moov, [&](const Box& box) {
            switch (box.type) {
            case fourCc("mvhd"):
                m_hasMovieHeader = true;
                return readTimes(box, &m_movieScale, &movieDuration);
            case fourCc("trak"):
                if (m_tracks.size() >= kMaxTracks)
                    return fail(damagedIndex("too many tracks"));
                m_tracks.append(Mp4Track{});
                return readTrak(box, m_tracks.back());
            case fourCc("mvex"):
                return forEachChild(box, [&](const Box& child) {
                    return child.type != fourCc("mehd") || readFragmentDuration(child);
                });
            default:
                return true;
            }
        });
    }

    bool readFragmentDuration(const Box& mehd)
    {
        qint64 length = 0;
        const uchar* p = fullBox(mehd, 12, &length);
        if (!p)
            return false;
        if (p[0] == 0 && length >= 8)
            m_fragmentDuration = be32(p + 4);
        else if (p[0] == 1 && length >= 12)
            m_fragmentDuration = be64(p + 4);
        else
            return fail(damagedIndex("a box of an unknown version or too short"));
        return true;
    }

    bool readTrak(const Box& trak, Mp4Track& track)
    {
        return forEachChild(trak, [&](const Box& box) {
            if (box.type == fourCc("edts")) {
                return forEachChild(box, [&](const Box& child) {
                    return child.type != fourCc("elst") || readEditList(child, track);
                });
            }
            if (box.type == fourCc("mdia")) {
                return forEachChild(box, [&](const Box& child) {
                    if (child.type == fourCc("mdhd")) {
                        track.hasMediaHeader = true;
                        return readTimes(child, &track.mediaScale, &track.mediaDuration);
                    }
                    if (child.type == fourCc("hdlr"))
                        return readHandler(child, track);
                    if (child.type == fourCc("minf")) {
                        return forEachChild(child, [&](const Box& info) {
                            return info.type != fourCc("stbl") || forEachChild(info, [&](const Box& table) {
                                return table.type != fourCc("stts") || readSampleTimes(table, track);
                            });
                        });
                    }
                    return true;
                });
            }
            return true;
        });
    }

    // The number of entries of a table box (`p`: its version and flags, then the count), each
    // `entrySize` bytes; none, the index damaged for `why`, when they would run past the box.
    std::optional<qint64> entryCount(const Box& box, const uchar* p, qint64 entrySize, const char* why)
    {
        const qint64 count = be32(p + 4);
        if (count > (box.end - box.body - 8) / entrySize) {
            fail(damagedIndex(why));
            return std::nullopt;
        }
        return count;
    }

    // The sample table's durations ('stts': runs of samples of one duration each): how long the last
    // kLastFrames samples last. Only the last runs are read; a run of no samples counts for nothing.
    bool readSampleTimes(const Box& stts, Mp4Track& track)
    {
        qint64 length = 0;
        const uchar* p = fullBox(stts, 8, &length, 8);
        if (!p)
            return false;
        const std::optional<qint64> counted = entryCount(stts, p, 8, "a sample table runs past its box");
        if (!counted)
            return false;
        const qint64 count = *counted;
        constexpr qint64 kRunsRead = 16;
        const qint64 first = std::max<qint64>(0, count - kRunsRead);
        const uchar* runs = m_window.at(stts.body + 8 + first * 8, (count - first) * 8);
        if (!runs && count > first)
            return false;
        quint64 wanted = kLastFrames;
        quint64 units = 0;
        for (qint64 i = count - first - 1; i >= 0 && wanted > 0; --i) {
            const quint64 samples = std::min<quint64>(wanted, be32(runs + i * 8));
            units += samples * be32(runs + i * 8 + 4);
            wanted -= samples;
        }
        track.lastSampleUnits = units;
        return true;
    }

    bool readHandler(const Box& hdlr, Mp4Track& track)
    {
        // Version and flags, a field QuickTime names the component type, then the handler type.
        qint64 length = 0;
        const uchar* p = fullBox(hdlr, 12, &length, 12);
        if (!p)
            return false;
        const quint32 handler = be32(p + 8);
        track.hasHandler = true;
        track.kind = handler == fourCc("vide")   ? MediaTrack::Kind::Video
                     : handler == fourCc("soun") ? MediaTrack::Kind::Audio
                                                 : MediaTrack::Kind::Other;
        return true;
    }

    // The edit list: the track plays for the sum of its segments' durations. An empty edit (media
    // time -1) delays the track, so it counts toward the end the player reaches as well.
    bool readEditList(const Box& elst, Mp4Track& track)
    {
        qint64 length = 0;
        const uchar* p = fullBox(elst, 8, &length, 8);
        if (!p)
            return false;
        const int version = p[0];
        if (version > 1)
            return fail(damagedIndex("a box of an unknown version"));
        const qint64 entrySize = version == 1 ? 20 : 12;
        const std::optional<qint64> count = entryCount(elst, p, entrySize, "an edit list runs past its box");
        if (!count)
            return false;
        double units = 0.0;
        for (qint64 i = 0; i < *count; ++i) {
            const uchar* entry = m_window.at(elst.body + 8 + i * entrySize, entrySize);
            if (!entry)
                return false;
            units += version == 1 ? double(be64(entry)) : double(be32(entry));
        }
        track.hasEdits = true;
        track.editUnits = units;
        return true;
    }

    std::optional<MediaIndex> index(QString& fault)
    {
        if (!m_hasMovieHeader) {
            fault = damagedIndex("it has no 'mvhd'");
            return std::nullopt;
        }
        MediaIndex result;
        for (const Mp4Track& track : std::as_const(m_tracks)) {
            if (!track.hasMediaHeader || !track.hasHandler) {
                fault = damagedIndex(track.hasMediaHeader ? "a track has no 'hdlr'" : "a track has no 'mdhd'");
                return std::nullopt;
            }
            if (track.mediaScale == 0 || m_movieScale == 0) {
                fault = damagedIndex("a time scale of 0");
                return std::nullopt;
            }
            MediaTrack out;
            out.kind = track.kind;
            if (m_fragmentDuration) {
                // A fragmented file (never written by this program's encodes) keeps its samples in
                // fragments after the index, which are not walked: the index's statement of the whole
                // length ('mehd') stands for every track. Without one, a track lasts what the index
                // itself holds of it, which is 0 when all samples are in fragments.
                out.duration = double(*m_fragmentDuration) / m_movieScale;
            } else if (track.hasEdits) {
                out.duration = track.editUnits / m_movieScale;
            } else {
                out.duration = double(track.mediaDuration) / track.mediaScale;
            }
            out.lastFrames = double(track.lastSampleUnits) / track.mediaScale;
            result.tracks.append(out);
        }
        return result;
    }

    FileWindow& m_window;
    QString m_fault;
    bool m_hasMovieHeader = false;
    quint32 m_movieScale = 0;
    std::optional<quint64> m_fragmentDuration;  // 'mvex/mehd', in the movie's time scale
    QList<Mp4Track> m_tracks;
};

// ---- MP3 ------------------------------------------------------------------------------------------

const QString& mp3Begins()
{
    static const QString text = QStringLiteral("the output does not begin like an MP3 file");
    return text;
}

struct Mp3Frame {
    int version = 0;  // the header's two version bits: 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
    int rateIndex = 0;
    int sampleRate = 0;
    int samples = 0;  // per frame
    qint64 length = 0;
    bool mono = false;
};

// The MPEG audio layer III frame header at `h`, or none.
std::optional<Mp3Frame> mp3Frame(const uchar* h)
{
    static constexpr int kBitRates[2][16] = {
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},  // MPEG-1
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},      // MPEG-2 and 2.5
    };
    static constexpr int kSampleRates[3] = {44100, 48000, 32000};
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0)
        return std::nullopt;
    Mp3Frame frame;
    frame.version = (h[1] >> 3) & 3;
    const int layer = (h[1] >> 1) & 3;
    const int rateBits = h[2] >> 4;
    frame.rateIndex = (h[2] >> 2) & 3;
    if (frame.version == 1 || layer != 1 || rateBits == 0 || rateBits == 15 || frame.rateIndex == 3 ||
        (h[3] & 3) == 2)
        return std::nullopt;  // reserved values, free format, or not layer III
    const bool mpeg1 = frame.version == 3;
    frame.sampleRate = kSampleRates[frame.rateIndex] >> (mpeg1 ? 0 : frame.version == 2 ? 1 : 2);
    frame.samples = mpeg1 ? 1152 : 576;
    const int padding = (h[2] >> 1) & 1;
    frame.length = qint64(mpeg1 ? 144000 : 72000) * kBitRates[mpeg1 ? 0 : 1][rateBits] / frame.sampleRate + padding;
    frame.mono = (h[3] >> 6) == 3;
    return frame;
}

// Where the tags that may end an MP3 file begin (an APE tag, then an ID3v1 tag), or the file's size.
qint64 mp3TrailerStart(FileWindow& window)
{
    qint64 end = window.size();
    if (const uchar* tag = window.at(end - 128, 3); tag && std::memcmp(tag, "TAG", 3) == 0)
        end -= 128;
    if (const uchar* ape = window.at(end - 32, 32); ape && std::memcmp(ape, "APETAGEX", 8) == 0) {
        // The footer's size counts the items and the footer; a header, when flagged, comes before.
        const qint64 size = qFromLittleEndian<quint32>(ape + 12);
        const qint64 whole = size + ((qFromLittleEndian<quint32>(ape + 20) & 0x80000000u) ? 32 : 0);
        if (size >= 32 && whole <= end)
            end -= whole;
    }
    return end;
}

std::optional<MediaIndex> readMp3(FileWindow& window, QString& fault)
{
    const qint64 size = window.size();
    qint64 pos = 0;
    // ID3v2 tags: "ID3", version, flags, a size in four 7-bit bytes, and ten more with a footer.
    while (const uchar* tag = window.at(pos, 10)) {
        if (std::memcmp(tag, "ID3", 3) != 0)
            break;
        if (tag[3] == 0xFF || tag[4] == 0xFF || ((tag[6] | tag[7] | tag[8] | tag[9]) & 0x80)) {
            fault = mp3Begins();
            return std::nullopt;
        }
        const qint64 tagSize = 10 + (qint64(tag[6]) << 21 | qint64(tag[7]) << 14 | qint64(tag[8]) << 7 | tag[9]) +
                               ((tag[5] & 0x10) ? 10 : 0);
        if (tagSize > size - pos) {
            fault = QStringLiteral("the output is cut short (a tag runs past its end)");
            return std::nullopt;
        }
        pos += tagSize;
    }
    // Some taggers pad a tag with zero bytes beyond its stated size.
    if (pos > 0) {
        while (const uchar* byte = window.at(pos, 1)) {
            if (*byte != 0)
                break;
            ++pos;
        }
    }

    const uchar* header = window.at(pos, 4);
    const std::optional<Mp3Frame> first = header ? mp3Frame(header) : std::nullopt;
    if (!first) {
        fault = pos > 0 && pos >= size ? QStringLiteral("the output holds no sound (no MP3 frame)") : mp3Begins();
        return std::nullopt;
    }
    const qint64 streamStart = pos;
    const auto cutShort = [&] {
        fault = QStringLiteral("the output is cut short (a frame runs past its end)");
        return std::nullopt;
    };
    if (first->length > size - pos)
        return cutShort();

    // A Xing or Info header in the first frame's contents (after the side information) gives the
    // number of audio frames after it and the bytes of all frames; that frame holds no sound.
    const qint64 xingAt = 4 + (first->version == 3 ? (first->mono ? 17 : 32) : (first->mono ? 9 : 17));
    bool xing = false;
    std::optional<qint64> xingFrames;
    std::optional<qint64> xingBytes;
    const qint64 xingLength = std::min<qint64>(16, first->length - xingAt);
    if (const uchar* x = xingLength >= 8 ? window.at(pos + xingAt, xingLength) : nullptr;
        x && (std::memcmp(x, "Xing", 4) == 0 || std::memcmp(x, "Info", 4) == 0)) {
        xing = true;
        const quint32 flags = be32(x + 4);
        qint64 field = 8;
        if ((flags & 1) && xingLength >= field + 4) {
            xingFrames = be32(x + field);
            field += 4;
        }
        if ((flags & 2) && xingLength >= field + 4)
            xingBytes = be32(x + field);
    }

    const auto index = [&](qint64 frames) {
        const double frameSeconds = double(first->samples) / first->sampleRate;
        MediaIndex result;
        result.tracks.append({MediaTrack::Kind::Audio, double(frames) * frameSeconds,
                              double(std::min<qint64>(frames, kLastFrames)) * frameSeconds});
        return result;
    };
    const qint64 end = mp3TrailerStart(window);
    // The header's counts stand when its byte count ends exactly where the file's frames must.
    if (xingFrames && xingBytes && streamStart + *xingBytes == end)
        return index(*xingFrames);

    // Otherwise every frame header is read: each frame must follow the one before, alike in version
    // and sample rate, up to the end of the file or its closing tags.
    pos = streamStart + (xing ? first->length : 0);
    qint64 frames = 0;
    while (pos < size) {
        const uchar* h = window.at(pos, 4);
        const std::optional<Mp3Frame> frame = h ? mp3Frame(h) : std::nullopt;
        if (!frame || frame->version != first->version || frame->rateIndex != first->rateIndex)
            break;
        if (frame->length > size - pos)
            return cutShort();
        pos += frame->length;
        ++frames;
    }
    if (window.failed())
        return std::nullopt;
    if (pos != size && pos != end) {
        fault = QStringLiteral("the output is cut short (it holds no MP3 frame at byte %1)").arg(pos);
        return std::nullopt;
    }
    if (xingFrames && frames < *xingFrames) {
        fault = QStringLiteral("the output is cut short (it holds %1 of the %2 frames its header announces)")
                    .arg(frames)
                    .arg(*xingFrames);
        return std::nullopt;
    }
    return index(frames);
}

}  // namespace

bool MediaIndex::hasVideo() const
{
    return std::any_of(tracks.cbegin(), tracks.cend(),
                       [](const MediaTrack& t) { return t.kind == MediaTrack::Kind::Video; });
}

bool MediaIndex::hasAudio() const
{
    return std::any_of(tracks.cbegin(), tracks.cend(),
                       [](const MediaTrack& t) { return t.kind == MediaTrack::Kind::Audio; });
}

namespace {

// The longest `value` of the picture and sound tracks.
template <typename Value>
double longestOfMedia(const QList<MediaTrack>& tracks, Value value)
{
    double longest = 0.0;
    for (const MediaTrack& track : tracks)
        if (track.kind != MediaTrack::Kind::Other)
            longest = std::max(longest, value(track));
    return longest;
}

}  // namespace

double MediaIndex::duration() const
{
    return longestOfMedia(tracks, [](const MediaTrack& t) { return t.duration; });
}

double MediaIndex::lastFrames() const
{
    return longestOfMedia(tracks, [](const MediaTrack& t) { return t.lastFrames; });
}

std::optional<MediaIndex> readMediaIndex(const QString& path, QString* fault)
{
    QString why;
    const auto none = [&] {
        if (fault)
            *fault = why;
        return std::nullopt;
    };
    const QFileInfo info(path);
    if (!info.isFile()) {
        why = QStringLiteral("the output is missing");
        return none();
    }
    if (info.size() == 0) {
        why = QStringLiteral("the output is empty");
        return none();
    }
    const QString extension = info.suffix().toLower();
    const bool mp4 = extension == QLatin1String("mp4") || extension == QLatin1String("mov") ||
                     extension == QLatin1String("m4a") || extension == QLatin1String("m4v");
    if (!mp4 && extension != QLatin1String("mp3")) {
        why = QStringLiteral("the output's format is not known");
        return none();
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        why = QStringLiteral("the output cannot be read: %1").arg(file.errorString());
        return none();
    }
    FileWindow window(file, file.size(), mp4 ? kMp4Chunk : kMp3Chunk);
    std::optional<MediaIndex> index;
    if (mp4) {
        Mp4Reader reader(window);
        index = reader.read(why);
    } else {
        index = readMp3(window, why);
    }
    if (window.failed()) {
        why = QStringLiteral("the output cannot be read: %1").arg(file.errorString());
        return none();
    }
    if (!index) {
        if (why.isEmpty())
            why = QStringLiteral("the output cannot be read");
        return none();
    }
    if (fault)
        fault->clear();
    return index;
}
