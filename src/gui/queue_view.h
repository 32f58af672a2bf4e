#pragma once

#include "core/texts.h"
#include "gui/thumbnails.h"
#include "gui/look.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QThreadPool>

#include <functional>
#include <memory>
#include <optional>

class QueueModel;
class QueueRow;
class QWidget;
class ThemedButton;
class ThemedFrame;
class ThemedLabel;
class ThemedProgressBar;

// The file queue's side of the main window: intake (drops, dialogs, folder scan), the drop zone,
// the paged list with its rows and registries, row actions, the output folder's label and
// thumbnails. It shows the queue model and writes it on the user's actions; it lays the page out
// again when the model gets a new queue or another page (a removal takes only its row away).
// Lives on the UI thread, and so does every call.
class QueueView : public QObject {
    Q_OBJECT
public:
    // The widgets the queue area owns (built by the window, laid out there).
    struct Widgets {
        QWidget* window = nullptr;  // the drop target and the dialogs' parent
        ThemedFrame* drop_zone = nullptr;
        ThemedFrame* list_container = nullptr;
        QWidget* rows = nullptr;  // the scrolled widget that holds the rows
        ThemedButton* clear_all = nullptr;
        ThemedFrame* pagination = nullptr;
        ThemedButton* prev_page = nullptr;
        ThemedLabel* page_info = nullptr;
        ThemedButton* next_page = nullptr;
        ThemedLabel* output_label = nullptr;
    };
    struct Setup {
        std::function<texts::Table()> texts;  // the current language's texts
        QString ffmpeg_path;                  // for thumbnails
        bool accept_drops = true;             // whether the drag-and-drop support is available
    };

    QueueView(QueueModel& model, const Widgets& widgets, Setup setup);
    ~QueueView() override;  // cancels thumbnail work and waits for it (FFmpeg is killed)

    // ---- what the batch changes ----------------------------------------------------------------
    // The bar of `path`'s row (when it is on the page shown): its fraction and, when given, its colour.
    void set_row_bar(const QString& path, double fraction, const std::optional<look::ColorPair>& color = {});
    // Shows the page that holds `path` (looked for at `index` first). Returns true when the page
    // turned for it.
    bool show_file(const QString& path, qsizetype index);
    // The output folder's label in the current language.
    void relabel_output_folder();

    // ---- registries of the page shown (UI thread; look a path up afresh at each use) ---------
    // nullptr when the path has no row on the page shown (or its row is gone).
    ThemedProgressBar* row_progress_bar(const QString& path) const;
    ThemedLabel* preview_label(const QString& path) const;
    QWidget* file_row(const QString& path) const;
    struct RowButtons {
        QPointer<ThemedButton> del;
        QPointer<ThemedButton> folder;
    };
    // The buttons registered for `path` by the last rebuild; kept after a removal until the
    // next rebuild (their widgets are then gone).
    RowButtons list_buttons(const QString& path) const;
    // The paths of the rows on the page shown, top to bottom.
    QStringList shown_paths() const;

    // ---- row actions -------------------------------------------------------------------------
    // Enables or disables Clear All and every row's buttons. Rows built later follow the last
    // state set.
    void set_list_buttons_state(bool enabled);
    void remove_file_from_list(const QString& path);
    void open_file_location(const QString& path);

    // ---- intake ------------------------------------------------------------------------------
    // The drop handler: the dropped paths become the queue when they hold at least one video;
    // otherwise the error box "No video files found." and the queue stays. Videos whose names are
    // not valid UTF-8 are left out, with one box that says how many (so do both dialogs).
    void drop_files(const QStringList& paths);
    // The drop zone's border while a drag is over the window, and back to normal.
    void set_drop_zone_highlight(bool highlighted);
    bool drop_zone_highlighted() const { return m_highlighted; }

    // The dialogs the queue opens; tests replace them.
    struct Dialogs {
        std::function<QString(QWidget* parent, const QString& filter)> open_file;
        std::function<QString(QWidget* parent)> choose_folder;
        std::function<void(QWidget* parent, const QString& title, const QString& text)> error_box;
    };
    void set_dialogs(Dialogs dialogs);

    // ---- bodies of MainWindow's queue operations ----------------------------------------------
    // rebuild lays out the model's page; change_page steps from the page shown.
    void select_file();
    void select_folder();
    void select_output_folder();
    void rebuild();
    void change_page(int direction);
    void reset_selection();
    void toggle_media_view(bool show_list);

    // Thumbnail passes started so far (each rebuild of a non-empty page and each removal that
    // leaves files queued starts one).
    int thumbnail_passes_started() const { return m_passesStarted; }
    // Waits until every thumbnail pass has ended (tests and shutdown).
    void wait_for_thumbnails();

signals:
    // The page was laid out again (the queue title's estimate follows it).
    void listRebuilt();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void on_file_removed(const QString& path);
    void on_page_changed(int page);
    void show_empty();
    void tell_skipped_names(int count);
    void start_thumbnail_pass();
    void deliver_thumbnail(const QString& path, const QImage& thumbnail);
    void build_row(const QString& path);
    void clear_rows();
    void show_pagination(bool show);
    void scroll_to_top_left();
    void watch_for_drops(QWidget* widget);
    void stop_thumbnails();

    QueueModel& m_model;
    Widgets m_w;
    Setup m_setup;
    Dialogs m_dialogs;
    int m_builtPage = -1;       // the page the rows show; -1 before the first rebuild
    bool m_inRemoval = false;   // a removal is being announced: the page shown stays
    bool m_highlighted = false;
    bool m_rowButtonsEnabled = true;
    int m_passesStarted = 0;

    // Registries: rebuilt with the page. QPointer turns null when a widget is destroyed.
    QStringList m_shownPaths;
    QHash<QString, QPointer<ThemedLabel>> m_previewLabels;
    QHash<QString, QPointer<ThemedProgressBar>> m_rowProgressBars;
    QHash<QString, QPointer<QueueRow>> m_fileRows;
    QHash<QString, RowButtons> m_listButtons;

    // Thumbnail work: the rows it may serve, a pool of worker threads and the flag that ends it.
    std::shared_ptr<thumbnails::Targets> m_targets = std::make_shared<thumbnails::Targets>();
    thumbnails::CancelFlag m_cancel = std::make_shared<std::atomic_bool>(false);
    QThreadPool m_pool;
};
