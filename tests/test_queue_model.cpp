// The queue model: replacing and removing files, the output folder, and one signal of each kind
// per change.
#include "queue/queue_model.h"

#include <gtest/gtest.h>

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

TEST(QueueModel, ReplaceSignalsOnce)
{
    QueueModel model;
    Spies spies(model);
    model.replace(names(120));
    EXPECT_EQ(spies.take(), (QStringList{"replaced", "files"}));
    EXPECT_EQ(model.files(), names(120));

    // A shorter queue, a longer one: the files are the new ones, each change signalled once.
    model.replace(names(60, QStringLiteral("/w/")));
    EXPECT_EQ(model.files(), names(60, QStringLiteral("/w/")));
    EXPECT_EQ(spies.take(), (QStringList{"replaced", "files"}));
    model.replace(names(200));
    EXPECT_EQ(model.size(), 200);
    EXPECT_EQ(spies.take(), (QStringList{"replaced", "files"}));

    // Emptied.
    model.clear();
    EXPECT_TRUE(model.isEmpty());
    EXPECT_EQ(spies.take(), (QStringList{"replaced", "files"}));
}

TEST(QueueModel, RemovalKeepsOrderAndSignalsOnce)
{
    QueueModel model;
    const QStringList files = names(51);
    model.replace(files);
    Spies spies(model);

    // A path that is not queued: nothing.
    EXPECT_FALSE(model.remove(QStringLiteral("/not/queued.mp4")));
    EXPECT_TRUE(spies.take().isEmpty());

    // The last file.
    EXPECT_TRUE(model.remove(files.last()));
    EXPECT_EQ(model.files(), files.mid(0, 50));
    EXPECT_EQ(spies.take(), (QStringList{"removed " + files.last(), "files"}));

    // A removal inside the queue: the others keep their order.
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
