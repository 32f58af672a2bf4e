/*
 * Takes files into the queue and picks the output folder. Files come from drops on the window or
 * from the open-file and folder dialogs. Drops are caught by an event filter on the window and on
 * its drop-accepting children. The filter lights the drop zone during a drag and, on a drop,
 * queues drop_files for the next turn of the event loop. drop_files, select_file and select_folder
 * gather videos through the intake helpers and replace the model's list with them. Each then
 * reports names that were left out through the error_box dialog. The dialogs are swappable
 * function objects, and set_dialogs fills any empty one with its standard form.
 */
#include "gui/queue_intake.h"

#include "core/error_reporter.h"
#include "core/extensions.h"
#include "core/log.h"
#include "gui/widgets.h"
#include "queue/intake.h"
#include "queue/queue_model.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFileDialog>
#include <QMessageBox>
#include <QMimeData>

#include <optional>

namespace {

// Each standard dialog is a blocking Qt call; set_dialogs falls back to these when given an empty
// function.
QueueIntake::Dialogs standardDialogs()
{
    QueueIntake::Dialogs d;
    d.open_file = [](QWidget* parent, const QString& filter) {
        return QFileDialog::getOpenFileName(parent, QString(), QString(), filter);
    };
    d.choose_folder = [](QWidget* parent) { return QFileDialog::getExistingDirectory(parent); };
    d.error_box = [](QWidget* parent, const QString& title, const QString& text) {
        QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok, parent);
        // File names in the text are shown as typed rather than read as rich text.
        box.setTextFormat(Qt::PlainText);
        box.exec();
    };
    return d;
}

// The only events eventFilter handles itself; every other type goes to the base filter.
bool isDragEvent(QEvent::Type type)
{
    return type == QEvent::DragEnter || type == QEvent::DragMove || type == QEvent::DragLeave
        || type == QEvent::Drop;
}

}  // namespace

QueueIntake::QueueIntake(QueueModel& model, Setup setup)
    : m_model(model), m_setup(std::move(setup)), m_dialogs(standardDialogs())
{
    if (m_setup.dndLibraryAvailable) {
        // The whole window is the drop target, wherever the pointer is.
        m_setup.window->setAcceptDrops(true);
        // Watches the widgets that exist now; the queued call below repeats this once the rest of
        // the window is built.
        watch_for_drops(m_setup.window);
        // The window's widgets are built after this object; watch them once they exist.
        QMetaObject::invokeMethod(
            this, [this] { watch_for_drops(m_setup.window); }, Qt::QueuedConnection);
    }
}

QString QueueIntake::file_dialog_filter()
{
    QStringList patterns;
    for (const QString& extension : supported_extensions())
        patterns.append(QLatin1Char('*') + extension);
    return QStringLiteral("Video Files (%1)").arg(patterns.join(QLatin1Char(' ')));
}

// Only the members left empty fall back to the standard dialogs, so a test may replace just one of
// them.
void QueueIntake::set_dialogs(Dialogs dialogs)
{
    const Dialogs standard = standardDialogs();
    m_dialogs.open_file = dialogs.open_file ? std::move(dialogs.open_file) : standard.open_file;
    m_dialogs.choose_folder = dialogs.choose_folder ? std::move(dialogs.choose_folder) : standard.choose_folder;
    m_dialogs.error_box = dialogs.error_box ? std::move(dialogs.error_box) : standard.error_box;
}

// ---- drag and drop ------------------------------------------------------------------------------

void QueueIntake::watch_for_drops(QWidget* widget)
{
    widget->installEventFilter(this);  // installing twice keeps one filter
    // Walks all descendants, not only direct children; a widget that does not accept drops leaves
    // the drag to an ancestor, which ends at the window.
    const QList<QWidget*> children = widget->findChildren<QWidget*>();
    for (QWidget* child : children) {
        // Widgets that take drops themselves would keep a dropped file as text.
        if (child->acceptDrops())
            child->installEventFilter(this);
    }
}

// Returning true consumes the event, so a watched widget that takes drops never sees it. When the
// drag-and-drop library is missing, drag events pass through untouched.
bool QueueIntake::eventFilter(QObject* watched, QEvent* event)
{
    if (!isDragEvent(event->type()) || !m_setup.dndLibraryAvailable)
        return QObject::eventFilter(watched, event);

    switch (event->type()) {
    case QEvent::DragEnter: {
        auto* e = static_cast<QDragEnterEvent*>(event);
        if (!e->mimeData() || !e->mimeData()->hasUrls())
            return false;  // only lists of files are taken
        // Brings the window forward while the drag is still over it.
        m_setup.window->activateWindow();
        m_setup.window->setFocus(Qt::OtherFocusReason);
        set_drop_zone_highlight(true);
        // A copy leaves the dragged files where they are at the source.
        e->setDropAction(Qt::CopyAction);
        e->accept();
        return true;
    }
    case QEvent::DragMove: {
        auto* e = static_cast<QDragMoveEvent*>(event);
        set_drop_zone_highlight(true);
        e->setDropAction(Qt::CopyAction);
        e->accept();
        return true;
    }
    case QEvent::DragLeave:
        set_drop_zone_highlight(false);
        return true;
    case QEvent::Drop: {
        auto* e = static_cast<QDropEvent*>(event);
        set_drop_zone_highlight(false);
        // The paths are read while the event's data is at hand; the queued lambda keeps its own
        // copy of the list.
        const QStringList paths = intake::dropped_local_paths(e->mimeData());
        e->setDropAction(Qt::CopyAction);
        e->accept();
        // Handled after the drop returns, so an error box does not hold the drag source.
        QMetaObject::invokeMethod(
            this, [this, paths] { drop_files(paths); }, Qt::QueuedConnection);
        return true;
    }
    default:
        return false;
    }
}

void QueueIntake::set_drop_zone_highlight(bool highlighted)
{
    // Kept even when there is no zone, so drop_zone_highlighted still reports the state.
    m_highlighted = highlighted;
    ThemedFrame* zone = m_setup.drop_zone;
    if (!zone)
        return;
    if (highlighted) {
        zone->setBorderColor("#27AE60");
        zone->setBorderWidth(4);
    } else {
        zone->setBorderColor({"gray60", "gray40"});
        zone->setBorderWidth(2);
    }
}

// ---- intake -------------------------------------------------------------------------------------

// Videos whose names are not valid UTF-8 are left out of the queue (see intake.h); each intake says
// so once, with their number.
void QueueIntake::tell_skipped_names(int count)
{
    if (count <= 0)
        return;
    log(QStringLiteral("Skipped %1 video(s) whose names are not valid UTF-8").arg(count));
    // The texts are fetched at each call, so the box uses the current language.
    const texts::Table t = m_setup.texts();
    m_dialogs.error_box(m_setup.window, QStringLiteral("Error"),
                        t.format(QStringLiteral("names_skipped"), {{"count", QString::number(count)}}));
}

void QueueIntake::drop_files(const QStringList& paths)
{
    if (paths.isEmpty())
        return;
    // What the user dropped is private, whatever it turns out to hold.
    QStringList droppedFiles, droppedFolders;
    for (const QString& path : paths)
        (QFileInfo(path).isDir() ? droppedFolders : droppedFiles) << path;
    error_reporter::rememberPrivatePaths(droppedFiles, droppedFolders);
    int skipped = 0;
    const QStringList found = intake::collect_videos(paths, &skipped);
    // There are three outcomes. With nothing found and nothing skipped, an error box appears and
    // the queue stays. With only skipped names, the queue stays and the skipped box appears.
    // Otherwise the queue is replaced, for example 3 videos and 1 bad name gives a queue of 3 and
    // a box that counts 1.
    if (found.isEmpty() && skipped == 0) {
        m_dialogs.error_box(m_setup.window, QStringLiteral("Error"), QStringLiteral("No video files found."));
        return;
    }
    if (!found.isEmpty()) {
        // The current selection is emptied through the owner's callback before the new list goes
        // in.
        m_setup.reset_selection();
        m_model.replace(found);
    }
    tell_skipped_names(skipped);
}

void QueueIntake::select_file()
{
    // Done before the dialog opens, so cancelling it still leaves the selection reset.
    m_setup.reset_selection();
    const QString chosen = m_dialogs.open_file(m_setup.window, file_dialog_filter());
    if (chosen.isEmpty())
        return;
    // A chosen file whose name is not valid UTF-8 is not queued; only the count is reported.
    if (const int skipped = intake::unnamable_videos(chosen)) {
        tell_skipped_names(skipped);
        return;
    }
    m_model.replace(QStringList{chosen});
}

void QueueIntake::select_folder()
{
    m_setup.reset_selection();
    const QString folder = m_dialogs.choose_folder(m_setup.window);
    if (folder.isEmpty())
        return;
    // Chosen, so private, whether or not it holds videos.
    error_reporter::rememberPrivatePaths({}, {folder});
    // scan_folder is handed the same counter, which already holds the count for the folder's name.
    int skipped = intake::unnamable_videos(folder);  // the chosen folder's own name
    const QStringList found = intake::sorted_unique(intake::scan_folder(folder, &skipped));
    // Unlike a drop, an empty folder shows no error box.
    if (found.isEmpty() && skipped == 0) {
        // The drop zone stays in view; the log keeps a trace of the empty choice.
        log(QStringLiteral("No video files found in ") + folder);
        return;
    }
    if (!found.isEmpty())
        m_model.replace(found);
    tell_skipped_names(skipped);
}

void QueueIntake::select_output_folder()
{
    const QString folder = m_dialogs.choose_folder(m_setup.window);
    // A cancelled dialog gives an empty path, which clears the output folder back to none.
    m_model.setOutputFolder(folder.isEmpty() ? std::nullopt : std::optional<QString>(folder));
}
