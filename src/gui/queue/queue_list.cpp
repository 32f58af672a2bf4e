#include "gui/queue/queue_list.h"

#include "core/log.h"
#include "gui/queue/queue_row.h"
#include "gui/queue/queue_thumbnails.h"
#include "gui/kit/widgets.h"
#include "platform/platform.h"
#include "queue/queue_model.h"

#include <QAbstractScrollArea>
#include <QImage>
#include <QLayout>
#include <QPixmap>
#include <QScrollBar>

namespace {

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
    connect(&m_model, &QueueModel::filesReplaced, this, &QueueList::onFilesReplaced);
    connect(&m_model, &QueueModel::fileRemoved, this, &QueueList::onFileRemoved);
    connect(&m_thumbnails, &QueueThumbnails::thumbnailReady, this, &QueueList::showThumbnail);
}

// ---- the rows -----------------------------------------------------------------------------------

QueueRow* QueueList::fileRow(const QString& path) const { return m_rows.value(path).data(); }

ThemedProgressBar* QueueList::rowProgressBar(const QString& path) const
{
    const QueueRow* row = fileRow(path);
    return row ? row->progressBar() : nullptr;
}

ThemedLabel* QueueList::previewLabel(const QString& path) const
{
    const QueueRow* row = fileRow(path);
    return row ? row->previewLabel() : nullptr;
}

QueueList::RowButtons QueueList::listButtons(const QString& path) const
{
    const QueueRow* row = fileRow(path);
    return row ? RowButtons{row->removeButton(), row->folderButton()} : RowButtons{};
}

QStringList QueueList::shownPaths() const
{
    QStringList shown;
    for (const QString& path : m_shownPaths) {
        if (fileRow(path))
            shown << path;
    }
    return shown;
}

void QueueList::setRowBar(const QString& path, double fraction, const std::optional<look::ColorPair>& color)
{
    ThemedProgressBar* bar = rowProgressBar(path);
    if (!bar)
        return;
    bar->setFraction(fraction);
    if (color)
        bar->setProgressColor(*color);
}

void QueueList::showThumbnail(const QString& path, const QImage& thumbnail)
{
    // Looked up now: after a rebuild of the same page this is the new row's label.
    ThemedLabel* label = previewLabel(path);
    if (!label)
        return;
    // Shown at the layout's scale, like every other size of the window.
    QPixmap pixmap = QPixmap::fromImage(thumbnail);
    pixmap.setDevicePixelRatio(1.0 / look::kScaling);
    label->setPixmap(pixmap);  // replaces the placeholder text
}

// ---- the page -----------------------------------------------------------------------------------

void QueueList::toggleMediaView(bool show_list)
{
    // Both frames sit in the media area already; a hidden one takes no room, padding included.
    ThemedFrame* zone = m_w.dropZone;
    ThemedFrame* list = m_w.listContainer;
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

void QueueList::showPagination(bool show)
{
    // The paging bar is laid out between the list and the settings row, hidden until needed.
    if (m_w.pagination)
        m_w.pagination->setVisible(show);
}

void QueueList::showEmpty()
{
    m_thumbnails.clearTargets();
    WindowLayoutBatch once(*m_w.window);
    toggleMediaView(false);
    showPagination(false);
}

void QueueList::scrollToTopLeft()
{
    for (QWidget* w = m_w.rows; w; w = w->parentWidget()) {
        if (auto* area = qobject_cast<QAbstractScrollArea*>(w)) {
            area->verticalScrollBar()->setValue(area->verticalScrollBar()->minimum());
            area->horizontalScrollBar()->setValue(area->horizontalScrollBar()->minimum());
            return;
        }
    }
}

void QueueList::clearRows()
{
    QWidget* list = m_w.rows;
    if (!list)
        return;
    const QList<QWidget*> rows = list->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (QWidget* row : rows)
        delete row;
}

QList<QueueRow*> QueueList::laidOutRows() const
{
    QList<QueueRow*> rows;
    QLayout* column = m_w.rows ? m_w.rows->layout() : nullptr;
    for (int i = 0; column && i < column->count(); ++i) {
        if (auto* row = qobject_cast<QueueRow*>(column->itemAt(i)->widget()))
            rows << row;
    }
    return rows;
}

void QueueList::rebuild()
{
    scrollToTopLeft();

    const texts::Table T = m_texts();
    const QStringList& files = m_model.files();
    const qsizetype n = files.size();
    const int page = m_pages.page();
    m_builtPage = page;

    WindowLayoutBatch once(*m_w.window);
    m_rows = {};
    if (n == 0) {
        clearRows();
        m_shownPaths.clear();
        showEmpty();
        emit listRebuilt();
        return;
    }
    toggleMediaView(true);
    showPagination(n > QueuePages::kPageSize);

    const int pages = QueuePages::pageCount(n);
    const QStringList pagePaths = m_pages.visible(files);
    if (n > QueuePages::kPageSize) {
        if (m_w.pageInfo)
            m_w.pageInfo->setText(T.text(QStringLiteral("page"))
                                   + QStringLiteral(" %1 / %2").arg(page + 1).arg(pages));
        if (m_w.prevPage)
            m_w.prevPage->setEnabled(page > 0);
        if (m_w.nextPage)
            m_w.nextPage->setEnabled(page < pages - 1);
    }

    // The rows there are show this page's files; only the difference in length is made or destroyed.
    m_shownPaths = pagePaths;
    const QList<QueueRow*> rows = laidOutRows();
    for (qsizetype i = 0; i < pagePaths.size(); ++i) {
        QueueRow* row = nullptr;
        if (i < rows.size()) {
            row = rows[i];
            row->setPath(pagePaths[i]);  // its buttons follow the list's state already
        } else {
            row = buildRow(pagePaths[i]);
        }
        if (row)
            m_rows.insert(pagePaths[i], row);
    }
    for (qsizetype i = pagePaths.size(); i < rows.size(); ++i)
        delete rows[i];
    m_thumbnails.setTargets(pagePaths);

    m_thumbnails.startPass(pagePaths);
    emit listRebuilt();
}

QueueRow* QueueList::buildRow(const QString& path)
{
    QWidget* list = m_w.rows;
    if (!list)
        return nullptr;
    auto* row = new QueueRow(path, list);
    list->layout()->addWidget(row);

    row->folderButton()->setEnabled(m_rowButtonsEnabled);
    row->removeButton()->setEnabled(m_rowButtonsEnabled);
    // The row's file at the time of the click: a page turn shows another file in the same row.
    connect(row->folderButton(), &QAbstractButton::clicked, this, [this, row] { openFileLocation(row->path()); });
    connect(row->removeButton(), &QAbstractButton::clicked, this, [this, row] { removeFileFromList(row->path()); });
    row->show();
    return row;
}

void QueueList::onFilesReplaced()
{
    m_pages.keepInRange(m_model.size());
    rebuild();
}

void QueueList::changePage(int direction)
{
    // From the page shown, which a removal may have left beyond the last page.
    const int target = std::max(m_builtPage, 0) + direction;
    if (target < 0 || target >= QueuePages::pageCount(m_model.size()))
        return;
    m_pages.setPage(target, m_model.size());
    rebuild();
}

bool QueueList::showFile(const QString& path, qsizetype index)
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

void QueueList::removeFileFromList(const QString& path) { m_model.remove(path); }

void QueueList::onFileRemoved(const QString& path)
{
    // The page shown stays as it is laid out; the page in view only comes back into range.
    m_pages.keepInRange(m_model.size());
    m_thumbnails.removeTarget(path);

    if (QPointer<QueueRow> row = m_rows.take(path)) {
        if (auto* layout = row->parentWidget() ? row->parentWidget()->layout() : nullptr)
            layout->removeWidget(row);
        row->hide();
        row->deleteLater();  // its own remove button is being handled right now
    }

    if (!m_model.isEmpty())
        m_thumbnails.startPass(m_shownPaths);
    else
        showEmpty();
}

void QueueList::openFileLocation(const QString& path)
{
    platform::current().showInFileManager(
        path, [](const QString& error) { applog::echo(QStringLiteral("Error opening folder: ") + error); });
}

void QueueList::setListButtonsState(bool enabled)
{
    m_rowButtonsEnabled = enabled;
    if (m_w.clearAll)
        m_w.clearAll->setEnabled(enabled);
    for (const QPointer<QueueRow>& row : std::as_const(m_rows)) {
        if (!row)
            continue;  // the row is gone
        row->removeButton()->setEnabled(enabled);
        row->folderButton()->setEnabled(enabled);
    }
}

void QueueList::resetSelection()
{
    if (!m_model.isEmpty())
        m_model.clear();  // the empty list is laid out
    else
        showEmpty();
}
