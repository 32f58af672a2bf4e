// Errors raised in the windows' callbacks and failed batches: what reaches the error-tracking
// service, the log, and the error-report dialog with its timeline.
#include "core/error_reporter.h"
#include "core/texts.h"
#include "engine/batch_runner.h"
#include "gui/batch_controller.h"
#include "gui/error_window.h"
#include "gui/main_window.h"
#include "support/find_widget.h"
#include "queue/queue_model.h"
#include "gui/widgets.h"
#include "support/recording_server.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTcpServer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <ostream>
#include <stdexcept>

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

class ErrorReport : public ::testing::Test {
protected:
    void SetUp() override
    {
        app = std::make_unique<MainWindow>(
            MainWindow::Options{AppContext{m_program.path(), m_work.path()}, QStringLiteral("EN"), true, false});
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
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const QString nothingListening = QStringLiteral("http://k@127.0.0.1:%1/42").arg(closed.serverPort());
    closed.close();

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

        QElapsedTimer clock;
        clock.start();
        QTimer::singleShot(0, app.get(), [] { raiseInTimerSlot("disk on fire"); });
        ASSERT_TRUE(waitUntil([] { return !errorWindows().isEmpty(); }, 2000));
        const qint64 openedAt = clock.elapsed();
        EXPECT_GE(openedAt, 95);
        EXPECT_LT(openedAt, 300);
        ASSERT_EQ(errorWindows().size(), 1);
        QPointer<ErrorWindow> dialog = errorWindows().first();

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

        // At about 2 s: the outcome, the full bar, no longer topmost.
        ASSERT_TRUE(waitUntil([&] { return dialog && widget<ThemedLabel>(*dialog, "lbl_status")->text() != en("err_sending"); }, 3000));
        const qint64 outcomeAfter = clock.elapsed() - openedAt;
        EXPECT_GE(outcomeAfter, 1950);
        EXPECT_LT(outcomeAfter, 2400);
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
            // The log: the INFO record, then the ERROR record with the trace and the exception's kind.
            const QString log = logText();
            static const QRegularExpression info(
                "\\n\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d,\\d{3} \\[INFO\\] Global UI Crash: disk on fire\\n"
                "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d,\\d{3} \\[ERROR\\] Uncaught Exception:\\n"
                "Traceback \\(most recent call last\\):\\n(.+\\n)+std::runtime_error: disk on fire\\n");
            EXPECT_TRUE(info.match(log).hasMatch()) << log.toStdString();
            EXPECT_TRUE(log.contains("raiseInTimerSlot"));

            // Closed at about 4.5 s.
            ASSERT_TRUE(waitUntil([&] { return dialog.isNull(); }, 4000));
            const qint64 closedAfter = clock.elapsed() - openedAt;
            EXPECT_GE(closedAfter, 4450);
            EXPECT_LT(closedAfter, 5000);
            first = false;
        } else {
            dialog->close();
        }
    }
}

TEST_F(ErrorReport, EachDialogKeepsItsOwnTimelineAndOneClosedEarlyIsLeftAlone)
{
    report_to(server.dsn());
    app->show_smart_error_window("first");
    ASSERT_EQ(errorWindows().size(), 1);
    QPointer<ErrorWindow> early = errorWindows()[0];
    QElapsedTimer clock;
    clock.start();
    QTest::qWait(300);
    app->show_smart_error_window("second");
    ASSERT_EQ(errorWindows().size(), 2);
    QPointer<ErrorWindow> later = errorWindows()[errorWindows()[0] == early ? 1 : 0];

    early->close();  // the user's close control
    EXPECT_TRUE(waitUntil([&] { return early.isNull(); }, 500));

    // The other one goes through its timeline as usual; nothing touches the closed one.
    ASSERT_TRUE(waitUntil([&] { return later && widget<ThemedLabel>(*later, "lbl_status")->text() == en("err_sent_success"); }, 3000));
    ASSERT_TRUE(waitUntil([&] { return later.isNull(); }, 4000));
    EXPECT_GE(clock.elapsed(), 4700);
    EXPECT_TRUE(errorWindows().isEmpty());
    const Received r = received(server);
    EXPECT_EQ(r.messages.size(), 2);
    EXPECT_TRUE(r.exceptions.isEmpty());
}

TEST_F(ErrorReport, AFailedBatchSendsItsPlainTextOnly)
{
    report_to(server.dsn());
    QTemporaryDir folder;
    const QStringList files{folder.filePath("a.mp4"), folder.filePath("b.mp4")};
    for (const QString& f : files)
        test_support::makeClip(f, {160, 120, 1.0, false});
    app->queue_model().replace(files);
    // A suffix made invalid during the batch ends it through the failure path.
    QObject::connect(&app->batch().runner(), &BatchRunner::fileFinished,
                     [&](int i, const QString&, const QString&, bool) {
                         if (i == 0)
                             widget<ThemedEntry>(*app, "entry_suffix")->setText("bad\\suffix");
                     });
    QString critical;
    QObject::connect(&app->batch(), &BatchController::criticalError, [&](const QString& m) { critical = m; });
    widget<ThemedButton>(*app, "btn_start")->click();
    ASSERT_TRUE(waitUntil([] { return !errorWindows().isEmpty(); }, 60000));
    ASSERT_FALSE(critical.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return !server.requests.isEmpty(); }, 2000));
    QTest::qWait(200);
    const Received r = received(server);
    EXPECT_TRUE(r.exceptions.isEmpty());
    ASSERT_EQ(r.messages.size(), 1);
    EXPECT_EQ(formatted(r.messages[0]), critical);
    EXPECT_FALSE(logText().contains("[ERROR]"));
    EXPECT_TRUE(logText().contains("Critical Error: " + critical));
}
