#include "support/silent_name_server.h"

#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace test_support {

namespace {

// System calls only: this runs in the new process between fork and exec.
bool writeAll(const char* path, const char* text)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const ssize_t length = ssize_t(std::strlen(text));
    // A short write counts as a failure.
    const bool ok = ::write(fd, text, size_t(length)) == length;
    ::close(fd);
    return ok;
}

// One byte that carries a file descriptor over a local socket.
struct DescriptorMessage {
    char byte = 's';
    iovec data{&byte, 1};
    // Aligned so that the CMSG macros find a proper header; room for exactly one descriptor.
    alignas(cmsghdr) char space[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    DescriptorMessage()
    {
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = space;
        message.msg_controllen = sizeof space;
    }
};

}  // namespace

SilentNameServer::SilentNameServer()
{
    const QString path = m_dir.filePath(QStringLiteral("resolv.conf"));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("nameserver 127.0.0.1\noptions timeout:30 attempts:5\n");
    file.close();
    m_resolvConf = path.toLocal8Bit();
    // Datagrams keep the one-byte message whole; close-on-exec keeps the pair out of the started
    // program.
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, m_pair), 0);
}

SilentNameServer::~SilentNameServer()
{
    // Each descriptor is -1 until it was made or taken, and is skipped then.
    for (const int fd : {m_pair[0], m_pair[1], m_socket}) {
        if (fd >= 0)
            ::close(fd);
    }
}

void SilentNameServer::isolate(QProcess& process)
{
    // Copied out: the modifier runs in the new process after fork and must not touch this object.
    const QByteArray resolvConf = m_resolvConf;
    const int handOver = m_pair[1];
    const uid_t uid = ::getuid();
    // Made here: between fork and exec, the new process only writes them.
    const QByteArray uidMap = QByteArray::number(uid) + ' ' + QByteArray::number(uid) + " 1";
    // Maps the caller's own user and group ids to themselves, one id each, inside the new user
    // namespace.
    const QByteArray gidMap = QByteArray::number(::getgid()) + ' ' + QByteArray::number(::getgid()) + " 1";
    process.setChildProcessModifier([resolvConf, handOver, uid, uidMap, gidMap] {
        const auto fail = [] { ::_exit(kNoIsolation); };
        // Without root, a user namespace of its own lends the rights to make the others.
        if (::unshare(CLONE_NEWNS | CLONE_NEWNET | (uid == 0 ? 0 : CLONE_NEWUSER)) != 0)
            fail();
        if (uid != 0) {
            // The kernel requires setgroups to be denied before an unprivileged gid_map write.
            if (!writeAll("/proc/self/setgroups", "deny"))
                fail();
            if (!writeAll("/proc/self/uid_map", uidMap.constData()))
                fail();
            if (!writeAll("/proc/self/gid_map", gidMap.constData()))
                fail();
        }
        // Mounts made here stay here.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || ::mount(resolvConf.constData(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0)
            fail();
        // A throwaway socket only to carry the interface ioctls.
        const int control = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ifreq loopback{};
        // The zeroed struct keeps the name terminated.
        std::strncpy(loopback.ifr_name, "lo", IFNAMSIZ - 1);
        if (control < 0 || ::ioctl(control, SIOCGIFFLAGS, &loopback) != 0)
            fail();
        loopback.ifr_flags |= IFF_UP;
        if (::ioctl(control, SIOCSIFFLAGS, &loopback) != 0)
            fail();
        ::close(control);
        const int server = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(53);
        // Port 53 is open here through the rights the user namespace lends.
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (server < 0 || ::bind(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            fail();
        // The socket goes to the test; the process keeps no copy of it.
        DescriptorMessage out;
        // The header lies in out.space, already sized for one int.
        cmsghdr* header = CMSG_FIRSTHDR(&out.message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(header), &server, sizeof(int));
        // The descriptor travels only with a data byte, so one byte sent means success.
        if (::sendmsg(handOver, &out.message, 0) != 1)
            fail();
        ::close(server);
    });
}

bool SilentNameServer::takeSocket(int timeoutMs)
{
    pollfd waiting{m_pair[0], POLLIN, 0};
    // Nothing within the timeout, for instance when the process ended with kNoIsolation before
    // sending, gives false.
    if (::poll(&waiting, 1, timeoutMs) != 1)
        return false;
    DescriptorMessage in;
    // Close-on-exec on arrival, so programs the test starts later don't inherit the server.
    if (::recvmsg(m_pair[0], &in.message, MSG_CMSG_CLOEXEC) != 1)
        return false;
    const cmsghdr* header = CMSG_FIRSTHDR(&in.message);
    if (!header || header->cmsg_type != SCM_RIGHTS)
        return false;
    // Copied byte-wise since the control data need not be aligned for an int.
    std::memcpy(&m_socket, CMSG_DATA(header), sizeof(int));
    return m_socket >= 0;
}

int SilentNameServer::queries()
{
    char query[512];
    // Non-blocking: drains only the datagrams already queued, one query each, and adds them to the
    // running total.
    while (m_socket >= 0 && ::recv(m_socket, query, sizeof query, MSG_DONTWAIT) > 0)
        ++m_queries;
    return m_queries;
}

}  // namespace test_support
