#pragma once

#include <QString>

// Tells a file that a running process is writing from one whose writer is gone. The writer holds a
// lock on the file for as long as it works on it; the system drops the lock when the writer's process
// ends, however it ends, so a file that nobody holds is a leftover.
namespace platform {

class FileLock {
public:
    FileLock() = default;
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Locks `path`, a file that this process has just created. False when the file is gone or was
    // replaced before the lock was taken (another process removed it as a leftover): the caller then
    // makes a new file. Releases a lock held before.
    bool lock(const QString& path);
    // Releases the lock; harmless when none is held. The file itself stays.
    void unlock();

private:
#ifdef Q_OS_WIN
    using Handle = void*;
    static inline const Handle kNoHandle = reinterpret_cast<Handle>(-1);
#else
    using Handle = int;
    static constexpr Handle kNoHandle = -1;
#endif
    Handle m_handle = kNoHandle;
};

// Removes the file at `path` when no process holds its lock, and says whether it did. A locked file,
// one that cannot be opened and one that is not a plain file are left alone.
bool removeIfUnlocked(const QString& path);

}  // namespace platform
