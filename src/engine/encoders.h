#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

class QThreadPool;

// The FFmpeg names of the encoders to offer: the hardware encoder of each installed graphics vendor
// whose encoder the FFmpeg build lists (Intel, AMD, NVIDIA, in that order) and that passed a short
// test encode (a few frames of a generated picture to no output), then always the software encoder
// (libx264). An encoder whose test encode fails is left out and the log says why. Never throws; failures are logged.
// `adapterDescriptions` empty: the platform's display adapters. Each FFmpeg run (the listing, each
// test encode) may take at most `timeoutMs`, measured on Clock::current(). Blocks: worker threads only. `cancel`, when raised, stops the run in progress and
// ends the detection at once, with the software encoder only and nothing logged.
QStringList detectHardware(const QString& ffmpegPath, const std::function<QStringList()>& adapterDescriptions = {},
                            int timeoutMs = 5000, const std::atomic<bool>* cancel = nullptr);

// FFmpeg's arguments for the test encode of the encoder named `ffmpegName`: a few frames of a
// generated picture, with the rate-control options a batch uses, encoded to no output.
QStringList testEncodeArguments(const QString& ffmpegName);

// The encoders this machine offers, by their FFmpeg names, as the newest detection found them, and
// the detection that refreshes them. The encoder chosen is not held here but in the user's choices
// (core/user_choices.h), and the names shown for encoders are made where they are shown. Never shown;
// UI thread only.
class OfferedEncoders : public QObject {
    Q_OBJECT
public:
    // The software encoder, which every detection offers, alone until a detection arrives.
    // `adapterDescriptions` empty: the platform's display adapters.
    explicit OfferedEncoders(std::function<QStringList()> adapterDescriptions = {}, QObject* parent = nullptr);
    // Stops a detection in progress and waits for it (at most one poll of its FFmpeg run).
    ~OfferedEncoders() override;

    // The FFmpeg names in the order offered; the software encoder is always there, last.
    QStringList names() const { return m_names; }

    // Replaces the list with a detection's result (in its order); an empty result offers the software
    // encoder alone.
    void refill(const QStringList& detected);

    // What stays chosen when the list is refilled: `chosen` when the list offers it, otherwise the
    // first encoder offered (a hardware one, when one passed its test).
    QString keptChoice(const QString& chosen) const;
    // The encoder that a batch runs for `chosen`: `chosen` when the list offers it, otherwise the
    // software encoder, and the log says so.
    QString encoderFor(const QString& chosen) const;

    // Runs the detection on a worker thread and refills the list when it arrives; returns at once.
    // The detection starts once the event loop runs, so the requests of one pass of the event loop
    // make one detection, with the last request's FFmpeg. A request while a detection runs stops
    // it, and only the newer one's result refills the list.
    void refresh(const QString& ffmpegPath, int timeoutMs = 5000);
    // Whether a requested detection has not refilled the list yet.
    bool refreshing() const { return m_scheduled || m_running != nullptr; }

signals:
    // The list was refilled with a detection's result.
    void refilled();

private:
    void launch();

    QStringList m_names;
    std::function<QStringList()> m_adapters;
    QString m_ffmpegPath;
    int m_timeoutMs = 5000;
    bool m_scheduled = false;
    std::shared_ptr<std::atomic<bool>> m_running;  // the cancel flag of the detection in progress
    std::unique_ptr<QThreadPool> m_pool;
};
