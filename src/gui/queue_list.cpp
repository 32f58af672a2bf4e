#include "gui/queue_list.h"

#include "gui/queue_row.h"
#include "gui/queue_thumbnails.h"
#include "gui/widgets.h"
#include "platform/platform.h"
#include "queue/queue_model.h"

#include <QAbstractScrollArea>
#include <QBoxLayout>
#include <QImage>
#include <QLayout>
#include <QPixmap>
#include <QScrollBar>

#include <cstdio>

using look::px;

namespace {

void printLine(const QString& line)
{
    const QByteArray bytes = (line + QLatin1Char('\n')).toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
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

}  // namespace

QueueList::QueueList(QueueModel& model, QueueThumbnails& thumbnails, const Widgets& widgets,
                     std::function<texts::Table()> texts)
    : m_model(model), m_thumbnails(thumbnails), m_w(widgets), m_texts(std::move(texts))
{
    connect(&m_model, &QueueModel::filesReplaced, this, &QueueList::on_files_replaced);
    connect(&m_model, &QueueModel::fileRemoved, this, &QueueList::on_file_removed);
    connect(&m_thumbnails, &QueueThumbnails::thumbnailReady, this, &QueueList::show_thumbnail);
}

// ---- the rows -----------------------------------------------------------------------------------

QueueRow* QueueList::file_row(const QString& path) const { return m_rows.value(path).data(); }

ThemedProgressBar* QueueList::row_progress_bar(const QString& path) const
{
    const QueueRow* row = file_row(path);
    return row ? row->progress_bar() : nullptr;
}

ThemedLabel* QueueList::preview_label(const QString& path) const
{
    const QueueRow* row = file_row(path);
    return row ? row->preview_label() : nullptr;
}

QueueList::RowButtons QueueList::list_buttons(const QString& path) const
{
    const QueueRow* row = file_row(path);
    return row ? RowButtons{row->remove_button(), row->folder_button()} : RowButtons{};
}

QStringList QueueList::shown_paths() const
{
    QStringList shown;
    for (const QString& path : m_shownPaths) {
        if (file_row(path))
            shown << path;
    }
    return shown;
}

void QueueList::set_row_bar(const QString& path, double fraction, const std::optional<look::ColorPair>& color)
{
    ThemedProgressBar* bar = row_progress_bar(path);
    if (!bar)
        return;
    bar->setFraction(fraction);
    if (color)
        bar->setProgressColor(*color);
}

void QueueList::show_thumbnail(const QString& path, const QImage& thumbnail)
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

// ---- the page -----------------------------------------------------------------------------------

void QueueList::toggle_media_view(bool show_list)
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

void QueueList::show_pagination(bool show)
{
    // The paging bar is laid out between the list and the settings row, hidden until needed.
    if (m_w.pagination)
        m_w.pagination->setVisible(show);
}

void QueueList::show_empty()
{
    m_thumbnails.clear_targets();
    WindowLayoutBatch once(*m_w.window);
    toggle_media_view(false);
    show_pagination(false);
}

void QueueList::scroll_to_top_left()
{
    for (QWidget* w = m_w.rows; w; w = w->parentWidget()) {
        if (auto* area = qobject_cast<QAbstractScrollArea*>(w)) {
            area->verticalScrollBar()->setValue(area->verticalScrollBar()->minimum());
            area->horizontalScrollBar()->setValue(area->horizontalScrollBar()->minimum());
            return;
        }
    }
}

void QueueList::clear_rows()
{
    QWidget* list = m_w.rows;
    if (!list)
        return;
    const QList<QWidget*> rows = list->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (QWidget* row : rows)
        delete row;
}

void QueueList::rebuild()
{
    clear_rows();
    scroll_to_top_left();

    const texts::Table T = m_texts();
    const QStringList& files = m_model.files();
    const qsizetype n = files.size();
    const int page = m_pages.page();
    m_builtPage = page;

    WindowLayoutBatch once(*m_w.window);
    m_rows = {};
    if (n == 0) {
        m_shownPaths.clear();
        show_empty();
        emit listRebuilt();
        return;
    }
    toggle_media_view(true);
    show_pagination(n > QueuePages::kPageSize);

    const int pages = QueuePages::pageCount(n);
    const QStringList pagePaths = m_pages.visible(files);
    if (n > QueuePages::kPageSize) {
        if (m_w.page_info)
            m_w.page_info->setText(T.text(QStringLiteral("page"))
                                   + QStringLiteral(" %1 / %2").arg(page + 1).arg(pages));
        if (m_w.prev_page)
            m_w.prev_page->setEnabled(page > 0);
        if (m_w.next_page)
            m_w.next_page->setEnabled(page < pages - 1);
    }

    m_shownPaths = pagePaths;
    for (const QString& path : pagePaths)
        build_row(path);
    m_thumbnails.set_targets(pagePaths);

    m_thumbnails.start_pass(files);
    emit listRebuilt();
}

void QueueList::build_row(const QString& path)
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

    m_rows.insert(path, row);
    row->show();
}

void QueueList::on_files_replaced()
{
    m_pages.keepInRange(m_model.size());
    rebuild();
}

void QueueList::change_page(int direction)
{
    // From the page shown, which a removal may have left beyond the last page.
    const int target = std::max(m_builtPage, 0) + direction;
    if (target < 0 || target >= QueuePages::pageCount(m_model.size()))
        return;
    m_pages.setPage(target, m_model.size());
    rebuild();
}

bool QueueList::show_file(const QString& path, qsizetype index)
{
    const QStringList& files = m_model.files();
    const qsizetype at = files.value(index) == path ? index : files.indexOf(path);
    if (at < 0)
        return false;
    const int page = QueuePages::pageOf(at);
    if (page == m_builtPage)
        return false;
    m_pages.setPage(page, files.size());
    rebuild();
    return true;
}

// ---- row actions --------------------------------------------------------------------------------

void QueueList::remove_file_from_list(const QString& path) { m_model.remove(path); }

void QueueList::on_file_removed(const QString& path)
{
    // The page shown stays as it is laid out; the page in view only comes back into range.
    m_pages.keepInRange(m_model.size());
    m_thumbnails.remove_target(path);

    if (QPointer<QueueRow> row = m_rows.take(path)) {
        if (auto* layout = row->parentWidget() ? row->parentWidget()->layout() : nullptr)
            layout->removeWidget(row);
        row->hide();
        row->deleteLater();  // its own remove button is being handled right now
    }

    if (!m_model.isEmpty())
        m_thumbnails.start_pass(m_model.files());
    else
        show_empty();
}

void QueueList::open_file_location(const QString& path)
{
    platform::current().showInFileManager(
        path, [](const QString& error) { printLine(QStringLiteral("Error opening folder: ") + error); });
}

void QueueList::set_list_buttons_state(bool enabled)
{
    m_rowButtonsEnabled = enabled;
    if (m_w.clear_all)
        m_w.clear_all->setEnabled(enabled);
    for (const QPointer<QueueRow>& row : std::as_const(m_rows)) {
        if (!row)
            continue;  // the row is gone
        row->remove_button()->setEnabled(enabled);
        row->folder_button()->setEnabled(enabled);
    }
}

void QueueList::reset_selection()
{
    if (!m_model.isEmpty())
        m_model.clear();  // the empty list is laid out
    else
        show_empty();
}
