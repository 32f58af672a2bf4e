// The window tells the error-tracking client which paths are the user's: what is queued, what was
// dropped or chosen and the output folder never reach a report by name, in any spelling, also after
// the queue has changed; and a drop leaves that work to the report.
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
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>

#include <dlfcn.h>

#include <atomic>
#include <memory>
#include <thread>

// What the UI thread asks the file system to resolve through links: every realpath() of the test
// program comes here first, whoever calls it (Qt's canonical paths, the folder scan).
namespace {
std::atomic<bool> g_watching{false};
std::thread::id g_watchedThread;
QStringList g_resolvedOnUiThread;
}  // namespace

extern "C" char* realpath(const char* path, char* resolved) noexcept
{
    using Resolve = char* (*)(const char*, char*);
    static const auto next = reinterpret_cast<Resolve>(dlsym(RTLD_NEXT, "realpath"));
    if (g_watching.load() && std::this_thread::get_id() == g_watchedThread)
        g_resolvedOnUiThread << QString::fromLocal8Bit(path);
    return next(path, resolved);
}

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

// The paths that the UI thread resolves while `work` runs.
template <typename Work>
QStringList resolvedOnUiThreadWhile(Work&& work)
{
    g_resolvedOnUiThread.clear();
    g_watchedThread = std::this_thread::get_id();
    g_watching = true;
    work();
    g_watching = false;
    return std::exchange(g_resolvedOnUiThread, {});
}

// The home folder as Qt reads it, set for the life of this object.
class ScopedHome {
public:
    explicit ScopedHome(const QString& path) : m_old(qgetenv("HOME")) { qputenv("HOME", QFile::encodeName(path)); }
    ~ScopedHome() { qputenv("HOME", m_old); }

private:
    const QByteArray m_old;
};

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

// A drop asks the file system for nothing per file beyond the scan of the folders it enters: trees of
// 10,000 and 20,000 videos in the same ten folders make the UI thread resolve the same folders, each
// once, and nothing else (no file, no home). Spelling out the queue's paths is left to the report.
TEST_F(ReportPrivacy, ADropResolvesOnlyTheFoldersItEntersWhateverTheQueuesLength)
{
    QList<QStringList> resolved;
    for (const int perFolder : {1000, 2000}) {
        const QString root = user.filePath(QStringLiteral("Erika Mustermann %1").arg(perFolder));
        for (int folder = 0; folder < 10; ++folder) {
            const QString dir = QStringLiteral("%1/Befunde %2").arg(root).arg(folder);
            ASSERT_TRUE(QDir().mkpath(dir));
            for (int i = 0; i < perFolder; ++i)
                ASSERT_TRUE(QFile(QStringLiteral("%1/Sitzung %2.mp4").arg(dir).arg(i)).open(QIODevice::WriteOnly));
        }
        resolved << resolvedOnUiThreadWhile([&] { app->queueView().dropFiles({root}); });
        ASSERT_EQ(app->queueModel().size(), 10 * perFolder);
        SCOPED_TRACE(resolved.last().join('\n').toStdString());
        EXPECT_EQ(resolved.last().size(), 11);  // the dropped folder and its ten folders
        for (const QString& path : std::as_const(resolved.last()))
            EXPECT_TRUE(path.startsWith(root) && QFileInfo(path).isDir()) << path.toStdString();
    }
    EXPECT_EQ(resolved[0].size(), resolved[1].size());
}

// A report built after a drop names nothing of it: not a queued file, not the dropped folder, not a
// folder or file below it, not the home, whether a text writes them as given, resolved through the
// link that was dropped, percent-encoded or escaped as in JSON, whatever quotes or colons the names
// hold; and nothing of what a file names its stream by. The UI thread resolves nothing for it.
TEST_F(ReportPrivacy, AReportAfterADropNamesNothingOfItInAnySpelling)
{
    const QString home = user.filePath("Erika Mustermann");
    const QString real = home + "/Befunde";
    ASSERT_TRUE(QDir().mkpath(real + "/Befund 10:30"));
    ASSERT_TRUE(QDir().mkpath(real + "/Befund 10:30 Notizen"));
    for (const QString& name : {QStringLiteral("Erika's Befund.mkv"), QStringLiteral("Max \"Moritz\".mp4"),
                                QStringLiteral("Befund 10:30/clip.mp4"), QStringLiteral("Sitzung 3.mp4"),
                                QStringLiteral("Befund 10:30 Notizen/Arztbrief.txt")})
        ASSERT_TRUE(QFile(real + '/' + name).open(QIODevice::WriteOnly)) << name.toStdString();
    // The user drops a link to the folder: the queue names the files through it.
    const QString link = user.filePath("Aufnahmen Erika");
    ASSERT_TRUE(QFile::link(real, link));
    const ScopedHome scopedHome(home);
    app->queueView().dropFiles({link});
    ASSERT_EQ(app->queueModel().size(), 4);
    const QString queued = link + "/Sitzung 3.mp4";
    ASSERT_TRUE(app->queueModel().files().contains(queued));

    const struct {
        QString record;
        QString sent;
    } cases[] = {
        {"FFmpeg failed on \"" + queued + "\" (exit code 1).", "FFmpeg failed on \"<file>\" (exit code 1)."},
        {"Cannot read " + QFileInfo(queued).canonicalFilePath(), "Cannot read <folder>/<file>"},
        {"Opening " + QUrl::fromLocalFile(queued).toString(QUrl::FullyEncoded), "Opening file:<file>"},
        {R"({"in":")" + QString(queued).replace('/', QStringLiteral("\\/")) + R"("})", R"({"in":"<file>"})"},
        {"Output #0, mp4, to '" + link + "/.Erika's Befund_QUBLO.part-1dbbb342.mp4':",
         "Output #0, mp4, to '<folder>/.<file>_QUBLO.part-1dbbb342.mp4':"},
        {"\"" + link + "/Max \"Moritz\"_QUBLO.mp4\" is already a file of this batch; the output of \"" + link
             + "/Max \"Moritz\".mp4\" is written to \"" + link + "/Max \"Moritz\"_QUBLO (2).mp4\".",
         "\"<folder>/<file>_QUBLO.mp4\" is already a file of this batch; the output of \"<file>\" is written to "
         "\"<folder>/<file>_QUBLO (2).mp4\"."},
        {"Writing " + link + "/Befund 10:30/clip_QUBLO.mp4", "Writing <folder>/<file>_QUBLO.mp4"},
        {"Skipped " + link + "/Befund 10:30 Notizen/Arztbrief.txt: not a video", "Skipped <folder>/<file>/<file>: not a video"},
        {"Cannot read '" + link + "/Befund 10:30 Notizen/Erika's Brief.txt'", "Cannot read '<folder>/<file>/<file>'"},
        {"Cannot read '" + link + "/Befund 10:30 Notizen/Rock 'n' Roll.txt'", "Cannot read '<folder>/<file>/<file>'"},
        {"Skipped " + link + "/Befund 10:30 Notizen/Max \"M\" Brief.txt: not a video", "Skipped <folder>/<file>/<file>: not a video"},
        {"Settings saved to: " + home + "/.config/qublo/settings.json", "Settings saved to: ~/.config/qublo/settings.json"},
        {"Input #0, matroska,webm, from '" + queued + "':\n  Stream #0:0(Erika): Video: h264, yuv420p, 64x48",
         "Input #0, matroska,webm, from '<file>':\n  Stream #0:0(<tag>): Video: h264, yuv420p, 64x48"},
    };
    for (const auto& c : cases)
        log(c.record);
    const QStringList resolved =
        resolvedOnUiThreadWhile([&] { ASSERT_NO_FATAL_FAILURE(sendOneReport("Critical Error: cannot read " + queued)); });
    EXPECT_TRUE(resolved.isEmpty()) << resolved.join('\n').toStdString();
    ASSERT_EQ(server.requests.size(), 1);

    const QStringList texts = sentTexts(server.requests[0]);
    for (const auto& c : cases)
        EXPECT_TRUE(texts.contains(c.sent)) << c.sent.toStdString() << "\n" << texts.join('\n').toStdString();
    EXPECT_EQ(texts.last(), "Critical Error: cannot read <file>");
    const QByteArray body = server.requests[0].body;
    for (const char* word : {"Erika", "Mustermann", "Befund", "Moritz", "Sitzung", "Arztbrief", "Notizen", "Aufnahmen", "10:30", "Roll", "Brief"})
        EXPECT_FALSE(body.contains(word)) << word;
    EXPECT_FALSE(body.contains(QFile::encodeName(user.path()))) << body.toStdString();
}
