#include "engine/encoders.h"

bool operator==(const EncoderEntry& a, const EncoderEntry& b)
{
    return a.ffmpegName == b.ffmpegName && a.displayName == b.displayName;
}

QList<EncoderEntry> detect_hardware(const QString&, const texts::Table& T, const std::function<QStringList()>&, int)
{
    return {{QStringLiteral("libx264"), QStringLiteral("CPU (") + T.text(QStringLiteral("codec_software"), QStringLiteral("Software")) + QLatin1Char(')')}};
}

EncoderChoice::EncoderChoice() : m_items{QStringLiteral("CPU")}, m_current(QStringLiteral("CPU")) {}

QStringList EncoderChoice::items() const { return m_items; }
QString EncoderChoice::get() const { return m_current; }
void EncoderChoice::set(const QString& text) { m_current = text; }
const QList<EncoderEntry>& EncoderChoice::encoders() const { return m_encoders; }
const QHash<QString, QString>& EncoderChoice::encoder_map() const { return m_map; }

void EncoderChoice::refill(const QList<EncoderEntry>& detected)
{
    m_encoders = detected;
    m_map.clear();
    m_items.clear();
    for (const EncoderEntry& e : detected) {
        m_map.insert(e.displayName, e.ffmpegName);
        m_items << e.displayName;
    }
    if (!m_items.isEmpty())
        m_current = m_items.first();
}
