// Colour names as the palette writes them: X11 names in Tk's meaning (not Qt's), hexadecimal
// colours and "transparent", alone or as a (light, dark) pair; the palette's roles; and a theme
// switch, after which every widget and window looks as if it had been built in the new theme.
#include "gui/dialogs/agreement_window.h"
#include "gui/dialogs/dialog_widgets.h"
#include "gui/dialogs/settings_window.h"
#include "gui/dialogs/update_dialog.h"
#include "gui/kit/look.h"
#include "gui/kit/widgets.h"
#include "gui/queue/queue_row.h"
#include "gui/queue/queue_view.h"
#include "gui/window/main_window.h"
#include "engine/encoders.h"
#include "queue/queue_model.h"
#include "support/find_widget.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QColor>
#include <QFile>
#include <QImage>
#include <QScrollBar>
#include <QString>
#include <QStyleHints>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <map>
#include <memory>
#include <ostream>
#include <vector>

// Lets gtest print a QString in failure messages as its text.
void PrintTo(const QString& value, std::ostream* out) { *out << value.toStdString(); }

using test_support::waitUntil;

TEST(LookColours, NamesMeanWhatTkMakesOfThem)
{
    // One expectation: a colour name as the palette may write it, and the lowercase "#rrggbb" that
    // QColor::name() must give for it.
    struct Case {
        const char* name;
        const char* rgb;
    };
    const std::vector<Case> cases{
        // Qt's own "gray" is #808080 and Qt knows no "gray60": Tk's meanings hold.
        {"gray", "#bebebe"},
        {"grey", "#bebebe"},
        {"gray60", "#999999"},
        {"gray40", "#666666"},
        // X11 rounds N percent of white its own way: half a step goes down for gray50 and gray90,
        // up for gray10, gray30 and gray70.
        {"gray50", "#7f7f7f"},
        {"gray90", "#e5e5e5"},
        {"gray10", "#1a1a1a"},
        {"gray30", "#4d4d4d"},
        {"gray70", "#b3b3b3"},
        {"gray0", "#000000"},
        {"gray100", "#ffffff"},
        {"grey74", "#bdbdbd"},
        {"Gray17", "#2b2b2b"},  // names are read without regard to case
        {"white", "#ffffff"},
        {"black", "#000000"},
        {"#1F6AA5", "#1f6aa5"},
        {"#dce4ee", "#dce4ee"},
    };
    // Each name must parse, match its hex value exactly and come out fully opaque.
    for (const Case& c : cases) {
        const QColor colour = look::color(QString::fromLatin1(c.name));
        EXPECT_TRUE(colour.isValid()) << c.name;
        EXPECT_EQ(colour.name().toStdString(), c.rgb) << c.name;
        EXPECT_EQ(colour.alpha(), 255) << c.name;
    }
    // "transparent" is the one name here that parses to alpha 0.
    EXPECT_EQ(look::color(QStringLiteral("transparent")).alpha(), 0);
}

TEST(LookColours, APairGivesTheColourOfTheCurrentMode)
{
    // The mode is process-wide, so it is saved here and put back at the end for the tests that run
    // after this one.
    const look::Mode before = look::mode();
    // A pair built from one name, as `clear` is, gives that name in both modes: "transparent"
    // stays the same at both checks below.
    const look::ColorPair pair("gray60", "#2B2B2B");
    const look::ColorPair clear("transparent");
    look::setMode(look::Mode::Light);
    EXPECT_EQ(pair.current(), QColor(0x99, 0x99, 0x99));
    // css() gives the lowercase hex form of the current colour, e.g. "gray60" becomes "#999999",
    // but gives "transparent" as the word itself.
    EXPECT_EQ(pair.css(), QStringLiteral("#999999"));
    EXPECT_EQ(clear.css(), QStringLiteral("transparent"));
    look::setMode(look::Mode::Dark);
    EXPECT_EQ(pair.current(), QColor(0x2B, 0x2B, 0x2B));
    EXPECT_EQ(pair.css(), QStringLiteral("#2b2b2b"));
    EXPECT_EQ(clear.css(), QStringLiteral("transparent"));
    look::setMode(before);
}

TEST(LookPalette, EveryRoleHasAnOpaqueColourInEachTheme)
{
    // Walks every role from 0 up to the Count marker, which assumes the roles are numbered without
    // gaps.
    for (int i = 0; i < static_cast<int>(look::Role::Count); ++i) {
        const look::ColorPair pair(static_cast<look::Role>(i));
        // Both halves of each role must name a valid, opaque colour.
        for (const QString& name : {pair.light, pair.dark}) {
            const QColor colour = look::color(name);
            EXPECT_TRUE(colour.isValid()) << "role " << i << ": " << name.toStdString();
            EXPECT_EQ(colour.alpha(), 255) << "role " << i << ": " << name.toStdString();
        }
    }
    // A role in one theme keeps that theme's colour whatever the mode.
    const look::ColorPair dark = look::inTheme(look::Role::Text, look::Mode::Dark);
    // inTheme(Text, Dark) puts Text's dark colour in both halves, so even its light half equals
    // the plain pair's dark one.
    EXPECT_EQ(look::color(dark.light), look::color(look::ColorPair(look::Role::Text).dark));
    EXPECT_EQ(dark.light, dark.dark);
}

namespace {

// What a widget tree shows: its picture and the style sheet of each widget in it (hover colours
// and the closed choice lists are seen only there).
struct Appearance {
    QImage picture;
    // Keyed by pathOf, so widgets in two trees built the same way meet under the same key.
    std::map<QString, QString> sheets;
};

// Builds a path from `object` up to, but not including, `top`, using each step's class name and
// its index among its parent's children (layouts included). For example, a ThemedLabel that is
// child 2 of a ThemedFrame that is child 0 of `top` gives "/ThemedFrame#0/ThemedLabel#2". Object
// names are not used.
QString pathOf(const QObject* object, const QObject* top)
{
    QString path;
    for (const QObject* o = object; o && o != top; o = o->parent())
        path.prepend(QStringLiteral("/%1#%2").arg(QString::fromLatin1(o->metaObject()->className()))
                         .arg(o->parent() ? o->parent()->children().indexOf(o) : 0));
    return path;
}

Appearance appearanceOf(QWidget* top)
{
    // Posted events such as style and layout updates are delivered first, so the grab shows the
    // settled tree and not a half-updated one.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    // ARGB32 lets differingPixels read each scan line as an array of QRgb.
    Appearance a{top->grab().toImage().convertToFormat(QImage::Format_ARGB32), {}};
    // Only widgets that carry a sheet are recorded, so a sheet that is present in one tree and
    // absent in the other makes the two maps unequal.
    for (QWidget* w : top->findChildren<QWidget*>())
        if (!w->styleSheet().isEmpty())
            a.sheets[pathOf(w, top)] = w->styleSheet();
    return a;
}

// The pixels in which two pictures of the same size differ (all of them when the sizes differ).
qint64 differingPixels(const QImage& a, const QImage& b)
{
    // When the sizes differ, every pixel counts as different, using the larger bounds: 10x20
    // against 12x18 gives 12*20 = 240.
    if (a.size() != b.size())
        return qint64(std::max(a.width(), b.width())) * std::max(a.height(), b.height());
    qint64 count = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* p = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* q = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x)
            count += p[x] != q[x];
    }
    return count;
}

void expectSameAppearance(const Appearance& switched, const Appearance& built, const std::string& what)
{
    EXPECT_EQ(differingPixels(switched.picture, built.picture), 0) << what;
    EXPECT_EQ(switched.sheets, built.sheets) << what;
}

const char* nameOf(look::Mode mode) { return mode == look::Mode::Dark ? "Dark" : "Light"; }
look::Mode otherThan(look::Mode mode) { return mode == look::Mode::Dark ? look::Mode::Light : look::Mode::Dark; }

// A text cursor that does not blink, so that two pictures of the same entry agree.
class SteadyCursor {
public:
    // A flash time of 0 stops the caret from blinking; m_flash has already saved the old time,
    // because member initialisers run before the constructor body.
    SteadyCursor() { QGuiApplication::styleHints()->setCursorFlashTime(0); }
    // Puts the saved flash time back, so tests that follow keep the normal blink.
    ~SteadyCursor() { QGuiApplication::styleHints()->setCursorFlashTime(m_flash); }

private:
    int m_flash = QGuiApplication::styleHints()->cursorFlashTime();
};

// One of each of the kit's widgets, in the states the windows show them in.
std::unique_ptr<QWidget> kitSampler()
{
    // Every widget below is parented to the sampler, so the unique_ptr deletes the whole tree at
    // once.
    auto sampler = std::make_unique<QWidget>();
    auto* column = new QVBoxLayout(sampler.get());
    auto* button = new ThemedButton(QStringLiteral("Start"), sampler.get());
    button->setBorderWidth(2);
    column->addWidget(button);
    auto* disabled = new ThemedButton(QStringLiteral("Disabled"), sampler.get());
    disabled->setEnabled(false);
    column->addWidget(disabled);
    // Two boxes, one unticked and one ticked, so both check states are seen.
    for (bool ticked : {false, true}) {
        auto* box = new ThemedCheckBox(QStringLiteral("Sound"), sampler.get());
        if (ticked)
            box->select();
        column->addWidget(box);
    }
    auto* disabledBox = new ThemedCheckBox(QStringLiteral("Off"), sampler.get());
    disabledBox->setEnabled(false);
    column->addWidget(disabledBox);
    auto* frame = new ThemedFrame(sampler.get());
    frame->setBorderWidth(2);
    frame->setFixedHeight(look::px(20));
    column->addWidget(frame);
    column->addWidget(new ThemedLabel(QStringLiteral("A label"), sampler.get()));
    auto* wrapping = new ThemedLabel(QStringLiteral("A label long enough to wrap onto a second line"), sampler.get());
    wrapping->setWrapLengthUnits(120);
    column->addWidget(wrapping);
    auto* bar = new ThemedProgressBar(sampler.get());
    bar->setFraction(0.4);
    column->addWidget(bar);
    auto* choice = new ChoiceBox(sampler.get());
    choice->setItems({QStringLiteral("One"), QStringLiteral("Two")});
    choice->set(QStringLiteral("Two"));
    column->addWidget(choice);
    auto* disabledChoice = new ChoiceBox(sampler.get());
    // A ChoiceBox shows any text, even one not in its items, so this box has none.
    disabledChoice->set(QStringLiteral("Off"));
    disabledChoice->setEnabled(false);
    column->addWidget(disabledChoice);
    auto* empty = new ThemedEntry(sampler.get());
    empty->setPlaceholderText(QStringLiteral("_compressed"));
    column->addWidget(empty);
    auto* entry = new ThemedEntry(sampler.get());
    entry->setText(QStringLiteral("_QUBLO"));
    column->addWidget(entry);
    auto* slider = new ThemedSlider(3, sampler.get());
    slider->setLevel(1);
    column->addWidget(slider);
    auto* segments = new SegmentedButton({QStringLiteral("A"), QStringLiteral("B")}, 150, 40, sampler.get());
    segments->set(QStringLiteral("A"));
    column->addWidget(segments);
    auto* text = new TextBox(200, 60, sampler.get());
    text->setPlainText(QStringLiteral("Line\n").repeated(20));
    column->addWidget(text);
    column->addWidget(new QueueRow(QStringLiteral("/videos/holiday.mp4"), sampler.get()));
    // The width is 400 units and the height is whatever the column asks for, so both modes give
    // pictures of the same size.
    sampler->resize(look::px(400), sampler->sizeHint().height());
    sampler->show();
    return sampler;
}

}  // namespace

TEST(LookSwitch, EveryKitWidgetLooksAsIfBuiltInTheNewMode)
{
    const SteadyCursor steady;
    for (const look::Mode to : {look::Mode::Light, look::Mode::Dark}) {
        SCOPED_TRACE(nameOf(to));
        look::setMode(to);
        // The temporary sampler lives only until the end of this statement, so it is gone once its
        // appearance is captured.
        const Appearance built = appearanceOf(kitSampler().get());
        look::setMode(otherThan(to));
        const std::unique_ptr<QWidget> switched = kitSampler();
        // Guards against a pass that proves nothing: unless the two modes look different, matching
        // after the switch would show nothing.
        ASSERT_NE(differingPixels(appearanceOf(switched.get()).picture, built.picture), 0) << "the modes look alike";
        // Switching back to `to` must make the sampler built in the other mode match `built` pixel
        // for pixel and sheet for sheet.
        look::setMode(to);
        expectSameAppearance(appearanceOf(switched.get()), built, "the kit's widgets");
    }
    // Leaves Dark in force for the tests that follow.
    look::setMode(look::Mode::Dark);
}

namespace {

// The main window with one file queued, and the windows that can be open while the user switches
// the theme in the settings window (opened from there: the agreement, the new version).
class ThemeSwitch : public ::testing::Test {
protected:
    // Runs once for the suite: every test shares the one small clip made here.
    static void SetUpTestSuite()
    {
        clips.open();
        test_support::makeClip(clips.filePath(QStringLiteral("clip.mp4")), {160, 120, 1.0, true});
    }
    static void TearDownTestSuite() { clips.close(); }

    // Also closes whatever an assertion that stopped a test early left open.
    void TearDown() override { close(); }

    void close()
    {
        // Closes every visible top-level window except the main one.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != window.get() && w->isVisible())
                w->close();
        // Deletes anything scheduled with deleteLater before the main window goes.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        window.reset();
    }

    // The windows as the program opens them, with `theme` saved.
    void open(const char* theme)
    {
        QFile settings(program.filePath(QStringLiteral("settings.json")));
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        // A settings file that holds only the theme, so every other setting takes its default.
        settings.write(QByteArray("{\"theme\": \"") + theme + "\"}");
        settings.close();
        window = std::make_unique<MainWindow>(MainWindow::Options{.context = AppContext{program.path(), work.path()}});
        // Waits until the saved theme is applied and encoder detection has finished, since either
        // could still change the look.
        ASSERT_TRUE(waitUntil([&] { return window->themeApplied() && !window->offeredEncoders().refreshing(); }));
        window->show();
        const QString clip = clips.filePath(QStringLiteral("clip.mp4"));
        window->queueModel().replace({clip});
        // Waits up to 60 s for the clip's preview picture and for a title that shows an estimate
        // ("~"), so nothing changes between the two pictures.
        ASSERT_TRUE(waitUntil([&] {
            ThemedLabel* preview = window->queueView().previewLabel(clip);
            return preview && !preview->pixmap().isNull() && title().contains(QLatin1Char('~'));
        }, 60000));
        window->showUaWindow();
        window->showUpdateDialog(QStringLiteral("99.0"), QStringLiteral("https://example.invalid/"),
                                 QStringLiteral("Faster.\nSmaller."));
    }

    QString title() const { return widget<ThemedLabel>(*window, "label_queue_title")->text(); }

    template <typename T>
    T* openWindow() const
    {
        // Returns the first visible top-level window of type T, or nullptr when none is open.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* t = qobject_cast<T*>(w); t && t->isVisible())
                return t;
        return nullptr;
    }

    std::map<std::string, Appearance> appearances() const
    {
        std::map<std::string, Appearance> all;
        all["main window"] = appearanceOf(window.get());
        for (const auto& [name, w] : {std::pair<std::string, QWidget*>{"agreement", openWindow<AgreementWindow>()},
                                      {"new version", openWindow<UpdateDialog>()}}) {
            // A window that is missing is reported and left out of the map, and the other windows
            // are still captured.
            EXPECT_NE(w, nullptr) << name;
            if (w)
                all[name] = appearanceOf(w);
        }
        return all;
    }

    static test_support::SuiteFolder clips;
    QTemporaryDir program;
    QTemporaryDir work;
    std::unique_ptr<MainWindow> window;
};

test_support::SuiteFolder ThemeSwitch::clips;

}  // namespace

TEST_F(ThemeSwitch, EveryOpenWindowLooksAsIfBuiltInTheChosenTheme)
{
    const SteadyCursor steady;
    for (const look::Mode to : {look::Mode::Light, look::Mode::Dark}) {
        SCOPED_TRACE(nameOf(to));
        open(nameOf(to));
        // Kept so that the second run can be checked to show the same title before any pictures
        // are compared.
        const QString builtTitle = title();
        const std::map<std::string, Appearance> built = appearances();
        close();

        // The other theme, then the user's pick in the settings window, which closes it.
        open(nameOf(otherThan(to)));
        ASSERT_EQ(title(), builtTitle);
        window->openSettings();
        auto* themes = widget<SegmentedButton>(*window->settingsWindow(), "seg_theme");
        const texts::Table t = window->texts();
        // The segment is found by its label in the window's language, not by a fixed position.
        const int pick = themes->values().indexOf(t.text(QString::fromLatin1(to == look::Mode::Dark ? "theme_dark" : "theme_light")));
        ASSERT_GE(pick, 0);
        themes->segment(pick)->click();
        // The click closes the settings window; delivering its deferred deletion is what lets
        // settingsWindow() return nullptr.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_EQ(window->settingsWindow(), nullptr);
        ASSERT_EQ(look::mode(), to);
        // Each window that stayed open through the switch must match the same window as it was
        // first built in `to`.
        for (const auto& [name, appearance] : appearances())
            expectSameAppearance(appearance, built.at(name), name);
        close();
    }
}
