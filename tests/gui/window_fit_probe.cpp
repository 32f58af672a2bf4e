// Builds the main window on the screen the platform gives it, shows it maximised as the start-up
// does, and prints where the controls are: one JSON object on standard output, for the window-fit
// test, which starts this program on offscreen screens of several sizes.
#include "gui/window/main_window.h"
#include "support/find_widget.h"
#include "gui/kit/widgets.h"
#include "support/test_support.h"

#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScreen>
#include <QTemporaryDir>


namespace {

QJsonArray rectJson(const QRect& r) { return {r.x(), r.y(), r.width(), r.height()}; }

// A control's rectangle on the screen, and the part of it that its ancestors leave visible.
QJsonObject controlJson(const MainWindow& window, QWidget* control)
{
    const QRect global(control->mapToGlobal(QPoint(0, 0)), control->size());
    QRect visible = global;
    for (QWidget* w = control->parentWidget(); w; w = w->parentWidget()) {
        visible &= QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
        if (w == &window)
            break;
    }
    return {{"rect", rectJson(global)},
            {"visible", rectJson(visible)},
            {"shown", control->isVisible()},
            {"minHeight", control->minimumSizeHint().height()},
            {"minWidth", control->minimumSizeHint().width()}};
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QTemporaryDir program;
    QTemporaryDir work;
    MainWindow window(MainWindow::Options{.context = AppContext{program.path(), work.path()}});
    test_support::waitUntil([&] { return window.themeApplied(); }, 3000);

    QJsonObject out;
    const QScreen* screen = window.screen();
    out["available"] = rectJson(screen->availableGeometry());
    out["firstSize"] = QJsonArray{window.width(), window.height()};
    out["minimum"] = QJsonArray{window.minimumWidth(), window.minimumHeight()};

    window.showMaximized();
    test_support::waitUntil([&] { return window.isVisible() && window.isMaximized(); }, 3000);
    QApplication::processEvents();

    const auto controls = [&](bool batchRunning) {
        // The paging bar shows as it does for a queue of more than one page.
        widget<ThemedFrame>(window, "frame_pagination")->show();
        widget<ThemedButton>(window, "btn_start")->setVisible(!batchRunning);
        widget<ThemedFrame>(window, "frame_controls")->setVisible(batchRunning);
        widget<ThemedLabel>(window, "label_progress")->setText(batchRunning ? window.texts().text(QStringLiteral("status_processing")) : QString());
        QApplication::processEvents();
        out["frame"] = rectJson(window.frameGeometry());
        QJsonObject list;
        const char* const names[] = {
            "btn_settings", "btn_support", "btn_web", "btn_file", "btn_folder", "label_suffix", "entry_suffix",
            "btn_select_output", "label_output_path", "chk_mute", "chk_only_audio", "frame_media_container",
            "btn_prev_page", "lbl_page_info", "btn_next_page", "label_quality", "slider_quality", "label_res",
            "combo_res", "btn_start", "btn_pause", "btn_stop", "label_progress", "progress_file_bar",
        };
        for (const char* name : names) {
            QWidget* control = widget<QWidget>(window, name);
            if (control->isVisible())
                list[QString::fromLatin1(name)] = controlJson(window, control);
        }
        return list;
    };
    out["idle"] = controls(false);
    out["batch"] = controls(true);

    QFile report(QCoreApplication::arguments().value(1));
    if (!report.open(QIODevice::WriteOnly) || report.write(QJsonDocument(out).toJson()) < 0)
        return 2;
    return 0;
}
