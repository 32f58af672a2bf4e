// The main window as built: its widgets and their first state, the 40:60 columns, the suffix
// entry's menu, relabelling, theme switching, the saved preferences applied at start, and the
// look-aware widget kit and the layouts it is made of.
#include "gui/window/batch_controller.h"
#include "core/user_choices.h"
#include "gui/window/main_window.h"
#include "gui/window/queue_estimate.h"
#include "engine/encode_command.h"
#include "support/find_widget.h"
#include "gui/queue/queue_view.h"
#include "queue/queue_model.h"

#include "gui/kit/look.h"
#include "gui/kit/pack_layout.h"
#include "core/texts.h"
#include "gui/kit/widgets.h"
#include "gui/dialogs/dialog_widgets.h"
#include "engine/encoders.h"
#include "core/settings_file.h"
#include "support/stepped_time.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLayout>
#include <QMenu>
#include <QSignalSpy>
#include <QFontDatabase>
#include <QGlyphRun>
#include <QRawFont>
#include <QScopeGuard>
#include <QScreen>
#include <QTextLayout>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>

void PrintTo(const QString& value, std::ostream* out) { *out << value.toStdString(); }

using look::ColorPair;
using look::px;
using test_support::waitUntil;

namespace {

QString tr(const char* lang, const char* key) { return texts::table(QString::fromLatin1(lang)).text(QString::fromLatin1(key)); }

class MainWindowTest : public ::testing::Test {
protected:
    QTemporaryDir program;
    QTemporaryDir work;
    std::unique_ptr<MainWindow> app;

    void TearDown() override { app.reset(); }

    QString settingsPath() const { return program.filePath(QStringLiteral("settings.json")); }

    QByteArray settingsBytes() const
    {
        QFile f(settingsPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    void writeSettings(const QByteArray& bytes)
    {
        QFile f(settingsPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    // The window as the program builds it, without the start-up sequence; returns once the saved
    // theme (applied 100 ms after construction) is in place and the encoder detection, which
    // construction only asks for, has refilled the encoders offered.
    MainWindow& build(bool dnd = true) { return build(MainWindow::Options{.dndLibraryAvailable = dnd}); }
    MainWindow& build(MainWindow::Options options)
    {
        options.context = AppContext{program.path(), work.path()};
        app = std::make_unique<MainWindow>(options);
        EXPECT_TRUE(app->offeredEncoders().refreshing()) << "construction runs no FFmpeg";
        EXPECT_TRUE(waitUntil([&] { return app->themeApplied() && !app->offeredEncoders().refreshing(); }, 10000));
        return *app;
    }

    QString logText() const
    {
        QFile f(QDir(work.path()).filePath(QStringLiteral("qublo_compressor.log")));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
};

}  // namespace

TEST_F(MainWindowTest, StartsHiddenWithTheDropZoneAndTheBarsPutAway)
{
    MainWindow& w = build();
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(w.windowTitle(), tr("EN", "window_title"));

    // No pictures beside the program: no logo, default icon.
    EXPECT_EQ(widgetIfAny<ThemedLabel>(w, "label_logo"), nullptr);
    EXPECT_TRUE(w.windowIcon().isNull());

    EXPECT_TRUE(widget<ThemedFrame>(w, "frame_drag_drop")->isVisibleTo(&w));
    EXPECT_FALSE(widget<ThemedFrame>(w, "frame_list_container")->isVisibleTo(&w));
    EXPECT_FALSE(widget<ThemedFrame>(w, "frame_pagination")->isVisibleTo(&w));
    EXPECT_FALSE(widget<ThemedFrame>(w, "frame_controls")->isVisibleTo(&w));
    EXPECT_TRUE(widget<ThemedButton>(w, "btn_start")->isVisibleTo(&w));
    EXPECT_EQ(widget<ThemedLabel>(w, "lbl_page_info")->text(), QStringLiteral("Page 1 / 1"));
    EXPECT_FALSE(widget<ThemedButton>(w, "btn_prev_page")->isEnabled());
    EXPECT_FALSE(widget<ThemedButton>(w, "btn_next_page")->isEnabled());

    EXPECT_EQ(widget<ThemedLabel>(w, "label_dnd_text")->text(), QStringLiteral("Drag & Drop Video Here"));
    EXPECT_TRUE(widget<ThemedLabel>(w, "label_progress")->text().isEmpty());
    EXPECT_EQ(widget<ThemedProgressBar>(w, "progress_file_bar")->fraction(), 0.0);
    EXPECT_EQ(widget<ThemedButton>(w, "btn_pause")->text(), tr("EN", "btn_pause"));
    EXPECT_EQ(widget<ThemedButton>(w, "btn_stop")->text(), tr("EN", "btn_stop"));
    EXPECT_EQ(widget<ThemedLabel>(w, "label_quality")->text(), QStringLiteral("Quality: Balance (Recommended)"));
    EXPECT_EQ(widget<ThemedLabel>(w, "label_output_path")->text(), QStringLiteral("Output: Same as source"));
    EXPECT_EQ(widget<ThemedLabel>(w, "label_qublo_small")->text(), QStringLiteral("Video\nCompressor"));

    EXPECT_EQ(widget<ThemedEntry>(w, "entry_suffix")->text(), QStringLiteral("_QUBLO"));
    EXPECT_EQ(widget<ThemedEntry>(w, "entry_suffix")->placeholderText(), QStringLiteral("_compressed"));
    EXPECT_FALSE(widget<ThemedEntry>(w, "entry_suffix")->acceptDrops()) << "a file dropped on the entry must reach the window";

    // Empty queue, dark mode: the start button is disabled and greyed.
    EXPECT_FALSE(widget<ThemedButton>(w, "btn_start")->isEnabled());
    EXPECT_EQ(widget<ThemedButton>(w, "btn_start")->fgColor().dark, QStringLiteral("#2B2B2B"));
    EXPECT_EQ(widget<ThemedButton>(w, "btn_start")->borderColor().dark, QStringLiteral("#455A64"));
    EXPECT_EQ(widget<ThemedButton>(w, "btn_start")->textColor().dark, QStringLiteral("gray50"));

    // The choices that the main window does not show.
    EXPECT_EQ(w.userChoices().language(), QStringLiteral("EN"));
    EXPECT_EQ(w.userChoices().encoder(), QStringLiteral("libx264")) << "no saved encoder: the first offered";
}

TEST_F(MainWindowTest, WidgetsHaveTheirSizesAndFontsScaled)
{
    MainWindow& w = build();
    struct Look {
        QWidget* widget;
        const char* family;
        double size;
        bool bold;
    };
    for (const Look& l : {Look{widget<ThemedButton>(w, "btn_start"), "Arial", 20, true}, Look{widget<ThemedButton>(w, "btn_file"), "Arial", 14, true},
                          Look{widget<ThemedButton>(w, "btn_settings"), "Arial", 20, false}, Look{widget<ThemedLabel>(w, "label_qublo_large"), "Roboto", 32, true},
                          Look{widget<ThemedLabel>(w, "label_qublo_small"), "Roboto", 13, false}, Look{widget<ThemedLabel>(w, "label_suffix"), "Arial", 12, true},
                          Look{widget<ThemedLabel>(w, "label_output_path"), "Arial", 11, false}, Look{widget<ThemedLabel>(w, "label_dnd_icon"), "Arial", 50, false},
                          Look{widget<ThemedLabel>(w, "label_progress"), "Arial", 14, true}, Look{widget<ThemedButton>(w, "btn_pause"), "Arial", 16, true},
                          Look{widget<ChoiceBox>(w, "combo_res"), "Arial", 12, false}, Look{widget<ThemedCheckBox>(w, "chk_mute"), "Arial", 12, false}}) {
        // (The header buttons put the colour emoji fonts before Arial; see the header test.)
        EXPECT_TRUE(l.widget->font().families().contains(QString::fromLatin1(l.family)))
            << l.widget->metaObject()->className();
        EXPECT_EQ(l.widget->font().pixelSize(), px(l.size)) << l.family << " " << l.size;
        EXPECT_EQ(l.widget->font().bold(), l.bold) << l.family << " " << l.size;
    }
    EXPECT_EQ(widget<ThemedButton>(w, "btn_start")->sizeHint().height(), px(65));
    EXPECT_EQ(widget<ThemedButton>(w, "btn_file")->sizeHint().height(), px(55));
    EXPECT_EQ(widget<ThemedButton>(w, "btn_settings")->sizeHint(), QSize(px(45), px(45)));
    EXPECT_EQ(widget<ThemedEntry>(w, "entry_suffix")->maximumHeight(), px(35));
    EXPECT_EQ(widget<ThemedProgressBar>(w, "progress_file_bar")->height(), px(6));
    // The window's first size (1100 x 750 units) and its minimum (900 x 750) yield to a screen too
    // small for them, as the offscreen platform's 800x600 one is; test_window_fit checks them on
    // screens of several sizes.
    const QSize screen = w.screen()->availableGeometry().size();
    EXPECT_EQ(w.size().width(), std::min(px(1100), screen.width()));
    EXPECT_EQ(w.minimumWidth(), std::min(px(900), screen.width()));
    EXPECT_EQ(w.size().boundedTo(QSize(px(1100), px(750))).boundedTo(screen), w.size());
    EXPECT_EQ(w.minimumSize().boundedTo(w.size()), w.minimumSize());
}

TEST_F(MainWindowTest, ShowsTheLogoAndIconWhenThePicturesAreBesideTheProgram)
{
    QImage picture(120, 120, QImage::Format_ARGB32);
    picture.fill(QColor(QStringLiteral("#1F83A4")));
    ASSERT_TRUE(picture.save(program.filePath(QStringLiteral("logo.png"))));
    ASSERT_TRUE(picture.scaled(32, 32).save(program.filePath(QStringLiteral("logo.ico")), "ICO"));
    ASSERT_TRUE(picture.save(program.filePath(QStringLiteral("splash_bg.png"))));

    MainWindow& w = build();
    ASSERT_NE(widgetIfAny<ThemedLabel>(w, "label_logo"), nullptr);
    EXPECT_EQ(widgetIfAny<ThemedLabel>(w, "label_logo")->pixmap().size(), QSize(px(55), px(55)));
    EXPECT_EQ(widgetIfAny<ThemedLabel>(w, "label_logo")->parentWidget(), widget<ThemedFrame>(w, "frame_header_left"));
    EXPECT_FALSE(w.windowIcon().isNull());
}

TEST_F(MainWindowTest, WithoutDragAndDropTheDropZoneSaysSo)
{
    MainWindow& w = build(/*dnd*/ false);
    EXPECT_EQ(widget<ThemedLabel>(w, "label_dnd_text")->text(), tr("EN", "dnd_error"));
    w.switchLanguage(QStringLiteral("[DE] Deutsch"));
    EXPECT_EQ(widget<ThemedLabel>(w, "label_dnd_text")->text(), tr("DE", "dnd_error"));
}

TEST_F(MainWindowTest, ColumnsKeepFortySixtyAtEveryWidth)
{
    MainWindow& w = build();
    // A long text in the left column must not widen it beyond its share.
    widget<ThemedButton>(w, "btn_file")->setText(QString(60, QLatin1Char('W')));
    w.show();
    for (int width : {px(900), 1700, 2600}) {
        w.resize(width, px(750));
        QApplication::processEvents();
        w.layout()->activate();
        const int left = widget<ThemedFrame>(w, "frame_left")->width() + 2 * px(20);
        const int right = widget<ThemedFrame>(w, "frame_right")->width() + 2 * px(10);
        EXPECT_NEAR(double(left) / (left + right), 0.4, 1.5 / (left + right)) << "window width " << w.width();
        EXPECT_EQ(left + right, w.width());
        EXPECT_EQ(widget<ThemedFrame>(w, "frame_left")->x(), px(20));
    }
}

TEST_F(MainWindowTest, HeaderShowsLogoTextsThenWebSupportSettingsAtTheRight)
{
    MainWindow& w = build();
    w.show();
    QApplication::processEvents();
    const auto x = [&](QWidget* c) { return c->mapTo(&w, QPoint(0, 0)).x(); };
    EXPECT_LT(x(widget<ThemedLabel>(w, "label_qublo_large")), x(widget<ThemedLabel>(w, "label_qublo_small")));
    EXPECT_LT(x(widget<ThemedLabel>(w, "label_qublo_small")), x(widget<ThemedButton>(w, "btn_web")));
    EXPECT_LT(x(widget<ThemedButton>(w, "btn_web")), x(widget<ThemedButton>(w, "btn_support")));
    EXPECT_LT(x(widget<ThemedButton>(w, "btn_support")), x(widget<ThemedButton>(w, "btn_settings")));
    EXPECT_EQ(x(widget<ThemedButton>(w, "btn_settings")) + widget<ThemedButton>(w, "btn_settings")->width(), w.width() - px(20));
    // The separator line runs along the bottom of the header, across the whole window.
    EXPECT_EQ(widget<ThemedFrame>(w, "separator_line")->width(), w.width());
    EXPECT_GT(widget<ThemedFrame>(w, "separator_line")->mapTo(&w, QPoint(0, 0)).y(), widget<ThemedFrame>(w, "frame_top")->mapTo(&w, QPoint(0, 0)).y());

    // All three symbols are drawn in colour, the gear too: a plain text font that has a gear glyph
    // would draw it in the text colour, grey or white.
    if (!QFontDatabase::families().contains(QStringLiteral("Noto Color Emoji")))
        GTEST_SKIP() << "no colour emoji font installed";
    for (ThemedButton* button : {widget<ThemedButton>(w, "btn_web"), widget<ThemedButton>(w, "btn_support"), widget<ThemedButton>(w, "btn_settings")}) {
        const QImage image = button->grab().toImage();
        // The middle of the button, inside its border: pixels of a colour of their own, neither grey
        // nor a shade of the button's own fill (a grey glyph blended into the fill keeps its hue).
        const QRect middle = image.rect().adjusted(px(8), px(8), -px(8), -px(8));
        const int fillHue = QColor(image.pixel(middle.topLeft())).hsvHue();
        int coloured = 0;
        for (int y = middle.top(); y <= middle.bottom(); ++y) {
            for (int x = middle.left(); x <= middle.right(); ++x) {
                const QColor c(image.pixel(x, y));
                const int hueApart = std::abs(c.hsvHue() - fillHue);
                coloured += c.hsvSaturation() > 40 && c.hsvHue() >= 0 && std::min(hueApart, 360 - hueApart) > 30;
            }
        }
        EXPECT_GT(coloured, 20) << button->text().toStdString();
    }
}

TEST_F(MainWindowTest, SuffixMenuHasOnePasteEntryThatPastes)
{
    MainWindow& w = build();
    w.show();
    QGuiApplication::clipboard()->setText(QStringLiteral("_from_clipboard"));
    widget<ThemedEntry>(w, "entry_suffix")->clear();

    QContextMenuEvent elsewhere(QContextMenuEvent::Mouse, QPoint(2, 2), widget<ThemedLabel>(w, "label_suffix")->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(widget<ThemedLabel>(w, "label_suffix"), &elsewhere);
    EXPECT_TRUE(w.findChildren<QMenu*>().isEmpty()) << "only the suffix entry has the menu";

    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(5, 5), widget<ThemedEntry>(w, "entry_suffix")->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(widget<ThemedEntry>(w, "entry_suffix"), &click);
    const QList<QMenu*> menus = w.findChildren<QMenu*>();
    ASSERT_EQ(menus.size(), 1);
    QMenu* menu = menus.first();
    EXPECT_TRUE(menu->isVisible());
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions().first()->text(), QStringLiteral("Paste"));
    menu->actions().first()->trigger();
    EXPECT_EQ(widget<ThemedEntry>(w, "entry_suffix")->text(), QStringLiteral("_from_clipboard"));
}

TEST_F(MainWindowTest, RelabellingFollowsTheLanguageWithItsSpecialRules)
{
    MainWindow& w = build();
    widget<ThemedLabel>(w, "label_progress")->setText(tr("EN", "status_ready"));
    w.queueModel().setOutputFolder(QStringLiteral("/videos/out"));
    w.batch().runner().setPaused(true);
    ASSERT_EQ(widget<ChoiceBox>(w, "combo_res")->get(), QStringLiteral("Original"));

    w.switchLanguage(QStringLiteral("[RU] Русский"));
    EXPECT_TRUE(waitUntil([&] { return !w.offeredEncoders().refreshing(); }));
    EXPECT_EQ(w.userChoices().language(), QStringLiteral("RU"));
    EXPECT_EQ(w.windowTitle(), tr("RU", "window_title"));
    EXPECT_EQ(widget<ChoiceBox>(w, "combo_res")->get(), QStringLiteral("Оригинал"));
    EXPECT_EQ(widget<ChoiceBox>(w, "combo_res")->items(), (QStringList{QStringLiteral("Оригинал"), QStringLiteral("1920x1080 (Full HD)"), QStringLiteral("1280x720 (HD)"),
                                           QStringLiteral("854x480 (SD)")}));
    EXPECT_EQ(widget<ThemedLabel>(w, "label_progress")->text(), tr("RU", "status_ready")) << "the ready status follows the language";
    EXPECT_EQ(widget<ThemedLabel>(w, "label_quality")->text(), QStringLiteral("Качество: ") + tr("RU", "qual_2"));
    EXPECT_EQ(widget<ThemedLabel>(w, "label_queue_title")->text(), tr("RU", "queue_title"));
    EXPECT_EQ(widget<ThemedButton>(w, "btn_pause")->text(), tr("RU", "btn_resume"));
    EXPECT_EQ(widget<ThemedButton>(w, "btn_stop")->text(), tr("RU", "btn_stop"));
    EXPECT_EQ(widget<ThemedLabel>(w, "label_output_path")->text(), tr("RU", "label_save_to") + QStringLiteral(" /videos/out"));
    EXPECT_EQ(widget<ThemedCheckBox>(w, "chk_mute")->text(), tr("RU", "chk_mute"));
    EXPECT_EQ(w.userChoices().encoder(), QStringLiteral("libx264"));
    EXPECT_TRUE(logText().contains(QStringLiteral("Language switched to RU")));

    // A size limit survives the switch back; any other status keeps the language it was written in.
    w.userChoices().setResolutionLimit(1280);
    EXPECT_EQ(widget<ChoiceBox>(w, "combo_res")->get(), QStringLiteral("1280x720 (HD)"));
    widget<ThemedLabel>(w, "label_progress")->setText(tr("RU", "status_done"));
    w.batch().runner().setPaused(false);
    w.switchLanguage(QStringLiteral("[EN] English"));
    EXPECT_TRUE(waitUntil([&] { return !w.offeredEncoders().refreshing(); }));
    EXPECT_EQ(widget<ChoiceBox>(w, "combo_res")->get(), QStringLiteral("1280x720 (HD)"));
    EXPECT_EQ(widget<ChoiceBox>(w, "combo_res")->items().first(), QStringLiteral("Original"));
    EXPECT_EQ(widget<ThemedLabel>(w, "label_progress")->text(), tr("RU", "status_done"));
    EXPECT_EQ(widget<ThemedLabel>(w, "label_quality")->text(), QStringLiteral("Quality: Balance (Recommended)"));
    EXPECT_EQ(widget<ThemedButton>(w, "btn_pause")->text(), tr("EN", "btn_pause"));
    EXPECT_EQ(w.userChoices().encoder(), QStringLiteral("libx264"));

    // The current language again, or a name that is none of the thirteen: nothing happens.
    w.switchLanguage(QStringLiteral("[EN] English"));
    w.switchLanguage(QStringLiteral("[XX] Klingon"));
    EXPECT_EQ(w.userChoices().language(), QStringLiteral("EN"));
    EXPECT_EQ(logText().count(QStringLiteral("Language switched to")), 2);
}

// The encoder is held by what it is: a hardware encoder chosen in the settings window stays the one
// a batch runs when the language changes while the detection that the switch asks for still runs
// (its list is named anew in the new language at once). An NVIDIA adapter is claimed, and FFmpeg
// beside the program stands in for NVENC, which this machine lacks: its test encodes pass, and an
// encode with it is noted and fails.
TEST_F(MainWindowTest, ABatchRunsTheChosenEncoderWhateverTheLanguageAndTheDetectionDo)
{
    const QString noted = work.filePath(QStringLiteral("nvenc-runs"));
    test_support::writeEncodeStandIn(program.filePath(QStringLiteral("ffmpeg")),
                                     "case \"$*\" in *h264_nvenc*) echo \"$*\" >> " + test_support::shellQuoted(noted)
                                         + "; [ \"$out\" = - ] && exit 0; exit 1;; esac\nexec \"$ffmpeg\" \"$@\"\n");
    const QString clip = work.filePath(QStringLiteral("clip.mp4"));
    test_support::makeClip(clip, {160, 120, 1.0, false});
    MainWindow& w = build(MainWindow::Options{
        .adapterDescriptions = [] { return QStringList{QStringLiteral("NVIDIA GeForce RTX 3060")}; }});
    ASSERT_EQ(w.offeredEncoders().names(), (QStringList{QStringLiteral("h264_nvenc"), QStringLiteral("libx264")}));

    // The CPU first, then NVENC, each picked by its name in the settings window's list.
    const auto pick = [&](const QString& label) {
        w.openSettings();
        auto* codecs = widget<ChoiceBox>(*w.settingsWindow(), "combo_codec_settings");
        const int index = int(codecs->items().indexOf(label));
        ASSERT_GE(index, 0) << label.toStdString();
        emit codecs->activated(index);
        w.settingsWindow()->close();
    };
    pick(QStringLiteral("CPU (Software)"));
    EXPECT_EQ(w.userChoices().encoder(), QStringLiteral("libx264"));
    pick(QStringLiteral("NVIDIA NVENC (Hardware)"));
    EXPECT_EQ(w.userChoices().encoder(), QStringLiteral("h264_nvenc"));

    // A switch to Russian asks for a detection; the start button is pressed before it arrives.
    const QString testEncodes = QString::fromUtf8(test_support::readAll(noted));
    w.queueModel().replace({clip});
    w.switchLanguage(QStringLiteral("[RU] Русский"));
    ASSERT_TRUE(w.offeredEncoders().refreshing());
    std::optional<BatchOutcome> ended;
    QObject::connect(&w.batch(), &BatchController::batchEnded, [&](BatchOutcome outcome) { ended = outcome; });
    widget<ThemedButton>(w, "btn_start")->click();
    ASSERT_TRUE(waitUntil([&] { return ended.has_value() && !w.offeredEncoders().refreshing(); }, 60000));

    // The batch asked FFmpeg for NVENC for the clip; nothing fell back to the CPU.
    const QString batchRuns = QString::fromUtf8(test_support::readAll(noted)).mid(testEncodes.size());
    EXPECT_TRUE(batchRuns.contains(QStringLiteral("-c:v h264_nvenc")) && batchRuns.contains(clip)) << batchRuns.toStdString();
    EXPECT_FALSE(logText().contains(QStringLiteral("the batch uses the CPU encoder"))) << logText().toStdString();
    // The detection's refill keeps it chosen, now named in Russian.
    EXPECT_EQ(w.userChoices().encoder(), QStringLiteral("h264_nvenc"));
    w.openSettings();
    EXPECT_EQ(widget<ChoiceBox>(*w.settingsWindow(), "combo_codec_settings")->get(),
              QStringLiteral("NVIDIA NVENC (") + tr("RU", "codec_hardware") + QLatin1Char(')'));
    w.settingsWindow()->close();
}

TEST_F(MainWindowTest, ThemeColoursTheButtonsTheStartButtonAndSaves)
{
    MainWindow& w = build();
    struct Case {
        UserChoices::Theme theme;
        const char* mode;
        const char* fg;
        const char* hover;
        const char* border;
        bool lightMode;
    };
    for (const Case& c : {Case{UserChoices::Theme::Light, "Light", "#1F83A4", "#1A666B", "#3BC4FF", true},
                          Case{UserChoices::Theme::Dark, "Dark", "#2E7D32", "#1B5E20", "#4CAF50", false}}) {
        SCOPED_TRACE(c.mode);
        w.queueModel().clear();
        w.changeTheme(c.theme);
        EXPECT_EQ(look::mode() == look::Mode::Light, c.lightMode);
        for (ThemedButton* b : {widget<ThemedButton>(w, "btn_file"), widget<ThemedButton>(w, "btn_folder"), widget<ThemedButton>(w, "btn_select_output"), widget<ThemedButton>(w, "btn_settings"), widget<ThemedButton>(w, "btn_support"), widget<ThemedButton>(w, "btn_web")}) {
            EXPECT_EQ(b->fgColor().light, QString::fromLatin1(c.fg));
            EXPECT_EQ(b->hoverColor().light, QString::fromLatin1(c.hover));
            EXPECT_EQ(b->borderColor().light, QString::fromLatin1(c.border));
        }
        // Empty queue: disabled in the set of the mode.
        EXPECT_FALSE(widget<ThemedButton>(w, "btn_start")->isEnabled());
        EXPECT_EQ(widget<ThemedButton>(w, "btn_start")->fgColor().light, QString::fromLatin1(c.lightMode ? "#E5E7E9" : "#2B2B2B"));
        EXPECT_EQ(widget<ThemedButton>(w, "btn_start")->borderColor().light, QString::fromLatin1(c.lightMode ? "#BDC3C7" : "#455A64"));
        EXPECT_EQ(widget<ThemedButton>(w, "btn_start")->textColor().light, QString::fromLatin1(c.lightMode ? "gray60" : "gray50"));
        EXPECT_TRUE(settingsBytes().contains(QByteArray("\"theme\": \"") + c.mode + "\""));

        // A queue: enabled in the set of the mode.
        w.queueModel().replace({QStringLiteral("/videos/a.mp4")});
        EXPECT_TRUE(widget<ThemedButton>(w, "btn_start")->isEnabled());
        EXPECT_EQ(widget<ThemedButton>(w, "btn_start")->fgColor().light, QString::fromLatin1(c.lightMode ? "#1F9BA4" : "#02A815"));
        EXPECT_EQ(widget<ThemedButton>(w, "btn_start")->hoverColor().light, QString::fromLatin1(c.lightMode ? "#1E767C" : "#01943B"));
        EXPECT_EQ(widget<ThemedButton>(w, "btn_start")->borderColor().light, QString::fromLatin1(c.lightMode ? "#3BFFEB" : "#00FF1A"));
        EXPECT_EQ(widget<ThemedButton>(w, "btn_start")->textColor().light, QStringLiteral("white"));
    }
    w.queueModel().clear();
}

// The saved theme gives one look: its own when it is one of the two, the default (dark) one for any
// other text, alike for the palette, the accent buttons, the start button, the settings window and
// what is written back.
TEST_F(MainWindowTest, ASavedThemeGivesOneConsistentLook)
{
    look::setMode(look::Mode::Light);
    const QPalette lightPalette = QApplication::palette();
    look::setMode(look::Mode::Dark);
    const QPalette darkPalette = QApplication::palette();
    ASSERT_NE(lightPalette.color(QPalette::Window), darkPalette.color(QPalette::Window));

    struct Case {
        const char* saved;  // as JSON
        bool light;
        bool logged;  // the log says that the text is none of the two
    };
    for (const Case& c : {Case{"\"Light\"", true, false}, Case{"\"Dark\"", false, false}, Case{"\"light\"", false, true},
                          Case{"\"dark\"", false, true}, Case{"\"LIGHT\"", false, true}, Case{"\"Blue\"", false, true},
                          Case{"\"\"", false, true}, Case{"5", false, false}}) {
        const char* saved = c.saved;
        const bool light = c.light;
        SCOPED_TRACE(saved);
        writeSettings(QByteArray("{\"theme\": ") + saved + "}");
        MainWindow& w = build();
        EXPECT_EQ(w.userChoices().theme(), light ? UserChoices::Theme::Light : UserChoices::Theme::Dark);
        EXPECT_EQ(look::mode(), light ? look::Mode::Light : look::Mode::Dark);
        EXPECT_EQ(QApplication::palette().color(QPalette::Window), (light ? lightPalette : darkPalette).color(QPalette::Window));
        EXPECT_EQ(QApplication::palette().color(QPalette::Text), (light ? lightPalette : darkPalette).color(QPalette::Text));
        EXPECT_EQ(widget<ThemedButton>(w, "btn_file")->fgColor().light, QString::fromLatin1(light ? "#1F83A4" : "#2E7D32"));
        EXPECT_EQ(widget<ThemedButton>(w, "btn_web")->borderColor().light, QString::fromLatin1(light ? "#3BC4FF" : "#4CAF50"));
        EXPECT_EQ(widget<ThemedButton>(w, "btn_start")->fgColor().light, QString::fromLatin1(light ? "#E5E7E9" : "#2B2B2B"));
        w.openSettings();
        EXPECT_EQ(widget<SegmentedButton>(*w.settingsWindow(), "seg_theme")->get(),
                  light ? tr("EN", "theme_light") : tr("EN", "theme_dark"));
        w.settingsWindow()->close();
        EXPECT_EQ(settings_file::read(settingsPath(), {}).values.theme, QString::fromLatin1(light ? "Light" : "Dark"));
        EXPECT_EQ(logText().contains(QStringLiteral("The saved theme")), c.logged);
        app.reset();
    }
}

TEST_F(MainWindowTest, SavedPreferencesAreAppliedAtStartAndWrittenBack)
{
    writeSettings("{\"language\": \"DE\", \"theme\": \"Light\", \"encoder\": \"No Such Encoder\","
                  " \"quality_index\": 0, \"resolution\": \"640x360\", \"suffix\": \"\", \"ignored_version\": null,"
                  " \"unknown\": 1}");
    MainWindow& w = build();
    EXPECT_EQ(w.userChoices().language(), QStringLiteral("DE"));
    EXPECT_EQ(w.windowTitle(), tr("DE", "window_title"));
    EXPECT_EQ(widget<ThemedSlider>(w, "slider_quality")->level(), 0);
    EXPECT_EQ(widget<ThemedLabel>(w, "label_quality")->text(), QStringLiteral("Qualität: ") + tr("DE", "qual_0"));
    EXPECT_EQ(widget<ChoiceBox>(w, "combo_res")->get(), QStringLiteral("640x360")) << "a size that is none of the limits";
    EXPECT_TRUE(widget<ThemedEntry>(w, "entry_suffix")->text().isEmpty());
    EXPECT_EQ(w.userChoices().encoder(), w.offeredEncoders().names().first()) << "a saved name that names no encoder";
    EXPECT_EQ(w.userChoices().theme(), UserChoices::Theme::Light);
    EXPECT_EQ(look::mode(), look::Mode::Light);

    // The theme's save wrote the theme in force.
    EXPECT_TRUE(logText().contains(QStringLiteral("Settings saved to: ") + settingsPath()));
    EXPECT_EQ(settings_file::read(settingsPath(), {}).values.theme, QStringLiteral("Light"));

    // The detection has ended (build() waits for it): a save writes the values in use, every key in
    // its order, the unknown member gone, and the encoder chosen in place of the saved name by its
    // name in the language in force.
    w.saveSettings();
    settings_file::Values expected;
    expected.language = QStringLiteral("DE");
    expected.theme = QStringLiteral("Light");
    expected.encoder = encoderLabel(w.offeredEncoders().names().first(), texts::table(QStringLiteral("DE")));
    expected.qualityIndex = 0;
    expected.resolution = QStringLiteral("640x360");
    expected.suffix = QString();
    expected.ignoredVersion.reset();
    EXPECT_EQ(settingsBytes(), settings_file::serialize(expected));
}

// A limit's own text names it; a size that is none of the limits is shown and saved as it was, and
// limits the picture by the width it holds; any other text is the unchanged size, in the current
// language's word. What is shown is listed too, so a screen reader reads it.
TEST_F(MainWindowTest, SavedResolutionRule)
{
    struct Case {
        const char* saved;
        const char* shown;  // and written back
        int limit;          // what a file's encode and the estimate read
    };
    for (const Case& c : {Case{"1280x720 (HD)", "1280x720 (HD)", 1280}, Case{"854x480 (SD)", "854x480 (SD)", 854},
                          Case{"1920x1080 (Full HD)", "1920x1080 (Full HD)", 1920}, Case{"Оригинал", "Original", 0},
                          Case{"Original", "Original", 0}, Case{"640x360", "640x360", 0},
                          Case{"1920x800", "1920x800", 1920}, Case{"weird", "Original", 0}}) {
        SCOPED_TRACE(c.saved);
        writeSettings(QByteArray("{\"resolution\": \"") + c.saved + "\"}");
        MainWindow& w = build();
        const QString shown = QString::fromUtf8(c.shown);
        auto* combo = widget<ChoiceBox>(w, "combo_res");
        EXPECT_EQ(combo->get(), shown);
        EXPECT_TRUE(combo->items().contains(shown));
        EXPECT_EQ(QAccessible::queryAccessibleInterface(combo)->text(QAccessible::Name), shown);
        EXPECT_EQ(w.userChoices().fileChoices().resChoice, c.limit);
        EXPECT_EQ(w.userChoices().estimateChoices().resLimit, c.limit);
        EXPECT_EQ(settings_file::read(settingsPath(), {}).values.resolution, shown) << "the save at start";
        app.reset();
    }

    // A saved size stays through a language switch, and goes once the user picks a limit.
    writeSettings("{\"resolution\": \"640x360\"}");
    MainWindow& w = build();
    w.switchLanguage(QStringLiteral("[RU] Русский"));
    auto* combo = widget<ChoiceBox>(w, "combo_res");
    EXPECT_EQ(combo->get(), QStringLiteral("640x360"));
    EXPECT_EQ(combo->items(), (QStringList{tr("RU", "res_original")} + resolution_limit::texts() << QStringLiteral("640x360")));
    emit combo->activated(int(combo->items().indexOf(QStringLiteral("640x360"))));  // picked again: still it
    EXPECT_EQ(w.userChoices().savedSize(), QStringLiteral("640x360"));
    emit combo->activated(int(combo->items().indexOf(QStringLiteral("1280x720 (HD)"))));
    EXPECT_EQ(combo->get(), QStringLiteral("1280x720 (HD)"));
    EXPECT_FALSE(combo->items().contains(QStringLiteral("640x360")));
    EXPECT_EQ(w.userChoices().fileChoices().resChoice, 1280);
    w.saveSettings();
    EXPECT_EQ(settings_file::read(settingsPath(), {}).values.resolution, QStringLiteral("1280x720 (HD)"));
}

TEST_F(MainWindowTest, ClosingSavesAndHides)
{
    MainWindow& w = build();
    w.show();
    ASSERT_TRUE(QFile::remove(settingsPath()));
    widget<ThemedEntry>(w, "entry_suffix")->setText(QStringLiteral("_closing"));
    w.close();
    EXPECT_FALSE(w.isVisible());
    EXPECT_TRUE(settingsBytes().contains("\"suffix\": \"_closing\""));
}

TEST_F(MainWindowTest, ASuffixThatCannotNameAFileIsNeitherUsedNorSaved)
{
    // A hand-edited file may hold a NUL or a line break: the entry shows the default instead, and
    // the save at start writes the default.
    for (const char* saved : {"_a\\u0000b", "_a\\nb", "_a/b"}) {
        SCOPED_TRACE(saved);
        writeSettings(QByteArray("{\"suffix\": \"") + saved + "\"}");
        MainWindow& w = build();
        EXPECT_EQ(widget<ThemedEntry>(w, "entry_suffix")->text(), QStringLiteral("_QUBLO"));
        EXPECT_TRUE(settingsBytes().contains("\"suffix\": \"_QUBLO\"")) << settingsBytes().toStdString();
        app.reset();
    }
    // A suffix typed wrongly is not kept: the last valid one is saved in its place.
    MainWindow& w = build();
    widget<ThemedEntry>(w, "entry_suffix")->setText(QStringLiteral("_kept"));
    w.saveSettings();
    for (const QString& typed : {QStringLiteral("_new/x"), QStringLiteral("_a\tb"), QStringLiteral("_a\nb")}) {
        widget<ThemedEntry>(w, "entry_suffix")->setText(typed);
        w.saveSettings();
        EXPECT_TRUE(settingsBytes().contains("\"suffix\": \"_kept\"")) << settingsBytes().toStdString();
    }
}

TEST_F(MainWindowTest, AudioBoxesExcludeEachOtherOnClicks)
{
    MainWindow& w = build();
    w.show();
    QTest::mouseClick(widget<ThemedCheckBox>(w, "chk_mute"), Qt::LeftButton);
    EXPECT_EQ(widget<ThemedCheckBox>(w, "chk_mute")->value(), 1);
    QTest::mouseClick(widget<ThemedCheckBox>(w, "chk_only_audio"), Qt::LeftButton);
    EXPECT_EQ(widget<ThemedCheckBox>(w, "chk_only_audio")->value(), 1);
    EXPECT_EQ(widget<ThemedCheckBox>(w, "chk_mute")->value(), 0);
    QTest::mouseClick(widget<ThemedCheckBox>(w, "chk_mute"), Qt::LeftButton);
    EXPECT_EQ(widget<ThemedCheckBox>(w, "chk_mute")->value(), 1);
    EXPECT_EQ(widget<ThemedCheckBox>(w, "chk_only_audio")->value(), 0);
    QTest::mouseClick(widget<ThemedCheckBox>(w, "chk_mute"), Qt::LeftButton);
    EXPECT_EQ(widget<ThemedCheckBox>(w, "chk_mute")->value(), 0);
    EXPECT_EQ(widget<ThemedCheckBox>(w, "chk_only_audio")->value(), 0) << "unticking leaves the other box alone";
}

// One click on a sound box is one change of the sound choice: the box that it unticks does not run
// its own command as well (each command asks for a new estimate).
TEST_F(MainWindowTest, OneClickOnASoundBoxIsOneChangeAndOneEstimate)
{
    MainWindow& w = build();
    w.show();
    ThemedCheckBox* mute = widget<ThemedCheckBox>(w, "chk_mute");
    ThemedCheckBox* audio = widget<ThemedCheckBox>(w, "chk_only_audio");
    struct Case {
        const char* name;
        bool muteBefore, audioBefore;
        ThemedCheckBox* clicked;
        bool muteAfter, audioAfter;
    };
    for (const Case& c : {Case{"mute while sound only is ticked", false, true, mute, true, false},
                          Case{"sound only while mute is ticked", true, false, audio, false, true},
                          Case{"mute alone", false, false, mute, true, false},
                          Case{"unticking sound only", false, true, audio, false, false}}) {
        SCOPED_TRACE(c.name);
        mute->setChecked(c.muteBefore);
        audio->setChecked(c.audioBefore);
        QSignalSpy changes(&w.userChoices(), &UserChoices::changed);
        QTest::mouseClick(c.clicked, Qt::LeftButton);
        ASSERT_EQ(changes.count(), 1);
        EXPECT_EQ(changes[0][0].value<UserChoices::Field>(), UserChoices::Field::Sound);
        EXPECT_EQ(mute->value(), int(c.muteAfter));
        EXPECT_EQ(audio->value(), int(c.audioAfter));
    }
}

// The suffix kept on closing is the last text of the entry that a batch would accept, typed or
// pasted, even when no save came between it and an invalid one.
TEST_F(MainWindowTest, ClosingSavesTheLastValidSuffixTheEntryHeld)
{
    struct Case {
        const char* name;
        std::vector<QString> pasted;  // each pasted over the entry's whole text; then "typed" is typed
        QString typed;
        QString saved;
    };
    const QString tooLong(kMaxSuffixLength + 1, QLatin1Char('s'));
    const std::vector<Case> cases{
        {"a slash typed after a valid one", {QStringLiteral("_ok")}, QStringLiteral("/x"), QStringLiteral("_ok")},
        {"a tab pasted", {QStringLiteral("_ok"), QStringLiteral("_a\tb")}, QString(), QStringLiteral("_ok")},
        {"a line break pasted", {QStringLiteral("_ok"), QStringLiteral("_a\nb")}, QString(), QStringLiteral("_ok")},
        {"one too long", {QStringLiteral("_ok"), tooLong}, QString(), QStringLiteral("_ok")},
        {"invalid, then valid", {QStringLiteral("_a\\b"), QStringLiteral("_fine")}, QString(), QStringLiteral("_fine")},
        {"invalid, then typed on", {QStringLiteral("_ok"), QStringLiteral("_a\\b")}, QStringLiteral("ok"), QStringLiteral("_ok")},
        {"emptied", {QStringLiteral("_ok"), QString()}, QString(), QString()},
        {"nothing valid typed", {QStringLiteral("/")}, QString(), QStringLiteral("_QUBLO")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MainWindow& w = build();
        w.show();
        ThemedEntry* entry = widget<ThemedEntry>(w, "entry_suffix");
        ASSERT_EQ(entry->text(), QStringLiteral("_QUBLO"));
        for (const QString& text : c.pasted) {
            entry->selectAll();
            entry->insert(text);  // a paste over the whole text
        }
        QTest::keyClicks(entry, c.typed);
        w.close();
        const settings_file::ReadResult r = settings_file::read(settingsPath(), {});
        ASSERT_TRUE(r.found && r.error.isEmpty());
        EXPECT_EQ(r.values.suffix, c.saved);
        app.reset();
        ASSERT_TRUE(QFile::remove(settingsPath()));
    }
}

TEST_F(MainWindowTest, QualitySliderNamesEachLevel)
{
    MainWindow& w = build();
    w.show();
    const QStringList names{QStringLiteral("Quality: Maximum Quality"), QStringLiteral("Quality: High Quality"),
                            QStringLiteral("Quality: Balance (Recommended)"), QStringLiteral("Quality: Minimum Size")};
    for (int level = 0; level < 4; ++level) {
        w.userChoices().setQualityLevel(level);
        EXPECT_EQ(widget<ThemedLabel>(w, "label_quality")->text(), names[level]);
    }
    // The user's click at the slider's right end runs its command.
    QTest::mouseClick(widget<ThemedSlider>(w, "slider_quality"), Qt::LeftButton, {}, QPoint(widget<ThemedSlider>(w, "slider_quality")->width() - 1, 5));
    EXPECT_EQ(widget<ThemedSlider>(w, "slider_quality")->level(), 3);
    EXPECT_EQ(widget<ThemedLabel>(w, "label_quality")->text(), names[3]);
    QTest::mouseClick(widget<ThemedSlider>(w, "slider_quality"), Qt::LeftButton, {}, QPoint(1, 5));
    EXPECT_EQ(widget<ThemedSlider>(w, "slider_quality")->level(), 0);
    EXPECT_EQ(widget<ThemedLabel>(w, "label_quality")->text(), names[0]);
}

TEST_F(MainWindowTest, QueueTitleShowsCountThenTheEstimate)
{
    MainWindow& w = build();
    w.estimate().refresh();
    EXPECT_EQ(widget<ThemedLabel>(w, "label_queue_title")->text(), QStringLiteral("Videos in queue: 0"));

    const QString clip = QDir(work.path()).filePath(QStringLiteral("clip.mp4"));
    test_support::makeClip(clip, {160, 120, 1.0, true});
    w.queueModel().replace({clip});
    w.estimate().refresh(/*background*/ true);
    EXPECT_EQ(widget<ThemedLabel>(w, "label_queue_title")->text(), tr("EN", "calculating"));
    EXPECT_TRUE(waitUntil([&] { return widget<ThemedLabel>(w, "label_queue_title")->text().startsWith(QStringLiteral("Files: 1 |")); }, 15000))
        << widget<ThemedLabel>(w, "label_queue_title")->text().toStdString();
}

// The queue title shows the newest request's estimate: with slow probes, a shrinking queue and a
// burst of slider moves end on the figure for the last queue and level, and no older one follows.
TEST_F(MainWindowTest, QueueTitleShowsTheNewestEstimate)
{
    // FFmpeg beside the program, with every run that reads a file slowed down by a second.
    {
        QFile slow(program.filePath(QStringLiteral("ffmpeg")));
        ASSERT_TRUE(slow.open(QIODevice::WriteOnly));
        slow.write("#!/bin/sh\ncase \" $* \" in *\" -i \"*) sleep 1 ;; esac\nexec '" + test_support::ffmpegPath().toUtf8()
                   + "' \"$@\"\n");
        slow.close();
        slow.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    MainWindow& w = build();
    QStringList clips;
    for (int i = 0; i < 4; ++i) {
        clips << QDir(work.path()).filePath(QStringLiteral("clip%1.mp4").arg(i));
        test_support::makeClip(clips.last(), {160 + 32 * i, 120, 1.0 + i, i % 2 == 0});
    }
    auto settled = [&](const QString& prefix) {
        EXPECT_TRUE(waitUntil([&] { return widget<ThemedLabel>(w, "label_queue_title")->text().startsWith(prefix); }, 20000))
            << widget<ThemedLabel>(w, "label_queue_title")->text().toStdString();
        // Every estimate over and what it sent handled: an older figure would show now.
        w.estimate().wait();
        QCoreApplication::processEvents();
        return widget<ThemedLabel>(w, "label_queue_title")->text();
    };

    // Four files, then three of them removed while the estimate of four still waits.
    w.queueModel().replace(clips);
    EXPECT_EQ(widget<ThemedLabel>(w, "label_queue_title")->text(), tr("EN", "calculating"));
    for (int i = 0; i < 3; ++i)
        w.queueView().removeFileFromList(clips[i]);
    const QString oneFile = settled(QStringLiteral("Files: 1 |"));
    EXPECT_TRUE(oneFile.startsWith(QStringLiteral("Files: 1 |"))) << oneFile.toStdString();

    // Seven changes of the choices ending on level 0 with sound, the first ones while their
    // estimates still wait (sound only gives other figures than video with sound).
    w.queueModel().replace(clips);
    for (int level : {1, 3, 2, 3, 1, 2, 0}) {
        widget<ThemedSlider>(w, "slider_quality")->setValue(level);
        widget<ThemedCheckBox>(w, "chk_only_audio")->setChecked(level % 2 == 1);
    }
    ASSERT_EQ(widget<ThemedCheckBox>(w, "chk_only_audio")->value(), 0);
    const QString afterMoves = settled(QStringLiteral("Files: 4 |"));
    w.estimate().refresh(true);  // the same queue and choices, asked afresh
    EXPECT_EQ(settled(QStringLiteral("Files: 4 |")), afterMoves);
    // The title keeps its text until the sound-only estimate arrives, however long that takes; that
    // estimate gives another figure.
    widget<ThemedCheckBox>(w, "chk_only_audio")->setChecked(true);
    const auto title = [&] { return widget<ThemedLabel>(w, "label_queue_title")->text(); };
    EXPECT_TRUE(waitUntil([&] { return title() != afterMoves; }, 20000)) << "sound only gives another figure";
    EXPECT_TRUE(settled(QStringLiteral("Files: 4 |")).startsWith(QStringLiteral("Files: 4 |"))) << title().toStdString();
}

// The queue title's estimate follows the resolution limit chosen in the window: a 1080p clip's
// predicted output is smaller under the 1280 limit than at its own size. (At the smallest-file level
// the predicted rate is below the clip's own, so the limit's effect shows.)
TEST_F(MainWindowTest, TheEstimateFollowsTheResolutionLimit)
{
    MainWindow& w = build();
    const QString clip = work.filePath(QStringLiteral("full-hd.mp4"));
    test_support::makeClip(clip, {1920, 1080, 1.0, false});
    ThemedLabel* title = widget<ThemedLabel>(w, "label_queue_title");
    // The predicted size after "~ ", in bytes as formatBytes wrote it.
    const auto predicted = [](const QString& text) {
        const QStringList parts = text.section(QStringLiteral("~ "), 1).split(QLatin1Char(' '));
        const int power = int(QStringList{QString(), QStringLiteral("KB"), QStringLiteral("MB")}.indexOf(parts.value(1)));
        return power < 0 ? -1.0 : parts.value(0).toDouble() * std::pow(1024.0, power);
    };
    widget<ThemedSlider>(w, "slider_quality")->setValue(3);
    w.queueModel().replace({clip});
    ASSERT_TRUE(waitUntil([&] { return title->text().startsWith(QStringLiteral("Files: 1 |")); }, 30000)) << title->text().toStdString();
    const QString atItsOwnSize = title->text();
    ASSERT_GT(predicted(atItsOwnSize), 0) << atItsOwnSize.toStdString();

    auto* combo = widget<ChoiceBox>(w, "combo_res");
    emit combo->activated(int(combo->items().indexOf(QStringLiteral("1280x720 (HD)"))));
    ASSERT_TRUE(waitUntil([&] { return title->text() != atItsOwnSize; }, 30000)) << "no new estimate arrived";
    EXPECT_LT(predicted(title->text()), predicted(atItsOwnSize)) << title->text().toStdString() << " after " << atItsOwnSize.toStdString();
}

// Only a new selection of files shows "calculating": a relabelling, the slider, a sound box, the
// resolution and a removal leave the title as it is until their estimate arrives, however long that
// takes. The probes wait at a gate that the test opens, so the estimates are slow on any machine.
TEST_F(MainWindowTest, ARefreshKeepsTheTitleUntilItsEstimateArrives)
{
    const QString gate = QDir(work.path()).filePath(QStringLiteral("gate"));
    {
        QFile gated(program.filePath(QStringLiteral("ffmpeg")));
        ASSERT_TRUE(gated.open(QIODevice::WriteOnly));
        gated.write("#!/bin/sh\ncase \" $* \" in *\" -i \"*) while [ ! -e " + test_support::shellQuoted(gate)
                    + " ]; do sleep 0.02; done ;; esac\nexec " + test_support::shellQuoted(test_support::ffmpegPath())
                    + " \"$@\"\n");
        gated.close();
        gated.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    const auto openGate = [&] { QFile(gate).open(QIODevice::WriteOnly); };
    openGate();
    MainWindow& w = build();
    QStringList clips;
    for (int i = 0; i < 2; ++i) {
        clips << QDir(work.path()).filePath(QStringLiteral("clip%1.mp4").arg(i));
        test_support::makeClip(clips.last(), {160, 120, 1.0, true});
    }
    ASSERT_TRUE(QFile::remove(gate));
    ThemedLabel* title = widget<ThemedLabel>(w, "label_queue_title");
    // From here on the window's delays go by a clock that only the test moves on.
    test_support::SteppedTime time;
    const auto closeFirst = qScopeGuard([&] { app.reset(); });  // the window goes before its clock

    w.queueModel().replace(clips);
    EXPECT_EQ(title->text(), tr("EN", "calculating")) << "a new selection says that it calculates";

    // The title after a relabelling; each change below leaves it standing while its estimate waits,
    // also once everything the window put off after the change has run.
    w.switchLanguage(QStringLiteral("[DE] Deutsch"));
    const QString kept = title->text();
    ASSERT_EQ(kept, tr("DE", "queue_title"));
    const auto stillKept = [&](const char* change) {
        EXPECT_TRUE(time.runAllSteps()) << change;
        EXPECT_EQ(title->text(), kept) << change;
    };
    stillKept("language switch");
    // (Each change starts from that title, whatever the one before it did.)
    w.queueView().setTitle(kept);
    widget<ThemedSlider>(w, "slider_quality")->setValue(0);
    stillKept("quality slider");
    w.queueView().setTitle(kept);
    QTest::mouseClick(widget<ThemedCheckBox>(w, "chk_mute"), Qt::LeftButton);
    stillKept("sound box");
    w.queueView().setTitle(kept);
    emit widget<ChoiceBox>(w, "combo_res")->activated(2);  // what a pick in the list emits
    stillKept("resolution");
    w.queueView().setTitle(kept);
    w.queueView().removeFileFromList(clips[1]);
    stillKept("removal");

    // The estimate for the last state, in the new language.
    openGate();
    ASSERT_TRUE(waitUntil([&] { return title->text() != kept; }, 30000));
    const QString stats = tr("DE", "queue_stats");
    EXPECT_TRUE(title->text().startsWith(stats.left(stats.indexOf(QLatin1Char('{'))) + QStringLiteral("1")))
        << title->text().toStdString();
}

// The quality slider's and the audio boxes' commands run on every change of their value, however
// it comes: the mouse, the keyboard, an assistive tool's action or value, or the program.
TEST_F(MainWindowTest, ControlsRunTheirCommandsHoweverTheValueChanges)
{
    MainWindow& w = build();
    w.show();
    const QString clip = QDir(work.path()).filePath(QStringLiteral("clip.mp4"));
    test_support::makeClip(clip, {320, 240, 2.0, true});
    w.queueModel().replace({clip});
    auto titleIsAnEstimate = [&] { return widget<ThemedLabel>(w, "label_queue_title")->text().startsWith(QStringLiteral("Files: 1 |")); };
    ASSERT_TRUE(waitUntil(titleIsAnEstimate, 15000));

    // The title of each quality level, and of each sound choice, asked for directly.
    auto titleFor = [&](const std::function<void()>& choose) {
        choose();
        w.estimate().refresh(true);
        EXPECT_TRUE(waitUntil(titleIsAnEstimate, 15000));
        return widget<ThemedLabel>(w, "label_queue_title")->text();
    };
    QStringList levelTitles;
    for (int level = 0; level < 4; ++level)
        levelTitles << titleFor([&] { w.userChoices().setQualityLevel(level); });
    const QStringList names{QStringLiteral("Quality: Maximum Quality"), QStringLiteral("Quality: High Quality"),
                            QStringLiteral("Quality: Balance (Recommended)"), QStringLiteral("Quality: Minimum Size")};

    auto accessible = [](QWidget* widget) {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
        EXPECT_NE(iface, nullptr);
        return iface;
    };
    ThemedSlider* slider = widget<ThemedSlider>(w, "slider_quality");
    struct SliderCase {
        const char* name;
        int from, to;
        std::function<void()> act;
    };
    const std::vector<SliderCase> sliderCases{
        {"mouse", 0, 3, [&] { QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(slider->width() - 1, 5)); }},
        {"key right", 1, 2, [&] { QTest::keyClick(slider, Qt::Key_Right); }},
        {"key home", 3, 0, [&] { QTest::keyClick(slider, Qt::Key_Home); }},
        {"accessible value", 0, 1, [&] { accessible(slider)->valueInterface()->setCurrentValue(1); }},
        {"accessible action",
         2, 1,
         [&] {
             QAccessibleActionInterface* actions = accessible(slider)->actionInterface();
             ASSERT_NE(actions, nullptr);
             actions->doAction(QAccessibleActionInterface::decreaseAction());
         }},
        {"setValue", 3, 2, [&] { slider->setValue(2); }},
    };
    for (const SliderCase& c : sliderCases) {
        SCOPED_TRACE(c.name);
        titleFor([&] { w.userChoices().setQualityLevel(c.from); });
        ASSERT_EQ(slider->level(), c.from);
        QSignalSpy moved(slider, &ThemedSlider::moved);
        c.act();
        ASSERT_EQ(slider->level(), c.to);
        EXPECT_EQ(moved.count(), 1);
        EXPECT_EQ(widget<ThemedLabel>(w, "label_quality")->text(), names[c.to]);
        EXPECT_TRUE(waitUntil([&] { return widget<ThemedLabel>(w, "label_queue_title")->text() == levelTitles[c.to]; }, 15000))
            << widget<ThemedLabel>(w, "label_queue_title")->text().toStdString();
    }

    // The boxes: ticking one unticks the other and the estimate follows the sound choice.
    w.userChoices().setQualityLevel(2);
    const QString withSound = titleFor([&] { widget<ThemedCheckBox>(w, "chk_mute")->deselect(); widget<ThemedCheckBox>(w, "chk_only_audio")->deselect(); });
    const QString muted = titleFor([&] { widget<ThemedCheckBox>(w, "chk_mute")->select(); });
    const QString audioOnly = titleFor([&] { widget<ThemedCheckBox>(w, "chk_only_audio")->select(); });
    ASSERT_NE(withSound, muted);
    ASSERT_NE(muted, audioOnly);
    struct BoxCase {
        const char* name;
        std::function<void(ThemedCheckBox*)> act;
    };
    const std::vector<BoxCase> boxCases{
        {"mouse", [](ThemedCheckBox* b) { QTest::mouseClick(b, Qt::LeftButton); }},
        {"space key", [](ThemedCheckBox* b) { QTest::keyClick(b, Qt::Key_Space); }},
        {"accessible toggle",
         [&](ThemedCheckBox* b) {
             QAccessibleActionInterface* actions = accessible(b)->actionInterface();
             ASSERT_NE(actions, nullptr);
             actions->doAction(QAccessibleActionInterface::toggleAction());
         }},
        {"setChecked", [](ThemedCheckBox* b) { b->setChecked(!b->isChecked()); }},
    };
    for (const BoxCase& c : boxCases) {
        SCOPED_TRACE(c.name);
        // Sound only ticked; then mute by this means: sound only goes, the estimate is the muted one.
        titleFor([&] { widget<ThemedCheckBox>(w, "chk_mute")->deselect(); widget<ThemedCheckBox>(w, "chk_only_audio")->select(); });
        QSignalSpy muteToggled(widget<ThemedCheckBox>(w, "chk_mute"), &QAbstractButton::toggled);
        c.act(widget<ThemedCheckBox>(w, "chk_mute"));
        EXPECT_EQ(muteToggled.count(), 1);
        EXPECT_EQ(widget<ThemedCheckBox>(w, "chk_mute")->value(), 1);
        EXPECT_EQ(widget<ThemedCheckBox>(w, "chk_only_audio")->value(), 0);
        EXPECT_TRUE(waitUntil([&] { return widget<ThemedLabel>(w, "label_queue_title")->text() == muted; }, 15000))
            << widget<ThemedLabel>(w, "label_queue_title")->text().toStdString();
        // And back: sound only by this means unticks mute.
        c.act(widget<ThemedCheckBox>(w, "chk_only_audio"));
        EXPECT_EQ(widget<ThemedCheckBox>(w, "chk_only_audio")->value(), 1);
        EXPECT_EQ(widget<ThemedCheckBox>(w, "chk_mute")->value(), 0);
        EXPECT_TRUE(waitUntil([&] { return widget<ThemedLabel>(w, "label_queue_title")->text() == audioOnly; }, 15000))
            << widget<ThemedLabel>(w, "label_queue_title")->text().toStdString();
    }
}

// ---- the widget kit ---------------------------------------------------------------------------

// What a screen reader says for each control is the text the window shows for it: its own text, or
// for the suffix entry and the quality slider the label above it.
TEST_F(MainWindowTest, ScreenReadersNameEachControlByItsVisibleText)
{
    MainWindow& w = build();
    w.show();
    const std::vector<std::pair<QWidget*, QString>> controls{
        {widget<ThemedButton>(w, "btn_file"), widget<ThemedButton>(w, "btn_file")->text()},
        {widget<ThemedButton>(w, "btn_folder"), widget<ThemedButton>(w, "btn_folder")->text()},
        {widget<ThemedButton>(w, "btn_select_output"), widget<ThemedButton>(w, "btn_select_output")->text()},
        {widget<ThemedButton>(w, "btn_settings"), widget<ThemedButton>(w, "btn_settings")->text()},
        {widget<ThemedButton>(w, "btn_support"), widget<ThemedButton>(w, "btn_support")->text()},
        {widget<ThemedButton>(w, "btn_web"), widget<ThemedButton>(w, "btn_web")->text()},
        {widget<ThemedCheckBox>(w, "chk_mute"), widget<ThemedCheckBox>(w, "chk_mute")->text()},
        {widget<ThemedCheckBox>(w, "chk_only_audio"), widget<ThemedCheckBox>(w, "chk_only_audio")->text()},
        {widget<ThemedButton>(w, "btn_start"), widget<ThemedButton>(w, "btn_start")->text()},
        {widget<ThemedEntry>(w, "entry_suffix"), widget<ThemedLabel>(w, "label_suffix")->text()},
        {widget<ThemedSlider>(w, "slider_quality"), widget<ThemedLabel>(w, "label_quality")->text()},
        {widget<ChoiceBox>(w, "combo_res"), widget<ChoiceBox>(w, "combo_res")->currentText()},
    };
    for (const auto& [widget, visible] : controls) {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
        ASSERT_NE(iface, nullptr) << widget->objectName().toStdString();
        EXPECT_FALSE(visible.isEmpty());
        EXPECT_EQ(iface->text(QAccessible::Name), visible) << widget->metaObject()->className();
    }
    // The slider's name follows its label as the level changes.
    widget<ThemedSlider>(w, "slider_quality")->setValue(0);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(widget<ThemedSlider>(w, "slider_quality"))->text(QAccessible::Name), widget<ThemedLabel>(w, "label_quality")->text());
}

TEST(WidgetKit, ChoiceBoxShowsAnyTextAndReportsOnlyTheUsersPick)
{
    ChoiceBox box;
    QSignalSpy picked(&box, &ChoiceBox::picked);
    box.setItems({QStringLiteral("a"), QStringLiteral("b")});
    box.set(QStringLiteral("not listed"));
    EXPECT_EQ(box.get(), QStringLiteral("not listed"));
    box.setItems({QStringLiteral("c"), QStringLiteral("d")});
    EXPECT_EQ(box.get(), QStringLiteral("not listed")) << "new items keep the shown text";
    box.set(QStringLiteral("d"));
    EXPECT_EQ(picked.count(), 0);
    emit box.activated(0);  // what a choice in the popup emits
    ASSERT_EQ(picked.count(), 1);
    EXPECT_EQ(picked.first().first().toString(), QStringLiteral("c"));
    EXPECT_EQ(box.get(), QStringLiteral("c"));

    // The open list is a window of its own, which a font does not reach by itself: it takes the
    // box's font all the same.
    box.setFontSpec(QStringLiteral("Arial"), 20, true);
    EXPECT_EQ(box.view()->font().pixelSize(), px(20));
    EXPECT_TRUE(box.view()->font().bold());
}

TEST(WidgetKit, CheckBoxAndSliderChangeQuietlyWhenSetByCode)
{
    ThemedCheckBox box(QStringLiteral("tick"));
    box.show();
    QSignalSpy clicked(&box, &QAbstractButton::clicked);
    box.select();
    EXPECT_EQ(box.value(), 1);
    box.deselect();
    EXPECT_EQ(box.value(), 0);
    EXPECT_EQ(clicked.count(), 0);
    QTest::mouseClick(&box, Qt::LeftButton, {}, QPoint(box.width() - 2, box.height() / 2));  // on the text
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_EQ(box.value(), 1);

    ThemedSlider slider(3);
    QSignalSpy moved(&slider, &ThemedSlider::moved);
    slider.setLevel(7);
    EXPECT_EQ(slider.level(), 3);
    slider.setLevel(-1);
    EXPECT_EQ(slider.level(), 0);
    slider.setLevel(1.6);
    EXPECT_EQ(slider.level(), 2);
    EXPECT_EQ(moved.count(), 0);
}

TEST(WidgetKit, ProgressBarKeepsItsFractionWithinRange)
{
    ThemedProgressBar bar;
    bar.setHeightUnits(3);
    EXPECT_EQ(bar.height(), px(3));
    bar.setFraction(0.25);
    EXPECT_DOUBLE_EQ(bar.fraction(), 0.25);
    EXPECT_EQ(bar.value(), 250);
    bar.setFraction(1.5);
    EXPECT_DOUBLE_EQ(bar.fraction(), 1.0);
    bar.setFraction(-2);
    EXPECT_DOUBLE_EQ(bar.fraction(), 0.0);
    bar.setFraction(std::nan(""));
    EXPECT_DOUBLE_EQ(bar.fraction(), 0.0);
}

TEST(WidgetKit, ColoursFollowTheAppearanceMode)
{
    ThemedButton button(QString{});
    button.setFgColor(ColorPair("#112233", "#445566"));
    button.resize(100, 40);
    ThemedLabel label(QStringLiteral("text"));
    label.setTextColor(ColorPair("gray60", "gray40"));

    look::setMode(look::Mode::Light);
    EXPECT_EQ(button.grab().toImage().pixelColor(20, 20), QColor(QStringLiteral("#112233")));
    EXPECT_EQ(label.palette().color(QPalette::WindowText), QColor(QStringLiteral("#999999")));
    look::setMode(look::Mode::Dark);
    EXPECT_EQ(button.grab().toImage().pixelColor(20, 20), QColor(QStringLiteral("#445566")));
    EXPECT_EQ(label.palette().color(QPalette::WindowText), QColor(QStringLiteral("#666666")));

    label.setText(QStringLiteral("<b>not bold</b>"));
    EXPECT_EQ(label.textFormat(), Qt::PlainText);
}

TEST(WidgetKit, ButtonShowsItsHoverColourOnlyWhileThePointerIsOverIt)
{
    QWidget window;
    window.resize(300, 100);
    auto* button = new ThemedButton(QString{}, &window);
    button->setFgColor(ColorPair("#112233"));
    button->setHoverColor(ColorPair("#AA5500"));
    button->setGeometry(10, 10, 100, 40);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    QTest::mouseMove(&window, QPoint(250, 80));
    EXPECT_EQ(button->grab().toImage().pixelColor(20, 20), QColor(QStringLiteral("#112233")));
    QTest::mouseMove(button, QPoint(50, 20));
    ASSERT_TRUE(test_support::waitUntil([&] { return button->underMouse(); }, 2000));
    EXPECT_EQ(button->grab().toImage().pixelColor(20, 20), QColor(QStringLiteral("#AA5500")));
    button->setEnabled(false);
    EXPECT_EQ(button->grab().toImage().pixelColor(20, 20), QColor(QStringLiteral("#112233")));
    button->setEnabled(true);
    QTest::mouseMove(&window, QPoint(250, 80));
    ASSERT_TRUE(test_support::waitUntil([&] { return !button->underMouse(); }, 2000));
    EXPECT_EQ(button->grab().toImage().pixelColor(20, 20), QColor(QStringLiteral("#112233")));
}

TEST(WidgetKit, SizeHintsFollowTextFontAndBorder)
{
    ThemedButton button(QStringLiteral("\U0001F310"));
    button.setWidthUnits(1);  // the text decides the width
    QSize before = button.sizeHint();
    button.setText(QStringLiteral("\U0001F310 \U0001F310 \U0001F310"));
    EXPECT_GT(button.sizeHint().width(), before.width());
    before = button.sizeHint();
    button.setBorderWidth(6);
    EXPECT_EQ(button.sizeHint().width(), before.width() + 2 * px(6));
    before = button.sizeHint();
    button.setFontSpec(QStringLiteral("Arial"), 40);
    EXPECT_GT(button.sizeHint().width(), before.width());
    EXPECT_GT(button.sizeHint().height(), before.height());

    ThemedCheckBox box(QStringLiteral("a"));
    before = box.sizeHint();
    box.setText(QStringLiteral("a longer text"));
    EXPECT_GT(box.sizeHint().width(), before.width());
    before = box.sizeHint();
    box.setFont(kit::font(QStringLiteral("Arial"), 30));  // a plain font change, not through the kit
    EXPECT_GT(box.sizeHint().width(), before.width());

    ThemedLabel label(QStringLiteral("one two"));
    label.setWrapLengthUnits(120);
    before = label.sizeHint();
    label.setText(QStringLiteral("one two three four five six seven eight nine ten eleven twelve"));
    EXPECT_GT(label.sizeHint().height(), before.height()) << "the longer text wraps onto more lines";
    EXPECT_LE(label.sizeHint().width(), px(120) + 1);
    before = label.sizeHint();
    label.setFontSpec(QStringLiteral("Arial"), 20);
    EXPECT_GT(label.sizeHint().height(), before.height());
}

// ---- the layouts ------------------------------------------------------------------------------

namespace {

using Opt = PackLayout::Options;
using Side = PackLayout::Side;

// Runs the layout passes that a change asked for: a widget's own first, its parents' after it.
void settleLayouts()
{
    for (int i = 0; i < 8; ++i)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

}  // namespace

TEST(PackLayouts, HiddenWidgetsGiveBackTheirRoomAndPaddingUntilShownAgain)
{
    QWidget host;
    auto* column = new PackLayout(Qt::Vertical, &host);
    auto* a = new ThemedFrame(&host);
    auto* b = new ThemedFrame(&host);
    auto* c = new ThemedFrame(&host);
    for (ThemedFrame* f : {a, b, c})
        f->setHeightUnits(20);
    column->pack(a, Opt{Side::Start, PackLayout::FillX, false, {}, Pad(5, 7)});
    column->pack(b, Opt{Side::Start, PackLayout::FillX, false, {}, Pad(3)});
    column->pack(c, Opt{Side::End, PackLayout::FillX, false, {}, Pad(4)});
    host.resize(200, 300);
    host.show();
    settleLayouts();

    const int aRoom = px(5) + px(20) + px(7);
    const int fullHeight = aRoom + (px(3) + px(20) + px(3)) + (px(4) + px(20) + px(4));
    EXPECT_EQ(b->y(), aRoom + px(3));
    EXPECT_EQ(c->y(), 300 - px(4) - px(20)) << "packed against the bottom edge";
    EXPECT_EQ(host.sizeHint().height(), fullHeight);

    a->hide();
    EXPECT_EQ(host.sizeHint().height(), fullHeight - aRoom) << "asked at once, before any pass";
    settleLayouts();
    EXPECT_EQ(b->y(), px(3));

    a->show();
    settleLayouts();
    EXPECT_EQ(host.sizeHint().height(), fullHeight);
    EXPECT_EQ(b->y(), aRoom + px(3));
    EXPECT_EQ(a->width(), 200);
}

TEST(PackLayouts, ChangesDeepInsideReachEveryEnclosingSize)
{
    // host (vertical) > frame, padded 10 at the sides (horizontal) > label, button
    //                 > a wrapping label filling the width
    QWidget host;
    auto* column = new PackLayout(Qt::Vertical, &host);
    auto* frame = new ThemedFrame(&host);
    column->pack(frame, Opt{Side::Start, PackLayout::FillNone, false, Pad(10), {}});
    auto* row = new PackLayout(Qt::Horizontal, frame);
    auto* label = new ThemedLabel(QStringLiteral("short"), frame);
    auto* button = new ThemedButton(QStringLiteral("\U0001F310"), frame);
    button->setWidthUnits(1);
    row->pack(label);
    row->pack(button, Opt{Side::End});
    auto* note = new ThemedLabel(QStringLiteral("one two"), &host);
    note->setWrapLengthUnits(400);
    column->pack(note, Opt{Side::Start, PackLayout::FillX});
    host.show();
    settleLayouts();

    const auto expectedWidth = [&] {
        return std::max(label->sizeHint().width() + button->sizeHint().width() + 2 * px(10), note->sizeHint().width());
    };
    EXPECT_EQ(host.sizeHint().width(), expectedWidth());
    const int before = host.sizeHint().width();

    // Sizes asked at once after each change, before any pass has run, and again after the passes.
    label->setText(QStringLiteral("a much longer text than the one before"));
    EXPECT_GT(host.sizeHint().width(), before);
    EXPECT_EQ(host.sizeHint().width(), expectedWidth());
    button->setFontSpec(QStringLiteral("Arial"), 40);
    EXPECT_EQ(host.sizeHint().width(), expectedWidth());
    EXPECT_EQ(host.sizeHint().height(), frame->sizeHint().height() + note->sizeHint().height());
    host.resize(host.sizeHint().width() + 50, 400);
    settleLayouts();
    EXPECT_EQ(label->width(), label->sizeHint().width());
    EXPECT_EQ(button->size(), button->sizeHint());

    // The wrapping label: its height at a width follows its text.
    ASSERT_TRUE(host.hasHeightForWidth());
    const int oneLine = host.heightForWidth(px(150));
    note->setText(QStringLiteral("one two three four five six seven eight nine ten eleven twelve thirteen"));
    EXPECT_GT(host.heightForWidth(px(150)), oneLine);
    EXPECT_GT(host.heightForWidth(px(150)), host.heightForWidth(px(600)));
    note->hide();
    EXPECT_FALSE(host.hasHeightForWidth()) << "a hidden item counts for nothing";
}

TEST(PackLayouts, ColumnsFollowAChangeOfTheirContents)
{
    QWidget host;
    auto* columns = new RatioColumnsLayout(&host);
    auto* left = new ThemedButton(QStringLiteral("left"));
    auto* right = new ThemedButton(QStringLiteral("right"));
    left->setWidthUnits(1);
    right->setWidthUnits(1);
    columns->addColumn(left, 4, Pad(5), Pad(0));
    columns->addColumn(right, 6, Pad(5), Pad(0));
    host.show();
    settleLayouts();
    const int before = host.minimumSizeHint().width();

    // The left column needs 4/10 of the whole: a wider button widens the whole by 10/4 of its growth.
    left->setText(QString(40, QLatin1Char('W')));
    const int needed = int(std::ceil((left->minimumSizeHint().width() + 2 * px(5)) * 10.0 / 4));
    EXPECT_GT(host.minimumSizeHint().width(), before);
    EXPECT_EQ(host.minimumSizeHint().width(), std::max(needed, int(std::ceil((right->minimumSizeHint().width() + 2 * px(5)) * 10.0 / 6))));
    host.resize(host.minimumSizeHint().width() + 300, 100);
    settleLayouts();
    EXPECT_NEAR(left->width() + 2 * px(5), 0.4 * host.width(), 1);
}
