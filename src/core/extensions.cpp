#include "core/extensions.h"

#include <string_view>

const QStringList& supportedExtensions()
{
    static const QStringList extensions = QStringLiteral(
        ".mp4 .mov .mkv .avi .webm .flv .wmv .m4v .3gp .ts .mpg .mpeg .vob .ogv .mts .m2ts")
                                              .split(QLatin1Char(' '));
    return extensions;
}

namespace {

// Where the last point in a name is, or -1.
qsizetype lastPoint(QStringView name)
{
    return name.lastIndexOf(QLatin1Char('.'));
}

qsizetype lastPoint(QLatin1StringView name)
{
    // Byte by byte: QLatin1StringView looks for a character as for a text.
    const std::string_view bytes(name.data(), size_t(name.size()));
    const size_t point = bytes.rfind('.');
    return point == std::string_view::npos ? -1 : qsizetype(point);
}

// Read for every entry of a dropped tree: nothing is copied, and a name without a point, or with a
// longer ending than any extension has, is told apart at once.
template <typename Name>
bool endsInSupportedExtension(Name fileName)
{
    const qsizetype point = lastPoint(fileName);
    if (point < 0 || fileName.size() - point > 5)
        return false;
    const Name ending = fileName.sliced(point);
    for (const QString& extension : supportedExtensions()) {
        if (ending.compare(extension, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

}  // namespace

bool hasSupportedExtension(QStringView fileName)
{
    return endsInSupportedExtension(fileName);
}

bool hasSupportedExtension(QLatin1StringView fileName)
{
    return endsInSupportedExtension(fileName);
}
