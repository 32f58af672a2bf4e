// Taking files into the queue: what a drop or a folder scan finds, and in which order.
#include "queue/intake.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>

#include <filesystem>
#include <ostream>
#include <string>
#include <system_error>

#ifdef Q_OS_LINUX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

// A folder tree of empty files; the names are all that intake looks at.
class IntakeTree : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        for (const char* file : {"Holiday/a.mp4", "Holiday/Sub/b.MKV", "Holiday/Sub/Deeper/c.webm",
                                 "Holiday/.cache/d.mp4", "Holiday/Sub/.e.mp4", "Holiday/notes.txt",
                                 "loose/CLIP.MOV", "loose/clip.mov.bak", "loose/film.m2ts", "loose/film.mts",
                                 "loose/film.ts", "loose/readme.txt", "loose/.hidden.mp4",
                                 "Clips [2023]/x.avi", "Clips [2023]/y*?.mpeg", "Empty/letter.doc",
                                 "Names/z.mp4", "Names/Z.mp4", "Names/\u00e9.mp4", "Names/\uFFFD.mp4",
                                 "Names/\U0001F600.mp4", "Names/\u65E5\u672C.mkv", "Names/sub/a.ogv"})
            touch(QString::fromUtf8(file));
        // A folder whose name ends in an extension is searched, never queued itself.
        ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("Holiday/f.mp4")));
        // A link back up the tree must not send the scan round in circles.
        ASSERT_TRUE(QFile::link(path(QStringLiteral("Holiday")), path(QStringLiteral("Holiday/Sub/up"))));
    }

    QString path(const QString& relative) const { return m_dir.path() + QLatin1Char('/') + relative; }

    QStringList paths(const QStringList& relatives) const
    {
        QStringList result;
        for (const QString& r : relatives)
            result << path(r);
        return result;
    }

    void touch(const QString& relative)
    {
        const QString full = path(relative);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(full).absolutePath()));
        QFile file(full);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << full.toStdString();
    }

    QTemporaryDir m_dir;
};

}  // namespace

TEST_F(IntakeTree, DropsAndScansFindVideosInCodePointOrder)
{
    struct Case {
        const char* name;
        QStringList dropped;   // relative to the tree
        QStringList expected;  // relative to the tree, in queue order
    };
    const QStringList holiday{"Holiday/Sub/Deeper/c.webm", "Holiday/Sub/b.MKV", "Holiday/a.mp4"};
    const std::vector<Case> cases{
        {"nothing dropped", {}, {}},
        {"a text file only", {"loose/readme.txt"}, {}},
        {"a folder without videos", {"Empty"}, {}},
        {"a path that does not exist", {"gone.mp4"}, {}},
        {"nested folder, hidden names and a folder named like a video", {"Holiday"}, holiday},
        {"the same folder twice", {"Holiday", "Holiday"}, holiday},
        {"files: extension case ignored, only the end of the name counts",
         {"loose/CLIP.MOV", "loose/clip.mov.bak", "loose/film.m2ts", "loose/film.mts", "loose/film.ts"},
         {"loose/CLIP.MOV", "loose/film.m2ts", "loose/film.mts", "loose/film.ts"}},
        {"a hidden file dropped by itself is taken", {"loose/.hidden.mp4"}, {"loose/.hidden.mp4"}},
        {"a folder and a file from elsewhere",
         {"loose/film.ts", "Holiday"},
         {"Holiday/Sub/Deeper/c.webm", "Holiday/Sub/b.MKV", "Holiday/a.mp4", "loose/film.ts"}},
        {"a folder name with glob characters", {"Clips [2023]"}, {"Clips [2023]/x.avi", "Clips [2023]/y*?.mpeg"}},
        {"non-Latin names by code point, astral after U+FFFD",
         {"Names"},
         {"Names/Z.mp4", "Names/sub/a.ogv", "Names/z.mp4", "Names/\u00e9.mp4", "Names/\u65E5\u672C.mkv",
          "Names/\uFFFD.mp4", "Names/\U0001F600.mp4"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(intake::collectVideos(paths(c.dropped)), paths(c.expected)) << c.name;
    }
}

TEST_F(IntakeTree, ScanKeepsTheFolderTextAsGiven)
{
    // A trailing separator is not doubled, and the folder's own spelling is kept. Seen from Sub, the
    // link "up" leads outside the scanned folder and is followed once; its way back into Sub is not.
    const QString withSlash = path(QStringLiteral("Holiday/Sub/"));
    EXPECT_EQ(intake::sortedUnique(intake::scanFolder(withSlash)),
              (QStringList{withSlash + QStringLiteral("Deeper/c.webm"), withSlash + QStringLiteral("b.MKV"),
                           withSlash + QStringLiteral("up/a.mp4")}));
    const QString dotted = path(QStringLiteral("Holiday/Sub/../Sub"));
    EXPECT_EQ(intake::sortedUnique(intake::scanFolder(dotted)),
              (QStringList{dotted + QStringLiteral("/Deeper/c.webm"), dotted + QStringLiteral("/b.MKV"),
                           dotted + QStringLiteral("/up/a.mp4")}));
}

#ifdef Q_OS_LINUX
// On Linux a name is bytes: one that is not valid UTF-8 has no text that leads back to it, so such
// videos are counted and left out; a name that really holds U+FFFD is taken like any other.
TEST(IntakeNames, VideosWhoseNamesAreNotUtf8AreCountedAndLeftOut)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray root = QFile::encodeName(dir.path()) + '/';
    // QTemporaryDir removes its tree by text names, which cannot spell these: removed by bytes first.
    const struct RemoveByBytes {
        std::string path;
        ~RemoveByBytes()
        {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    } cleanup{root.toStdString()};
    const auto makeFolder = [&](const QByteArray& relative) { ASSERT_EQ(::mkdir((root + relative).constData(), 0700), 0); };
    const auto makeFile = [&](const QByteArray& relative) {
        const int fd = ::open((root + relative).constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(fd, 0) << relative.toStdString();
        ::close(fd);
    };
    makeFile("ok.mp4");
    makeFile("\xEF\xBF\xBD.mp4");        // U+FFFD, validly encoded
    makeFile("bad\xFF.mp4");               // a stray byte
    makeFile("bad\xFF.txt");               // not a video: neither taken nor counted
    makeFolder("old\xE9");                 // Latin-1 "oldé"
    makeFile("old\xE9/a.mp4");
    makeFile("old\xE9/b.MKV");
    makeFile("old\xE9/notes.txt");
    makeFolder("sub");
    makeFile("sub/cut\xC3.webm");          // a sequence cut short
    makeFile("sub/fine.avi");
    makeFolder("x\xEF\xBF\xBD");           // a valid folder name holding U+FFFD
    makeFile("x\xEF\xBF\xBD/d.mp4");

    const auto text = [&](const QByteArray& relative) { return QFile::decodeName(root + relative); };
    const QString fffd = QStringLiteral("\uFFFD");
    const QStringList named{text("ok.mp4"), text("sub/fine.avi"), text("x\xEF\xBF\xBD/d.mp4"), text("\xEF\xBF\xBD.mp4")};

    struct Case {
        const char* name;
        QStringList dropped;  // as text, the way a drop or a dialog gives them
        QStringList queued;
        int skipped;
    };
    const std::vector<Case> cases{
        {"the whole folder", {dir.path()}, intake::sortedUnique(named), 4},
        {"the text of a file with a stray byte", {text("bad\xFF.mp4")}, {}, 1},
        {"the text of a folder with a Latin-1 name", {text("old\xE9")}, {}, 2},
        {"a non-video with a stray byte", {text("bad\xFF.txt")}, {}, 0},
        {"a name that really holds U+FFFD", {text("\xEF\xBF\xBD.mp4"), text("x\xEF\xBF\xBD")},
         {text("x\xEF\xBF\xBD/d.mp4"), text("\xEF\xBF\xBD.mp4")}, 0},
        {"a path with U+FFFD that leads nowhere", {dir.filePath(QStringLiteral("gone") + fffd + QStringLiteral(".mp4"))}, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int skipped = 0;
        const QStringList queued = intake::collectVideos(c.dropped, &skipped);
        EXPECT_EQ(queued, c.queued);
        EXPECT_EQ(skipped, c.skipped);
        // Every queued text leads to its file, byte for byte.
        for (const QString& path : queued)
            EXPECT_TRUE(QFileInfo(path).isFile()) << path.toStdString();
    }
    EXPECT_EQ(text("bad\xFF.mp4"), dir.filePath(QStringLiteral("bad") + fffd + QStringLiteral(".mp4")));

    // The folder scan on its own, as the folder dialog uses it, counts the same way.
    int skipped = 0;
    EXPECT_EQ(intake::sortedUnique(intake::scanFolder(dir.path(), &skipped)), intake::sortedUnique(named));
    EXPECT_EQ(skipped, 4);
    EXPECT_EQ(intake::unnamableVideos(text("bad\xFF.mp4")), 1);
    EXPECT_EQ(intake::unnamableVideos(text("old\xE9")), 2);
    EXPECT_EQ(intake::unnamableVideos(text("\xEF\xBF\xBD.mp4")), 0);

    // A drop delivers addresses: the stray byte travels percent-encoded and is lost only when the
    // address becomes text, which the count then notices.
    QMimeData mime;
    mime.setUrls({QUrl::fromEncoded("file://" + (root + "bad\xFF.mp4").toPercentEncoding("/")),
                  QUrl::fromLocalFile(text("ok.mp4"))});
    skipped = 0;
    EXPECT_EQ(intake::collectVideos(intake::droppedLocalPaths(&mime), &skipped), QStringList{text("ok.mp4")});
    EXPECT_EQ(skipped, 1);
}
#endif

TEST(Intake, DroppedDataGivesLocalPathsOnly)
{
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QStringLiteral("/videos/a b.mp4")),
                  QUrl(QStringLiteral("https://example.com/c.mp4")),
                  QUrl::fromLocalFile(QStringLiteral("/videos/folder"))});
    EXPECT_EQ(intake::droppedLocalPaths(&mime),
              (QStringList{QStringLiteral("/videos/a b.mp4"), QStringLiteral("/videos/folder")}));

    QMimeData textOnly;
    textOnly.setText(QStringLiteral("/videos/a.mp4"));
    EXPECT_TRUE(intake::droppedLocalPaths(&textOnly).isEmpty());
    EXPECT_TRUE(intake::droppedLocalPaths(nullptr).isEmpty());
}
