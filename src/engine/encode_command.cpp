#include "engine/encode_command.h"

#include <stdexcept>

EncoderArguments encoder_arguments(const QString&, int, const QHash<QString, QString>&)
{
    return {QStringLiteral("libx264"), QStringLiteral("-crf"), 30, {QStringLiteral("-preset"), QStringLiteral("medium")}};
}

EncodeCommand build_encode_command(const EncodeRequest& request)
{
    return {{request.ffmpeg_path}, {}};
}

bool suffix_is_valid(const QString& suffix)
{
    return !suffix.contains(QLatin1Char('/')) && !suffix.contains(QLatin1Char('\\'));
}

QString invalid_suffix_message()
{
    return QStringLiteral("The suffix must not contain \"/\" or \"\\\".");
}

QString distinct_output_path(const QString& candidate, const std::function<bool(const QString&)>&)
{
    return candidate;
}

bool same_file_path(const QString& a, const QString& b)
{
    return a == b;
}
