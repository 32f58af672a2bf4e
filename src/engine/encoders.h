#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

class QThreadPool;

// One H.264 encoder this machine can use: its FFmpeg name (libx264, h264_qsv, h264_amf, h264_nvenc),
// which identifies it, and the name shown for it.
struct EncoderEntry {
    QString ffmpegName;
    QString displayName;
};

bool operator==(const EncoderEntry& a, const EncoderEntry& b);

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

// The chosen encoder and the list it is chosen from. Never shown; UI thread only.
class EncoderChoice : public QObject {
    Q_OBJECT
public:
    // The name shown for the encoder named `ffmpegName` (in the window's current language).
    using Namer = std::function<QString(const QString& ffmpegName)>;

    // One placeholder entry "CPU". `adapterDescriptions` empty: the platform's display adapters.
    explicit EncoderChoice(std::function<QStringList()> adapterDescriptions = {}, QObject* parent = nullptr);
    // Stops a detection in progress and waits for it (at most one poll of its FFmpeg run).
    ~EncoderChoice() override;

    QStringList items() const;  // display names
    QString get() const;        // the chosen text
    void set(const QString& text);  // any text, also one the list lacks

    const QList<EncoderEntry>& encoders() const;
    const QHash<QString, QString>& encoderMap() const;  // display name -> FFmpeg encoder name

    // Replaces the list. Keeps the chosen encoder when the new list holds it (by FFmpeg name, then
    // by display name); otherwise chooses the first entry.
    void refill(const QList<EncoderEntry>& detected);

    // Runs the detection on a worker thread and refills the list when it arrives, each encoder
    // named by `names` (by its FFmpeg name when `names` is empty); returns at once. A list already
    // detected takes the new names at once.
    // The detection starts once the event loop runs, so the requests of one pass of the event loop
    // make one detection, with the last request's FFmpeg and names. A request while a detection
    // runs stops it, and only the newer one's result refills the list.
    void refresh(const QString& ffmpegPath, Namer names, int timeoutMs = 5000);
    // Whether a requested detection has not refilled the list yet.
    bool refreshing() const { return m_scheduled || m_running != nullptr; }

signals:
    // The list was refilled with a detection's result.
    void refilled();

private:
    void launch();
    QString nameOf(const QString& ffmpegName) const;

    QStringList m_items;
    QString m_current;
    QList<EncoderEntry> m_encoders;
    QHash<QString, QString> m_map;

    std::function<QStringList()> m_adapters;
    QString m_ffmpegPath;
    Namer m_names;
    int m_timeoutMs = 5000;
    bool m_scheduled = false;
    std::shared_ptr<std::atomic<bool>> m_running;  // the cancel flag of the detection in progress
    std::unique_ptr<QThreadPool> m_pool;
};
