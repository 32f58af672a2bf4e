#include "gui/queue/queue_intake.h"

#include "core/extensions.h"
#include "core/log.h"
#include "gui/kit/widgets.h"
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

QueueIntake::Dialogs standardDialogs()
{
    QueueIntake::Dialogs d;
    d.openFile = [](QWidget* parent, const QString& filter) {
        return QFileDialog::getOpenFileName(parent, QString(), QString(), filter);
    };
    d.chooseFolder = [](QWidget* parent) { return QFileDialog::getExistingDirectory(parent); };
    d.errorBox = [](QWidget* parent, const QString& title, const QString& text) {
        QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok, parent);
        box.setTextFormat(Qt::PlainText);
        box.exec();
    };
    return d;
}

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
        watchForDrops(m_setup.window);
        // The window's widgets are built after this object; watch them once they exist.
        QMetaObject::invokeMethod(
            this, [this] { watchForDrops(m_setup.window); }, Qt::QueuedConnection);
    }
}

QString QueueIntake::fileDialogFilter()
{
    QStringList patterns;
    for (const QString& extension : supportedExtensions())
        patterns.append(QLatin1Char('*') + extension);
    return QStringLiteral("Video Files (%1)").arg(patterns.join(QLatin1Char(' ')));
}

void QueueIntake::setDialogs(Dialogs dialogs)
{
    const Dialogs standard = standardDialogs();
    m_dialogs.openFile = dialogs.openFile ? std::move(dialogs.openFile) : standard.openFile;
    m_dialogs.chooseFolder = dialogs.chooseFolder ? std::move(dialogs.chooseFolder) : standard.chooseFolder;
    m_dialogs.errorBox = dialogs.errorBox ? std::move(dialogs.errorBox) : standard.errorBox;
}

// ---- drag and drop ------------------------------------------------------------------------------

void QueueIntake::watchForDrops(QWidget* widget)
{
    widget->installEventFilter(this);  // installing twice keeps one filter
    const QList<QWidget*> children = widget->findChildren<QWidget*>();
    for (QWidget* child : children) {
        // Widgets that take drops themselves would keep a dropped file as text.
        if (child->acceptDrops())
            child->installEventFilter(this);
    }
}

bool QueueIntake::eventFilter(QObject* watched, QEvent* event)
{
    if (!isDragEvent(event->type()) || !m_setup.dndLibraryAvailable)
        return QObject::eventFilter(watched, event);

    switch (event->type()) {
    case QEvent::DragEnter: {
        auto* e = static_cast<QDragEnterEvent*>(event);
        if (!e->mimeData() || !e->mimeData()->hasUrls())
            return false;  // only lists of files are taken
        m_setup.window->activateWindow();
        m_setup.window->setFocus(Qt::OtherFocusReason);
        setDropZoneHighlight(true);
        e->setDropAction(Qt::CopyAction);
        e->accept();
        return true;
    }
    case QEvent::DragMove: {
        auto* e = static_cast<QDragMoveEvent*>(event);
        setDropZoneHighlight(true);
        e->setDropAction(Qt::CopyAction);
        e->accept();
        return true;
    }
    case QEvent::DragLeave:
        setDropZoneHighlight(false);
        return true;
    case QEvent::Drop: {
        auto* e = static_cast<QDropEvent*>(event);
        setDropZoneHighlight(false);
        const QStringList paths = intake::droppedLocalPaths(e->mimeData());
        e->setDropAction(Qt::CopyAction);
        e->accept();
        // Handled after the drop returns, so an error box does not hold the drag source.
        QMetaObject::invokeMethod(
            this, [this, paths] { dropFiles(paths); }, Qt::QueuedConnection);
        return true;
    }
    default:
        return false;
    }
}

void QueueIntake::setDropZoneHighlight(bool highlighted)
{
    ThemedFrame* zone = m_setup.dropZone;
    if (!zone)
        return;
    if (highlighted) {
        zone->setBorderColor(look::Role::Success);
        zone->setBorderWidth(4);
    } else {
        zone->setBorderColor(look::Role::DropZoneBorder);
        zone->setBorderWidth(2);
    }
}

// ---- intake -------------------------------------------------------------------------------------

// Videos whose names are not valid UTF-8 are left out of the queue (see intake.h); each intake says
// so once, with their number.
void QueueIntake::tellSkippedNames(int count)
{
    if (count <= 0)
        return;
    log(QStringLiteral("Skipped %1 video(s) whose names are not valid UTF-8").arg(count));
    const texts::Table t = m_setup.texts();
    m_dialogs.errorBox(m_setup.window, QStringLiteral("Error"),
                        t.format(QStringLiteral("names_skipped"), {{"count", QString::number(count)}}));
}

void QueueIntake::dropFiles(const QStringList& paths)
{
    if (paths.isEmpty())
        return;
    // What the user dropped is theirs, whatever it turns out to hold.
    QStringList droppedFiles, droppedFolders;
    for (const QString& path : paths)
        (QFileInfo(path).isDir() ? droppedFolders : droppedFiles) << path;
    m_model.setChosen(droppedFiles, droppedFolders);
    int skipped = 0;
    const QStringList found = intake::collectVideos(paths, &skipped);
    if (found.isEmpty() && skipped == 0) {
        m_dialogs.errorBox(m_setup.window, QStringLiteral("Error"), QStringLiteral("No video files found."));
        return;
    }
    if (!found.isEmpty()) {
        m_setup.resetSelection();
        m_model.replace(found);
    }
    tellSkippedNames(skipped);
}

void QueueIntake::selectFile()
{
    m_setup.resetSelection();
    const QString chosen = m_dialogs.openFile(m_setup.window, fileDialogFilter());
    if (chosen.isEmpty())
        return;
    m_model.setChosen({chosen}, {});
    if (const int skipped = intake::unnamableVideos(chosen)) {
        tellSkippedNames(skipped);
        return;
    }
    m_model.replace(QStringList{chosen});
}

void QueueIntake::selectFolder()
{
    m_setup.resetSelection();
    const QString folder = m_dialogs.chooseFolder(m_setup.window);
    if (folder.isEmpty())
        return;
    // Chosen, so the user's, whether or not it holds videos.
    m_model.setChosen({}, {folder});
    int skipped = intake::unnamableVideos(folder);  // the chosen folder's own name
    const QStringList found = intake::sortedUnique(intake::scanFolder(folder, &skipped));
    if (found.isEmpty() && skipped == 0) {
        // The drop zone stays in view; the log keeps a trace of the empty choice.
        log(QStringLiteral("No video files found in ") + folder);
        return;
    }
    if (!found.isEmpty())
        m_model.replace(found);
    tellSkippedNames(skipped);
}

void QueueIntake::selectOutputFolder()
{
    const QString folder = m_dialogs.chooseFolder(m_setup.window);
    m_model.setOutputFolder(folder.isEmpty() ? std::nullopt : std::optional<QString>(folder));
}
