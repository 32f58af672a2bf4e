#include "core/extensions.h"

const QStringList& supportedExtensions()
{
    static const QStringList extensions = QStringLiteral(
        ".mp4 .mov .mkv .avi .webm .flv .wmv .m4v .3gp .ts .mpg .mpeg .vob .ogv .mts .m2ts")
                                              .split(QLatin1Char(' '));
    return extensions;
}

bool hasSupportedExtension(const QString& fileName)
{
    const QString lower = fileName.toLower();
    for (const QString& extension : supportedExtensions()) {
        if (lower.endsWith(extension))
            return true;
    }
    return false;
}
