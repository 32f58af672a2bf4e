#include "core/extensions.h"

const QStringList& supportedExtensions()
{
    static const QStringList extensions = QStringLiteral(
        ".mp4 .mov .mkv .avi .webm .flv .wmv .m4v .3gp .ts .mpg .mpeg .vob .ogv .mts .m2ts")
                                              .split(QLatin1Char(' '));
    return extensions;
}

bool hasSupportedExtension(QStringView fileName)
{
    // Read for every entry of a dropped tree: nothing is copied, and a name without a point, or with a
    // longer ending than any extension has, is told apart at once.
    const qsizetype point = fileName.lastIndexOf(QLatin1Char('.'));
    if (point < 0 || fileName.size() - point > 5)
        return false;
    const QStringView ending = fileName.mid(point);
    for (const QString& extension : supportedExtensions()) {
        if (ending.compare(extension, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}
