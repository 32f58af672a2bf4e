#include "platform/file_lock.h"

#include <QFile>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// flock() locks belong to the open file, not to a name: they survive a rename and vanish when the
// last descriptor closes, which the system does for a process that dies. The descriptors are
// close-on-exec, so an FFmpeg child never holds one.

namespace platform {

namespace {

// Whether `path` still names the file open as `fd`.
bool namesOpenFile(const QByteArray& path, int fd)
{
    struct stat byName {};
    struct stat byHandle {};
    return ::stat(path.constData(), &byName) == 0 && ::fstat(fd, &byHandle) == 0 &&
           byName.st_dev == byHandle.st_dev && byName.st_ino == byHandle.st_ino;
}

}  // namespace

FileLock::~FileLock() { unlock(); }

bool FileLock::lock(const QString& path)
{
    unlock();
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    // Waits while a sweep of another process looks at the file; such a sweep holds it only briefly.
    // Once locked, the name must still be this file: a sweep may have removed it in between.
    if (::flock(fd, LOCK_EX) != 0 || !namesOpenFile(name, fd)) {
        ::close(fd);
        return false;
    }
    m_handle = fd;
    return true;
}

void FileLock::unlock()
{
    if (m_handle == kNoHandle)
        return;
    ::close(m_handle);  // releases the lock
    m_handle = kNoHandle;
}

bool removeIfUnlocked(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat st {};
    bool removed = false;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        namesOpenFile(name, fd))
        removed = ::unlink(name.constData()) == 0;
    ::close(fd);
    return removed;
}

}  // namespace platform
