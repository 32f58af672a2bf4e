// The window tells the error-tracking client which paths are the user's: what is queued and the
// output folder never reach a report by name, also after the queue has changed.
#include "core/error_reporter.h"
#include "core/log.h"
#include "gui/window/main_window.h"
#include "gui/queue/queue_view.h"
#include "queue/queue_model.h"
#include "support/recording_server.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

using test_support::RecordingServer;
using test_support::waitUntil;

namespace {

// The texts of the breadcrumbs and the message of the one event a server received.
QStringList sentTexts(const RecordingServer::Request& request)
{
    const QByteArray& body = request.body;
    const int second = body.indexOf('\n', body.indexOf('\n') + 1);
    const QJsonObject event = QJsonDocument::fromJson(body.mid(second + 1).trimmed()).object();
    QStringList texts;
    for (const QJsonValue crumb : event.value("breadcrumbs").toObject().value("values").toArray())
        texts << crumb.toObject().value("message").toString();
    texts << event.value("message").toObject().value("formatted").toString();
    return texts;
}

// A window, and a loopback server that receives the reports.
class ReportPrivacy : public ::testing::Test {
protected:
    void SetUp() override
    {
        app = std::make_unique<MainWindow>(
            MainWindow::Options{.context = AppContext{program.path(), work.path()}});
        error_reporter::Options options;
        options.dsn = server.dsn();
        error_reporter::init(options);
    }
    void TearDown() override
    {
        app.reset();
        error_reporter::shutdown(0);
    }

    // Sends `message` as the window sends a critical error; the server has then received it alone.
    void sendOneReport(const QString& message)
    {
        const auto delivery = error_reporter::captureMessage(message);
        ASSERT_TRUE(waitUntil([&] { return delivery->state != error_reporter::DeliveryState::Pending; }, 10000));
        ASSERT_EQ(server.requests.size(), 1);
    }

    QTemporaryDir program, work, user;
    RecordingServer server;
    std::unique_ptr<MainWindow> app;
};

}  // namespace

TEST_F(ReportPrivacy, TheQueueAndTheOutputFolderChosenInTheWindowAreNeverSentByName)
{
    const QString queued = user.filePath("Erika Mustermann Therapie/sitzung_03.mp4");
    const QString output = user.filePath("Erika Mustermann Ausgabe");
    app->queueModel().replace({queued});
    app->queueModel().setOutputFolder(output);
    log("FFmpeg failed on \"" + queued + "\" (exit code 1).");
    log("Writing to " + output + "/sitzung_03_QUBLO.mp4");
    // A new queue: what was queued before stays private.
    app->queueModel().replace({user.filePath("other.mp4")});
    app->queueModel().setOutputFolder(std::nullopt);

    ASSERT_NO_FATAL_FAILURE(sendOneReport("Critical Error: cannot read " + queued));
    const QStringList texts = sentTexts(server.requests[0]);
    EXPECT_TRUE(texts.contains("FFmpeg failed on \"<file>\" (exit code 1).")) << texts.join('\n').toStdString();
    EXPECT_TRUE(texts.contains("Writing to <folder>/<file>_QUBLO.mp4")) << texts.join('\n').toStdString();
    EXPECT_EQ(texts.last(), "Critical Error: cannot read <file>");
    for (const char* word : {"Erika", "Mustermann", "sitzung_03"})
        EXPECT_FALSE(server.requests[0].body.contains(word)) << word;
}

// A folder chosen in the window is private even when it holds no video (nothing is queued from
// it), and so is a folder dropped on the window that holds none: neither reaches a report by name,
// nor does anything under it.
TEST_F(ReportPrivacy, AFolderChosenOrDroppedWithoutVideosIsNeverSentByName)
{
    const QString chosen = user.filePath("Patientenakte Erika Mustermann");
    const QString dropped = user.filePath("Befunde Max Muster");
    ASSERT_TRUE(QDir().mkpath(chosen));
    ASSERT_TRUE(QDir().mkpath(dropped));
    QFile notes(chosen + "/Notizen Erika.txt");
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.close();

    QueueIntake::Dialogs dialogs;
    dialogs.chooseFolder = [&](QWidget*) { return chosen; };
    dialogs.errorBox = [](QWidget*, const QString&, const QString&) {};
    app->queueView().setDialogs(dialogs);
    app->queueView().selectFolder();
    app->queueView().dropFiles({dropped});
    ASSERT_TRUE(app->queueModel().isEmpty());
    log("Skipped \"" + chosen + "/Notizen Erika.txt\": not a video");

    ASSERT_NO_FATAL_FAILURE(sendOneReport("Critical Error: nothing in " + dropped));
    const QStringList texts = sentTexts(server.requests[0]);
    EXPECT_TRUE(texts.contains("No video files found in <folder>")) << texts.join('\n').toStdString();
    EXPECT_TRUE(texts.contains("Skipped \"<folder>/<file>\": not a video")) << texts.join('\n').toStdString();
    EXPECT_EQ(texts.last(), "Critical Error: nothing in <folder>");
    for (const char* word : {"Erika", "Mustermann", "Max", "Muster", "Notizen"})
        EXPECT_FALSE(server.requests[0].body.contains(word)) << word;
}
