#pragma once

#include "core/texts.h"
#include "gui/kit/look.h"
#include "gui/queue/queue_intake.h"
#include "gui/queue/queue_list.h"
#include "gui/queue/queue_thumbnails.h"

#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QueueModel;
class QWidget;
class ThemedButton;
class ThemedFrame;
class ThemedLabel;
class ThemedProgressBar;

// The file queue's side of the main window, put together from its parts: intake (drops, dialogs,
// the messages about skipped files: queue_intake.h), the paged list with its rows and their actions
// (queue_list.h) and the rows' thumbnails (queue_thumbnails.h). It builds its widgets itself: the
// media area (the drop zone, or the list under its title and Clear All) and the paging bar, which
// the window places. The window and the batch use this interface only. Lives on the UI thread, and
// so does every call.
class QueueView : public QObject {
    Q_OBJECT
public:
    struct Setup {
        std::function<texts::Table()> texts;  // the current language's texts
        QString ffmpegPath;                  // for thumbnails
        bool dndLibraryAvailable = true;             // whether the drag-and-drop support is available
    };
    using Dialogs = QueueIntake::Dialogs;
    using RowButtons = QueueList::RowButtons;

    // `window` is the drop target, the dialogs' parent and the parent of the widgets built here.
    QueueView(QueueModel& model, QWidget* window, Setup setup);
    ~QueueView() override;  // cancels thumbnail work and waits for it (FFmpeg is killed)

    // ---- the widgets to place -------------------------------------------------------------------
    // The drop zone and the list (one of them shows), and the paging bar (hidden while it is not
    // needed).
    QWidget* mediaArea() const { return m_mediaArea; }
    QWidget* pagingBar() const { return m_pagingBar; }

    // The queue's title over the list (the queue estimate shows the file count and size estimate there).
    void setTitle(const QString& text);
    // Every text in the current language; the title goes back to "Queue".
    void retranslate();

    // ---- what the batch changes ----------------------------------------------------------------
    // The bar of `path`'s row (when it is on the page shown): its fraction and, when given, its colour.
    void setRowBar(const QString& path, double fraction, const std::optional<look::ColorPair>& color = {})
    {
        m_list->setRowBar(path, fraction, color);
    }
    // Shows the page that holds `path` (looked for at `index` first). Returns true when the page
    // turned for it.
    bool showFile(const QString& path, qsizetype index) { return m_list->showFile(path, index); }
    // Enables or disables Clear All and every row's buttons. Rows built later follow the last
    // state set.
    void setListButtonsState(bool enabled) { m_list->setListButtonsState(enabled); }

    // ---- the rows of the page shown (see QueueList) -----------------------------------------
    ThemedProgressBar* rowProgressBar(const QString& path) const { return m_list->rowProgressBar(path); }
    ThemedLabel* previewLabel(const QString& path) const { return m_list->previewLabel(path); }
    RowButtons listButtons(const QString& path) const { return m_list->listButtons(path); }
    QStringList shownPaths() const { return m_list->shownPaths(); }
    // The page in view, 0-based.
    int page() const { return m_list->page(); }

    // ---- the queue's operations (buttons and tests call them) ----------------------------------------------
    void selectFile() { m_intake->selectFile(); }
    void selectFolder() { m_intake->selectFolder(); }
    void selectOutputFolder() { m_intake->selectOutputFolder(); }
    void rebuild() { m_list->rebuild(); }
    void changePage(int direction) { m_list->changePage(direction); }
    void removeFileFromList(const QString& path) { m_list->removeFileFromList(path); }

    // ---- intake (see QueueIntake) ------------------------------------------------------------
    void dropFiles(const QStringList& paths) { m_intake->dropFiles(paths); }
    void setDialogs(Dialogs dialogs) { m_intake->setDialogs(std::move(dialogs)); }

    // ---- thumbnails (see QueueThumbnails) ----------------------------------------------------
    // Thumbnail passes started so far (each rebuild of a non-empty page and each removal that
    // leaves files queued starts one).
    int thumbnailPassesStarted() const { return m_thumbnails->passesStarted(); }
    // Waits until every thumbnail pass has ended (the batch benchmark).
    void waitForThumbnails() { m_thumbnails->wait(); }

signals:
    // The page was laid out again (the queue title's estimate follows it).
    void listRebuilt();

private:
    QueueList::Widgets buildWidgets(QWidget* window);

    std::function<texts::Table()> m_texts;
    bool m_dndLibraryAvailable = true;
    QWidget* m_mediaArea = nullptr;
    QWidget* m_pagingBar = nullptr;
    ThemedLabel* m_title = nullptr;
    ThemedLabel* m_dropText = nullptr;
    ThemedButton* m_clearAll = nullptr;
    // The thumbnails come first and go last: the list hands them work until it is destroyed.
    std::unique_ptr<QueueThumbnails> m_thumbnails;
    std::unique_ptr<QueueList> m_list;
    std::unique_ptr<QueueIntake> m_intake;
};
