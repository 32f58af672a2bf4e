// The queue in the main window: drops and dialogs filling it, pages of 50 rows, removing rows,
// the list buttons around a batch, the output folder, and thumbnails reaching their rows.
#include "core/texts.h"
#include "gui/window/main_window.h"
#include "support/find_widget.h"
#include "queue/queue_model.h"
#include "gui/kit/look.h"
#include "gui/kit/widgets.h"
#include "gui/queue/display_names.h"
#include "gui/queue/queue_row.h"
#include "gui/queue/queue_view.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QLineEdit>
#include <QMimeData>
#include <QPixmap>
#include <QPointer>
#include <QTemporaryDir>
#include <QUrl>

#include <ostream>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

using test_support::waitUntil;

namespace {

class QueueWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_program.isValid() && m_work.isValid() && m_files.isValid());
        m_app = std::make_unique<MainWindow>(
            MainWindow::Options{.context = AppContext{m_program.path(), m_work.path()}});
        QueueView::Dialogs dialogs;
        dialogs.openFile = [this](QWidget*, const QString& filter) {
            m_filters << filter;
            return m_nextChoice;
        };
        dialogs.chooseFolder = [this](QWidget*) { return m_nextChoice; };
        dialogs.errorBox = [this](QWidget*, const QString& title, const QString& text) {
            m_errors << title + QStringLiteral(" | ") + text;
        };
        view().setDialogs(dialogs);
        QCoreApplication::processEvents();
    }

    void TearDown() override { m_app.reset(); }

    QueueView& view() { return m_app->queueView(); }
    MainWindow& app() { return *m_app; }

    // `count` empty files with video names in a folder of their own; returns them in queue order.
    QStringList makeVideos(const QString& folder, int count)
    {
        QDir(m_files.path()).mkpath(folder);
        QStringList made;
        for (int i = 0; i < count; ++i) {
            const QString path = m_files.path() + QLatin1Char('/') + folder + QStringLiteral("/clip_%1.mp4").arg(i, 3, 10, QLatin1Char('0'));
            QFile file(path);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            made << path;
        }
        return made;
    }

    QString folder(const QString& name) const { return m_files.path() + QLatin1Char('/') + name; }

    QList<QueueRow*> rows() const
    {
        return widget<QWidget>(*m_app, "frame_batch_list")->findChildren<QueueRow*>(Qt::FindDirectChildrenOnly);
    }

    bool listShown() const { return !widget<ThemedFrame>(*m_app, "frame_list_container")->isHidden() && widget<ThemedFrame>(*m_app, "frame_drag_drop")->isHidden(); }
    bool dropZoneShown() const { return widget<ThemedFrame>(*m_app, "frame_list_container")->isHidden() && !widget<ThemedFrame>(*m_app, "frame_drag_drop")->isHidden(); }
    bool pagingShown() const { return !widget<ThemedFrame>(*m_app, "frame_pagination")->isHidden(); }

    QTemporaryDir m_program, m_work, m_files;
    std::unique_ptr<MainWindow> m_app;
    QString m_nextChoice;
    QStringList m_filters;
    QStringList m_errors;
};

// The processes whose parent is this one and that still run (not yet reaped ones excluded), as
// "pid command".
QStringList childProcesses()
{
    QStringList children;
    const QString self = QString::number(QCoreApplication::applicationPid());
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& pid : entries) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QString line = QString::fromLocal8Bit(stat.readAll());
        // "pid (command) state ppid ...": the command may hold blanks, so read after its ")".
        const qsizetype close = line.lastIndexOf(QLatin1Char(')'));
        const QStringList rest = line.mid(close + 2).split(QLatin1Char(' '));
        if (rest.size() > 1 && rest[1] == self && rest[0] != QLatin1String("Z"))
            children << pid + QLatin1Char(' ') + line.mid(line.indexOf(QLatin1Char('(')), close - line.indexOf(QLatin1Char('(')) + 1);
    }
    return children;
}

// Runs the deletions that removed rows asked for.
void flushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

QMimeData* filesMime(const QStringList& paths)
{
    auto* mime = new QMimeData;
    QList<QUrl> urls;
    for (const QString& p : paths)
        urls << QUrl::fromLocalFile(p);
    mime->setUrls(urls);
    return mime;
}

}  // namespace

TEST_F(QueueWindow, PagesOfFiftyRows)
{
    struct Case {
        int count;
        int rows;
        bool paging;
        QString pageInfo;  // shown only with paging
        bool prev, next;
    };
    const std::vector<Case> cases{
        {0, 0, false, {}, false, false},
        {50, 50, false, {}, false, false},
        {51, 50, true, QStringLiteral("Page 1 / 2"), false, true},
        {101, 50, true, QStringLiteral("Page 1 / 3"), false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        const QStringList files = makeVideos(QStringLiteral("n%1").arg(c.count), c.count);
        app().queueModel().clear();
        app().queueModel().replace(files);

        ASSERT_EQ(rows().size(), c.rows);
        EXPECT_EQ(view().shownPaths(), files.mid(0, 50));
        EXPECT_EQ(pagingShown(), c.paging);
        EXPECT_EQ(c.count > 0 ? listShown() : dropZoneShown(), true);
        EXPECT_EQ(widget<ThemedButton>(app(), "btn_start")->isEnabled(), c.count > 0);
        if (c.paging) {
            EXPECT_EQ(widget<ThemedLabel>(app(), "lbl_page_info")->text(), c.pageInfo);
            EXPECT_EQ(widget<ThemedButton>(app(), "btn_prev_page")->isEnabled(), c.prev);
            EXPECT_EQ(widget<ThemedButton>(app(), "btn_next_page")->isEnabled(), c.next);
        }
        if (c.count == 0) {
            EXPECT_EQ(widget<ThemedLabel>(app(), "label_queue_title")->text(), QStringLiteral("Videos in queue: 0"));
            continue;
        }
        // Every row of the page: shortened name, "⏳" preview, a thin bar at 0 in "#2980B9", and
        // buttons that act on the row's own file.
        for (QueueRow* row : rows()) {
            EXPECT_EQ(row->nameLabel()->text(), display_names::rowName(row->path()));
            EXPECT_EQ(view().previewLabel(row->path())->text(), QStringLiteral("\u23F3"));
            ThemedProgressBar* bar = view().rowProgressBar(row->path());
            ASSERT_EQ(bar, row->progressBar());
            EXPECT_EQ(bar->fraction(), 0.0);
            EXPECT_EQ(bar->progressColor().light, QStringLiteral("#2980B9"));
            EXPECT_EQ(bar->height(), look::px(3));
            EXPECT_EQ(view().listButtons(row->path()).del.data(), row->removeButton());
            EXPECT_TRUE(row->removeButton()->isEnabled() && row->folderButton()->isEnabled());
        }
        EXPECT_EQ(view().rowProgressBar(files.value(50)), nullptr);  // not on the page shown
    }
}

TEST_F(QueueWindow, PageTurnsAndNewQueuesKeepThePageInRange)
{
    const QStringList files51 = makeVideos(QStringLiteral("a"), 51);
    app().queueModel().replace(files51);

    view().changePage(1);
    EXPECT_EQ(view().shownPaths(), QStringList{files51.last()});
    EXPECT_EQ(widget<ThemedLabel>(app(), "lbl_page_info")->text(), QStringLiteral("Page 2 / 2"));
    EXPECT_TRUE(widget<ThemedButton>(app(), "btn_prev_page")->isEnabled());
    EXPECT_FALSE(widget<ThemedButton>(app(), "btn_next_page")->isEnabled());

    // Steps off either end change nothing and rebuild nothing.
    QueueRow* before = rows().value(0);
    int passes = view().thumbnailPassesStarted();
    view().changePage(1);
    EXPECT_EQ(rows().value(0), before);
    EXPECT_EQ(view().thumbnailPassesStarted(), passes);
    view().changePage(-1);
    EXPECT_EQ(view().page(), 0);
    passes = view().thumbnailPassesStarted();
    view().changePage(-1);
    EXPECT_EQ(view().thumbnailPassesStarted(), passes);
    EXPECT_EQ(view().shownPaths(), files51.mid(0, 50));
    view().changePage(1);

    // From the third page of 101 files, a queue of 60 opens on its second (last) page ...
    const QStringList files101 = makeVideos(QStringLiteral("b"), 101);
    app().queueModel().replace(files101);
    view().changePage(1);
    EXPECT_EQ(widget<ThemedLabel>(app(), "lbl_page_info")->text(), QStringLiteral("Page 3 / 3"));
    const QStringList files60 = makeVideos(QStringLiteral("c"), 60);
    m_nextChoice = folder(QStringLiteral("c"));
    view().selectFolder();
    EXPECT_EQ(view().page(), 1);
    EXPECT_EQ(widget<ThemedLabel>(app(), "lbl_page_info")->text(), QStringLiteral("Page 2 / 2"));
    EXPECT_EQ(view().shownPaths(), files60.mid(50));

    // ... and one of 20 on its only page, without the paging bar.
    const QStringList files20 = makeVideos(QStringLiteral("d"), 20);
    m_nextChoice = folder(QStringLiteral("d"));
    view().selectFolder();
    EXPECT_EQ(view().page(), 0);
    EXPECT_FALSE(pagingShown());
    EXPECT_EQ(view().shownPaths(), files20);
}

// A page turn shows the next page's files in the rows already there (it makes no widget): each row
// shows its new file as a new row would, with nothing of the file before (not its bar's progress or
// colour, not its picture), and its buttons act on the file it shows now.
TEST_F(QueueWindow, ARowShowingAnotherFileKeepsNothingOfTheOneBefore)
{
    const QStringList files = makeVideos(QStringLiteral("t"), 60);
    app().queueModel().replace(files);
    QPixmap picture(80, 50);
    picture.fill(Qt::red);
    for (const QString& path : files.mid(0, 10)) {
        view().setRowBar(path, 0.7, look::ColorPair("#C0392B"));
        view().previewLabel(path)->setPixmap(picture);
    }
    // Watched rather than compared by address: a deleted row's address may be handed to a new one.
    QList<QPointer<QueueRow>> before;
    for (QueueRow* row : rows())
        before << row;
    ASSERT_EQ(before.size(), 50);

    view().changePage(1);
    flushDeletes();
    ASSERT_EQ(view().shownPaths(), files.mid(50));
    ASSERT_EQ(rows().size(), 10);
    for (qsizetype i = 0; i < before.size(); ++i) {
        SCOPED_TRACE(i);
        if (i < 10) {
            ASSERT_FALSE(before[i].isNull());  // still alive...
            EXPECT_EQ(rows().at(i), before[i].data());  // ...and showing this page
        } else {
            EXPECT_TRUE(before[i].isNull());  // the rows the shorter page needs no more are gone
        }
    }
    for (const QString& path : files.mid(50)) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_EQ(rows().at(files.indexOf(path) - 50)->nameLabel()->text(), display_names::rowName(path));
        EXPECT_EQ(view().previewLabel(path)->text(), QueueRow::placeholder());
        EXPECT_TRUE(view().previewLabel(path)->pixmap().isNull());
        EXPECT_EQ(view().rowProgressBar(path)->fraction(), 0.0);
        EXPECT_EQ(view().rowProgressBar(path)->progressColor().light, QStringLiteral("#2980B9"));
    }

    view().listButtons(files[55]).del->click();
    flushDeletes();
    EXPECT_FALSE(app().queueModel().files().contains(files[55]));
    EXPECT_TRUE(app().queueModel().files().contains(files[5]));
}

TEST_F(QueueWindow, DialogsAndClearAll)
{
    const QStringList files = makeVideos(QStringLiteral("many"), 120);
    QFile notes(folder(QStringLiteral("notes.txt")));
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.close();
    QDir().mkpath(folder(QStringLiteral("empty")));

    m_nextChoice = folder(QStringLiteral("many"));
    view().selectFolder();
    EXPECT_EQ(app().queueModel().files(), files);
    EXPECT_TRUE(pagingShown());

    // Clear All: the empty drop zone, no paging bar, start disabled.
    widget<ThemedButton>(app(), "btn_clear_all")->click();
    EXPECT_TRUE(app().queueModel().files().isEmpty());
    EXPECT_TRUE(dropZoneShown());
    EXPECT_FALSE(pagingShown());
    EXPECT_FALSE(widget<ThemedButton>(app(), "btn_start")->isEnabled());

    // The file dialog takes whatever file is chosen, with the video filter offered.
    m_nextChoice = folder(QStringLiteral("notes.txt"));
    view().selectFile();
    EXPECT_EQ(app().queueModel().files(), QStringList{m_nextChoice});
    EXPECT_EQ(m_filters.value(0), QueueIntake::fileDialogFilter());
    EXPECT_TRUE(listShown());

    // Cancelling a dialog, or a folder without videos, leaves an empty queue and no error box.
    for (const QString& choice : {QString(), folder(QStringLiteral("empty"))}) {
        app().queueModel().replace(files);
        m_nextChoice = choice;
        view().selectFolder();
        EXPECT_TRUE(app().queueModel().files().isEmpty());
        EXPECT_TRUE(dropZoneShown());
        EXPECT_FALSE(pagingShown());
        EXPECT_FALSE(widget<ThemedButton>(app(), "btn_start")->isEnabled());
    }
    m_nextChoice.clear();
    app().queueModel().replace(files);
    view().selectFile();
    EXPECT_TRUE(app().queueModel().files().isEmpty());
    EXPECT_TRUE(m_errors.isEmpty());
}

TEST_F(QueueWindow, DragFeedbackAndDrops)
{
    const QStringList videos = makeVideos(QStringLiteral("drop"), 3);
    const QString text = folder(QStringLiteral("drop/readme.txt"));
    QFile(text).open(QIODevice::WriteOnly);
    const QPoint at(10, 10);
    // Qt hands a drag event sent to a widget to the nearest one that takes drops, as it does for
    // the widget under the pointer; drop and leave go to the widget that took the enter.
    auto drag = [&](QWidget* under, const QStringList& paths, bool drop) {
        std::unique_ptr<QMimeData> mime(filesMime(paths));
        QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(under, &enter);
        EXPECT_TRUE(enter.isAccepted());
        EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
        QDragMoveEvent move(at, Qt::CopyAction | Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(under, &move);
        EXPECT_EQ(widget<ThemedFrame>(app(), "frame_drag_drop")->borderColor().light, QStringLiteral("#27AE60"));
        EXPECT_EQ(widget<ThemedFrame>(app(), "frame_drag_drop")->borderWidth(), 4);
        if (drop) {
            QDropEvent dropEvent(QPointF(at), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(under, &dropEvent);
        } else {
            QDragLeaveEvent leave;
            QCoreApplication::sendEvent(under, &leave);
        }
        EXPECT_EQ(widget<ThemedFrame>(app(), "frame_drag_drop")->borderColor().light, QStringLiteral("gray60"));
        EXPECT_EQ(widget<ThemedFrame>(app(), "frame_drag_drop")->borderColor().dark, QStringLiteral("gray40"));
        EXPECT_EQ(widget<ThemedFrame>(app(), "frame_drag_drop")->borderWidth(), 2);
    };

    // A drag that enters and leaves again changes nothing but the border.
    drag(&app(), {folder(QStringLiteral("drop"))}, false);
    EXPECT_TRUE(app().queueModel().files().isEmpty());

    // A drop on the suffix entry fills the queue and leaves the entry's text alone.
    const QString suffix = widget<ThemedEntry>(app(), "entry_suffix")->text();
    drag(widget<ThemedEntry>(app(), "entry_suffix"), {folder(QStringLiteral("drop"))}, true);
    ASSERT_TRUE(waitUntil([&] { return app().queueModel().files() == videos; }, 60000));
    EXPECT_EQ(widget<ThemedEntry>(app(), "entry_suffix")->text(), suffix);
    EXPECT_TRUE(listShown());

    // A drop without videos shows the error box and keeps the queue and the page.
    drag(widget<ThemedButton>(app(), "btn_clear_all"), {text, folder(QStringLiteral("nowhere"))}, true);
    ASSERT_TRUE(waitUntil([&] { return !m_errors.isEmpty(); }, 60000));
    EXPECT_EQ(m_errors, QStringList{QStringLiteral("Error | No video files found.")});
    EXPECT_EQ(app().queueModel().files(), videos);
    EXPECT_TRUE(listShown());

    // Data without any file changes nothing and shows nothing.
    view().dropFiles({});
    EXPECT_EQ(m_errors.size(), 1);
    EXPECT_EQ(app().queueModel().files(), videos);
}

#ifdef Q_OS_LINUX
// Videos whose names are not valid UTF-8 never reach the queue: each intake (a drop, the file
// dialog, the folder dialog) says once how many it left out, and queues the rest.
TEST_F(QueueWindow, NamesThatAreNotUtf8AreSkippedWithOneMessagePerIntake)
{
    const QStringList good = makeVideos(QStringLiteral("mixed"), 2);
    const QByteArray mixed = QFile::encodeName(folder(QStringLiteral("mixed"))) + '/';
    // QTemporaryDir removes its tree by text names, which cannot spell these: removed by bytes first.
    const struct RemoveByBytes {
        std::string path;
        ~RemoveByBytes()
        {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    } cleanup{mixed.toStdString()};
    for (const QByteArray& name : {QByteArray("bad\xFF.mp4"), QByteArray("old\xE9.mkv")}) {
        QFile file(QFile::decodeName(mixed) + QStringLiteral("placeholder"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();
        ASSERT_EQ(::rename((mixed + "placeholder").constData(), (mixed + name).constData()), 0);
    }
    const QString message = QStringLiteral("Error | ") + texts::table(QStringLiteral("EN")).format(
                                                            QStringLiteral("names_skipped"), {{"count", QStringLiteral("2")}});

    // A real drop of the folder: the good files are queued, one box tells of the two others.
    std::unique_ptr<QMimeData> mime(filesMime({folder(QStringLiteral("mixed"))}));
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&app(), &enter);
    QDropEvent dropEvent(QPointF(10, 10), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&app(), &dropEvent);
    ASSERT_TRUE(waitUntil([&] { return !m_errors.isEmpty(); }, 60000));
    EXPECT_EQ(m_errors, QStringList{message});
    EXPECT_EQ(app().queueModel().files(), good);

    // The folder dialog: the same.
    m_errors.clear();
    widget<ThemedButton>(app(), "btn_clear_all")->click();
    m_nextChoice = folder(QStringLiteral("mixed"));
    view().selectFolder();
    EXPECT_EQ(m_errors, QStringList{message});
    EXPECT_EQ(app().queueModel().files(), good);

    // The file dialog gives the name as text, U+FFFD in place of the stray byte: refused, with the
    // count of one, and the queue stays empty.
    m_errors.clear();
    m_nextChoice = QFile::decodeName(mixed + "bad\xFF.mp4");
    view().selectFile();
    EXPECT_EQ(m_errors, QStringList{QStringLiteral("Error | ") + texts::table(QStringLiteral("EN")).format(
                                                                    QStringLiteral("names_skipped"), {{"count", QStringLiteral("1")}})});
    EXPECT_TRUE(app().queueModel().files().isEmpty());
    EXPECT_TRUE(dropZoneShown());
}
#endif

TEST(QueueWindowNoDnd, WindowIsNoDropTarget)
{
    QTemporaryDir program, work;
    MainWindow app(MainWindow::Options{.context = AppContext{program.path(), work.path()}, .dndLibraryAvailable = false});
    QCoreApplication::processEvents();
    EXPECT_FALSE(app.acceptDrops());
}

TEST_F(QueueWindow, RemovingRows)
{
    const QStringList files = makeVideos(QStringLiteral("r"), 51);
    app().queueModel().replace(files);

    // The single row of the second page goes: the page shown stays empty with its paging values,
    // while the page in view comes back to the last page left.
    view().changePage(1);
    int passes = view().thumbnailPassesStarted();
    view().listButtons(files.last()).del->click();
    flushDeletes();
    EXPECT_EQ(app().queueModel().files(), files.mid(0, 50));
    EXPECT_TRUE(rows().isEmpty());
    EXPECT_EQ(view().rowProgressBar(files.last()), nullptr);
    EXPECT_TRUE(pagingShown());
    EXPECT_EQ(widget<ThemedLabel>(app(), "lbl_page_info")->text(), QStringLiteral("Page 2 / 2"));
    EXPECT_EQ(view().page(), 0);
    EXPECT_EQ(view().thumbnailPassesStarted(), passes + 1);
    view().changePage(-1);
    EXPECT_EQ(rows().size(), 50);
    EXPECT_FALSE(pagingShown());

    // After a removal has shifted the queue each row's button still removes its own file.
    view().listButtons(files[3]).del->click();
    view().listButtons(files[10]).del->click();
    flushDeletes();
    EXPECT_FALSE(app().queueModel().files().contains(files[3]));
    EXPECT_FALSE(app().queueModel().files().contains(files[10]));
    EXPECT_EQ(app().queueModel().files().size(), 48);
    EXPECT_EQ(rows().size(), 48);

    // A path that is not queued changes nothing.
    passes = view().thumbnailPassesStarted();
    view().removeFileFromList(QStringLiteral("/not/queued.mp4"));
    EXPECT_EQ(app().queueModel().files().size(), 48);
    EXPECT_EQ(view().thumbnailPassesStarted(), passes);

    // The last file: the drop zone comes back, start is disabled, no new pass starts.
    app().queueModel().replace(files.mid(0, 2));
    view().removeFileFromList(files[0]);
    EXPECT_EQ(view().shownPaths(), QStringList{files[1]});
    passes = view().thumbnailPassesStarted();
    view().removeFileFromList(files[1]);
    flushDeletes();
    EXPECT_TRUE(rows().isEmpty());
    EXPECT_TRUE(app().queueModel().files().isEmpty());
    EXPECT_TRUE(dropZoneShown());
    EXPECT_FALSE(widget<ThemedButton>(app(), "btn_start")->isEnabled());
    EXPECT_EQ(view().thumbnailPassesStarted(), passes);
}

TEST_F(QueueWindow, ListButtonsAroundABatch)
{
    // Before any page exists only Clear All changes.
    view().setListButtonsState(false);
    EXPECT_FALSE(widget<ThemedButton>(app(), "btn_clear_all")->isEnabled());
    view().setListButtonsState(true);

    const QStringList files = makeVideos(QStringLiteral("b"), 3);
    app().queueModel().replace(files);
    view().removeFileFromList(files[1]);
    flushDeletes();

    // As a batch starts: the removed row's buttons are gone and are passed over.
    view().setListButtonsState(false);
    EXPECT_FALSE(widget<ThemedButton>(app(), "btn_clear_all")->isEnabled());
    for (const QString& path : {files[0], files[2]}) {
        EXPECT_FALSE(view().listButtons(path).del->isEnabled());
        EXPECT_FALSE(view().listButtons(path).folder->isEnabled());
    }
    // A page built while the buttons are off comes with its buttons off, until the batch ends.
    view().rebuild();
    for (QueueRow* row : rows())
        EXPECT_FALSE(row->removeButton()->isEnabled());
    view().setListButtonsState(true);
    for (QueueRow* row : rows())
        EXPECT_TRUE(row->removeButton()->isEnabled() && row->folderButton()->isEnabled());
    EXPECT_TRUE(widget<ThemedButton>(app(), "btn_clear_all")->isEnabled());
}

TEST_F(QueueWindow, OutputFolderChoice)
{
    m_nextChoice = QStringLiteral("/srv/out put");
    view().selectOutputFolder();
    EXPECT_EQ(app().queueModel().outputFolder(), std::optional<QString>(QStringLiteral("/srv/out put")));
    EXPECT_EQ(widget<ThemedLabel>(app(), "label_output_path")->text(), QStringLiteral("Save to: /srv/out put"));
    EXPECT_EQ(widget<ThemedLabel>(app(), "label_output_path")->textColor().light, QStringLiteral("#27AE60"));

    m_nextChoice.clear();
    view().selectOutputFolder();
    EXPECT_FALSE(app().queueModel().outputFolder().has_value());
    EXPECT_EQ(widget<ThemedLabel>(app(), "label_output_path")->text(), QStringLiteral("Output: Same as source"));
    EXPECT_EQ(widget<ThemedLabel>(app(), "label_output_path")->textColor().light, QStringLiteral("gray"));
}

// A chosen folder whose name is one word wider than the left column: the label stays inside the
// column and grows as many lines as the whole text needs, broken inside the word.
TEST_F(QueueWindow, ALongOutputFolderWrapsInsideTheColumnAndShowsWhole)
{
    app().show();
    ASSERT_TRUE(waitUntil([&] { return app().isVisible(); }));
    ThemedLabel* label = widget<ThemedLabel>(app(), "label_output_path");
    QWidget* group = widget<ThemedFrame>(app(), "frame_group_output");
    const auto settle = [] {
        for (int i = 0; i < 8; ++i)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
    };
    struct Case {
        const char* name;
        QString folder;
    };
    const QString word = QStringLiteral("Holiday_videos_of_the_whole_family_2023_") + QString(60, QLatin1Char('x'));
    for (const Case& c : {Case{"one long word", QStringLiteral("/media/") + word},
                          Case{"words and a long one", QStringLiteral("/home/user/My Videos/") + word + QStringLiteral("/done")},
                          Case{"a short folder", QStringLiteral("/srv/out")}}) {
        SCOPED_TRACE(c.name);
        m_nextChoice = c.folder;
        view().selectOutputFolder();
        settle();
        const QString text = QStringLiteral("Save to: ") + c.folder;
        ASSERT_EQ(label->text(), text);

        // Inside the output group, its padding of 20 units at each side included.
        const QRect inGroup(label->mapTo(group, QPoint(0, 0)), label->size());
        EXPECT_GE(inGroup.left(), look::px(20)) << "cut off at the left";
        EXPECT_LE(inGroup.right(), group->width() - look::px(20)) << "cut off at the right";
        EXPECT_LE(label->width(), look::px(300)) << "never wider than its wrap length";

        // Tall enough for all of the text at its width: however the lines break, there are at least
        // as many as the text's length divided by the width.
        const QFontMetrics metrics(label->font());
        const int advance = metrics.horizontalAdvance(text);
        const int lines = (advance + label->width() - 1) / label->width();
        EXPECT_GE(label->height(), lines * metrics.height()) << advance << " px of text in " << label->width() << " px";

        // The text is drawn: the label's green ink spans that many lines too.
        const QImage image = label->grab().toImage();
        int top = image.height(), bottom = -1;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                if (pixel.green() > pixel.red() + 40 && pixel.green() > pixel.blue() + 20) {
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
            }
        }
        ASSERT_GE(bottom, top) << "no text drawn";
        EXPECT_GT(bottom - top + 1, (lines - 1) * metrics.lineSpacing()) << "drawn on fewer lines than the text needs";
    }
    // A short folder is one line, as narrow as its text.
    EXPECT_EQ(label->height(), label->heightForWidth(label->width()));
    EXPECT_LT(label->width(), group->width() - 2 * look::px(20));
}

#ifdef Q_OS_LINUX
// A name holds any character but "/" on Linux: the row shows a backslash as it is, and a line break
// as one "⏎" on the row's single line.
TEST_F(QueueWindow, RowsShowBackslashesAndKeepLineBreaksOnOneLine)
{
    const QString dir = folder(QStringLiteral("names"));
    ASSERT_TRUE(QDir().mkpath(dir));
    const QStringList names{QStringLiteral("back\\slash.mp4"), QStringLiteral("two\nlines.mp4"), QStringLiteral("plain.mp4")};
    for (const QString& name : names) {
        QFile file(dir + QLatin1Char('/') + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << name.toStdString();
    }
    app().show();
    view().dropFiles({dir});
    ASSERT_TRUE(waitUntil([&] { return rows().size() == 3; }, 60000));
    QHash<QString, QueueRow*> byName;
    for (QueueRow* row : rows())
        byName.insert(QFileInfo(row->path()).fileName(), row);
    ASSERT_EQ(byName.size(), 3);
    EXPECT_EQ(byName.value(names[0])->nameLabel()->text(), QStringLiteral("back\\slash.mp4"));
    EXPECT_EQ(byName.value(names[1])->nameLabel()->text(), QStringLiteral("two\u23CElines.mp4"));
    // The row with the line break is laid out as the plain one: one line of name, the same height.
    for (int i = 0; i < 8; ++i)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QueueRow* broken = byName.value(names[1]);
    QueueRow* plain = byName.value(names[2]);
    // (The symbol may come from another font, a pixel taller; a second line would double it.)
    EXPECT_LT(broken->nameLabel()->sizeHint().height(), plain->nameLabel()->sizeHint().height() * 3 / 2);
    EXPECT_EQ(broken->height(), plain->height());
    EXPECT_EQ(broken->nameLabel()->geometry().top(), plain->nameLabel()->geometry().top());
}
#endif

// Only the suffix entry has a menu: a right-click on the queue list's scroll bar, or anywhere else
// in the window, opens none (Qt's own scrolling menu would show, in English).
TEST_F(QueueWindow, NoRightClickMenuOutsideTheSuffixEntry)
{
    app().queueModel().replace(makeVideos(QStringLiteral("menu"), 30));
    app().show();
    ASSERT_TRUE(waitUntil([&] { return rows().size() == 30; }));
    auto* scroll = widget<QScrollArea>(app(), "frame_batch_scroll");
    for (QScrollBar* bar : {scroll->verticalScrollBar(), scroll->horizontalScrollBar()})
        EXPECT_EQ(bar->contextMenuPolicy(), Qt::NoContextMenu);

    // A menu that opens runs its own event loop: it is noted and closed from there.
    QStringList opened;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (QWidget* popup = QApplication::activePopupWidget()) {
            opened << QString::fromLatin1(popup->metaObject()->className()) + QLatin1Char(' ') + popup->objectName();
            popup->close();
        }
    });
    watch.start(0);
    for (QWidget* target : app().findChildren<QWidget*>()) {
        if (target->objectName() == QLatin1String("entry_suffix") || !target->isVisible())
            continue;
        const QPoint at(target->width() / 2, target->height() / 2);
        QContextMenuEvent click(QContextMenuEvent::Mouse, at, target->mapToGlobal(at));
        QApplication::sendEvent(target, &click);
        QCoreApplication::processEvents();
        EXPECT_TRUE(opened.isEmpty()) << "a menu on " << target->metaObject()->className() << " "
                                      << target->objectName().toStdString() << ": " << opened.join(QStringLiteral(", ")).toStdString();
        opened.clear();
    }
    watch.stop();
    EXPECT_TRUE(app().findChildren<QMenu*>().isEmpty());
}

TEST_F(QueueWindow, ThumbnailsReachTheirRows)
{
    QDir().mkpath(folder(QStringLiteral("clips")));
    const QString withSound = folder(QStringLiteral("clips/a_sound.mp4"));
    const QString silent = folder(QStringLiteral("clips/b_silent.mkv"));
    const QString brief = folder(QStringLiteral("clips/c_brief.mp4"));
    test_support::makeClip(withSound, {320, 180, 4.0, true});
    test_support::makeClip(silent, {240, 240, 4.0, false});
    test_support::makeClip(brief, {160, 120, 2.0, false});

    view().dropFiles({folder(QStringLiteral("clips"))});
    ASSERT_EQ(app().queueModel().files(), (QStringList{withSound, silent, brief}));
    auto hasPicture = [&](const QString& path) {
        ThemedLabel* label = view().previewLabel(path);
        return label && !label->pixmap().isNull();
    };
    // The clip shorter than 3 s gets its picture too (from halfway through it).
    ASSERT_TRUE(waitUntil([&] { return hasPicture(withSound) && hasPicture(silent) && hasPicture(brief); }, 120000));
    for (const QString& path : {withSound, silent, brief}) {
        const QImage shown = view().previewLabel(path)->pixmap().toImage();
        EXPECT_EQ(shown.size(), QSize(80, 50));
        EXPECT_TRUE(view().previewLabel(path)->text().isEmpty());
    }
    // 16:9 sits in a band 44 rows high, the square one in the middle 50 columns.
    const QImage wide = view().previewLabel(withSound)->pixmap().toImage();
    EXPECT_EQ(wide.pixel(40, 1), qRgb(0, 0, 0));
    EXPECT_NE(wide.pixel(40, 25), qRgb(0, 0, 0));
    const QImage square = view().previewLabel(silent)->pixmap().toImage();
    EXPECT_EQ(square.pixel(5, 25), qRgb(0, 0, 0));
    EXPECT_EQ(square.pixel(74, 25), qRgb(0, 0, 0));
}

TEST_F(QueueWindow, ClosingDuringAPassEndsPromptly)
{
    // An FFmpeg whose frame grabs never end, past the first row's: the real one cannot be made to
    // hang. Were closing to wait for the pass, it would wait out each grab's time limit in turn,
    // row after row, long past the test's own limit; were it to wait for the grab in flight, that
    // grab's time-out would be reported. Everything else is the real FFmpeg's.
    m_app.reset();
    test_support::writeScript(m_program.filePath(QStringLiteral("ffmpeg")),
                              "case \"$*\" in\n"
                              "  *copy_00.mp4*) ;;\n"
                              "  *image2pipe*) exec sleep 100000;;\n"
                              "esac\n"
                              "exec " + test_support::shellQuoted(test_support::ffmpegPath()) + " \"$@\"");
    const QStringList threadsBefore = test_support::threadNames();
    SetUp();

    QDir().mkpath(folder(QStringLiteral("slow")));
    const QString clip = folder(QStringLiteral("slow/a.mp4"));
    test_support::makeClip(clip, {160, 120, 4.0, false});
    QStringList queue;
    for (int i = 0; i < 50; ++i) {
        const QString copy = folder(QStringLiteral("slow/copy_%1.mp4").arg(i, 2, 10, QLatin1Char('0')));
        QFile::copy(clip, copy);
        queue << copy;
    }
    app().queueModel().replace(queue);
    ASSERT_TRUE(waitUntil([&] { return !view().previewLabel(queue[0])->pixmap().isNull(); }, 120000));

    // The pass is at work on a grab that does not end by itself.
    const auto grabHanging = [] {
        const QStringList children = childProcesses();
        return std::any_of(children.begin(), children.end(), [](const QString& c) { return c.endsWith(QStringLiteral("(sleep)")); });
    };
    ASSERT_TRUE(waitUntil(grabHanging, 60000));

    testing::internal::CaptureStdout();
    m_app.reset();
    const std::string said = testing::internal::GetCapturedStdout();
    EXPECT_EQ(said.find("Thumb error"), std::string::npos) << said;
    // No FFmpeg is left running, and nothing more starts: thumbnails still on their way to the
    // destroyed window are dropped, and the pass that made them has ended with every other thread of
    // the window's.
    EXPECT_EQ(childProcesses(), QStringList{});
    QCoreApplication::processEvents();
    EXPECT_TRUE(waitUntil([&] { return test_support::threadsBeyond(threadsBefore).isEmpty(); }))
        << "left running: " << test_support::threadsBeyond(threadsBefore).join(QStringLiteral(", ")).toStdString();
    EXPECT_EQ(childProcesses(), QStringList{});
}
