#include "engine/encode_command.h"

#include "core/settings_keys.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <stdexcept>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {

// The picture of every output: width and height even (the encoders and the 4:2:0 layout need it) and
// never above the source's, and 8-bit 4:2:0, which every common player decodes, whatever the source's
// chroma layout and bit depth.
//
// Under a limit, the longer side (the height of an upright or square picture) becomes min(limit, its
// size), made even by dropping the odd pixel; the other side follows the aspect ratio, rounded to the
// nearest even number as FFmpeg's -2 would, and is capped at the source's even size. An even-sized
// source thus keeps the size that "min(limit, side)" and -2 give it. Without a limit an odd line or
// column is cropped rather than the whole picture resampled.
//
// No side is below 2 pixels: a picture one pixel wide or high is first stretched to 2 (the one case
// where the output is larger than its source), and the short side of a very long, thin picture under a
// limit stays 2 rather than rounding to nothing.
QString scaleFilter(int limit)
{
    const QString longSide = QStringLiteral("trunc(min(%1,%2)/2)*2").arg(limit);
    const QString widthOfWide = longSide.arg(QStringLiteral("iw"));
    const QString heightOfUpright = longSide.arg(QStringLiteral("ih"));
    const QString heightOfWide = QStringLiteral("max(2,min(trunc(ih/2)*2,round(%1*ih/iw/2)*2))").arg(widthOfWide);
    const QString widthOfUpright = QStringLiteral("max(2,min(trunc(iw/2)*2,round(%1*iw/ih/2)*2))").arg(heightOfUpright);
    return QStringLiteral("scale='if(gt(iw,ih),%1,%2)':'if(gt(iw,ih),%3,%4)'")
        .arg(widthOfWide, widthOfUpright, heightOfWide, heightOfUpright);
}

const QString kAtLeastTwo = QStringLiteral("scale=w='max(iw,2)':h='max(ih,2)'");
const QString kEvenCrop = QStringLiteral("crop=trunc(iw/2)*2:trunc(ih/2)*2");
const QString kPixelFormat = QStringLiteral("format=yuv420p");

// The index where a file name's extension starts, or -1. Leading dots start no extension.
qsizetype extensionStart(const QString& fileName)
{
    qsizetype leading = 0;
    while (leading < fileName.size() && fileName.at(leading) == QLatin1Char('.'))
        ++leading;
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot >= leading ? dot : -1;
}

qsizetype lastSeparator(const QString& path)
{
    return std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
}

}  // namespace

EncoderArguments codecArguments(const QString& codecName, int qualityIndex)
{
    EncoderArguments args;
    args.codecName = codecName;
    const quality::Level& level = quality::nearest(qualityIndex);
    if (args.codecName.contains(QLatin1String("nvenc"))) {
        args.vFlag = QStringLiteral("-cq");
        args.vVal = level.nvenc;
        args.presetCmd = {QStringLiteral("-preset"), QStringLiteral("p4")};
    } else if (args.codecName.contains(QLatin1String("amf"))) {
        args.vFlag = QStringLiteral("-qp_i");
        args.vVal = level.amf;
        args.presetCmd = {QStringLiteral("-quality"), QStringLiteral("balanced")};
    } else if (args.codecName.contains(QLatin1String("qsv"))) {
        args.vFlag = QStringLiteral("-global_quality");
        args.vVal = level.qsv;
        args.presetCmd = {QStringLiteral("-preset"), QStringLiteral("medium")};
    } else {
        args.vFlag = QStringLiteral("-crf");
        args.vVal = level.x264;
        args.presetCmd = {QStringLiteral("-preset"), QStringLiteral("medium")};
    }
    return args;
}

QString videoFilter(int limit)
{
    return kAtLeastTwo + QLatin1Char(',') + (limit > 0 ? scaleFilter(limit) : kEvenCrop) + QLatin1Char(',') +
           kPixelFormat;
}

QString fitStem(QString stem, const QString& tail)
{
    const int room = kMaxFileNameLength - fileNameLength(tail);
    while (!stem.isEmpty() && fileNameLength(stem) > room) {
        stem.chop(1);
        if (!stem.isEmpty() && stem.back().isHighSurrogate())
            stem.chop(1);  // never half of a pair
    }
    return stem;
}

QString resolvedPathKey(const QString& path)
{
    const QFileInfo info(path);
    QString resolved = info.canonicalFilePath();
    if (resolved.isEmpty()) {
        const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
        resolved = folder.isEmpty() ? QDir::cleanPath(info.absoluteFilePath())
                                    : folder + QLatin1Char('/') + info.fileName();
    }
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
    resolved = resolved.toCaseFolded();
#endif
    return resolved;
}

std::optional<QPair<quint64, quint64>> fileIdentity(const QString& path)
{
#ifdef Q_OS_UNIX
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) == 0)
        return QPair<quint64, quint64>(quint64(st.st_dev), quint64(st.st_ino));
#else
    Q_UNUSED(path);
#endif
    return std::nullopt;
}

bool sameFilePath(const QString& a, const QString& b)
{
    if (resolvedPathKey(a) == resolvedPathKey(b))
        return true;
    const auto first = fileIdentity(a);
    return first && first == fileIdentity(b);
}

namespace {

// The first of "<folder><name><suffix><ext>", "<folder><name><suffix> (2)<ext>", ... for which
// isTaken is false; `name` gives way where the whole would not fit the file system's limit.
QString firstFreeName(const QString& folder, const QString& name, const QString& suffix, const QString& ext,
                      const std::function<bool(const QString&)>& isTaken)
{
    const QString first = folder + fitStem(name, suffix + ext) + suffix + ext;
    if (!isTaken || !isTaken(first))
        return first;
    for (int n = 2; n < 100000; ++n) {
        const QString tail = suffix + QStringLiteral(" (%1)").arg(n) + ext;
        const QString path = folder + fitStem(name, tail) + tail;
        if (!isTaken(path))
            return path;
    }
    throw std::runtime_error("no free output name for " + first.toStdString());
}

}  // namespace

QString distinctOutputPath(const QString& candidate, const std::function<bool(const QString&)>& isTaken)
{
    const qsizetype nameStart = lastSeparator(candidate) + 1;
    const QString fileName = candidate.mid(nameStart);
    const qsizetype ext = extensionStart(fileName);
    return firstFreeName(candidate.left(nameStart), ext < 0 ? fileName : fileName.left(ext), QString(),
                         ext < 0 ? QString() : fileName.mid(ext), isTaken);
}

KeptStreams keptStreams(const FileChoices& choices)
{
    return KeptStreams{choices.sound != SoundMode::AudioOnly, choices.sound != SoundMode::Mute};
}

EncodeCommand buildEncodeCommand(const EncodeRequest& request)
{
    const FileChoices& choices = request.choices;
    if (!suffixIsValid(choices.suffix))
        throw InvalidSuffix();

    const QFileInfo source(request.inputPath);
    const QString inputPath = QDir::cleanPath(source.absoluteFilePath());
    const QString fileName = source.fileName();
    const qsizetype ext = extensionStart(fileName);
    const QString name = ext < 0 ? fileName : fileName.left(ext);

    const QString suffix = choices.suffix.isEmpty() ? settings_keys::kDefaultSuffix.toString() : choices.suffix;

    QString saveDir = QFileInfo(inputPath).absolutePath();
    bool folderMissing = false;
    if (choices.outputPath && !choices.outputPath->isEmpty()) {
        if (QFileInfo(*choices.outputPath).isDir())
            saveDir = QDir::cleanPath(QFileInfo(*choices.outputPath).absoluteFilePath());
        else
            folderMissing = true;
    }

    const QString targetExt = choices.sound == SoundMode::AudioOnly ? QStringLiteral(".mp3") : QStringLiteral(".mp4");
    const QString folder = saveDir.endsWith(QLatin1Char('/')) ? saveDir : saveDir + QLatin1Char('/');
    const QString outputPath = firstFreeName(folder, name, suffix, targetExt,
                                             [&](const QString& path) {
        const QFileInfo existing(path);
        if (existing.exists() && !existing.isFile())
            return true;  // a folder (or a device, a socket) at that name: never replaced
        return sameFilePath(path, inputPath) || (request.outputTaken && request.outputTaken(path));
    });

    EncodeCommand result;
    result.outputFile = QDir::toNativeSeparators(outputPath);
    result.inputPath = QDir::toNativeSeparators(inputPath);
    result.outputFolderMissing = folderMissing;
    QStringList& cmd = result.command;
    cmd << request.ffmpegPath << QStringLiteral("-y") << QStringLiteral("-i") << result.inputPath;
    // The streams are named, each optional: FFmpeg's own choice would take a cover picture as the
    // video when it is the file's only picture. "V" is a video stream that is not an attached picture.
    // Both are named in every mode, and "-vn" or "-an" drops the one the mode does not keep. Where
    // nothing named is there, FFmpeg writes nothing ("Output file #0 does not contain any stream").
    cmd << QStringLiteral("-map") << QStringLiteral("0:V:0?") << QStringLiteral("-map") << QStringLiteral("0:a:0?");
    if (choices.sound == SoundMode::AudioOnly) {
        // No picture, so no resolution limit; the sound is always kept.
        cmd << QStringLiteral("-vn") << QStringLiteral("-c:a") << QStringLiteral("libmp3lame") << QStringLiteral("-q:a")
            << QStringLiteral("2");
    } else {
        cmd << QStringLiteral("-vf") << videoFilter(choices.resChoice);
        const EncoderArguments& enc = request.encoder;
        cmd << QStringLiteral("-c:v") << enc.codecName << enc.vFlag << QString::number(enc.vVal);
        cmd << enc.presetCmd;
        // Each frame keeps its own time: FFmpeg's default for MP4 makes the frame rate constant, which
        // repeats the frames of a recording that writes one only when the screen changes and can make
        // it last longer than its source.
        cmd << QStringLiteral("-fps_mode") << QStringLiteral("vfr");
        if (choices.sound == SoundMode::Mute)
            cmd << QStringLiteral("-an");
        else
            cmd << QStringLiteral("-c:a") << QStringLiteral("aac") << QStringLiteral("-ac") << QStringLiteral("2")
                << QStringLiteral("-b:a") << QStringLiteral("128k");
    }
    result.m_outputArgument = cmd.size();
    cmd << result.outputFile;
    return result;
}

QStringList EncodeCommand::argumentsWritingTo(const QString& path) const
{
    QStringList arguments = command;
    if (m_outputArgument >= 0 && m_outputArgument < arguments.size())
        arguments[m_outputArgument] = path;
    return arguments.mid(1);
}
