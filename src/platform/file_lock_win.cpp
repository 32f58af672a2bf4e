#include "platform/file_lock.h"

#include <windows.h>

// Windows locks byte ranges, and its locks are binding: a lock on the file's data would stop FFmpeg's
// writes. The lock therefore covers one byte far beyond any real file's end, where nobody reads or
// writes; the system drops it when the handle closes, which it does for a process that dies. The
// handles share reading, writing and deletion, so FFmpeg writes and the finished file is renamed
// while the lock is held.

namespace platform {

namespace {

constexpr DWORD kLockOffsetHigh = 0x40000000;  // 2^62 bytes

HANDLE openShared(const QString& path, DWORD access)
{
    return ::CreateFileW(reinterpret_cast<const wchar_t*>(path.utf16()), access,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool lockByte(HANDLE handle, DWORD flags)
{
    OVERLAPPED at {};
    at.OffsetHigh = kLockOffsetHigh;
    return ::LockFileEx(handle, flags, 0, 1, 0, &at) != 0;
}

bool sameFile(HANDLE a, HANDLE b)
{
    BY_HANDLE_FILE_INFORMATION first {};
    BY_HANDLE_FILE_INFORMATION second {};
    return ::GetFileInformationByHandle(a, &first) && ::GetFileInformationByHandle(b, &second) &&
           first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
           first.nFileIndexHigh == second.nFileIndexHigh && first.nFileIndexLow == second.nFileIndexLow;
}

// Whether `path` still names the file open as `handle`.
bool namesOpenFile(const QString& path, HANDLE handle)
{
    const HANDLE byName = openShared(path, 0);
    if (byName == INVALID_HANDLE_VALUE)
        return false;
    const bool same = sameFile(byName, handle);
    ::CloseHandle(byName);
    return same;
}

}  // namespace

FileLock::~FileLock() { unlock(); }

bool FileLock::lock(const QString& path)
{
    unlock();
    const HANDLE handle = openShared(path, GENERIC_READ);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    if (!lockByte(handle, LOCKFILE_EXCLUSIVE_LOCK) || !namesOpenFile(path, handle)) {
        ::CloseHandle(handle);
        return false;
    }
    m_handle = handle;
    return true;
}

void FileLock::unlock()
{
    if (m_handle == kNoHandle)
        return;
    ::CloseHandle(static_cast<HANDLE>(m_handle));
    m_handle = kNoHandle;
}

bool removeIfUnlocked(const QString& path)
{
    const HANDLE handle = openShared(path, GENERIC_READ | DELETE);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    bool removed = false;
    BY_HANDLE_FILE_INFORMATION info {};
    if (::GetFileInformationByHandle(handle, &info) && !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
        lockByte(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY)) {
        FILE_DISPOSITION_INFO disposition {};
        disposition.DeleteFile = TRUE;
        removed = ::SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition) != 0;
    }
    ::CloseHandle(handle);
    return removed;
}

}  // namespace platform
