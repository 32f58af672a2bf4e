#pragma once

#include "core/texts.h"
#include "gui/kit/look.h"
#include "gui/queue/queue_pages.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <optional>

class QImage;
class QueueModel;
class QueueRow;
class QueueThumbnails;
class QWidget;
class ThemedButton;
class ThemedFrame;
class ThemedLabel;
class ThemedProgressBar;

// The queue's paged list: the rows of the page in view (one registry, path -> row), the paging bar,
// the switch between the drop zone and the list, and the rows' actions. It lays the page out again
// when the model gets a new queue or the page turns, showing the new page's files in the rows it has
// (a row is made or destroyed only for a page longer or shorter than the one before); a removal
// takes only its row away (the page shown stays, with its paging values, until the next turn).
// Lives on the UI thread, and so does every call.
class QueueList : public QObject {
    Q_OBJECT
public:
    // The widgets the list works on (built by the window, laid out there).
    struct Widgets {
        QWidget* window = nullptr;  // laid out once for each group of changes
        ThemedFrame* dropZone = nullptr;
        ThemedFrame* listContainer = nullptr;
        QWidget* rows = nullptr;  // the scrolled widget that holds the rows, in its vertical layout
        ThemedButton* clearAll = nullptr;
        ThemedFrame* pagination = nullptr;
        ThemedButton* prevPage = nullptr;
        ThemedLabel* pageInfo = nullptr;
        ThemedButton* nextPage = nullptr;
    };

    QueueList(QueueModel& model, QueueThumbnails& thumbnails, const Widgets& widgets,
              std::function<texts::Table()> texts);

    // ---- the page ----------------------------------------------------------------------------
    // The page in view (see QueuePages::page()); the rows may still show the page before a
    // removal moved it back into range.
    int page() const { return m_pages.page(); }
    // Lays out the page in view.
    void rebuild();
    // Steps from the page shown; nothing off either end.
    void changePage(int direction);
    // Shows the page that holds `path` (looked for at `index` first). Returns true when the page
    // turned for it.
    bool showFile(const QString& path, qsizetype index);

    // ---- the rows of the page shown (look a path up afresh at each use) ---------------------
    // nullptr when the path has no row on the page shown (or its row is gone).
    QueueRow* fileRow(const QString& path) const;
    ThemedProgressBar* rowProgressBar(const QString& path) const;
    ThemedLabel* previewLabel(const QString& path) const;
    struct RowButtons {
        QPointer<ThemedButton> del;
        QPointer<ThemedButton> folder;
    };
    // Null pointers when the path has no row on the page shown.
    RowButtons listButtons(const QString& path) const;
    // The paths of the rows on the page shown, top to bottom.
    QStringList shownPaths() const;
    // The bar of `path`'s row (when it is on the page shown): its fraction and, when given, its colour.
    void setRowBar(const QString& path, double fraction, const std::optional<look::ColorPair>& color = {});

    // ---- actions -----------------------------------------------------------------------------
    // Enables or disables Clear All and every row's buttons. Rows built later follow the last
    // state set.
    void setListButtonsState(bool enabled);
    void removeFileFromList(const QString& path);
    void openFileLocation(const QString& path);
    // Clear All: the queue emptied and the drop zone shown.
    void resetSelection();
    // The list (true) or the drop zone (false) in the media area.
    void toggleMediaView(bool show_list);

signals:
    // The page was laid out again (the queue title's estimate follows it).
    void listRebuilt();

private:
    void onFilesReplaced();
    void onFileRemoved(const QString& path);
    void showThumbnail(const QString& path, const QImage& thumbnail);
    void showEmpty();
    QueueRow* buildRow(const QString& path);
    // The rows in the list's column, top to bottom (a removed row has left it).
    QList<QueueRow*> laidOutRows() const;
    void clearRows();
    void showPagination(bool show);
    void scrollToTopLeft();

    QueueModel& m_model;
    QueueThumbnails& m_thumbnails;
    Widgets m_w;
    std::function<texts::Table()> m_texts;
    QueuePages m_pages;
    int m_builtPage = -1;  // the page the rows show; -1 before the first rebuild
    bool m_rowButtonsEnabled = true;

    // The rows of the page shown: rebuilt with the page, a row taken out when its file is removed.
    // QPointer turns null when a row is destroyed.
    QStringList m_shownPaths;  // the page's paths, top to bottom, as laid out
    QHash<QString, QPointer<QueueRow>> m_rows;
};
