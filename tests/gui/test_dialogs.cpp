// The settings, support, user-agreement and new-version windows opened from the main window, and the
// update check as the user sees it, driven by an HTTPS feed of this test on 127.0.0.1.
#include "core/texts.h"
#include "core/update_check.h"
#include "engine/encoders.h"
#include "gui/dialogs/agreement_window.h"
#include "gui/dialogs/dialog_widgets.h"
#include "core/user_choices.h"
#include "gui/window/main_window.h"
#include "queue/queue_model.h"
#include "support/find_widget.h"
#include "gui/dialogs/secondary_window.h"
#include "gui/dialogs/settings_window.h"
#include "gui/dialogs/support_window.h"
#include "gui/dialogs/update_dialog.h"
#include "gui/kit/widgets.h"
#include "support/stepped_time.h"
#include "support/test_support.h"
#include "support/tls_server.h"

#include "build_config.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QFile>
#include <QInputMethodEvent>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLayout>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QScreen>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>
#include <ostream>

void PrintTo(const QString& value, std::ostream* out) { *out << value.toStdString(); }

using namespace tls_test;
using test_support::waitUntil;

namespace {

QString tr(const char* lang, const char* key) { return texts::table(QString::fromLatin1(lang)).text(QString::fromLatin1(key)); }

// Takes the links that the program hands to the system, in place of the system's handlers, for
// every scheme that the tests below open or must not open.
class RecordingLauncher : public QObject {
    Q_OBJECT
public:
    RecordingLauncher()
    {
        for (const QString& scheme : schemes())
            QDesktopServices::setUrlHandler(scheme, this, "open");
    }
    ~RecordingLauncher() override
    {
        for (const QString& scheme : schemes())
            QDesktopServices::unsetUrlHandler(scheme);
    }

    QList<QUrl> opened;

public slots:
    void open(const QUrl& url) { opened << url; }

private:
    static QStringList schemes()
    {
        return {QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("mailto"), QStringLiteral("file"),
                QStringLiteral("javascript"), QStringLiteral("c")};
    }
};

template <typename T>
QList<T*> openWindows()
{
    QList<T*> found;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* t = qobject_cast<T*>(w); t && t->isVisible())
            found << t;
    return found;
}

QList<QMessageBox*> openBoxes() { return openWindows<QMessageBox>(); }

class Dialogs : public ::testing::Test {
protected:
    QTemporaryDir program;
    QTemporaryDir work;
    std::unique_ptr<HttpsServer> server;
    std::unique_ptr<MainWindow> app;
    RecordingLauncher launcher;

    void TearDown() override
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != app.get() && w->isVisible())
                w->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        app.reset();
    }

    // A feed that offers the version this build is: no update.
    static QByteArray sameVersionFeed() { return R"({"version": ")" + QByteArray(build_config::kAppVersion) + R"("})"; }

    // The main window, its update checks asking this test's server. The newer versions offered
    // below start at 99, far above any version this program will have.
    MainWindow& build(const QByteArray& feed = sameVersionFeed(), int delayMs = 0)
    {
        server = std::make_unique<HttpsServer>();
        server->routes.insert(kUpdateFeedPath, Route{200, feed, QByteArray("auto"), delayMs});
        MainWindow::Options options{.context = AppContext{program.path(), work.path()}};
        options.updates.feedUrl = server->url(QString::fromLatin1(kUpdateFeedPath));
        options.updates.extraCaCertificates = {pki().ca.toPem()};
        app = std::make_unique<MainWindow>(options);
        // The saved theme is applied and the encoder detection has refilled the encoders offered.
        EXPECT_TRUE(waitUntil([&] { return app->themeApplied() && !app->offeredEncoders().refreshing(); }, 10000));
        return *app;
    }

    QJsonObject settings() const
    {
        QFile f(program.filePath(QStringLiteral("settings.json")));
        return f.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(f.readAll()).object() : QJsonObject();
    }

    UpdateDialog* waitForUpdateDialog()
    {
        waitUntil([] { return !openWindows<UpdateDialog>().isEmpty(); }, 10000);
        const auto dialogs = openWindows<UpdateDialog>();
        return dialogs.isEmpty() ? nullptr : dialogs.last();
    }

    // Lets the update checks that the window started run to their end, and their outcome be handled
    // (it runs from the event loop once the check is gone), however long the answer takes.
    void settleChecks()
    {
        QList<QPointer<UpdateCheck>> running;
        for (UpdateCheck* check : app->findChildren<UpdateCheck*>())
            running << check;
        ASSERT_FALSE(running.isEmpty()) << "no update check runs";
        ASSERT_TRUE(waitUntil([&] { return std::all_of(running.begin(), running.end(), [](const auto& c) { return c.isNull(); }); }, 30000));
        QCoreApplication::processEvents();
    }
};

// The whole window lies inside the screen's available area, and its content is not squeezed.
void expectFitsScreen(QWidget* w)
{
    const QRect available = w->screen()->availableGeometry();
    EXPECT_TRUE(available.contains(w->frameGeometry())) << w->objectName().toStdString() << " " << available.width() << "x" << available.height() << " " << w->frameGeometry().x() << "," << w->frameGeometry().y() << " " << w->frameGeometry().width() << "x" << w->frameGeometry().height();
    ASSERT_NE(w->layout(), nullptr);
    const QSize need = w->layout()->minimumSize();
    EXPECT_LE(need.width(), w->width()) << w->objectName().toStdString();
    EXPECT_LE(need.height(), w->height()) << w->objectName().toStdString();
}

}  // namespace

TEST_F(Dialogs, SettingsWindowIsOneAtATimeAndItsChoicesReachTheMainWindowAndTheFile)
{
    MainWindow& w = build();
    widget<ThemedButton>(w, "btn_settings")->click();
    widget<ThemedButton>(w, "btn_settings")->click();  // the open one only gets the focus
    ASSERT_EQ(openWindows<SettingsWindow>().size(), 1);
    SettingsWindow* s = openWindows<SettingsWindow>().first();
    EXPECT_EQ(w.settingsWindow(), s);
    EXPECT_EQ(s->windowTitle(), tr("EN", "settings_title"));
    EXPECT_EQ(SecondaryWindow::inputHolder(), s);
    EXPECT_EQ(s->parentWidget(), &w);
    EXPECT_EQ(s->minimumSize(), s->maximumSize());  // not resizable
    EXPECT_EQ(widget<SegmentedButton>(*s, "seg_theme")->get(), QStringLiteral("🌙"));  // the appearance in force
    EXPECT_EQ(widget<ChoiceBox>(*s, "combo_lang_settings")->items(), texts::langFlagsList());
    EXPECT_EQ(widget<ChoiceBox>(*s, "combo_lang_settings")->get(), QStringLiteral("[EN] English"));
    EXPECT_EQ(widget<ChoiceBox>(*s, "combo_codec_settings")->items(), QStringList{QStringLiteral("CPU (Software)")});
    EXPECT_EQ(widget<ChoiceBox>(*s, "combo_codec_settings")->get(), QStringLiteral("CPU (Software)"));
    expectFitsScreen(s);

    // The encoders offered, by their names in the language in force; a pick is the encoder chosen,
    // and the file learns of it at the next save.
    w.offeredEncoders().refill({QStringLiteral("h264_nvenc"), QStringLiteral("libx264")});
    delete s;
    w.openSettings();
    s = openWindows<SettingsWindow>().first();
    EXPECT_EQ(widget<ChoiceBox>(*s, "combo_codec_settings")->items(),
              (QStringList{QStringLiteral("NVIDIA NVENC (Hardware)"), QStringLiteral("CPU (Software)")}));
    const QJsonObject before = settings();
    emit widget<ChoiceBox>(*s, "combo_codec_settings")->activated(0);
    EXPECT_EQ(w.userChoices().encoder(), QStringLiteral("h264_nvenc"));
    EXPECT_EQ(settings(), before);
    EXPECT_TRUE(s->isVisible());

    // Picking the selected theme does nothing; the other one applies, saves and closes the window.
    widget<SegmentedButton>(*s, "seg_theme")->segment(0)->click();
    EXPECT_TRUE(s->isVisible());
    widget<SegmentedButton>(*s, "seg_theme")->segment(1)->click();
    EXPECT_FALSE(s->isVisible());
    EXPECT_EQ(w.userChoices().theme(), UserChoices::Theme::Light);
    EXPECT_EQ(settings().value(QStringLiteral("theme")).toString(), QStringLiteral("Light"));
    EXPECT_EQ(settings().value(QStringLiteral("encoder")).toString(), QStringLiteral("NVIDIA NVENC (Hardware)"));

    // A new window opens (the closed one no longer counts) and shows the light segment.
    widget<ThemedButton>(w, "btn_settings")->click();
    ASSERT_EQ(openWindows<SettingsWindow>().size(), 1);
    EXPECT_EQ(widget<SegmentedButton>(*openWindows<SettingsWindow>().first(), "seg_theme")->get(), QStringLiteral("☀️"));
}

TEST_F(Dialogs, LanguagePickRelabelsAndReopensTheSettingsWindowInTheNewLanguage)
{
    MainWindow& w = build();
    w.openSettings();
    SettingsWindow* s = openWindows<SettingsWindow>().first();
    const int de = int(texts::langFlagsList().indexOf(QStringLiteral("[DE] Deutsch")));
    emit widget<ChoiceBox>(*s, "combo_lang_settings")->activated(de);
    EXPECT_FALSE(s->isVisible());
    EXPECT_EQ(w.userChoices().language(), QStringLiteral("DE"));
    EXPECT_EQ(widget<ThemedButton>(w, "btn_start")->text(), tr("DE", "btn_start"));
    ASSERT_EQ(openWindows<SettingsWindow>().size(), 1);
    SettingsWindow* again = openWindows<SettingsWindow>().first();
    EXPECT_EQ(again->windowTitle(), tr("DE", "settings_title"));
    EXPECT_EQ(widget<ThemedButton>(*again, "btn_check")->text(), tr("DE", "btn_check_update"));
    EXPECT_EQ(widget<ChoiceBox>(*again, "combo_lang_settings")->get(), QStringLiteral("[DE] Deutsch"));
    EXPECT_EQ(w.settingsWindow(), again);

    // The language already shown: the window is rebuilt, nothing else changes.
    emit widget<ChoiceBox>(*again, "combo_lang_settings")->activated(de);
    EXPECT_EQ(openWindows<SettingsWindow>().size(), 1);
    EXPECT_EQ(w.userChoices().language(), QStringLiteral("DE"));

    // The agreement opens from the link in the current language; the settings window stays.
    SettingsWindow* third = openWindows<SettingsWindow>().first();
    QTest::mouseClick(widget<ThemedLabel>(*third, "ua_link"), Qt::LeftButton);
    ASSERT_EQ(openWindows<AgreementWindow>().size(), 1);
    AgreementWindow* ua = openWindows<AgreementWindow>().first();
    EXPECT_EQ(ua->windowTitle(), tr("DE", "user_agreement_title"));
    EXPECT_EQ(widget<TextBox>(*ua, "textbox")->toPlainText(), tr("DE", "ua_text"));
    EXPECT_TRUE(widget<TextBox>(*ua, "textbox")->isReadOnly());
    EXPECT_TRUE(third->isVisible());
    expectFitsScreen(ua);
    widget<ThemedButton>(*ua, "btn_ok")->click();
    EXPECT_FALSE(ua->isVisible());
    EXPECT_TRUE(third->isVisible());
}

TEST_F(Dialogs, NewVersionIsAnnouncedDeclinedAndThenOnlyAManualCheckShowsIt)
{
    MainWindow& w = build(R"({"version": "99.4.0", "url": "https://qublo.app/get", "changelog": "<b>Faster</b>\nFixes"})");
    w.checkForUpdates(false);
    UpdateDialog* d = waitForUpdateDialog();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->windowTitle(), tr("EN", "update_title"));
    EXPECT_EQ(widget<ThemedLabel>(*d, "lbl_title")->text(), QStringLiteral("New version 99.4.0 available!"));
    ASSERT_NE(widgetIfAny<TextBox>(*d, "change_box"), nullptr);
    EXPECT_EQ(widgetIfAny<TextBox>(*d, "change_box")->toPlainText(), QStringLiteral("<b>Faster</b>\nFixes"));  // shown as plain text
    EXPECT_TRUE(widgetIfAny<TextBox>(*d, "change_box")->isReadOnly());
    EXPECT_EQ(widget<ThemedLabel>(*d, "lbl_title")->textFormat(), Qt::PlainText);
    expectFitsScreen(d);

    widget<ThemedButton>(*d, "btn_later")->click();
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(w.userChoices().ignoredVersion(), QStringLiteral("99.4.0"));
    EXPECT_EQ(settings().value(QStringLiteral("ignored_version")).toString(), QStringLiteral("99.4.0"));
    EXPECT_TRUE(launcher.opened.isEmpty());

    w.checkForUpdates(false);
    settleChecks();
    EXPECT_TRUE(openWindows<UpdateDialog>().isEmpty());
    EXPECT_TRUE(openBoxes().isEmpty());

    w.checkForUpdates(true);
    d = waitForUpdateDialog();
    ASSERT_NE(d, nullptr);
    // Closing it by its title bar declines it like Later.
    w.userChoices().setIgnoredVersion(std::nullopt);
    d->close();
    EXPECT_EQ(w.userChoices().ignoredVersion(), QStringLiteral("99.4.0"));
}

TEST_F(Dialogs, EmptyChangelogLeavesOutItsLabelAndBox)
{
    MainWindow& w = build(R"({"version": "99.0"})");
    w.checkForUpdates(true);
    UpdateDialog* d = waitForUpdateDialog();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(widgetIfAny<ThemedLabel>(*d, "lbl_whats_new"), nullptr);
    EXPECT_EQ(widgetIfAny<TextBox>(*d, "change_box"), nullptr);
}

TEST_F(Dialogs, ManualCheckAnswersInTheLanguageOfTheRequestAndFailuresShowTheErrorBox)
{
    MainWindow& w = build(sameVersionFeed(), 300);
    w.checkForUpdates(true);
    w.switchLanguage(QStringLiteral("[DE] Deutsch"));  // before the answer
    ASSERT_TRUE(waitUntil([] { return !openBoxes().isEmpty(); }));
    QMessageBox* box = openBoxes().first();
    EXPECT_EQ(box->windowTitle(), tr("EN", "update_title"));
    EXPECT_EQ(box->text(), tr("EN", "no_update_msg"));
    EXPECT_EQ(box->icon(), QMessageBox::Information);
    box->close();

    server->routes.insert(kUpdateFeedPath, Route{404, "gone"});
    w.checkForUpdates(false);
    settleChecks();
    EXPECT_TRUE(openBoxes().isEmpty());
    w.checkForUpdates(true);
    ASSERT_TRUE(waitUntil([] { return !openBoxes().isEmpty(); }));
    box = openBoxes().first();
    EXPECT_EQ(box->windowTitle(), QStringLiteral("Error"));
    EXPECT_EQ(box->text(), QStringLiteral("Server connection error"));
    EXPECT_EQ(box->icon(), QMessageBox::Critical);
}

TEST_F(Dialogs, DownloadOpensOnlyWebPagesWithAHostAndNeverDeclines)
{
    MainWindow& w = build();
    const std::pair<const char*, bool> cases[] = {
        {"https://qublo.app/download", true},
        {"http://example.org/get?v=1.4", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"https:///download", false},
        {"http:download.exe", false},
        {"C:\\Windows\\system32\\calc.exe", false},
        {"", false},
    };
    for (const auto& [url, opens] : cases) {
        SCOPED_TRACE(url);
        launcher.opened.clear();
        w.showUpdateDialog(QStringLiteral("99.4.0"), QString::fromUtf8(url), QString());
        UpdateDialog* d = openWindows<UpdateDialog>().last();
        widget<ThemedButton>(*d, "btn_get")->click();
        EXPECT_FALSE(d->isVisible());
        EXPECT_EQ(launcher.opened, opens ? QList<QUrl>{QUrl(QString::fromUtf8(url))} : QList<QUrl>{});
        EXPECT_FALSE(w.userChoices().ignoredVersion().has_value());
    }
}

// A newer version from the feed as long as a feed may give it (64 characters), with line breaks
// between its parts or a long run of digits, and a changelog of 20,000 lines: the title stays within
// a few lines of the window's width, and both buttons stay whole inside the fixed-size window.
TEST_F(Dialogs, NoVersionOrChangelogPushesTheButtonsOutOfTheWindow)
{
    const QByteArray breaks = QByteArray("\\n").repeated(60);
    struct Case {
        const char* name;
        QByteArray feed;
        QString version;     // as the feed gives it, white space at both ends removed
        QString titleStart;  // what the title line begins with
    };
    const Case cases[] = {
        {"60 line breaks in the version", R"({"version": "99)" + breaks + R"(.4"})",
         QStringLiteral("99") + QString(60, QLatin1Char('\n')) + QStringLiteral(".4"), QStringLiteral("New version 99")},
        {"60 digits in the version", R"({"version": "99.)" + QByteArray(60, '0') + R"(4"})",
         QStringLiteral("99.") + QString(60, QLatin1Char('0')) + QStringLiteral("4"), QStringLiteral("New version 99.000")},
        {"a changelog of 20,000 lines",
         R"({"version": "99.4.0", "changelog": ")" + QByteArray("line\\n").repeated(20000) + R"("})",
         QStringLiteral("99.4.0"), QStringLiteral("New version 99.4.0 available!")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app.reset();
        MainWindow& w = build(c.feed);
        w.checkForUpdates(true);
        UpdateDialog* d = waitForUpdateDialog();
        ASSERT_NE(d, nullptr);
        QCoreApplication::processEvents();
        expectFitsScreen(d);
        EXPECT_EQ(d->size(), d->minimumSize());
        EXPECT_EQ(d->size(), d->maximumSize());

        // The title: at most two lines, cut to the window; what is cut off ends in "…".
        const QString title = widget<ThemedLabel>(*d, "lbl_title")->text();
        EXPECT_TRUE(title.startsWith(c.titleStart)) << title.toStdString();
        EXPECT_LE(title.count(QLatin1Char('\n')), 1);
        const bool cut = !title.endsWith(QStringLiteral("available!"));
        EXPECT_EQ(title.endsWith(QChar(0x2026)), cut) << title.toStdString();
        EXPECT_TRUE(d->rect().contains(widget<ThemedLabel>(*d, "lbl_title")->geometry()));

        // Both buttons shown whole, below the title, inside the window.
        for (ThemedButton* button : {widget<ThemedButton>(*d, "btn_get"), widget<ThemedButton>(*d, "btn_later")}) {
            EXPECT_TRUE(button->isVisible());
            EXPECT_TRUE(d->rect().contains(button->geometry()))
                << button->text().toStdString() << " at " << button->y() << "+" << button->height() << " in " << d->height();
            EXPECT_GE(button->height(), button->minimumSizeHint().height());
            EXPECT_GT(button->y(), widget<ThemedLabel>(*d, "lbl_title")->geometry().bottom());
        }
        if (widgetIfAny<TextBox>(*d, "change_box")) {
            EXPECT_TRUE(d->rect().contains(widgetIfAny<TextBox>(*d, "change_box")->geometry()));
            EXPECT_LT(widgetIfAny<TextBox>(*d, "change_box")->geometry().bottom(), widget<ThemedButton>(*d, "btn_get")->y());
        }
        // The buttons still answer: Later declines the version as the feed gave it.
        widget<ThemedButton>(*d, "btn_later")->click();
        EXPECT_FALSE(d->isVisible());
        EXPECT_EQ(w.userChoices().ignoredVersion(), c.version);
    }
}

// "Download & Install" shows its "&" and a screen reader reads the same text; the "&" binds no key.
TEST_F(Dialogs, TheButtonsShowAndNameTheirTextsAmpersandIncluded)
{
    MainWindow& w = build();
    for (const char* lang : {"EN", "DE"}) {
        SCOPED_TRACE(lang);
        w.switchLanguage(texts::langFlagsList().value(texts::languageCodes().indexOf(QString::fromLatin1(lang))));
        w.showUpdateDialog(QStringLiteral("99.4.0"), QStringLiteral("https://qublo.app/get"), QString());
        UpdateDialog* d = openWindows<UpdateDialog>().last();
        ASSERT_TRUE(tr(lang, "btn_download").contains(QLatin1Char('&')));
        EXPECT_EQ(widget<ThemedButton>(*d, "btn_get")->text(), tr(lang, "btn_download"));
        EXPECT_EQ(widget<ThemedButton>(*d, "btn_later")->text(), tr(lang, "btn_later"));
        for (ThemedButton* button : {widget<ThemedButton>(*d, "btn_get"), widget<ThemedButton>(*d, "btn_later")}) {
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(button);
            ASSERT_NE(accessible, nullptr);
            EXPECT_EQ(accessible->text(QAccessible::Name), button->text());
            EXPECT_TRUE(button->shortcut().isEmpty()) << button->shortcut().toString().toStdString();
        }
        // The "&" is drawn: the button looks different with the text a mnemonic would leave.
        const QString shown = widget<ThemedButton>(*d, "btn_get")->text();
        const QImage drawn = widget<ThemedButton>(*d, "btn_get")->grab().toImage();
        widget<ThemedButton>(*d, "btn_get")->setText(QString(shown).replace(QLatin1Char('&'), QLatin1Char(' ')));
        EXPECT_TRUE(widget<ThemedButton>(*d, "btn_get")->grab().toImage() != drawn);
        widget<ThemedButton>(*d, "btn_get")->setText(shown);
        EXPECT_TRUE(widget<ThemedButton>(*d, "btn_get")->grab().toImage() == drawn);
        widget<ThemedButton>(*d, "btn_get")->click();
        EXPECT_FALSE(d->isVisible());
    }
}

TEST_F(Dialogs, SupportWindowCopiesWithAConfirmationAndWritesThroughAMailtoLink)
{
    MainWindow& w = build();
    const QString email = QString::fromUtf8(build_config::kSupportEmail);
    widget<ThemedButton>(w, "btn_support")->click();
    ASSERT_EQ(openWindows<SupportWindow>().size(), 1);
    SupportWindow* s = openWindows<SupportWindow>().first();
    EXPECT_EQ(s->windowTitle(), tr("EN", "support_title"));
    EXPECT_EQ(widget<ThemedLabel>(*s, "lbl_mail")->text(), email);
    expectFitsScreen(s);

    // The confirmation runs on the test's clock.
    test_support::SteppedTime time;
    ThemedButton* copy = widget<ThemedButton>(*s, "btn_copy");
    QGuiApplication::clipboard()->setText(QStringLiteral("something else"));
    copy->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), email);
    EXPECT_EQ(copy->text(), QStringLiteral("Email copied!"));
    EXPECT_EQ(copy->fgColor().light, QStringLiteral("#27AE60"));
    // A second press 1000 ms later does not put the end off: the first press ends it 1500 ms after it.
    time.advanceTo(1000);
    copy->click();
    time.advanceTo(1499);
    EXPECT_EQ(copy->text(), QStringLiteral("Email copied!"));
    time.advanceTo(1500);
    EXPECT_EQ(copy->text(), QStringLiteral("Copy Email"));
    EXPECT_EQ(copy->fgColor().light, QStringLiteral("transparent"));
    EXPECT_EQ(time.delays(), (std::vector<int>{1500, 1500}));
    time.advanceTo(2500);
    EXPECT_EQ(copy->text(), QStringLiteral("Copy Email"));
    EXPECT_TRUE(s->isVisible());

    widget<ThemedButton>(*s, "btn_write")->click();
    EXPECT_FALSE(s->isVisible());
    ASSERT_EQ(launcher.opened.size(), 1);
    EXPECT_EQ(launcher.opened.first().scheme(), QStringLiteral("mailto"));
    EXPECT_EQ(launcher.opened.first().path(), email);
}

// A secondary window holds the input while it is open (the main window takes no click, key or drop,
// and neither does a secondary window opened before it), yet it is no modal window: the system's
// close request reaches the main window, which then closes as it does without one open, and takes
// the secondary windows with it, without their own close handling.
TEST_F(Dialogs, ClosingTheMainWindowWithASecondaryWindowOpenWorksAsWithoutOne)
{
    struct Case {
        const char* name;
        std::function<void(MainWindow&)> open;
        int windows;  // secondary windows open
    };
    const std::vector<Case> cases{
        {"settings", [](MainWindow& w) { widget<ThemedButton>(w, "btn_settings")->click(); }, 1},
        {"support", [](MainWindow& w) { widget<ThemedButton>(w, "btn_support")->click(); }, 1},
        {"agreement over the settings",
         [](MainWindow& w) {
             widget<ThemedButton>(w, "btn_settings")->click();
             QTest::mouseClick(widget<ThemedLabel>(*openWindows<SettingsWindow>().first(), "ua_link"), Qt::LeftButton);
         },
         2},
        {"new version", [](MainWindow& w) { w.showUpdateDialog(QStringLiteral("99.4.0"), QStringLiteral("https://qublo.app/get")); }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        MainWindow& w = build();
        w.show();
        widget<ThemedEntry>(w, "entry_suffix")->setText(QStringLiteral("_closing"));
        c.open(w);
        QList<QPointer<SecondaryWindow>> opened;
        for (SecondaryWindow* s : openWindows<SecondaryWindow>())
            opened << s;
        ASSERT_EQ(opened.size(), c.windows);
        EXPECT_EQ(QGuiApplication::modalWindow(), nullptr) << "a modal window keeps the system from closing the main window";
        // The newest one holds the input.
        EXPECT_TRUE(opened.contains(SecondaryWindow::inputHolder()));
        if (c.windows == 2) {
            EXPECT_NE(qobject_cast<AgreementWindow*>(SecondaryWindow::inputHolder()), nullptr);
        }

        // The input grab: the main window takes no click and no key, an older secondary window no click.
        QTest::mouseClick(widget<ThemedButton>(w, "btn_web"), Qt::LeftButton);
        EXPECT_TRUE(launcher.opened.isEmpty());
        QTest::keyClick(widget<ThemedEntry>(w, "entry_suffix"), Qt::Key_X);
        EXPECT_EQ(widget<ThemedEntry>(w, "entry_suffix")->text(), QStringLiteral("_closing"));
        if (c.windows == 2) {
            QTest::mouseClick(widget<ThemedButton>(*openWindows<SettingsWindow>().first(), "btn_check"), Qt::LeftButton);
            EXPECT_TRUE(app->findChildren<UpdateCheck*>().isEmpty()) << "the settings window under the agreement took a click";
        }

        // The close request, from the event loop as the system's comes: the secondary windows go at
        // once, and the loop then ends.
        bool goneAtOnce = false;
        QTimer::singleShot(0, &w, [&] {
            w.windowHandle()->close();
            goneAtOnce = std::none_of(opened.begin(), opened.end(), [](const auto& s) { return s && s->isVisible(); });
        });
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
        guard.start(60000);
        EXPECT_EQ(QCoreApplication::exec(), 0);
        guard.stop();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(goneAtOnce);
        EXPECT_FALSE(w.isVisible());
        for (const QPointer<SecondaryWindow>& s : opened)
            EXPECT_TRUE(s.isNull()) << "a secondary window outlived the main window's close";
        EXPECT_EQ(settings().value(QStringLiteral("suffix")).toString(), QStringLiteral("_closing"));
        EXPECT_TRUE(settings().value(QStringLiteral("ignored_version")).isNull()) << "closing declined no version";
    }

    // Once the secondary window is gone, the main window takes input again.
    app.reset();
    MainWindow& w = build();
    w.show();
    widget<ThemedButton>(w, "btn_support")->click();
    openWindows<SupportWindow>().first()->close();
    QTest::mouseClick(widget<ThemedButton>(w, "btn_web"), Qt::LeftButton);
    EXPECT_EQ(launcher.opened.size(), 1);
}

// The holder keeps keys, an input method's text and drops from the main window, and a key there
// brings it to the front as a click does; a press begun on the main window before the holder opened
// still gets its release, so the slider it began to drag lets go.
TEST_F(Dialogs, TheHolderTakesKeysAndDropsFromTheMainWindowButLetsAnEarlierPressEnd)
{
    MainWindow& w = build();
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    auto* slider = widget<ThemedSlider>(w, "slider_quality");
    auto* entry = widget<ThemedEntry>(w, "entry_suffix");
    entry->setText(QStringLiteral("_held"));

    // A slider's drag and a drag of a video over the window begin before the holder opens (the
    // new-version window opens by itself) and end while it is open.
    QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(1, 5));
    ASSERT_EQ(slider->level(), 0);
    const QString video = test_support::writeFile(work.filePath(QStringLiteral("dropped.mp4")), QByteArray());
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(video)});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&w, &enter);
    ASSERT_TRUE(enter.isAccepted());
    widget<ThemedButton>(w, "btn_settings")->click();
    QPointer<SecondaryWindow> holder = SecondaryWindow::inputHolder();
    ASSERT_NE(holder, nullptr);
    QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(1, 5));

    // A key while the main window is the active one: refused, and the holder comes to the front.
    w.activateWindow();
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == &w; }));
    QTest::keyClick(entry, Qt::Key_X);
    EXPECT_EQ(entry->text(), QStringLiteral("_held"));
    EXPECT_TRUE(waitUntil([&] { return QApplication::activeWindow() == holder; })) << "the holder was not raised";

    // An input method's text.
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("Y"));
    QCoreApplication::sendEvent(entry, &commit);
    EXPECT_EQ(entry->text(), QStringLiteral("_held"));

    // The drop of the drag that entered before the holder opened.
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&w, &drop);
    QCoreApplication::processEvents();
    EXPECT_TRUE(w.queueModel().files().isEmpty());

    // Once the holder is gone, a move over the slider (with a button held that its press did not
    // begin: Qt gives a widget without mouse tracking no move without one) drags nothing.
    holder->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(SecondaryWindow::inputHolder(), nullptr);
    const QPointF far(slider->width() - 1, 5);
    QMouseEvent move(QEvent::MouseMove, far, slider->mapToGlobal(far), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(slider, &move);
    EXPECT_EQ(slider->level(), 0) << "the slider still drags: its release never came";
}

TEST_F(Dialogs, WebButtonOpensTheWebsiteThroughTheLauncher)
{
    MainWindow& w = build();
    widget<ThemedButton>(w, "btn_web")->click();
    ASSERT_EQ(launcher.opened.size(), 1);
    EXPECT_EQ(launcher.opened.first(), QUrl(QString::fromUtf8(build_config::kWebsiteUrl)));
}

TEST(SecondaryWindowPlacement, CentredOnTheMainWindowAndInsideTheScreen)
{
    struct Case {
        const char* name;
        QRect available;
        QRect main;
        QSize nominal;
        QMargins frame;
        QRect expected;
    };
    const QRect big(0, 0, 2560, 1440);
    const QRect laptop(0, 0, 1366, 768);
    const QRect laptopWithPanel(0, 0, 1366, 728);
    const Case cases[] = {
        // The main window's centre minus half the nominal (unscaled) size.
        {"settings", big, {100, 50, 960, 720}, {500, 600}, {}, {330, 110, 625, 750}},
        {"odd width", big, {100, 50, 961, 720}, {500, 600}, {}, {330, 110, 625, 750}},
        {"agreement", big, {100, 50, 960, 720}, {500, 450}, {}, {330, 185, 625, 563}},
        {"support", big, {100, 50, 960, 720}, {350, 250}, {}, {405, 285, 438, 313}},
        // On a small screen the window moves up and, where needed, shrinks to the available area.
        {"settings on 1366x768", laptop, {0, 0, 1366, 768}, {500, 600}, {}, {433, 18, 625, 750}},
        {"settings with a title bar", laptop, {0, 0, 1366, 768}, {500, 600}, {1, 30, 1, 1}, {433, 0, 625, 737}},
        {"settings above a panel", laptopWithPanel, {0, 0, 1366, 728}, {500, 600}, {}, {433, 0, 625, 728}},
        {"main window off the screen", laptop, {-900, 600, 1000, 700}, {400, 500}, {}, {0, 143, 500, 625}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QRect r = SecondaryWindow::fittedGeometry(c.available, c.main, c.nominal, c.frame);
        EXPECT_EQ(r, c.expected);
        EXPECT_TRUE(c.available.contains(QRect(r.topLeft(), r.size().grownBy(c.frame))));
    }
}

#include "test_dialogs.moc"
