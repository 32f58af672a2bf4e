#include "engine/encoders.h"

#include "core/log.h"
#include "platform/platform.h"

#include <QProcess>

#include <stdexcept>

bool operator==(const EncoderEntry& a, const EncoderEntry& b)
{
    return a.ffmpegName == b.ffmpegName && a.displayName == b.displayName;
}

namespace {

// FFmpeg's list of encoders, lower-cased. Throws when FFmpeg cannot run or does not finish in time.
QString listEncoders(const QString& ffmpegPath, int timeoutMs)
{
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    platform::current().hideConsole(process, true);
    process.start(ffmpegPath, {QStringLiteral("-hide_banner"), QStringLiteral("-encoders")});
    if (!process.waitForStarted(timeoutMs))
        throw std::runtime_error(process.errorString().toStdString());
    if (!process.waitForFinished(timeoutMs) && process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(-1);
        throw std::runtime_error(QStringLiteral("FFmpeg did not list its encoders within %1 s and was stopped")
                                     .arg(timeoutMs / 1000.0)
                                     .toStdString());
    }
    return QString::fromUtf8(process.readAllStandardOutput()).toLower();
}

}  // namespace

QList<EncoderEntry> detect_hardware(const QString& ffmpegPath, const texts::Table& T,
                                    const std::function<QStringList()>& adapterDescriptions, int timeoutMs)
{
    QList<EncoderEntry> result;
    const QString hardware = T.text(QStringLiteral("codec_hardware"), QStringLiteral("Hardware"));
    const EncoderEntry cpuOption{QStringLiteral("libx264"),
                                 QStringLiteral("CPU (") + T.text(QStringLiteral("codec_software"), QStringLiteral("Software"))
                                     + QLatin1Char(')')};
    bool foundGpu = false;
    QString gpuInfo;

    try {
        const QStringList adapters =
            adapterDescriptions ? adapterDescriptions() : platform::current().graphicsAdapterDescriptions();
        for (const QString& description : adapters)
            gpuInfo += description.toLower() + QLatin1Char(' ');

        const QString ffmpegOutput = listEncoders(ffmpegPath, timeoutMs);

        const auto add = [&](const char* name, const char* label) {
            result.append({QString::fromLatin1(name), QString::fromLatin1(label) + QStringLiteral(" (") + hardware + QLatin1Char(')')});
            foundGpu = true;
        };
        if (gpuInfo.contains(QLatin1String("intel")) && ffmpegOutput.contains(QLatin1String("h264_qsv")))
            add("h264_qsv", "Intel QSV");
        if ((gpuInfo.contains(QLatin1String("amd")) || gpuInfo.contains(QLatin1String("radeon")))
            && ffmpegOutput.contains(QLatin1String("h264_amf")))
            add("h264_amf", "AMD AMF");
        if (gpuInfo.contains(QLatin1String("nvidia")) && ffmpegOutput.contains(QLatin1String("h264_nvenc")))
            add("h264_nvenc", "NVIDIA NVENC");
    } catch (const std::exception& e) {
        log(QStringLiteral("Winreg hardware detection error: ") + QString::fromUtf8(e.what()));
    } catch (...) {
        log(QStringLiteral("Winreg hardware detection error: unknown error"));
    }

    if (!foundGpu)
        log(QStringLiteral("No hardware GPU detected via Winreg API."));

    result.append(cpuOption);
    return result;
}

EncoderChoice::EncoderChoice() : m_items{QStringLiteral("CPU")}, m_current(QStringLiteral("CPU")) {}

QStringList EncoderChoice::items() const { return m_items; }

QString EncoderChoice::get() const { return m_current; }

void EncoderChoice::set(const QString& text) { m_current = text; }

const QList<EncoderEntry>& EncoderChoice::encoders() const { return m_encoders; }

const QHash<QString, QString>& EncoderChoice::encoder_map() const { return m_map; }

void EncoderChoice::refill(const QList<EncoderEntry>& detected)
{
    const QString notedText = m_current;
    const QString notedName = m_map.value(notedText);

    m_encoders = detected;
    m_map.clear();
    m_items.clear();
    for (const EncoderEntry& entry : detected) {
        m_map.insert(entry.displayName, entry.ffmpegName);
        m_items << entry.displayName;
    }
    if (detected.isEmpty())
        return;

    if (!notedName.isEmpty()) {
        for (const EncoderEntry& entry : detected) {
            if (entry.ffmpegName == notedName) {
                m_current = entry.displayName;
                return;
            }
        }
    }
    m_current = m_items.contains(notedText) ? notedText : m_items.first();
}
