#include "engine/probe.h"

bool operator==(const ProbeRecord& a, const ProbeRecord& b)
{
    return a.width == b.width && a.height == b.height && a.duration == b.duration && a.bitrate == b.bitrate;
}

QString format_decimal(double value)
{
    return QString::number(value);
}

QString format_probe_record(const ProbeRecord&)
{
    return {};
}

ProbeRecord parse_probe_report(const QString&, const std::function<qint64()>&,
                               const std::function<void(const QString&)>&)
{
    return {};
}

ProbeRecord get_video_metadata(const QString&, const QString&, const std::atomic<bool>*,
                               const std::function<void(const QString&)>&)
{
    return {};
}
