// The update check: version comparison, the feed's reading and the decision, against HTTPS servers of
// this test on 127.0.0.1 whose certificates come from an authority the test makes and trusts.
#include "core/links.h"
#include "core/log.h"
#include "core/update_check.h"
#include "core/version.h"
#include "support/test_support.h"
#include "support/tls_server.h"

#include "build_config.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QPointer>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTemporaryDir>

#include <optional>
#include <ostream>

using namespace tls_test;
using test_support::waitUntil;

// Lets googletest print QString values in failed expectations as their text, converted through
// toStdString, rather than as opaque bytes.
void PrintTo(const QString& value, std::ostream* out) { *out << value.toStdString(); }

namespace {

// Turns an outcome into readable text so that EXPECT_STREQ failures name both outcomes. A value
// outside the four listed cases falls through the switch and reads as "?".
const char* name(UpdateOutcome o)
{
    switch (o) {
    case UpdateOutcome::Nothing: return "nothing";
    case UpdateOutcome::Dialog: return "dialog";
    case UpdateOutcome::LatestInfo: return "information box";
    case UpdateOutcome::ErrorBox: return "error box";
    }
    return "?";
}

// The feed path as a QString, for the url() helpers. The route tables themselves are keyed by the
// byte string kUpdateFeedPath.
const QString kFeed = QString::fromLatin1(kUpdateFeedPath);

// What one check handed to its callback, and whether the callback ran at all. A default
// UpdateResult stays in place when it never ran.
struct CheckRun {
    UpdateResult result;
    bool delivered = false;
};

// Runs one update check and returns its single outcome. It waits up to 20 s both for the callback
// and for the UpdateCheck object to be destroyed, which the QPointer shows by turning null. It
// then requires exactly one delivery. `ignored` plays the version the user has declined;
// std::nullopt means none was declined.
CheckRun check(const UpdateCheckConfig& config, bool manual, const std::optional<QString>& ignored)
{
    CheckRun run;
    // Passed to start as the context. The queued flush step below is also posted to it, so it must
    // outlive both waits, which holding it on this stack frame ensures.
    QObject context;
    UpdateCheck::Request request;
    request.manual = manual;
    request.appVersion = QString::fromLatin1(build_config::kAppVersion);  // as the window asks
    // Captures `ignored` by copy, so the function stays valid however long the check keeps it.
    request.ignoredVersion = [ignored] { return ignored; };
    int calls = 0;
    // Captures run and calls by reference. These stay alive because check does not return before
    // both waits below have finished.
    const QPointer<UpdateCheck> running = UpdateCheck::start(config, request, &context, [&](const UpdateResult& r) {
        run.result = r;
        run.delivered = true;
        ++calls;
    });
    // Once the check is gone, nothing can hand over another outcome but what it posted before: a
    // step posted now comes after that.
    EXPECT_TRUE(waitUntil([&] { return run.delivered && !running; }, 20000));
    bool flushed = false;
    QMetaObject::invokeMethod(&context, [&] { flushed = true; }, Qt::QueuedConnection);
    EXPECT_TRUE(waitUntil([&] { return flushed; }));
    // A check that delivered twice, for instance an error and then an answer, fails here with 2.
    EXPECT_EQ(calls, 1);
    return run;
}

// A plain-HTTP server on 127.0.0.1 that counts the connections made to it and answers every request
// with a feed announcing a newer version, so a client that reached it would have shown the dialog.
class PlainFeedServer {
public:
    // Listens on port 0 so the system picks a free port, which url() reads back. Each accepted
    // socket is parented to the server, so it is deleted with the server. Its bytes gather in a
    // buffer of its own until takeHttpRequest reports a whole request, which is then answered.
    PlainFeedServer()
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                ++connections;
                socket->setParent(&m_server);
                QObject::connect(socket, &QTcpSocket::readyRead, [this, socket] {
                    QByteArray& buffer = m_buffers[socket];
                    buffer += socket->readAll();
                    while (test_support::takeHttpRequest(buffer)) {
                        const QByteArray body = R"({"version": "9.9"})";
                        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                                      QByteArray::number(body.size()) + "\r\n\r\n" + body);
                    }
                });
            }
        });
    }
    QString url(const QString& path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path); }

    // Read by the tests to show that no client ever reached this server.
    int connections = 0;

private:
    QTcpServer m_server;
    QHash<QTcpSocket*, QByteArray> m_buffers;
};

UpdateCheckConfig configFor(const QString& url, int timeoutMs = 10000)
{
    UpdateCheckConfig config;
    config.feedUrl = url;
    config.timeoutMs = timeoutMs;
    config.extraCaCertificates = {pki().ca.toPem()};
    return config;
}

}  // namespace

TEST(Version, ComparesAsSequencesOfIntegers)
{
    struct Case {
        const char* a;
        const char* b;
        std::optional<int> expected;  // sign of a <=> b; nothing when either cannot be read
    };
    const Case cases[] = {
        {"1.3.2", "1.3.2", 0},
        {"1.2.9", "1.3.2", -1},
        {"1.3.2.0", "1.3.2", 1},       // the longer wins a tie
        {"1.3", "1.3.0", -1},
        {"1.10.0", "1.9.9", 1},        // numeric, not alphabetical
        {"1.3.10", "1.3.9", 1},
        {"1.03", "1.3", 0},            // leading zeros
        {"007.0", "7.0", 0},
        {" 1 . +4 ", "1.4", 0},        // blanks around a part and a sign
        {"-1", "0", -1},
        {"-0", "0", 0},
        {"-2", "-10", 1},
        {"99999999999999999999999.0", "99999999999999999999998.9", 1},  // any length
        {"2", "10", -1},
        {"1.4-beta", "1.3.2", std::nullopt},
        {"1..4", "1.3.2", std::nullopt},
        {"", "1.3.2", std::nullopt},
        {"1.4.", "1.3.2", std::nullopt},
        {"1.+", "1.3.2", std::nullopt},
        {"1.4 5", "1.3.2", std::nullopt},
        {"v1.4", "1.3.2", std::nullopt},
        {"1.3.2", "1.x", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        const auto a = version::parse(QString::fromUtf8(c.a));
        const auto b = version::parse(QString::fromUtf8(c.b));
        // For an unreadable row, at least one side fails to parse, and isNewer must then give no
        // answer rather than false.
        if (!c.expected) {
            EXPECT_FALSE(a && b);
            EXPECT_FALSE(version::isNewer(QString::fromUtf8(c.a), QString::fromUtf8(c.b)).has_value());
            continue;
        }
        // Checks the comparison both ways round, so that swapping the sides flips the sign.
        // isNewer must be true only when a is strictly greater.
        ASSERT_TRUE(a && b);
        EXPECT_EQ(version::compare(*a, *b), *c.expected);
        EXPECT_EQ(version::compare(*b, *a), -*c.expected);
        EXPECT_EQ(version::isNewer(QString::fromUtf8(c.a), QString::fromUtf8(c.b)), *c.expected > 0);
    }
}

TEST(UpdateCheck, OutcomeOfEachAnswerForManualAndAutomaticChecks)
{
    // The log is opened before any check so that every failure is written there. It is read back
    // at the end.
    QTemporaryDir logDir;
    applog::open(logDir.filePath(QStringLiteral("test.log")));

    QByteArray huge = "{\"version\": \"99.4.0\", \"pad\": \"";
    huge += QByteArray(1024 * 1024, 'x') + "\"}";
    // The head is 30 bytes and the tail 2, so 30 + (1048576 - 40) + 2 = 1048568 bytes, 8 under the
    // 1 MiB limit. `huge` adds a full MiB of padding and so lies above it.
    const QByteArray atLimit = "{\"version\": \"99.4.0\", \"pad\": \"" + QByteArray(1024 * 1024 - 40, 'x') + "\"}";
    ASSERT_LE(atLimit.size(), 1024 * 1024);

    // The versions are the build's own, older ones and ones from 99 up, far above any this program will have.
    const QByteArray kApp(build_config::kAppVersion);
    using O = UpdateOutcome;
    // Each row gives the outcome expected from a manual check and from an automatic one. The
    // certificate and time-out default to a trusted server and 10 s.
    struct Case {
        const char* name;
        Route route;
        std::optional<QString> ignored;
        O manual;
        O automatic;
        QString version = {};  // the version handed on, when the dialog shows
        QSslCertificate cert = pki().server;
        int timeoutMs = 10000;
        QString error = {};  // what the failure says, where a row holds it to one rule
    };
    // The version carries a leading blank and a trailing line break, and the dialog must receive
    // it trimmed to "99.4.0". The unknown field "x" must not fail the feed.
    const QByteArray newer = R"({"version": " 99.4.0\n", "url": "https://qublo.app/dl", "changelog": "A\nB", "x": 1})";
    // A version as long as one may be, and a plausible one at that.
    const QByteArray version64 = "99" + QByteArray(".0").repeated(31);
    ASSERT_EQ(version64.size(), kMaxVersionLength);
    const QString tooLongVersion = QStringLiteral("the field \"version\" is longer than 64 characters");
    // An automatic check never shows an error or information box: those rows expect Nothing. In
    // "another version declined", "99.4" is older than "99.4.0", since the longer sequence wins a
    // tie, so the offer still shows.
    const std::vector<Case> cases{
        {"newer", Route{200, newer}, std::nullopt, O::Dialog, O::Dialog, QStringLiteral("99.4.0")},
        {"newer by a longer number", Route{200, R"({"version": ")" + kApp + R"(.0"})"}, std::nullopt, O::Dialog, O::Dialog,
         QString::fromLatin1(kApp + ".0")},
        {"same", Route{200, R"({"version": ")" + kApp + R"(", "url": "https://qublo.app"})"}, std::nullopt, O::LatestInfo, O::Nothing},
        {"older", Route{200, R"({"version": "0.9"})"}, std::nullopt, O::LatestInfo, O::Nothing},
        {"declined", Route{200, newer}, QStringLiteral("99.4.0"), O::Dialog, O::Nothing, QStringLiteral("99.4.0")},
        {"another version declined", Route{200, newer}, QStringLiteral("99.4"), O::Dialog, O::Dialog,
         QStringLiteral("99.4.0")},
        {"answer just under the limit", Route{200, atLimit}, std::nullopt, O::Dialog, O::Dialog, QStringLiteral("99.4.0")},
        {"missing fields", Route{200, "{}"}, std::nullopt, O::LatestInfo, O::Nothing},
        {"null fields", Route{200, R"({"version": "99.5", "url": null, "changelog": null})"}, std::nullopt, O::Dialog,
         O::Dialog, QStringLiteral("99.5")},
        {"bad JSON", Route{200, "<html><body>Not here</body></html>"}, std::nullopt, O::ErrorBox, O::Nothing},
        {"JSON array", Route{200, R"(["99.4.0"])"}, std::nullopt, O::ErrorBox, O::Nothing},
        {"version is a number", Route{200, R"({"version": 1.4})"}, std::nullopt, O::ErrorBox, O::Nothing},
        {"version is null", Route{200, R"({"version": null})"}, std::nullopt, O::ErrorBox, O::Nothing},
        {"version with a word", Route{200, R"({"version": "1.4-beta"})"}, std::nullopt, O::ErrorBox, O::Nothing},
        {"empty version", Route{200, R"({"version": ""})"}, std::nullopt, O::ErrorBox, O::Nothing},
        {"version of 64 characters", Route{200, R"({"version": ")" + version64 + R"("})"}, std::nullopt, O::Dialog,
         O::Dialog, QString::fromLatin1(version64)},
        {"version of 65 characters", Route{200, R"({"version": ")" + version64 + R"(0"})"}, std::nullopt, O::ErrorBox,
         O::Nothing, {}, pki().server, 10000, tooLongVersion},
        // Far under the answer's bound, so that the version's own bound refuses it.
        {"version of 100 KiB", Route{200, R"({"version": ")" + version64.repeated(1600) + R"("})"}, std::nullopt,
         O::ErrorBox, O::Nothing, {}, pki().server, 10000, tooLongVersion},
        {"not UTF-8", Route{200, "{\"version\": \"1.4\xff\"}"}, std::nullopt, O::ErrorBox, O::Nothing},
        {"byte-order mark", Route{200, "\xEF\xBB\xBF{\"version\": \"99.4.0\"}"}, std::nullopt, O::ErrorBox, O::Nothing},
        {"404", Route{404, R"({"version": "9.9"})"}, std::nullopt, O::ErrorBox, O::Nothing},
        {"500", Route{500, R"({"version": "9.9"})"}, std::nullopt, O::ErrorBox, O::Nothing},
        {"answer longer than 1 MiB", Route{200, huge}, std::nullopt, O::ErrorBox, O::Nothing},
        {"endless answer without a length", Route{200, huge, std::nullopt}, std::nullopt, O::ErrorBox, O::Nothing},
        {"slow server past the time-out", Route{200, newer, QByteArray("auto"), 3000}, std::nullopt, O::ErrorBox,
         O::Nothing, {}, pki().server, 400},
        {"untrusted certificate", Route{200, newer}, std::nullopt, O::ErrorBox, O::Nothing, {}, pki().selfSigned},
        {"certificate for another host", Route{200, newer}, std::nullopt, O::ErrorBox, O::Nothing, {}, pki().wrongHost},
    };
    // Every row runs once manual and once automatic, each against a fresh server.
    for (const Case& c : cases) {
        for (const bool manual : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (manual ? " (manual)" : " (automatic)"));
            HttpsServer server(c.cert);
            server.routes.insert(kUpdateFeedPath, c.route);
            const CheckRun run = check(configFor(server.url(kFeed), c.timeoutMs), manual, c.ignored);
            const O expected = manual ? c.manual : c.automatic;
            EXPECT_STREQ(name(run.result.outcome), name(expected));
            // The manual column decides whether a row is a failure. A failure must carry an error
            // text in both modes, even the automatic one whose outcome is Nothing. Every other row
            // must carry none.
            const bool fails = c.manual == O::ErrorBox;
            EXPECT_EQ(run.result.error.isEmpty(), !fails) << run.result.error.toStdString();
            if (!c.error.isEmpty()) {
                EXPECT_EQ(run.result.error, c.error);
            }
            // Only a dialog hands on a version, so the version is compared only then.
            if (run.result.outcome == O::Dialog) {
                EXPECT_EQ(run.result.feed.version, c.version);
            }
        }
    }

    // The log holds one line per failed check, its reason after the fixed text.
    QFile log(logDir.filePath(QStringLiteral("test.log")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    int failedCases = 0;
    for (const Case& c : cases)
        failedCases += c.manual == O::ErrorBox ? 2 : 0;
    // Each failing row logs twice, manual and automatic. The 17 failing rows should therefore give
    // 34 lines.
    EXPECT_EQ(text.count(QStringLiteral("[INFO] Update check failed: ")), failedCases);
    EXPECT_TRUE(text.contains(QStringLiteral("Update check failed: HTTP status 404")));
    applog::close();
}

TEST(UpdateCheck, RequestsTheFeedWithItsUserAgentAndHandsOnItsFields)
{
    HttpsServer server;
    server.routes.insert(kUpdateFeedPath,
                         Route{200, R"({"version": "\t2.0 ", "url": "https://qublo.app/get", "changelog": "<b>x</b>\n- y"})"});
    const CheckRun run = check(configFor(server.url(kFeed)), false, std::nullopt);
    // Exactly one request, to the feed's path, with nothing fetched before or after it.
    EXPECT_EQ(server.paths, QList<QByteArray>{kUpdateFeedPath});
    // The form is fixed; the number is the build's.
    EXPECT_EQ(server.userAgents,
              QList<QByteArray>{QByteArray("QUBLO-Compressor/") + build_config::kAppVersion + " (Windows NT 10.0; Win64; x64)"});
    EXPECT_EQ(run.result.outcome, UpdateOutcome::Dialog);
    // The version's tab and blank are trimmed. The changelog, markup and line break included, is
    // handed on unchanged.
    EXPECT_EQ(run.result.feed.version, QStringLiteral("2.0"));
    EXPECT_EQ(run.result.feed.url, QStringLiteral("https://qublo.app/get"));
    EXPECT_EQ(run.result.feed.changelog, QStringLiteral("<b>x</b>\n- y"));
}

TEST(UpdateCheck, FollowsRedirectsButNeverToALessSafeScheme)
{
    HttpsServer server;
    server.routes.insert("/moved.json", Route{200, R"({"version": "1.9"})"});
    // The feed answers 302 pointing at /moved.json on the same server, and the outcome comes from
    // the answer found there.
    server.routes.insert(kUpdateFeedPath, Route{302, "", QByteArray("0"), 0, server.url(QStringLiteral("/moved.json")).toLatin1()});
    EXPECT_EQ(check(configFor(server.url(kFeed)), false, std::nullopt).result.outcome, UpdateOutcome::Dialog);

    // To a plain-HTTP server that would answer with a newer version: never contacted.
    PlainFeedServer plain;
    HttpsServer downgrading;
    // The redirect leads to an http address on the plain server, which would announce 9.9 if it
    // were reached.
    downgrading.routes.insert(kUpdateFeedPath,
                              Route{302, "", QByteArray("0"), 0, plain.url(QStringLiteral("/moved.json")).toLatin1()});
    for (const bool manual : {true, false}) {
        const CheckRun run = check(configFor(downgrading.url(kFeed)), manual, std::nullopt);
        EXPECT_EQ(run.result.outcome, manual ? UpdateOutcome::ErrorBox : UpdateOutcome::Nothing);
        EXPECT_FALSE(run.result.error.isEmpty());
    }
    // Once per mode: the redirect itself is fetched each time, but its target never is.
    EXPECT_EQ(downgrading.paths.count(kUpdateFeedPath), 2);
    EXPECT_EQ(plain.connections, 0);
    // That single fetch is from the first check. The downgrading checks add none.
    EXPECT_EQ(server.paths.count("/moved.json"), 1);  // the safe redirect, followed once

    // "Not modified" is no redirect, whatever it says of a location: the check fails on its status.
    HttpsServer notModified;
    notModified.routes.insert("/moved.json", Route{200, R"({"version": "99.9"})"});
    // A 304 that names a location: it must be taken as the final answer, not followed.
    notModified.routes.insert(kUpdateFeedPath,
                              Route{304, "", QByteArray("0"), 0, notModified.url(QStringLiteral("/moved.json")).toLatin1()});
    const CheckRun run = check(configFor(notModified.url(kFeed)), true, std::nullopt);
    EXPECT_EQ(run.result.outcome, UpdateOutcome::ErrorBox);
    EXPECT_EQ(run.result.error, QStringLiteral("HTTP status 304"));
    // Only the feed was fetched, so /moved.json with its 99.9 never counted.
    EXPECT_EQ(notModified.paths, QList<QByteArray>{kUpdateFeedPath});
}

TEST(UpdateFeed, AByteOrderMarkBeforeTheFeedFailsIt)
{
    const QByteArray bom = "\xEF\xBB\xBF";
    struct Case {
        const char* name;
        QByteArray body;
        bool reads;
        const char* error;  // part of the reason, when it fails
    };
    // Only a mark at the very first byte is named as such. After a blank, the same bytes make the
    // body plain invalid JSON.
    const Case cases[] = {
        {"no mark", R"({"version": "99.4.0"})", true, ""},
        {"a mark first", bom + R"({"version": "99.4.0"})", false, "byte-order mark"},
        {"two marks", bom + bom + R"({"version": "99.4.0"})", false, "byte-order mark"},
        {"a blank, then a mark", " " + bom + R"({"version": "99.4.0"})", false, "not JSON"},
        {"a mark inside a text", R"({"version": "99.4.0", "changelog": ")" + bom + R"(x"})", true, ""},  // only the first counts
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        const std::optional<UpdateFeed> feed = parseUpdateFeed(c.body, &error);
        EXPECT_EQ(feed.has_value(), c.reads) << error.toStdString();
        // Rows that read set the expected text to empty, which every error contains, so this check
        // bites only for failing rows.
        EXPECT_TRUE(error.contains(QString::fromLatin1(c.error))) << error.toStdString();
        if (feed) {
            EXPECT_EQ(feed->version, QStringLiteral("99.4.0"));
        }
    }
}

// A version holding a line break and a timestamp, logged with the failure, forges no record.
TEST(UpdateCheck, AVersionFromTheFeedCannotForgeALogRecord)
{
    QTemporaryDir logDir;
    const QString logPath = logDir.filePath(QStringLiteral("test.log"));
    // The log must open for the record count below to mean anything.
    ASSERT_TRUE(applog::open(logPath));
    HttpsServer server;
    server.routes.insert(kUpdateFeedPath,
                         Route{200, R"({"version": "1.4\n2026-03-07 09:05:41,027 [INFO] Update installed"})"});
    EXPECT_EQ(check(configFor(server.url(kFeed)), true, std::nullopt).result.outcome, UpdateOutcome::ErrorBox);
    applog::close();

    QFile log(logPath);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    // Counts lines that begin with a date. Exactly one is expected: the failure's own record. The
    // forged timestamp must not start a line of its own.
    static const QRegularExpression dated(QStringLiteral(R"(^\d{4}-\d\d-\d\d )"), QRegularExpression::MultilineOption);
    EXPECT_EQ(text.count(dated), 1) << text.toStdString();
    // The forged text survives, but it sits after a line break and four blanks, so it reads as
    // part of the failure's record.
    EXPECT_TRUE(text.contains(QStringLiteral("\n    2026-03-07 09:05:41,027 [INFO] Update installed"))) << text.toStdString();
}

TEST(UpdateCheck, RefusedConnectionAndPlainAddressFail)
{
    // A plain-HTTP server that would announce a newer version: its address alone is refused, before
    // any connection is made.
    PlainFeedServer plain;
    // The refused connection has no fixed reason, and an empty prefix matches any text, so for
    // that row only a non-empty error is required.
    const std::pair<QString, const char*> cases[] = {
        {refusingUrl(kFeed), ""},
        {plain.url(kFeed), "the update address is not an https address: "},
    };
    for (const auto& [url, reason] : cases) {
        SCOPED_TRACE(url.toStdString());
        for (const bool manual : {true, false}) {
            const CheckRun run = check(configFor(url), manual, std::nullopt);
            EXPECT_STREQ(name(run.result.outcome), name(manual ? UpdateOutcome::ErrorBox : UpdateOutcome::Nothing));
            EXPECT_FALSE(run.result.error.isEmpty());
            EXPECT_TRUE(run.result.error.startsWith(QString::fromLatin1(reason))) << run.result.error.toStdString();
        }
    }
    // The plain address was turned away on its scheme alone, so no connection reached the server.
    EXPECT_EQ(plain.connections, 0);
}

// The answer's bound, to the byte: a feed of exactly the program's limit is read, one byte more fails
// the check, whether the answer says its length or ends with the connection.
TEST(UpdateCheck, AnAnswerOfExactlyTheLimitIsReadAndOneByteMoreFails)
{
    // The program's own bound, whatever configFor leaves in place, is 1 MiB.
    const qint64 limit = UpdateCheckConfig::forProgram().maxBodyBytes;
    ASSERT_EQ(limit, 1024 * 1024);
    // Pads the body to exactly `size` bytes: for 1048576, the 30-byte head and 2-byte tail leave
    // 1048544 'x'.
    const auto feedOf = [](qint64 size) {
        const QByteArray head = R"({"version": "99.4.0", "pad": ")";
        const QByteArray tail = R"("})";
        return head + QByteArray(size - head.size() - tail.size(), 'x') + tail;
    };
    struct Case {
        qint64 size;
        bool saysItsLength;
        bool reads;
    };
    const Case cases[] = {
        {limit, true, true},
        {limit, false, true},
        {limit + 1, true, false},
        {limit + 1, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + (c.saysItsLength ? " bytes, with a length" : " bytes, to the close"));
        const QByteArray body = feedOf(c.size);
        ASSERT_EQ(body.size(), c.size);
        HttpsServer server;
        // Each size is served twice: once announcing its length, once running until the connection
        // closes.
        server.routes.insert(kUpdateFeedPath,
                             Route{200, body, c.saysItsLength ? std::optional<QByteArray>("auto") : std::nullopt});
        UpdateCheckConfig config = configFor(server.url(kFeed));
        // Set explicitly, so the bound under test is the program's and not one configFor might
        // supply.
        config.maxBodyBytes = limit;
        const CheckRun run = check(config, true, std::nullopt);
        if (c.reads) {
            EXPECT_STREQ(name(run.result.outcome), name(UpdateOutcome::Dialog)) << run.result.error.toStdString();
            EXPECT_EQ(run.result.feed.version, QStringLiteral("99.4.0"));
            EXPECT_TRUE(run.result.error.isEmpty()) << run.result.error.toStdString();
        } else {
            EXPECT_STREQ(name(run.result.outcome), name(UpdateOutcome::ErrorBox));
            // For one byte over, the error reads "the answer is longer than 1048576 bytes".
            EXPECT_EQ(run.result.error, QStringLiteral("the answer is longer than %1 bytes").arg(limit));
        }
    }
}

TEST(Links, OnlyWebPagesWithAHostAndMailtoBuiltAsAUrl)
{
    // Only http and https with a host count as web pages, whatever the case of the scheme. A
    // missing host, a relative or scheme-relative path, and other schemes are all refused.
    const std::pair<const char*, bool> cases[] = {
        {"https://qublo.app/download", true},
        {"http://example.org/x?y=1", true},
        {"HTTPS://Example.org", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"data:text/html,hi", false},
        {"https:///nohost", false},
        {"http:relative/path", false},
        {"//example.org/x", false},
        {"/download", false},
        {"ftp://example.org/f", false},
        {"", false},
    };
    for (const auto& [address, ok] : cases)
        EXPECT_EQ(links::isWebPage(QString::fromUtf8(address)), ok) << address;

    EXPECT_EQ(links::mailto(QStringLiteral("support@qublo.app")).toString(), QStringLiteral("mailto:support@qublo.app"));
    // Characters that mean something in a link stay part of the address.
    const QUrl odd = links::mailto(QStringLiteral("a?cc=x@y.z&b"));
    EXPECT_EQ(odd.scheme(), QStringLiteral("mailto"));
    EXPECT_TRUE(odd.query().isEmpty());
    EXPECT_EQ(odd.path(), QStringLiteral("a?cc=x@y.z&b"));
}
