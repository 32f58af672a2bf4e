#pragma once

// A name server that takes every query and never answers, for a process that the test starts: the
// process runs in a network and a mount namespace of its own (made as it starts, before the program
// runs), where only the loopback interface exists and /etc/resolv.conf names this server alone, on
// 127.0.0.1, with the longest waits the system's resolver allows. The test holds the server's socket
// and sees the queries arrive; nothing answers them. Nothing outside the started process changes.

#include <QTemporaryDir>

class QProcess;

namespace test_support {

class SilentNameServer {
public:
    SilentNameServer();
    ~SilentNameServer();
    SilentNameServer(const SilentNameServer&) = delete;
    SilentNameServer& operator=(const SilentNameServer&) = delete;

    // Makes `process` start inside its namespaces; call before starting it.
    void isolate(QProcess& process);
    // After the process started: takes over the server's socket from it. False when the process
    // could not make its namespaces here (it then ends at once with status kNoIsolation).
    bool takeSocket(int timeoutMs = 30000);
    // The queries that arrived so far.
    int queries();

    static constexpr int kNoIsolation = 126;

private:
    QTemporaryDir m_dir;
    QByteArray m_resolvConf;  // the path of the resolver settings that the process sees
    int m_pair[2] = {-1, -1}; // the process hands the socket over through this
    int m_socket = -1;
    int m_queries = 0;
};

}  // namespace test_support
