// The header's settings and support buttons, the update check and the windows they open. The
// windows reach the main window only through DialogHost.
#include "core/update_check.h"
#include "core/user_choices.h"
#include "engine/encoders.h"
#include "gui/dialogs/agreement_window.h"
#include "gui/dialogs/dialog_host.h"
#include "gui/window/main_window.h"
#include "gui/dialogs/settings_window.h"
#include "gui/dialogs/support_window.h"
#include "gui/dialogs/update_dialog.h"

#include "build_config.h"

#include <QMessageBox>

namespace {

// Adapts the main window to the DialogHost interface that the dialogs talk to; it holds a
// reference, so each call forwards to the live window and the host must not outlive it.
class AppDialogHost : public DialogHost {
public:
    explicit AppDialogHost(MainWindow& app) : m_app(app) {}

    QWidget* mainWindow() const override { return &m_app; }
    texts::Table texts() const override { return m_app.texts(); }
    QString iconPath() const override { return m_app.resourcePath(QStringLiteral("logo.ico")); }

    QStringList languageItems() const override { return texts::langFlagsList(); }
    QString languageChoice() const override
    {
        // The chosen language code is looked up in languageCodes() and its position picks the flag
        // item, so the two lists must share one order; a code not found gives index -1, and
        // value(-1) returns an empty string.
        return texts::langFlagsList().value(texts::languageCodes().indexOf(m_app.userChoices().language()));
    }
    void switchLanguage(const QString& name) override { m_app.switchLanguage(name); }

    // The encoders offered and the one chosen, named in the current language.
    QStringList encoderItems() const override
    {
        QStringList labels;
        for (const QString& encoder : m_app.offeredEncoders().names())
            labels << encoderLabel(encoder, texts());
        return labels;
    }
    QString encoderChoice() const override
    {
        const QString chosen = m_app.userChoices().encoder();
        // With no encoder chosen the combo gets an empty choice instead of a label.
        return chosen.isEmpty() ? QString() : encoderLabel(chosen, texts());
    }
    void setEncoderChoice(const QString& label) override
    {
        // The label is turned back into an encoder by labelling each offered one in the current
        // language; a label that matches none changes nothing, and if two encoders share a label
        // the later one is stored.
        for (const QString& encoder : m_app.offeredEncoders().names())
            if (encoderLabel(encoder, texts()) == label)
                m_app.userChoices().setEncoder(encoder);
    }

    void changeTheme(UserChoices::Theme theme) override { m_app.changeTheme(theme); }
    void checkForUpdates(bool manual) override { m_app.checkForUpdates(manual); }
    void openSettings() override { m_app.openSettings(); }
    void showAgreement() override { m_app.showUaWindow(); }
    void declineVersion(const QString& version) override
    {
        // The ignored version is written to the settings file at once, so it holds after a
        // restart; checkForUpdates reads it through its request's ignoredVersion callback.
        m_app.userChoices().setIgnoredVersion(version);
        m_app.saveSettings();
    }

private:
    MainWindow& m_app;
};

// A standard box over the main window with one OK button; it takes the input while it is open and
// returns at once.
void showBox(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text)
{
    // The box is parented to the window but not run with exec(), so the caller goes on;
    // WA_DeleteOnClose frees it when answered, and its object name tells tests the error box from
    // the info box.
    auto* box = new QMessageBox(icon, title, text, QMessageBox::Ok, parent);
    box->setObjectName(icon == QMessageBox::Critical ? QStringLiteral("update_error_box")
                                                     : QStringLiteral("update_info_box"));
    // Plain text, so any markup in the message shows as written.
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    box->show();
}

}  // namespace

void MainWindow::openSettings()
{
    // One settings window at a time: a second request gives the open one the focus.
    if (m_settingsWindow && m_settingsWindow->isVisible()) {
        m_settingsWindow->raise();
        m_settingsWindow->activateWindow();
        m_settingsWindow->setFocus();
        return;
    }
    // The host is shared, so the settings window can keep it for as long as it lives.
    auto* window = new SettingsWindow(std::make_shared<AppDialogHost>(*this));
    m_settingsWindow = window;
    window->open();
}

void MainWindow::showUaWindow()
{
    const AppDialogHost host(*this);
    (new AgreementWindow(host))->open();
}

void MainWindow::openSupportWindow()
{
    const AppDialogHost host(*this);
    (new SupportWindow(host, QString::fromUtf8(build_config::kSupportEmail)))->open();
}

void MainWindow::showUpdateDialog(const QString& new_version, const QString& url, const QString& changelog)
{
    (new UpdateDialog(std::make_shared<AppDialogHost>(*this), new_version, url, changelog))->open();
}

void MainWindow::checkForUpdates(bool manual)
{
    // The texts of the language in force now, whatever it is when the answer comes.
    const texts::Table t = texts();
    UpdateCheck::Request request;
    request.manual = manual;
    request.appVersion = appVersion;
    request.ignoredVersion = [this] { return m_userChoices->ignoredVersion(); };
    // The callback runs later, with the texts captured above and the window as context.
    UpdateCheck::start(m_options.updates, request, this, [this, t](const UpdateResult& result) {
        switch (result.outcome) {
        case UpdateOutcome::Dialog:
            showUpdateDialog(result.feed.version, result.feed.url, result.feed.changelog);
            break;
        case UpdateOutcome::LatestInfo:
            showBox(this, QMessageBox::Information, t.text(QStringLiteral("update_title")),
                    t.text(QStringLiteral("no_update_msg")));
            break;
        case UpdateOutcome::ErrorBox:
            // This box's title and message are fixed strings, not taken from the text table.
            showBox(this, QMessageBox::Critical, QStringLiteral("Error"), QStringLiteral("Server connection error"));
            break;
        case UpdateOutcome::Nothing:
            break;
        }
    });
}
