#pragma once

#include <QString>
#include <QStringList>

class QMimeData;

// Taking files into the queue: what a drop, a chosen file or a folder scan gives, in which order.
// No widgets and no interface text here (the window words and shortens what it shows).
namespace intake {

// Whether `a` sorts before `b` in plain text order: by Unicode code points, not UTF-16 units,
// so "\U0001F600" (a surrogate pair) sorts after "\uFFFD". Upper case sorts before lower case.
bool codePointLess(const QString& a, const QString& b);

// The texts of `paths`, each once, in code-point order.
QStringList sortedUnique(QStringList paths);

// On Linux a file name is a string of bytes, which Qt reads as UTF-8: in a name that is not valid
// UTF-8 the bad bytes become U+FFFD, and that text no longer names the file, so FFmpeg could never be
// handed its path. Such videos are never queued. The functions below leave them out and add how many
// they left out to `unnamable` (when given); a name that really holds U+FFFD is an ordinary name.

// Every file below `folder` (at any depth) whose name ends in a supported video extension, letter
// case ignored. Names that begin with "." are neither taken nor entered (the folder itself is
// searched whatever its name); folders that cannot be read are passed over; a folder whose name
// ends in an extension is searched, not taken. Each path is `folder` as given, the platform's
// separator and the path below it. Unsorted; a folder reached twice through links gives its files
// under both paths, and a link back up the tree is not followed. Videos whose path below `folder`
// is not valid UTF-8 are counted in `unnamable` instead.
QStringList scanFolder(const QString& folder, int* unnamable = nullptr);

// The videos that `path` stands for when it names nothing because it is the text of a path that is
// not valid UTF-8 (as a file dialog or a drop gives it): 1 for a file with a supported extension,
// every video below a folder. 0 for a path that names what it says, and on systems other than Linux.
int unnamableVideos(const QString& path);

// The queue made from dropped paths: a file counts when its path ends in a supported extension,
// a folder is scanned, anything else is skipped. Without duplicates, in code-point order. Videos
// whose paths are not valid UTF-8 are counted in `unnamable` instead.
QStringList collectVideos(const QStringList& paths, int* unnamable = nullptr);

// The local files and folders of a drag's data, in the order given; other addresses are left out.
QStringList droppedLocalPaths(const QMimeData* mime);

}  // namespace intake
