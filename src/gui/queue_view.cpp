#include "gui/queue_view.h"

#include "core/error_reporter.h"
#include "core/log.h"
#include "gui/widgets.h"
#include "platform/platform.h"
#include "queue/intake.h"
#include "queue/queue_model.h"
#include "gui/queue_row.h"

#include <QAbstractScrollArea>
#include <QBoxLayout>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QLayout>
#include <QMessageBox>
#include <QMimeData>
#include <QPixmap>
#include <QScrollBar>

#include <cstdio>
#include <exception>

using look::px;

namespace {

void printLine(const QString& line)
{
    const QByteArray bytes = (line + QLatin1Char('\n')).toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

QueueView::Dialogs standardDialogs()
{
    QueueView::Dialogs d;
    d.open_file = [](QWidget* parent, const QString& filter) {
        return QFileDialog::getOpenFileName(parent, QString(), QString(), filter);
    };
    d.choose_folder = [](QWidget* parent) { return QFileDialog::getExistingDirectory(parent); };
    d.error_box = [](QWidget* parent, const QString& title, const QString& text) {
        QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok, parent);
        box.setTextFormat(Qt::PlainText);
        box.exec();
    };
    return d;
}

// Showing or hiding a frame lays the whole window out again at once. A group of such changes is
// laid out once instead, at the next turn of the event loop.
class WindowLayoutBatch {
public:
    explicit WindowLayoutBatch(QWidget& window) : m_layout(window.layout())
    {
        if (m_layout) {
            m_wasEnabled = m_layout->isEnabled();
            m_layout->setEnabled(false);
        }
    }
    ~WindowLayoutBatch()
    {
        if (m_layout) {
            m_layout->setEnabled(m_wasEnabled);
            m_layout->invalidate();
        }
    }
    WindowLayoutBatch(const WindowLayoutBatch&) = delete;
    WindowLayoutBatch& operator=(const WindowLayoutBatch&) = delete;

private:
    QPointer<QLayout> m_layout;
    bool m_wasEnabled = true;
};

bool isDragEvent(QEvent::Type type)
{
    return type == QEvent::DragEnter || type == QEvent::DragMove || type == QEvent::DragLeave
        || type == QEvent::Drop;
}

}  // namespace

QueueView::QueueView(QueueModel& model, const Widgets& widgets, Setup setup)
    : m_model(model), m_w(widgets), m_setup(std::move(setup)), m_dialogs(standardDialogs())
{
    // Passes mostly wait for FFmpeg; a few may run side by side, later ones queue up.
    m_pool.setMaxThreadCount(4);
    m_pool.setExpiryTimeout(5000);

    connect(&m_model, &QueueModel::filesReplaced, this, &QueueView::rebuild);
    connect(&m_model, &QueueModel::fileRemoved, this, &QueueView::on_file_removed);
    connect(&m_model, &QueueModel::pageChanged, this, &QueueView::on_page_changed);
    connect(&m_model, &QueueModel::filesChanged, this, [this] { m_inRemoval = false; });
    connect(&m_model, &QueueModel::outputFolderChanged, this, &QueueView::relabel_output_folder);

    if (m_setup.accept_drops) {
        // The whole window is the drop target, wherever the pointer is.
        m_w.window->setAcceptDrops(true);
        watch_for_drops(m_w.window);
        // The window's widgets are built after this object; watch them once they exist.
        QMetaObject::invokeMethod(
            this, [this] { watch_for_drops(m_w.window); }, Qt::QueuedConnection);
    }
    if (QCoreApplication::instance()) {
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &QueueView::stop_thumbnails);
    }
}

QueueView::~QueueView() { stop_thumbnails(); }

void QueueView::stop_thumbnails()
{
    m_cancel->store(true);
    m_pool.clear();
    m_pool.waitForDone();
}

void QueueView::wait_for_thumbnails() { m_pool.waitForDone(); }

void QueueView::set_dialogs(Dialogs dialogs)
{
    const Dialogs standard = standardDialogs();
    m_dialogs.open_file = dialogs.open_file ? std::move(dialogs.open_file) : standard.open_file;
    m_dialogs.choose_folder = dialogs.choose_folder ? std::move(dialogs.choose_folder) : standard.choose_folder;
    m_dialogs.error_box = dialogs.error_box ? std::move(dialogs.error_box) : standard.error_box;
}

// ---- registries ---------------------------------------------------------------------------------

ThemedProgressBar* QueueView::row_progress_bar(const QString& path) const
{
    return m_rowProgressBars.value(path).data();
}

ThemedLabel* QueueView::preview_label(const QString& path) const { return m_previewLabels.value(path).data(); }

QWidget* QueueView::file_row(const QString& path) const { return m_fileRows.value(path).data(); }

QueueView::RowButtons QueueView::list_buttons(const QString& path) const { return m_listButtons.value(path); }

QStringList QueueView::shown_paths() const
{
    QStringList shown;
    for (const QString& path : m_shownPaths) {
        if (file_row(path))
            shown << path;
    }
    return shown;
}

// ---- drag and drop ------------------------------------------------------------------------------

void QueueView::watch_for_drops(QWidget* widget)
{
    widget->installEventFilter(this);  // installing twice keeps one filter
    const QList<QWidget*> children = widget->findChildren<QWidget*>();
    for (QWidget* child : children) {
        // Widgets that take drops themselves would keep a dropped file as text.
        if (child->acceptDrops())
            child->installEventFilter(this);
    }
}

bool QueueView::eventFilter(QObject* watched, QEvent* event)
{
    if (!isDragEvent(event->type()) || !m_setup.accept_drops)
        return QObject::eventFilter(watched, event);

    switch (event->type()) {
    case QEvent::DragEnter: {
        auto* e = static_cast<QDragEnterEvent*>(event);
        if (!e->mimeData() || !e->mimeData()->hasUrls())
            return false;  // only lists of files are taken
        m_w.window->activateWindow();
        m_w.window->setFocus(Qt::OtherFocusReason);
        set_drop_zone_highlight(true);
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

void QueueView::set_drop_zone_highlight(bool highlighted)
{
    m_highlighted = highlighted;
    ThemedFrame* zone = m_w.drop_zone;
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
void QueueView::tell_skipped_names(int count)
{
    if (count <= 0)
        return;
    log(QStringLiteral("Skipped %1 video(s) whose names are not valid UTF-8").arg(count));
    const texts::Table t = m_setup.texts();
    m_dialogs.error_box(m_w.window, QStringLiteral("Error"),
                        t.format(QStringLiteral("names_skipped"), {{"count", QString::number(count)}},
                                 QStringLiteral("Files skipped: {count}. Their names are not valid UTF-8.")));
}

void QueueView::drop_files(const QStringList& paths)
{
    if (paths.isEmpty())
        return;
    int skipped = 0;
    const QStringList found = intake::collect_videos(paths, &skipped);
    if (found.isEmpty() && skipped == 0) {
        m_dialogs.error_box(m_w.window, QStringLiteral("Error"), QStringLiteral("No video files found."));
        return;
    }
    if (!found.isEmpty()) {
        reset_selection();
        m_model.replace(found);
    }
    tell_skipped_names(skipped);
}

void QueueView::select_file()
{
    reset_selection();
    const QString chosen = m_dialogs.open_file(m_w.window, intake::file_dialog_filter());
    if (chosen.isEmpty())
        return;
    if (const int skipped = intake::unnamable_videos(chosen)) {
        tell_skipped_names(skipped);
        return;
    }
    m_model.replace(QStringList{chosen});
}

void QueueView::select_folder()
{
    reset_selection();
    const QString folder = m_dialogs.choose_folder(m_w.window);
    if (folder.isEmpty())
        return;
    int skipped = intake::unnamable_videos(folder);  // the chosen folder's own name
    const QStringList found = intake::sorted_unique(intake::scan_folder(folder, &skipped));
    if (found.isEmpty() && skipped == 0) {
        // The drop zone stays in view; the log keeps a trace of the empty choice.
        log(QStringLiteral("No video files found in ") + folder);
        return;
    }
    if (!found.isEmpty())
        m_model.replace(found);
    tell_skipped_names(skipped);
}

void QueueView::reset_selection()
{
    if (!m_model.isEmpty())
        m_model.clear();  // the empty list is laid out
    else
        show_empty();
}

void QueueView::show_empty()
{
    m_targets->clear();
    WindowLayoutBatch once(*m_w.window);
    toggle_media_view(false);
    show_pagination(false);
}

// ---- the list -----------------------------------------------------------------------------------

void QueueView::toggle_media_view(bool show_list)
{
    // Both frames sit in the media area already; a hidden one takes no room, padding included.
    ThemedFrame* zone = m_w.drop_zone;
    ThemedFrame* list = m_w.list_container;
    if (show_list) {
        if (zone)
            zone->hide();
        if (list)
            list->show();
    } else {
        if (list)
            list->hide();
        if (zone)
            zone->show();
    }
}

void QueueView::show_pagination(bool show)
{
    // The paging bar is laid out between the list and the settings row, hidden until needed.
    if (m_w.pagination)
        m_w.pagination->setVisible(show);
}

void QueueView::scroll_to_top_left()
{
    for (QWidget* w = m_w.rows; w; w = w->parentWidget()) {
        if (auto* area = qobject_cast<QAbstractScrollArea*>(w)) {
            area->verticalScrollBar()->setValue(area->verticalScrollBar()->minimum());
            area->horizontalScrollBar()->setValue(area->horizontalScrollBar()->minimum());
            return;
        }
    }
}

void QueueView::clear_rows()
{
    QWidget* list = m_w.rows;
    if (!list)
        return;
    const QList<QWidget*> rows = list->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (QWidget* row : rows)
        delete row;
}

void QueueView::rebuild()
{
    clear_rows();
    scroll_to_top_left();

    const texts::Table T = m_setup.texts();
    const qsizetype n = m_model.size();
    const int page = m_model.page();
    m_builtPage = page;

    WindowLayoutBatch once(*m_w.window);
    if (n == 0) {
        m_shownPaths.clear();
        show_empty();
        emit listRebuilt();
        return;
    }
    toggle_media_view(true);
    show_pagination(n > QueueModel::kPageSize);

    const int pages = m_model.pageCount();
    const QStringList pagePaths = m_model.pageFiles();
    if (n > QueueModel::kPageSize) {
        if (m_w.page_info)
            m_w.page_info->setText(T.text(QStringLiteral("page"), QStringLiteral("Page"))
                                   + QStringLiteral(" %1 / %2").arg(page + 1).arg(pages));
        if (m_w.prev_page)
            m_w.prev_page->setEnabled(page > 0);
        if (m_w.next_page)
            m_w.next_page->setEnabled(page < pages - 1);
    }

    m_previewLabels = {};
    m_rowProgressBars = {};
    m_fileRows = {};
    m_listButtons = {};
    m_shownPaths = pagePaths;
    for (const QString& path : pagePaths)
        build_row(path);
    m_targets->replace(QSet<QString>(pagePaths.begin(), pagePaths.end()));

    start_thumbnail_pass();
    emit listRebuilt();
}

void QueueView::build_row(const QString& path)
{
    QWidget* list = m_w.rows;
    if (!list)
        return;
    auto* layout = qobject_cast<QBoxLayout*>(list->layout());
    if (!layout) {
        layout = new QVBoxLayout(list);
        layout->addStretch(1);
    }
    // Rows keep 3 units above and below and 5 at the sides.
    layout->setContentsMargins(px(5), px(3), px(5), px(3));
    layout->setSpacing(2 * px(3));

    auto* row = new QueueRow(path, list);
    // Rows go above the stretch that keeps them at the top.
    int at = layout->count();
    if (at > 0 && layout->itemAt(at - 1)->spacerItem())
        --at;
    layout->insertWidget(at, row);

    row->folder_button()->setEnabled(m_rowButtonsEnabled);
    row->remove_button()->setEnabled(m_rowButtonsEnabled);
    connect(row->folder_button(), &QAbstractButton::clicked, this, [this, path] { open_file_location(path); });
    connect(row->remove_button(), &QAbstractButton::clicked, this, [this, path] { remove_file_from_list(path); });

    m_fileRows.insert(path, row);
    m_previewLabels.insert(path, row->preview_label());
    m_rowProgressBars.insert(path, row->progress_bar());
    m_listButtons.insert(path, RowButtons{row->remove_button(), row->folder_button()});
    row->show();
}

void QueueView::change_page(int direction)
{
    // From the page shown, which a removal may have left beyond the model's last page.
    const int target = std::max(m_builtPage, 0) + direction;
    if (target < 0 || target >= m_model.pageCount())
        return;
    if (!m_model.setPage(target))
        rebuild();  // the model is on that page already; the rows are not
}

void QueueView::on_page_changed(int page)
{
    // A removal never lays the page out again; every other page change does.
    if (m_inRemoval || page == m_builtPage)
        return;
    rebuild();
}

bool QueueView::show_file(const QString& path, qsizetype index)
{
    const QStringList& files = m_model.files();
    const qsizetype at = files.value(index) == path ? index : files.indexOf(path);
    if (at < 0)
        return false;
    const int page = QueueModel::pageOf(at);
    if (page == m_builtPage)
        return false;
    if (!m_model.setPage(page))
        rebuild();
    return true;
}

void QueueView::set_row_bar(const QString& path, double fraction, const std::optional<look::ColorPair>& color)
{
    ThemedProgressBar* bar = row_progress_bar(path);
    if (!bar)
        return;
    bar->setFraction(fraction);
    if (color)
        bar->setProgressColor(*color);
}

// ---- row actions --------------------------------------------------------------------------------

void QueueView::remove_file_from_list(const QString& path) { m_model.remove(path); }

void QueueView::on_file_removed(const QString& path)
{
    m_inRemoval = true;  // until the model's filesChanged
    m_targets->remove(path);

    if (QPointer<QueueRow> row = m_fileRows.take(path)) {
        if (auto* layout = row->parentWidget() ? row->parentWidget()->layout() : nullptr)
            layout->removeWidget(row);
        row->hide();
        row->deleteLater();  // its own remove button is being handled right now
    }
    m_previewLabels.remove(path);
    m_rowProgressBars.remove(path);

    if (!m_model.isEmpty())
        start_thumbnail_pass();
    else
        show_empty();
}

void QueueView::open_file_location(const QString& path)
{
    platform::current().showInFileManager(
        path, [](const QString& error) { printLine(QStringLiteral("Error opening folder: ") + error); });
}

void QueueView::set_list_buttons_state(bool enabled)
{
    m_rowButtonsEnabled = enabled;
    if (m_w.clear_all)
        m_w.clear_all->setEnabled(enabled);
    for (const RowButtons& buttons : std::as_const(m_listButtons)) {
        if (!buttons.del)
            continue;  // the row was removed: its buttons are gone
        buttons.del->setEnabled(enabled);
        if (buttons.folder)
            buttons.folder->setEnabled(enabled);
    }
}

void QueueView::select_output_folder()
{
    // A cancelled dialog goes back to writing beside each source.
    const QString folder = m_dialogs.choose_folder(m_w.window);
    m_model.setOutputFolder(folder.isEmpty() ? std::nullopt : std::optional<QString>(folder));
}

void QueueView::relabel_output_folder()
{
    ThemedLabel* label = m_w.output_label;
    if (!label)
        return;
    const texts::Table T = m_setup.texts();
    if (const std::optional<QString>& folder = m_model.outputFolder()) {
        label->setText(T.text(QStringLiteral("label_save_to"), QStringLiteral("Save to:")) + QLatin1Char(' ')
                       + *folder);
        label->setTextColor("#27AE60");
    } else {
        label->setText(T.text(QStringLiteral("output_default")));
        label->setTextColor("gray");
    }
}

// ---- thumbnails ---------------------------------------------------------------------------------

void QueueView::start_thumbnail_pass()
{
    if (m_cancel->load())
        return;
    ++m_passesStarted;
    thumbnails::Pass pass;
    pass.ffmpeg = m_setup.ffmpeg_path;
    pass.snapshot = m_model.files();  // a copy: the pass walks the queue as it is now
    pass.targets = m_targets;
    pass.cancel = m_cancel;
    pass.deliver = [this](const QString& path, const QImage& thumbnail) {
        // This object outlives every pass: its destructor waits for the pool.
        QMetaObject::invokeMethod(
            this, [this, path, thumbnail] { deliver_thumbnail(path, thumbnail); }, Qt::QueuedConnection);
    };
    // An exception that escapes the pass is reported as an unhandled error of its thread.
    m_pool.start([pass] { error_reporter::runGuarded([&pass] { thumbnails::run_pass(pass); }); });
}

void QueueView::deliver_thumbnail(const QString& path, const QImage& thumbnail)
{
    // Looked up now: after a rebuild of the same page this is the new row's label.
    ThemedLabel* label = preview_label(path);
    if (!label)
        return;
    // Shown at the layout's scale, like every other size of the window.
    QPixmap pixmap = QPixmap::fromImage(thumbnail);
    pixmap.setDevicePixelRatio(1.0 / look::kScaling);
    label->setPixmap(pixmap);  // replaces the placeholder text
}
