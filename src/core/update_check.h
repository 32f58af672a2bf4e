#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace http {
class Exchange;
struct Result;
}

// The update check: one HTTPS GET of the update feed, its reading and the decision what the user
// is shown. Widget-free; runs on the event loop of the thread it is started on.

// The User-Agent text of the request: the build's version in a fixed form, whatever system it runs on
// ("QUBLO-Compressor/<version> (Windows NT 10.0; Win64; x64)").
QString updateUserAgent();

// The feed's path on the update server.
inline constexpr const char* kUpdateFeedPath = "/version-compress.json";

struct UpdateCheckConfig {
    QString feedUrl;                              // the server's address + kUpdateFeedPath
    int timeoutMs = 10000;                        // connecting and every wait for data
    int deadlineMs = 30000;                       // the whole check, however the server trickles
    qint64 maxBodyBytes = 1024 * 1024;            // a longer answer fails the check
    qint64 maxHeadBytes = 64 * 1024;              // a longer head (status line and headers) too
    QList<QByteArray> extraCaCertificates;        // PEM, trusted on top of the system's store

    // The program's own: the update server of the build options.
    static UpdateCheckConfig forProgram();
};

// The three fields the check reads; the others are ignored.
struct UpdateFeed {
    QString version;    // white space at both ends removed; the build's version when the feed has none
    QString url;        // empty when absent or null
    QString changelog;  // empty when absent or null
};

// The longest version text a feed may give.
inline constexpr int kMaxVersionLength = 64;

// Reads a feed body: UTF-8 without a byte-order mark, a JSON object, `version` text when present
// (at most kMaxVersionLength characters once trimmed).
// Gives the feed or, in `error`, why it cannot be read.
std::optional<UpdateFeed> parseUpdateFeed(const QByteArray& body, QString* error);

// What the user is shown after a check.
enum class UpdateOutcome {
    Nothing,     // an automatic check with nothing to announce, or one that failed
    Dialog,      // the new-version dialog
    LatestInfo,  // the information box "you have the latest version"
    ErrorBox,    // a manual check that failed: "Server connection error"
};

// The decision for a feed version that is `newer` (or not) than the running program's.
// `ignoredVersion` is compared as text, character for character.
UpdateOutcome decideUpdate(bool newer, bool manual, const QString& serverVersion,
                           const std::optional<QString>& ignoredVersion);

struct UpdateResult {
    UpdateOutcome outcome = UpdateOutcome::Nothing;
    UpdateFeed feed;  // filled when the feed could be read
    QString error;    // why the check failed; empty when it did not
};

// Everything after the transfer: reads `body` and decides. A failure gives ErrorBox for a manual
// check and Nothing for an automatic one, with `error` set.
UpdateResult evaluateUpdateFeed(const QByteArray& body, const QString& appVersion, bool manual,
                                const std::optional<QString>& ignoredVersion);

// One check, over the program's HTTP client (off the UI thread). Certificate and host-name checks
// stay on; redirects are followed but never to a less safe scheme; a status outside 200..299, a
// time-out, the deadline or an answer longer than its bounds fails.
// On failure the log gets "Update check failed: " and the reason. `done` runs once, on the thread
// the check was started on, from its event loop, unless `context` is destroyed first.
class UpdateCheck : public QObject {
    Q_OBJECT
public:
    struct Request {
        bool manual = false;
        QString appVersion;
        // Read when the answer is there, so a version declined meanwhile counts.
        std::function<std::optional<QString>()> ignoredVersion;
    };
    using Done = std::function<void(const UpdateResult&)>;

    // Starts a check owned by `context` (not null) and returns at once.
    static UpdateCheck* start(const UpdateCheckConfig& config, Request request, QObject* context, Done done);

    // Loads the network library and its TLS backend, which the first check would otherwise load on
    // the spot. Called while nothing else needs the UI thread.
    static void prepareNetwork();

private:
    UpdateCheck(const UpdateCheckConfig& config, Request request, Done done, QObject* parent);
    void run();
    void finish(const http::Result& answer);
    void fail(const QString& error);
    void deliver(const UpdateResult& result);

    UpdateCheckConfig m_config;
    Request m_request;
    Done m_done;
    http::Exchange* m_exchange = nullptr;
    bool m_delivered = false;
};
