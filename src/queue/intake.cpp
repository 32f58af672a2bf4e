#include "queue/intake.h"

#include "core/extensions.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

#include <algorithm>
#include <string_view>
#include <iterator>
#include <memory>
#include <vector>

#ifdef Q_OS_UNIX
#include <dirent.h>
#include <sys/stat.h>

#include <cstdlib>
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

// A path as the file system spells it. On Linux a name is a string of bytes that Qt reads as UTF-8;
// bytes that are not valid UTF-8 come out as U+FFFD, and that text no longer names the file. The
// scan therefore walks the bytes and keeps the text beside them, knowing whether the two agree.
#ifdef Q_OS_UNIX
using NativePath = QByteArray;
using NativeName = QByteArrayView;

NativePath toNative(const QString& path) { return QFile::encodeName(path); }

NativePath realPathOf(const NativePath& path)
{
    char* resolved = ::realpath(path.constData(), nullptr);
    if (!resolved)
        return {};
    NativePath result(resolved);
    std::free(resolved);
    return result;
}

// Whether `text`, the text Qt made of the bytes `name`, leads back to these very bytes.
bool decodesExactly(const char* name, const QString& text)
{
    const char* p = name;
    while (*p && static_cast<unsigned char>(*p) < 0x80)
        ++p;
    return !*p || QFile::encodeName(text) == QByteArray(name);
}
#else
// Elsewhere names are text already.
using NativePath = QString;
using NativeName = QStringView;

NativePath toNative(const QString& path) { return path; }

NativePath realPathOf(const NativePath& path) { return QFileInfo(path).canonicalFilePath(); }
#endif

NativePath nativeSeparator() { return toNative(QDir::separator()); }

// The folders entered on the way down, by their real path: a link that leads back to one of them
// is not followed.
struct Ancestor {
    NativePath realPath;
    std::shared_ptr<const Ancestor> parent;
};

bool isAncestor(const std::shared_ptr<const Ancestor>& chain, const NativePath& realPath)
{
    for (const Ancestor* a = chain.get(); a; a = a->parent.get()) {
        if (a->realPath == realPath)
            return true;
    }
    return false;
}

enum class EntryType { File, Folder, Other };

struct Entry {
    NativeName native;  // as the file system spells it (valid while the entry is handed over)
    EntryType type;

    // The name as text; `exact`: whether that text spells the same bytes.
    QString name(bool* exact) const
    {
#ifdef Q_OS_UNIX
        const QString text = QFile::decodeName(native.data());
        *exact = decodesExactly(native.data(), text);
        return text;
#else
        *exact = true;
        return native.toString();
#endif
    }
};

// Whether a file named `native` may be a video. Where the ending after its last point is plain ASCII,
// as in most names, it is told from the bytes, so that no other file's name is ever decoded; an
// ending with other characters is left to the decoded name.
bool mayBeVideo(NativeName native)
{
#ifdef Q_OS_UNIX
    const std::string_view bytes(native.data(), size_t(native.size()));
    const size_t point = bytes.rfind('.');
    if (point == std::string_view::npos)
        return false;
    if (std::any_of(bytes.begin() + point, bytes.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
        return true;
    return hasSupportedExtension(QLatin1StringView(native.data(), native.size()));
#else
    return hasSupportedExtension(native);
#endif
}

// Calls `take` with each entry of `folder` (a path ending in a separator) whose name does not begin
// with "."; links count as what they point to. A folder that cannot be read lists nothing.
template <typename Take>
void listFolder(const NativePath& folder, Take&& take)
{
#ifdef Q_OS_UNIX
    // The directory entries carry their type: no file status is read except for links.
    DIR* dir = opendir(folder.constData());
    if (!dir)
        return;
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        EntryType type = entry->d_type == DT_DIR ? EntryType::Folder
                       : entry->d_type == DT_REG ? EntryType::File
                                                 : EntryType::Other;
        if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
            struct stat status;
            const QByteArray full = folder + entry->d_name;
            type = ::stat(full.constData(), &status) != 0 ? EntryType::Other
                 : S_ISDIR(status.st_mode)                ? EntryType::Folder
                 : S_ISREG(status.st_mode)                ? EntryType::File
                                                          : EntryType::Other;
        }
        take(Entry{NativeName(entry->d_name), type});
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
        take(Entry{name, info.isDir() ? EntryType::Folder : info.isFile() ? EntryType::File : EntryType::Other});
    }
#endif
}

// Every video below the folder `root` (text and bytes, each ending in a separator). Videos whose
// path text names them exactly are added to `found`; the others are only counted in `unnamable`.
void scan(const QString& rootText, const NativePath& rootNative, bool rootExact, QStringList* found, int* unnamable)
{
    const QString separator = QDir::separator();
    const NativePath nativeSep = nativeSeparator();
    struct Pending {
        QString path;       // as the results spell it, ending in a separator
        NativePath native;  // the same folder as the file system spells it, ending in a separator
        bool exact;         // whether `path` names that folder
        std::shared_ptr<const Ancestor> chain;
    };
    std::vector<Pending> stack;
    stack.push_back({rootText, rootNative, rootExact, nullptr});

    while (!stack.empty()) {
        Pending current = std::move(stack.back());
        stack.pop_back();

        const NativePath realPath = realPathOf(current.native);
        if (realPath.isEmpty() || isAncestor(current.chain, realPath))
            continue;  // gone meanwhile, or a link back up the tree
        auto chain = std::make_shared<const Ancestor>(Ancestor{realPath, current.chain});

        listFolder(current.native, [&](const Entry& entry) {
            if (entry.type == EntryType::Folder) {
                bool exactName = false;
                const QString name = entry.name(&exactName);
                NativePath native = current.native;
                native += entry.native;
                native += nativeSep;
                stack.push_back({current.path + name + separator, std::move(native), current.exact && exactName, chain});
            } else if (entry.type == EntryType::File && mayBeVideo(entry.native)) {
                bool exactName = false;
                const QString name = entry.name(&exactName);
                if (!hasSupportedExtension(name))
                    return;
                if (current.exact && exactName)
                    found->append(current.path + name);
                else if (unnamable)
                    ++*unnamable;
            }
        });
    }
}

// Adds every video below `folder` to `found` (see scanFolder).
void scanInto(const QString& folder, QStringList* found, int* unnamable)
{
    const QString root = (folder.isEmpty() || isSeparator(folder.back())) ? folder : folder + QDir::separator();
    scan(root, toNative(root), true, found, unnamable);
}

#ifdef Q_OS_UNIX
// The paths on disk whose text is `path`, found by reading each folder on the way whose name in
// `path` holds U+FFFD. Several byte names can read as the same text; a few are enough to count.
QList<NativePath> nativePathsReadingAs(const QString& path)
{
    constexpr qsizetype kMostCandidates = 64;
    const QStringList parts = path.split(QLatin1Char('/'));
    QList<NativePath> candidates{path.startsWith(QLatin1Char('/')) ? NativePath("/") : NativePath()};
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString& part = parts[i];
        if (part.isEmpty())
            continue;
        const bool last = i + 1 == parts.size();
        QList<NativePath> next;
        for (const NativePath& folder : candidates) {
            if (!part.contains(QChar::ReplacementCharacter)) {
                next.append(folder + toNative(part));
                continue;
            }
            DIR* dir = opendir(folder.isEmpty() ? "." : folder.constData());
            if (!dir)
                continue;
            while (const dirent* entry = readdir(dir)) {
                if (next.size() < kMostCandidates && QFile::decodeName(entry->d_name) == part)
                    next.append(folder + entry->d_name);
            }
            closedir(dir);
        }
        candidates.clear();
        for (NativePath& candidate : next)
            candidates.append(last ? candidate : candidate + '/');
    }
    QList<NativePath> existing;
    for (const NativePath& candidate : candidates) {
        struct stat status;
        if (!candidate.isEmpty() && ::stat(candidate.constData(), &status) == 0)
            existing.append(candidate);
    }
    return existing;
}
#endif

}  // namespace

bool codePointLess(const QString& a, const QString& b)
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

QStringList sortedUnique(QStringList paths)
{
    // Below U+D800 code-point order and UTF-16 order agree, and Qt's own comparison is much faster.
    const bool highUnits = std::any_of(paths.cbegin(), paths.cend(), [](const QString& path) {
        return std::any_of(path.cbegin(), path.cend(), [](QChar c) { return c.unicode() >= 0xD800; });
    });
    if (highUnits)
        std::sort(paths.begin(), paths.end(), codePointLess);
    else
        std::sort(paths.begin(), paths.end());
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
    return paths;
}

QStringList scanFolder(const QString& folder, int* unnamable)
{
    QStringList found;
    scanInto(folder, &found, unnamable);
    return found;
}

int unnamableVideos(const QString& path)
{
#ifdef Q_OS_UNIX
    if (!path.contains(QChar::ReplacementCharacter) || QFileInfo::exists(path))
        return 0;
    int count = 0;
    for (const NativePath& native : nativePathsReadingAs(path)) {
        struct stat status;
        if (::stat(native.constData(), &status) != 0)
            continue;
        if (S_ISREG(status.st_mode)) {
            count += hasSupportedExtension(path) ? 1 : 0;
        } else if (S_ISDIR(status.st_mode)) {
            QStringList none;
            scan(path + QLatin1Char('/'), native + '/', false, &none, &count);
        }
    }
    return count;
#else
    Q_UNUSED(path);
    return 0;
#endif
}

QStringList collectVideos(const QStringList& paths, int* unnamable)
{
    QStringList found;
    for (const QString& path : paths) {
        const QFileInfo info(path);
        if (info.isFile()) {
            if (hasSupportedExtension(path))
                found.append(path);
        } else if (info.isDir()) {
            scanInto(path, &found, unnamable);
        } else if (unnamable) {
            *unnamable += unnamableVideos(path);
        }
    }
    return sortedUnique(std::move(found));
}

QStringList droppedLocalPaths(const QMimeData* mime)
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

}  // namespace intake
