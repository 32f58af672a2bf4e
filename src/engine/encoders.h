#pragma once

#include "core/texts.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// One H.264 encoder this machine can use.
struct EncoderEntry {
    QString ffmpegName;
    QString displayName;
};

bool operator==(const EncoderEntry& a, const EncoderEntry& b);

// The encoders to offer: the hardware encoder of each installed graphics vendor whose encoder the
// FFmpeg build lists (Intel, AMD, NVIDIA, in that order), then always the software encoder.
// Never throws; failures are logged. `adapterDescriptions` empty: the platform's display adapters.
QList<EncoderEntry> detect_hardware(const QString& ffmpegPath, const texts::Table& T,
                                    const std::function<QStringList()>& adapterDescriptions = {},
                                    int timeoutMs = 5000);

// The chosen encoder and the list it is chosen from. Never shown; UI thread only.
class EncoderChoice {
public:
    EncoderChoice();  // one placeholder entry "CPU"

    QStringList items() const;  // display names
    QString get() const;        // the chosen text
    void set(const QString& text);  // any text, also one the list lacks

    const QList<EncoderEntry>& encoders() const;
    const QHash<QString, QString>& encoder_map() const;  // display name -> FFmpeg encoder name

    // Replaces the list. Keeps the chosen encoder when the new list holds it (by FFmpeg name, then
    // by display name); otherwise chooses the first entry.
    void refill(const QList<EncoderEntry>& detected);

private:
    QStringList m_items;
    QString m_current;
    QList<EncoderEntry> m_encoders;
    QHash<QString, QString> m_map;
};
