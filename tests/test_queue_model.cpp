// The queue model: replacing and removing files, the page kept in range, the output folder, and
// one signal of each kind per change.
#include "queue/queue_model.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

QStringList names(int count, const QString& stem = QStringLiteral("/v/clip_"))
{
    QStringList made;
    for (int i = 0; i < count; ++i)
        made << stem + QString::number(i) + QStringLiteral(".mp4");
    return made;
}

// Every signal of one model, with the order they came in.
struct Spies {
    explicit Spies(QueueModel& m)
    {
        QObject::connect(&m, &QueueModel::filesReplaced, [this] { order << QStringLiteral("replaced"); });
        QObject::connect(&m, &QueueModel::fileRemoved,
                         [this](const QString& path) { order << QStringLiteral("removed ") + path; });
        QObject::connect(&m, &QueueModel::pageChanged,
                         [this](int page) { order << QStringLiteral("page %1").arg(page); });
        QObject::connect(&m, &QueueModel::filesChanged, [this] { order << QStringLiteral("files"); });
        QObject::connect(&m, &QueueModel::outputFolderChanged, [this] { order << QStringLiteral("folder"); });
    }
    QStringList take()
    {
        const QStringList all = order;
        order.clear();
        return all;
    }
    QStringList order;
};

}  // namespace

TEST(QueueModel, PagesOfFifty)
{
    QueueModel model;
    const std::vector<std::pair<int, int>> pages{{0, 1}, {1, 1}, {50, 1}, {51, 2}, {100, 2}, {101, 3}};
    for (const auto& [count, expected] : pages) {
        model.replace(names(count));
        EXPECT_EQ(model.pageCount(), expected) << count;
    }
    EXPECT_EQ(QueueModel::pageOf(49), 0);
    EXPECT_EQ(QueueModel::pageOf(50), 1);
    ASSERT_TRUE(model.setPage(2));
    EXPECT_EQ(model.pageFiles(), QStringList{names(101).last()});
    EXPECT_EQ(model.pageFiles(0), names(50));
}

TEST(QueueModel, ReplaceKeepsThePageInRangeAndSignalsOnce)
{
    QueueModel model;
    Spies spies(model);
    model.replace(names(120));
    EXPECT_EQ(spies.take(), (QStringList{"replaced", "files"}));
    EXPECT_EQ(model.files(), names(120));

    ASSERT_TRUE(model.setPage(2));
    EXPECT_EQ(spies.take(), QStringList{"page 2"});
    // Off either end, or the page shown: nothing happens.
    EXPECT_FALSE(model.setPage(3));
    EXPECT_FALSE(model.setPage(-1));
    EXPECT_FALSE(model.setPage(2));
    EXPECT_TRUE(spies.take().isEmpty());

    // A shorter queue: the page moves to its last page; a longer one keeps the page.
    model.replace(names(60, QStringLiteral("/w/")));
    EXPECT_EQ(model.page(), 1);
    EXPECT_EQ(spies.take(), (QStringList{"replaced", "page 1", "files"}));
    model.replace(names(200));
    EXPECT_EQ(model.page(), 1);
    EXPECT_EQ(spies.take(), (QStringList{"replaced", "files"}));

    // An emptied queue keeps the page for the next one, which opens on it or on its own last page.
    model.clear();
    EXPECT_TRUE(model.isEmpty());
    EXPECT_EQ(model.page(), 1);
    EXPECT_EQ(spies.take(), (QStringList{"replaced", "files"}));
    model.replace(names(20));
    EXPECT_EQ(model.page(), 0);
    EXPECT_EQ(spies.take(), (QStringList{"replaced", "page 0", "files"}));
}

TEST(QueueModel, RemovalKeepsOrderAndClampsThePage)
{
    QueueModel model;
    const QStringList files = names(51);
    model.replace(files);
    ASSERT_TRUE(model.setPage(1));
    Spies spies(model);

    // A path that is not queued: nothing.
    EXPECT_FALSE(model.remove(QStringLiteral("/not/queued.mp4")));
    EXPECT_TRUE(spies.take().isEmpty());

    // The single file of the second page: the page goes back to the first, the last page left.
    EXPECT_TRUE(model.remove(files.last()));
    EXPECT_EQ(model.page(), 0);
    EXPECT_EQ(model.files(), files.mid(0, 50));
    EXPECT_EQ(spies.take(), (QStringList{"removed " + files.last(), "page 0", "files"}));

    // A removal inside the page: the others keep their order, the page stays.
    EXPECT_TRUE(model.remove(files[3]));
    EXPECT_EQ(model.size(), 49);
    EXPECT_EQ(model.files().value(3), files[4]);
    EXPECT_EQ(spies.take(), (QStringList{"removed " + files[3], "files"}));

    // A removed path is gone once; a second removal changes nothing.
    EXPECT_FALSE(model.remove(files[3]));
    EXPECT_TRUE(spies.take().isEmpty());
}

TEST(QueueModel, OutputFolder)
{
    QueueModel model;
    Spies spies(model);
    EXPECT_FALSE(model.outputFolder().has_value());

    model.setOutputFolder(QStringLiteral("/srv/out put"));
    EXPECT_EQ(model.outputFolder(), std::optional<QString>(QStringLiteral("/srv/out put")));
    model.setOutputFolder(QStringLiteral("/srv/out put"));  // the same folder again: no change
    EXPECT_EQ(spies.take(), QStringList{"folder"});

    // An empty text is no folder at all.
    model.setOutputFolder(QString());
    EXPECT_FALSE(model.outputFolder().has_value());
    model.setOutputFolder(std::nullopt);
    EXPECT_EQ(spies.take(), QStringList{"folder"});

    // The queue and the folder are independent.
    model.setOutputFolder(QStringLiteral("/out"));
    model.replace(names(3));
    model.clear();
    EXPECT_EQ(model.outputFolder(), std::optional<QString>(QStringLiteral("/out")));
    EXPECT_EQ(spies.take(), (QStringList{"folder", "replaced", "files", "replaced", "files"}));
}
