#include "queue/intake.h"

#include "core/extensions.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

#include <algorithm>
#include <memory>
#include <vector>

#ifdef Q_OS_UNIX
#include <dirent.h>
#endif

namespace intake {

namespace {

// Maps a UTF-16 unit so that comparing mapped units orders strings by code point: surrogates
// (which encode code points above U+FFFF) move above U+E000..U+FFFF.
inline char16_t codePointRank(char16_t unit)
{
    if (unit < 0xD800)
        return unit;
    return unit >= 0xE000 ? char16_t(unit - 0x800) : char16_t(unit + 0x2000);
}

bool isSeparator(QChar c) { return c == QLatin1Char('/') || c == QLatin1Char('\\'); }

// The folders entered on the way down, by their real path: a link that leads back to one of them
// is not followed.
struct Ancestor {
    QString realPath;
    std::shared_ptr<const Ancestor> parent;
};

bool isAncestor(const std::shared_ptr<const Ancestor>& chain, const QString& realPath)
{
    for (const Ancestor* a = chain.get(); a; a = a->parent.get()) {
        if (a->realPath == realPath)
            return true;
    }
    return false;
}

enum class EntryType { File, Folder, Other };

// Calls `take` with the name and type of each entry of `folder` (a path ending in a separator)
// whose name does not begin with "."; links count as what they point to. A folder that cannot be
// read lists nothing.
template <typename Take>
void listFolder(const QString& folder, Take&& take)
{
#ifdef Q_OS_UNIX
    // The directory entries carry their type: no file status is read except for links.
    DIR* dir = opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return;
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        const QString name = QFile::decodeName(entry->d_name);
        EntryType type = entry->d_type == DT_DIR ? EntryType::Folder
                       : entry->d_type == DT_REG ? EntryType::File
                                                 : EntryType::Other;
        if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
            const QFileInfo info(folder + name);
            type = info.isDir() ? EntryType::Folder : info.isFile() ? EntryType::File : EntryType::Other;
        }
        take(name, type);
    }
    closedir(dir);
#else
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        const QString name = info.fileName();
        if (name.startsWith(QLatin1Char('.')))
            continue;
        take(name, info.isDir() ? EntryType::Folder : info.isFile() ? EntryType::File : EntryType::Other);
    }
#endif
}

}  // namespace

bool code_point_less(const QString& a, const QString& b)
{
    const qsizetype n = std::min(a.size(), b.size());
    const char16_t* pa = reinterpret_cast<const char16_t*>(a.constData());
    const char16_t* pb = reinterpret_cast<const char16_t*>(b.constData());
    for (qsizetype i = 0; i < n; ++i) {
        if (pa[i] != pb[i])
            return codePointRank(pa[i]) < codePointRank(pb[i]);
    }
    return a.size() < b.size();
}

QStringList sorted_unique(QStringList paths)
{
    // Below U+D800 code-point order and UTF-16 order agree, and Qt's own comparison is much faster.
    const bool highUnits = std::any_of(paths.cbegin(), paths.cend(), [](const QString& path) {
        return std::any_of(path.cbegin(), path.cend(), [](QChar c) { return c.unicode() >= 0xD800; });
    });
    if (highUnits)
        std::sort(paths.begin(), paths.end(), code_point_less);
    else
        std::sort(paths.begin(), paths.end());
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
    return paths;
}

QStringList scan_folder(const QString& folder)
{
    QStringList found;
    const QString separator = QDir::separator();
    const QString root = (folder.isEmpty() || isSeparator(folder.back())) ? folder : folder + separator;

    struct Pending {
        QString path;    // as the results spell it, ending in a separator
        std::shared_ptr<const Ancestor> chain;
    };
    std::vector<Pending> stack;
    stack.push_back({root, nullptr});

    while (!stack.empty()) {
        Pending current = std::move(stack.back());
        stack.pop_back();

        const QString realPath = QFileInfo(current.path).canonicalFilePath();
        if (realPath.isEmpty() || isAncestor(current.chain, realPath))
            continue;  // gone meanwhile, or a link back up the tree
        auto chain = std::make_shared<const Ancestor>(Ancestor{realPath, current.chain});

        listFolder(current.path, [&](const QString& name, EntryType type) {
            if (type == EntryType::Folder)
                stack.push_back({current.path + name + separator, chain});
            else if (type == EntryType::File && has_supported_extension(name))
                found.append(current.path + name);
        });
    }
    return found;
}

QStringList collect_videos(const QStringList& paths)
{
    QStringList found;
    for (const QString& path : paths) {
        const QFileInfo info(path);
        if (info.isFile()) {
            if (has_supported_extension(path))
                found.append(path);
        } else if (info.isDir()) {
            found.append(scan_folder(path));
        }
    }
    return sorted_unique(std::move(found));
}

QStringList dropped_local_paths(const QMimeData* mime)
{
    QStringList paths;
    if (!mime || !mime->hasUrls())
        return paths;
    const QList<QUrl> urls = mime->urls();
    for (const QUrl& url : urls) {
        if (url.isLocalFile())
            paths.append(QDir::toNativeSeparators(url.toLocalFile()));
    }
    return paths;
}

QString file_dialog_filter()
{
    QStringList patterns;
    for (const QString& extension : supported_extensions())
        patterns.append(QLatin1Char('*') + extension);
    return QStringLiteral("Video Files (%1)").arg(patterns.join(QLatin1Char(' ')));
}

QString row_display_name(const QString& path, int limit)
{
    qsizetype cut = path.size();
    while (cut > 0 && !isSeparator(path.at(cut - 1)))
        --cut;
    const QList<uint> name = path.mid(cut).toUcs4();
    if (name.size() <= limit)
        return path.mid(cut);

    // The extension runs from the last "." to the end, unless only dots stand before that dot.
    qsizetype dot = -1;
    for (qsizetype i = name.size() - 1; i >= 0; --i) {
        if (name[i] == '.') {
            dot = i;
            break;
        }
    }
    bool onlyDotsBefore = true;
    for (qsizetype i = 0; i < dot; ++i) {
        if (name[i] != '.') {
            onlyDotsBefore = false;
            break;
        }
    }
    const qsizetype stemLength = (dot < 0 || onlyDotsBefore) ? name.size() : dot;
    const qsizetype extensionLength = name.size() - stemLength;

    const QString dots = QStringLiteral("...");
    const qsizetype keep = limit - extensionLength - 3;
    if (keep > 1) {
        return QString::fromUcs4(reinterpret_cast<const char32_t*>(name.constData()), keep) + dots
            + QString::fromUcs4(reinterpret_cast<const char32_t*>(name.constData() + stemLength), extensionLength);
    }
    const qsizetype head = std::max<qsizetype>(0, limit - 3);
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(name.constData()), head) + dots;
}

QString fit_filename(const QString& filename, int limit)
{
    const QList<uint> name = filename.toUcs4();
    if (name.size() <= limit)
        return filename;
    const auto* units = reinterpret_cast<const char32_t*>(name.constData());
    const qsizetype head = std::max(0, limit - 8);
    const qsizetype tail = std::min<qsizetype>(4, name.size());
    return QString::fromUcs4(units, head) + QStringLiteral("...")
        + QString::fromUcs4(units + name.size() - tail, tail);
}

}  // namespace intake
