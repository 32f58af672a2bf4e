// Errors raised in the windows' callbacks and failed batches: what reaches the error-tracking
// service, the log, and the error-report dialog with its timeline.
#include "core/error_reporter.h"
#include "core/texts.h"
#include "engine/batch_runner.h"
#include "gui/window/batch_controller.h"
#include "gui/dialogs/error_window.h"
#include "gui/window/main_window.h"
#include "support/find_widget.h"
#include "queue/queue_model.h"
#include "gui/kit/widgets.h"
#include "support/recording_server.h"
#include "support/stepped_time.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <functional>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <thread>
#include <vector>

void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

using test_support::RecordingServer;
using test_support::waitUntil;

namespace {

QString en(const char* key) { return texts::table("EN").text(QString::fromLatin1(key)); }

QList<ErrorWindow*> errorWindows()
{
    QList<ErrorWindow*> found;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* e = qobject_cast<ErrorWindow*>(w); e && e->isVisible())
            found << e;
    return found;
}

// The events a server received, split by kind.
struct Received {
    QList<QJsonObject> exceptions;
    QList<QJsonObject> messages;
};

Received received(const RecordingServer& server)
{
    Received r;
    for (const RecordingServer::Request& request : server.requests) {
        const QByteArray& body = request.body;
        const int second = body.indexOf('\n', body.indexOf('\n') + 1);
        const QJsonObject event = QJsonDocument::fromJson(body.mid(second + 1).trimmed()).object();
        (event.contains("exception") ? r.exceptions : r.messages) << event;
    }
    return r;
}

QString formatted(const QJsonObject& event) { return event.value("message").toObject().value("formatted").toString(); }

// An error-tracking service on 127.0.0.1 that takes every request in and answers only when the
// test says so.
class HoldingServer {
public:
    HoldingServer()
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                socket->setParent(&m_server);
                QObject::connect(socket, &QTcpSocket::readyRead, [this, socket] {
                    QByteArray& buffer = m_buffers[socket];
                    buffer += socket->readAll();
                    while (test_support::takeHttpRequest(buffer)) {
                        ++received;
                        m_waiting << socket;
                    }
                });
            }
        });
    }
    QString dsn() const { return QStringLiteral("http://publickey@127.0.0.1:%1/42").arg(m_server.serverPort()); }

    // Answers every request received so far.
    void answer(int status)
    {
        for (const QPointer<QTcpSocket>& socket : std::exchange(m_waiting, {}))
            if (socket)
                socket->write("HTTP/1.1 " + QByteArray::number(status) + " Answer\r\nContent-Length: 0\r\n\r\n");
    }

    int received = 0;

private:
    QTcpServer m_server;
    QHash<QTcpSocket*, QByteArray> m_buffers;
    QList<QPointer<QTcpSocket>> m_waiting;
};

class ErrorReport : public ::testing::Test {
protected:
    void SetUp() override
    {
        app = std::make_unique<MainWindow>(
            MainWindow::Options{.context = AppContext{m_program.path(), m_work.path()}});
    }
    void TearDown() override
    {
        for (ErrorWindow* w : errorWindows())
            delete w;
        app.reset();
        error_reporter::shutdown(0);
    }
    void report_to(const QString& dsn)
    {
        error_reporter::Options options;
        options.dsn = dsn;
        error_reporter::init(options);
    }
    QString logText() const
    {
        QFile f(app->context().logFilePath());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    QTemporaryDir m_program, m_work;
    std::unique_ptr<MainWindow> app;
    RecordingServer server;
};

}  // namespace

// Outside the anonymous namespace, so that the stack trace can name it.
[[noreturn]] __attribute__((noinline)) void raiseInTimerSlot(const char* text);
void raiseInTimerSlot(const char* text) { throw std::runtime_error(text); }

TEST_F(ErrorReport, AnExceptionInATimerSlotIsReportedLoggedAndShown)
{
    const QString nothingListening = QStringLiteral("http://k@127.0.0.1:%1/42").arg(test_support::unusedLocalPort());

    struct Case {
        const char* name;
        int status;  // 0: nothing listening
        QString outcome;
    };
    const Case cases[] = {{"answered 200", 200, en("err_sent_success")},
                          {"answered 500", 500, en("err_sent_failed")},
                          {"nothing listening", 0, en("err_sent_failed")}};
    bool first = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.requests.clear();
        server.answer.status = c.status;
        report_to(c.status ? server.dsn() : nothingListening);

        // The dialog's opening and steps run when the test says, so that a busy machine changes
        // nothing. The exception is caught at the time 0 of the test's clock.
        test_support::SteppedTime timeline;
        QTimer::singleShot(0, app.get(), [] { raiseInTimerSlot("disk on fire"); });
        ASSERT_TRUE(waitUntil([&] { return !timeline.delays().empty(); }, 60000));
        EXPECT_EQ(timeline.delays(), std::vector<int>{100});

        // The dialog opens 100 ms after the exception, and its timeline counts from there.
        const int opened = 100;
        timeline.advanceTo(opened - 1);
        EXPECT_TRUE(errorWindows().isEmpty());
        timeline.advanceTo(opened);
        ASSERT_EQ(errorWindows().size(), 1);
        QPointer<ErrorWindow> dialog = errorWindows().first();
        // Its timeline, after the running bar's first step.
        EXPECT_EQ(timeline.delays(), (std::vector<int>{100, ErrorWindow::kRunStepMs, 2000, 4000, 4500}));

        // At once: the title, the sending text and the running bar, on top of the main window.
        EXPECT_EQ(dialog->windowTitle(), en("err_auto_title"));
        EXPECT_EQ(widget<ThemedLabel>(*dialog, "lbl_title")->text(), en("err_detected"));
        EXPECT_EQ(widget<ThemedLabel>(*dialog, "lbl_status")->text(), en("err_sending"));
        EXPECT_TRUE(dialog->running());
        EXPECT_TRUE(dialog->windowFlags() & Qt::WindowStaysOnTopHint);
        EXPECT_EQ(dialog->size(), QSize(look::px(420), look::px(220)));
        EXPECT_EQ(dialog->minimumSize(), dialog->maximumSize());
        EXPECT_EQ(dialog->parentWidget(), app.get());
        EXPECT_EQ(dialog->x(), app->x() + app->width() / 2 - dialog->width() / 2);
        EXPECT_EQ(dialog->y(), app->y() + app->height() / 2 - dialog->height() / 2);

        // Before the 2 s step the sending text stays, whatever the service has answered: every report
        // has its answer (or none), and the dialog has been told. (The server answers on this thread.)
        ASSERT_TRUE(waitUntil([] { return error_reporter::flush(0); }, 60000));
        QCoreApplication::processEvents();
        if (c.status) {
            EXPECT_EQ(server.requests.size(), 2);
        }
        timeline.advanceTo(opened + 1999);
        ASSERT_TRUE(dialog);
        EXPECT_EQ(widget<ThemedLabel>(*dialog, "lbl_status")->text(), en("err_sending"));
        EXPECT_TRUE(dialog->running());
        EXPECT_TRUE(dialog->windowFlags() & Qt::WindowStaysOnTopHint);

        // From the 2 s step: the outcome (once the answer is in), the full bar, no longer topmost.
        timeline.advanceTo(opened + 2000);
        ASSERT_TRUE(waitUntil([&] { return dialog && widget<ThemedLabel>(*dialog, "lbl_status")->text() != en("err_sending"); }, 60000));
        EXPECT_EQ(widget<ThemedLabel>(*dialog, "lbl_status")->text(), c.outcome);
        EXPECT_FALSE(dialog->running());
        EXPECT_DOUBLE_EQ(widget<ThemedProgressBar>(*dialog, "prog")->fraction(), 1.0);
        EXPECT_FALSE(dialog->windowFlags() & Qt::WindowStaysOnTopHint);

        if (c.status) {
            // One exception event and one message event with the description; no second event
            // for the ERROR record of the same exception.
            const Received r = received(server);
            ASSERT_EQ(r.exceptions.size(), 1);
            ASSERT_EQ(r.messages.size(), 1);
            const QJsonObject exception = r.exceptions[0].value("exception").toObject().value("values").toArray()[0].toObject();
            EXPECT_EQ(exception.value("type").toString(), "std::runtime_error");
            EXPECT_EQ(exception.value("value").toString(), "disk on fire");
            const QJsonArray frames = exception.value("stacktrace").toObject().value("frames").toArray();
            ASSERT_FALSE(frames.isEmpty());
            EXPECT_TRUE(frames.last().toObject().value("function").toString().contains("raiseInTimerSlot"));

            const QString description = formatted(r.messages[0]);
            EXPECT_EQ(r.messages[0].value("level").toString(), "info");
            ASSERT_TRUE(description.startsWith("UI CRASH: disk on fire\n\nTraceback:\n")) << description.toStdString();
            const QStringList entries = description.mid(description.indexOf("Traceback:\n") + 11).split('\n');
            EXPECT_TRUE(description.endsWith('\n'));
            EXPECT_GE(entries.size(), 3);
            EXPECT_TRUE(entries[entries.size() - 2].contains("raiseInTimerSlot")) << description.toStdString();
            // The log records travel with the message as breadcrumbs.
            QStringList crumbs;
            for (const QJsonValue v : r.messages[0].value("breadcrumbs").toObject().value("values").toArray())
                crumbs << v.toObject().value("message").toString();
            EXPECT_TRUE(crumbs.contains("Global UI Crash: disk on fire")) << crumbs.join(" | ").toStdString();
            EXPECT_TRUE(std::any_of(crumbs.begin(), crumbs.end(),
                                    [](const QString& m) { return m.startsWith("Uncaught Exception:\n"); }));
        }

        if (first) {
            // The log: the INFO record, then the ERROR record with the trace and the exception's kind,
            // its lines indented under it.
            const QString log = logText();
            static const QRegularExpression info(
                "\\n\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d,\\d{3} \\[INFO\\] Global UI Crash: disk on fire\\n"
                "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d,\\d{3} \\[ERROR\\] Uncaught Exception:\\n"
                "    Traceback \\(most recent call last\\):\\n(    .+\\n)+    std::runtime_error: disk on fire\\n");
            EXPECT_TRUE(info.match(log).hasMatch()) << log.toStdString();
            EXPECT_TRUE(log.contains("raiseInTimerSlot"));

            // The outcome stays until the close at 4.5 s.
            timeline.advanceTo(opened + 4499);
            ASSERT_TRUE(dialog);
            EXPECT_EQ(widget<ThemedLabel>(*dialog, "lbl_status")->text(), c.outcome);
            timeline.advanceTo(opened + 4500);
            EXPECT_TRUE(waitUntil([&] { return dialog.isNull(); }, 60000));
            first = false;
        } else {
            dialog->close();
        }
    }
}

// On the timers that the program runs. Their order is what is looked at, never their length: a
// precise timer started later than another of the same length fires after it, however busy the
// machine.
TEST_F(ErrorReport, EachDialogKeepsItsOwnTimelineAndOneClosedEarlyIsLeftAlone)
{
    report_to(server.dsn());
    QPointer<ErrorWindow> early;
    QPointer<ErrorWindow> later;
    std::optional<bool> laterOpenWhenEarlyDue;
    QObject scope;  // ends the test's own timer with the test

    app->showSmartErrorWindow("first");
    ASSERT_EQ(errorWindows().size(), 1);
    early = errorWindows()[0];
    // Falls due just after the first dialog's close would have.
    QTimer::singleShot(ErrorWindow::kCloseMs, Qt::PreciseTimer, &scope, [&] { laterOpenWhenEarlyDue = !later.isNull(); });
    QTest::qWait(300);
    app->showSmartErrorWindow("second");
    ASSERT_EQ(errorWindows().size(), 2);
    later = errorWindows()[errorWindows()[0] == early ? 1 : 0];

    early->close();  // the user's close control
    EXPECT_TRUE(waitUntil([&] { return early.isNull(); }, 60000));

    // The other one goes through its timeline as usual and closes by itself, at its own time and
    // not at the first one's; nothing touches the closed one.
    ASSERT_TRUE(waitUntil([&] { return later && widget<ThemedLabel>(*later, "lbl_status")->text() == en("err_sent_success"); }, 60000));
    ASSERT_TRUE(waitUntil([&] { return later.isNull(); }, 60000));
    EXPECT_EQ(laterOpenWhenEarlyDue, std::optional<bool>(true));
    EXPECT_TRUE(errorWindows().isEmpty());
    const Received r = received(server);
    EXPECT_EQ(r.messages.size(), 2);
    EXPECT_TRUE(r.exceptions.isEmpty());
}

TEST_F(ErrorReport, AFailedBatchSendsItsPlainTextOnly)
{
    // An FFmpeg that the system cannot start ends the batch through the failure path: one beside the
    // program, where the window looks first, that is no program at all.
    app.reset();
    QFile unstartable(m_program.filePath(QStringLiteral("ffmpeg")));
    ASSERT_TRUE(unstartable.open(QIODevice::WriteOnly));
    unstartable.write("not a program\n");
    unstartable.close();
    ASSERT_TRUE(unstartable.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    SetUp();

    report_to(server.dsn());
    QTemporaryDir folder;
    const QStringList files{folder.filePath("a.mp4"), folder.filePath("b.mp4")};
    for (const QString& f : files)
        test_support::makeClip(f, {160, 120, 1.0, false});
    app->queueModel().replace(files);
    QString critical;
    QObject::connect(&app->batch(), &BatchController::criticalError, [&](const QString& m) { critical = m; });
    widget<ThemedButton>(*app, "btn_start")->click();
    ASSERT_TRUE(waitUntil([] { return !errorWindows().isEmpty(); }, 60000));
    ASSERT_FALSE(critical.isEmpty());
    // Every event captured so far has reached the server, however slowly (the server answers from
    // this thread's event loop, so the wait for the client runs beside it).
    std::atomic<int> flushed{-1};
    std::jthread flusher([&] { flushed = error_reporter::flush(60000) ? 1 : 0; });
    ASSERT_TRUE(waitUntil([&] { return flushed >= 0; }, 70000));
    ASSERT_EQ(flushed, 1);
    const Received r = received(server);
    EXPECT_TRUE(r.exceptions.isEmpty());
    ASSERT_EQ(r.messages.size(), 1);
    // The message alone, as the failure worded it; reports leave out the folder of the program.
    EXPECT_TRUE(critical.startsWith(m_program.path() + QStringLiteral("/ffmpeg"))) << critical.toStdString();
    EXPECT_EQ(formatted(r.messages[0]), critical.mid(m_program.path().size() + 1));
    EXPECT_FALSE(logText().contains("[ERROR]"));
    EXPECT_TRUE(logText().contains("Critical Error: " + critical));
}

// A report that the service takes slowly is never shown as failed: at the 2 s step it keeps the
// sending text and the running bar, and the answer decides. Without an answer, the failure text
// shows at the 4 s step, before the close at 4.5 s. The time is the test's, so a busy machine
// changes nothing.
TEST_F(ErrorReport, TheDialogWaitsForTheServiceAndFailsOnlyWithoutAnAnswerBeforeTheClose)
{
    struct Case {
        const char* name;
        int answerAtMs;                 // when the held answer goes out: before this step of the timeline
        std::optional<int> status;      // none: never
        QString afterAnswer;            // the text once the answer is in
    };
    const Case cases[] = {
        {"accepted after 3 s", 3000, 200, en("err_sent_success")},
        {"accepted with 202 after 3 s", 3000, 202, en("err_sent_success")},
        {"refused with 500 after 3 s", 3000, 500, en("err_sent_failed")},
        {"refused with 429 after 3 s", 3000, 429, en("err_sent_failed")},
        {"no answer", 4000, std::nullopt, en("err_sent_failed")},
        {"accepted after the failure text", 4200, 200, en("err_sent_success")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HoldingServer service;
        report_to(service.dsn());
        test_support::SteppedTime timeline;
        app->showSmartErrorWindow(QStringLiteral("slow service"));
        ASSERT_EQ(errorWindows().size(), 1);
        QPointer<ErrorWindow> dialog = errorWindows().first();
        EXPECT_EQ(timeline.delays(), (std::vector<int>{ErrorWindow::kRunStepMs, 2000, 4000, 4500}));
        // The report has reached the service, which holds its answer.
        ASSERT_TRUE(waitUntil([&] { return service.received == 1; }, 60000));

        // The bar runs on the same clock: 2 % a step.
        timeline.advanceTo(5 * ErrorWindow::kRunStepMs);
        EXPECT_NEAR(widget<ThemedProgressBar>(*dialog, "prog")->fraction(), 0.10, 1e-9);

        // The 2 s step: no longer topmost, but still sending, the bar running.
        timeline.advanceTo(2000);
        ASSERT_TRUE(dialog);
        EXPECT_FALSE(dialog->windowFlags() & Qt::WindowStaysOnTopHint);
        EXPECT_EQ(widget<ThemedLabel>(*dialog, "lbl_status")->text(), en("err_sending"));
        EXPECT_TRUE(dialog->running());

        timeline.advanceTo(c.answerAtMs - 1);
        if (c.answerAtMs > ErrorWindow::kGiveUpMs) {
            // Past the 4 s step without an answer: the failure text, readable before the close.
            EXPECT_EQ(widget<ThemedLabel>(*dialog, "lbl_status")->text(), en("err_sent_failed"));
            EXPECT_FALSE(dialog->running());
        } else {
            EXPECT_EQ(widget<ThemedLabel>(*dialog, "lbl_status")->text(), en("err_sending"));
            EXPECT_TRUE(dialog->running());
        }
        if (c.status) {
            service.answer(*c.status);
            ASSERT_TRUE(waitUntil([&] { return dialog && widget<ThemedLabel>(*dialog, "lbl_status")->text() == c.afterAnswer; }, 60000))
                << widget<ThemedLabel>(*dialog, "lbl_status")->text().toStdString();
        }
        timeline.advanceTo(ErrorWindow::kCloseMs - 1);
        ASSERT_TRUE(dialog);
        EXPECT_EQ(widget<ThemedLabel>(*dialog, "lbl_status")->text(), c.afterAnswer);
        EXPECT_FALSE(dialog->running());
        EXPECT_DOUBLE_EQ(widget<ThemedProgressBar>(*dialog, "prog")->fraction(), 1.0);
        // The stopped bar puts off no more steps: only the close is left.
        EXPECT_EQ(timeline.nextDue(), std::optional<qint64>(ErrorWindow::kCloseMs));
        if (c.afterAnswer == en("err_sent_success")) {
            EXPECT_EQ(widget<ThemedLabel>(*dialog, "lbl_status")->textColor().light, QStringLiteral("#27AE60"));
        }

        // The close at 4.5 s, whatever the service does.
        timeline.advanceTo(ErrorWindow::kCloseMs);
        EXPECT_TRUE(waitUntil([&] { return dialog.isNull(); }, 60000));
        EXPECT_EQ(service.received, 1);
        error_reporter::shutdown(0);
    }
}
