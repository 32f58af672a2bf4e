/*
 * Finds which of FFmpeg's hardware encoders this machine can use and keeps the list offered to the
 * UI thread. detectHardware lower-cases the graphics adapter descriptions and asks FFmpeg for its
 * encoder list. Each hardware table entry whose vendor word appears in an adapter and whose name
 * FFmpeg lists gets a short test encode, and the ones that pass are kept in table order, followed
 * by the software encoder. OfferedEncoders::refresh records the FFmpeg path and timeout and
 * schedules launch, which raises the previous detection's cancel flag and runs detectHardware on a
 * one-thread pool. The result is posted back and applied only if its flag is still the current
 * one.
 */
#include "engine/encoders.h"

#include "core/error_reporter.h"
#include "core/log.h"
#include "core/settings_keys.h"
#include "engine/encode_command.h"
#include "engine/ffmpeg_runner.h"
#include "platform/platform.h"

#include <QThreadPool>
#include <QTimer>

#include <stdexcept>

namespace {

// The quality level whose rate-control value the test encode uses.
constexpr int kTestQualityLevel = settings_keys::kDefaultQualityIndex;

const QString kSoftwareEncoder = QLatin1String(encoder_names::kSoftware);

// A null pointer means no cancellation can be requested.
bool raised(const std::atomic<bool>* cancel) { return cancel && cancel->load(); }

// Thrown by the helpers to leave detectHardware's loop at once; detectHardware catches it and
// returns the software encoder alone.
struct Cancelled {};

// FFmpeg's list of encoders, lower-cased. Throws when FFmpeg cannot run or does not finish in time.
QString listEncoders(const QString& ffmpegPath, int timeoutMs, const std::atomic<bool>* cancel)
{
    FfmpegRunner::Options options;
    options.timeoutMs = timeoutMs;
    options.keepOutputApart = true;
    options.noWindowFlag = true;
    const FfmpegResult result = FfmpegRunner::run(
        ffmpegPath, {QStringLiteral("-hide_banner"), QStringLiteral("-encoders")}, options, cancel);
    // Only a cancelled run, a failed start and a timeout throw; a run that exits with any status
    // goes on to its output.
    switch (result.ending) {
    case FfmpegResult::Ending::Cancelled:
        throw Cancelled{};
    case FfmpegResult::Ending::FailedToStart:
        throw std::runtime_error(result.errorString.toStdString());
    case FfmpegResult::Ending::TimedOut:
        // Seconds are shown from milliseconds: 5000 reads "5 s", 2500 reads "2.5 s".
        throw std::runtime_error(QStringLiteral("FFmpeg did not list its encoders within %1 s and was stopped")
                                     .arg(timeoutMs / 1000.0)
                                     .toStdString());
    default:
        break;  // the exit status is not looked at: an empty list offers no hardware encoder
    }
    // The caller looks for each encoder's name in this text as a substring.
    return QString::fromUtf8(result.output).toLower();
}

// Why the test encode of `encoder` failed, or a null string when it succeeded.
QString testEncodeFailure(const QString& ffmpegPath, const QString& encoder, int timeoutMs,
                          const std::atomic<bool>* cancel)
{
    FfmpegRunner::Options options;
    options.timeoutMs = timeoutMs;
    options.noWindowFlag = true;
    options.keptLines = 3;
    options.keptErrorLines = 4;
    const FfmpegResult result = FfmpegRunner::run(ffmpegPath, testEncodeArguments(encoder), options, cancel);
    if (result.ending == FfmpegResult::Ending::Cancelled)
        throw Cancelled{};
    // A clean exit still counts as a failure when the run kept any error line.
    if (result.exitedCleanly() && result.errorLines.isEmpty())
        return {};
    // The first error line names the cause ("Cannot load libcuda.so.1"), the later ones its effect.
    QStringList said = result.errorLines.isEmpty() ? result.lastLines : result.errorLines;
    for (QString& line : said)
        line = line.trimmed();
    // Kept lines are trimmed and joined with " | " after the run's own description; with no lines,
    // the description stands alone.
    return said.isEmpty() ? result.describe() : result.describe() + QStringLiteral(": ") + said.join(QStringLiteral(" | "));
}

}  // namespace

QStringList testEncodeArguments(const QString& ffmpegName)
{
    // The command encodes five generated 320x240 frames at 25 fps with the codec, its rate flag
    // and value and its preset arguments. The frames go to the null muxer with "-" as target, so
    // nothing is stored.
    const EncoderArguments rate = codecArguments(ffmpegName, kTestQualityLevel);
    return QStringList{QStringLiteral("-hide_banner"), QStringLiteral("-nostdin"), QStringLiteral("-loglevel"),
                       QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                       QStringLiteral("testsrc2=size=320x240:rate=25"), QStringLiteral("-frames:v"),
                       QStringLiteral("5"), QStringLiteral("-c:v"), rate.codecName, rate.vFlag,
                       QString::number(rate.vVal)}
        + rate.presetCmd + QStringList{QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-")};
}

QStringList detectHardware(const QString& ffmpegPath, const std::function<QStringList()>& adapterDescriptions,
                            int timeoutMs, const std::atomic<bool>* cancel)
{
    QStringList result;
    const platform::Platform::AdapterSource source = platform::current().graphicsAdapterSource();
    bool foundGpu = false;
    QString gpuInfo;

    try {
        // A given provider replaces the platform's query.
        const QStringList adapters =
            adapterDescriptions ? adapterDescriptions() : platform::current().graphicsAdapterDescriptions();
        for (const QString& description : adapters)
            gpuInfo += description.toLower() + QLatin1Char(' ');

        const QString ffmpegOutput = listEncoders(ffmpegPath, timeoutMs, cancel);

        // True when any non-null vendor word of the entry occurs in that text.
        const auto installed = [&](const encoder_names::Hardware& e) {
            for (const char* word : e.vendorWords)
                if (word && gpuInfo.contains(QLatin1String(word)))
                    return true;
            return false;
        };
        for (const encoder_names::Hardware& e : encoder_names::kHardware) {
            const QString encoder = QLatin1String(e.ffmpegName);
            // Both checks come before the test encode, so no FFmpeg run is spent on an absent
            // vendor or an encoder the build lacks.
            if (!installed(e) || !ffmpegOutput.contains(encoder))
                continue;
            // Runs are sequential and each may take up to timeoutMs. With 5000 ms and three tested
            // encoders, detection can last up to 20 s.
            const QString failure = testEncodeFailure(ffmpegPath, encoder, timeoutMs, cancel);
            if (!failure.isNull()) {
                log(QStringLiteral("Hardware encoder %1 left out: its test encode failed (%2)").arg(encoder, failure));
                continue;
            }
            result.append(encoder);
            foundGpu = true;
        }
    } catch (const Cancelled&) {
        return {kSoftwareEncoder};
    } catch (const std::exception& e) {
        log(source.prefix + QStringLiteral(" hardware detection error: ") + QString::fromUtf8(e.what()));
    } catch (...) {
        log(source.prefix + QStringLiteral(" hardware detection error: unknown error"));
    }
    // The flag may be raised after the last run returned normally; checking again makes a
    // cancelled detection still end with the software encoder alone.
    if (raised(cancel))
        return {kSoftwareEncoder};

    if (!foundGpu)
        log(QStringLiteral("No hardware GPU detected via ") + source.via + QLatin1Char('.'));

    // Appended last, so keptChoice's fallback to the first name prefers a hardware encoder that
    // passed.
    result.append(kSoftwareEncoder);
    return result;
}

// Starting with the software encoder keeps the list non-empty, so first() is valid before any
// detection.
OfferedEncoders::OfferedEncoders(std::function<QStringList()> adapterDescriptions, QObject* parent)
    : QObject(parent), m_names{kSoftwareEncoder}, m_adapters(std::move(adapterDescriptions))
{
}

OfferedEncoders::~OfferedEncoders()
{
    // Raising the flag makes the worker's detection end early; waitForDone then blocks until the
    // task has returned.
    if (m_running)
        m_running->store(true);
    if (m_pool)
        m_pool->waitForDone();
}

void OfferedEncoders::refill(const QStringList& detected)
{
    // An empty result would break the non-empty rule that keptChoice's first() relies on.
    m_names = detected.isEmpty() ? QStringList{kSoftwareEncoder} : detected;
}

QString OfferedEncoders::keptChoice(const QString& chosen) const
{
    return m_names.contains(chosen) ? chosen : m_names.first();
}

QString OfferedEncoders::encoderFor(const QString& chosen) const
{
    if (m_names.contains(chosen))
        return chosen;
    // An empty choice and an unoffered choice log different messages, but both fall back to the
    // software encoder.
    log(chosen.isEmpty()
            ? QStringLiteral("No encoder is chosen yet; the batch uses the CPU encoder %1.").arg(kSoftwareEncoder)
            : QStringLiteral("The chosen encoder %1 is not offered on this machine; the batch uses the CPU encoder %2.")
                  .arg(chosen, kSoftwareEncoder));
    return kSoftwareEncoder;
}

void OfferedEncoders::refresh(const QString& ffmpegPath, int timeoutMs)
{
    m_ffmpegPath = ffmpegPath;
    m_timeoutMs = timeoutMs;
    // While a launch is pending, later calls only overwrite the path and timeout, so that launch
    // uses the last request's values.
    if (m_scheduled)
        return;
    m_scheduled = true;
    // A zero-delay single shot runs once control returns to the event loop; with `this` as
    // context, it is dropped if the object is deleted first.
    QTimer::singleShot(0, this, &OfferedEncoders::launch);
}

void OfferedEncoders::launch()
{
    m_scheduled = false;
    // The old worker then stops posting, and the one-thread pool starts the new task only after
    // the old one has returned.
    if (m_running)
        m_running->store(true);  // superseded: its result is dropped
    if (!m_pool) {
        // One detection at a time: a superseded one ends within one poll of its FFmpeg run.
        m_pool = std::make_unique<QThreadPool>();
        m_pool->setMaxThreadCount(1);
    }
    // A fresh flag for each detection; its identity tells a current result from a superseded one.
    const auto cancel = std::make_shared<std::atomic<bool>>(false);
    m_running = cancel;
    // The worker ends before this object does (see the destructor); a result posted to an object
    // deleted meanwhile is discarded with the object's events.
    m_pool->start([this, cancel, ffmpeg = m_ffmpegPath, adapters = m_adapters, timeoutMs = m_timeoutMs] {
        error_reporter::runGuarded([&] {
            const QStringList detected = detectHardware(ffmpeg, adapters, timeoutMs, cancel.get());
            if (cancel->load())
                return;
            QMetaObject::invokeMethod(
                this, [this, cancel, detected] {
                    // Drops a result whose detection was superseded after it posted but before
                    // this queued call ran.
                    if (m_running != cancel)
                        return;
                    // Cleared before refill, so refreshing() is already false when refilled is
                    // emitted.
                    m_running.reset();
                    refill(detected);
                    emit refilled();
                },
                Qt::QueuedConnection);
        });
    });
}
