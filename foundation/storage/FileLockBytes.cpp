/*
 * Keeps a byte array in a disk file behind the lock-bytes interface, with POSIX calls doing the
 * work and errno values turned into HRESULTs by HResultFromErrno. The constructor opens, creating
 * or emptying, the file at a full path; CreateTemporary makes a uniquely named file that is
 * removed when the last reference goes. Reads and writes are positioned, so they share no file
 * offset.
 */
#include "foundation/storage/FileLockBytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/base/MakeRef.h"
#include "foundation/base/RefCount.h"
#include "foundation/storage/FilePath.h"

namespace KEL {
HRESULT HResultFromErrno(int error)
{
    // Any errno not listed below ends up as this device error; every code chosen is wrapped by
    // HRESULT_FROM_WIN32 into a failure HRESULT.
    DWORD code = 1117; // ERROR_IO_DEVICE
    switch (error) {
    case ENOENT:
        code = ERROR_FILE_NOT_FOUND;
        break;
    case ENOTDIR:
        code = ERROR_PATH_NOT_FOUND;
        break;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
        code = ERROR_ACCESS_DENIED;
        break;
    case EMFILE:
    case ENFILE:
        code = 4;
        break; // ERROR_TOO_MANY_OPEN_FILES
    case ENOMEM:
        code = ERROR_NOT_ENOUGH_MEMORY;
        break;
    case EEXIST:
        code = ERROR_FILE_EXISTS;
        break;
    case EINVAL:
        code = ERROR_INVALID_PARAMETER;
        break;
    case EBADF:
        code = ERROR_INVALID_HANDLE;
        break;
    case ENOSPC:
    case EDQUOT:
        code = 112;
        break; // ERROR_DISK_FULL
    case EFBIG:
        code = 223;
        break; // ERROR_FILE_TOO_LARGE
    case ENAMETOOLONG:
        code = 206;
        break; // ERROR_FILENAME_EXCED_RANGE
    case EAGAIN:
    case EDEADLK:
        code = 33;
        break; // ERROR_LOCK_VIOLATION
    default:
        break;
    }
    return HRESULT_FROM_WIN32(code);
}
} // namespace KEL

namespace FileLockBytesImpl {

namespace {
FILETIME ToFileTime(const timespec& t)
{
    // 100 ns intervals from 1 January 1601 to the time.
    const std::uint64_t ticks
        = (std::uint64_t(t.tv_sec) + 11644473600ull) * 10000000ull + std::uint64_t(t.tv_nsec) / 100;
    // The low 32 bits go first and the high 32 second; a tv_nsec of 250 adds 2 ticks, the 50 ns
    // under one interval being dropped.
    return { static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32) };
}
} // namespace

FileLockBytes::FileLockBytes(const KEL::String& path, bool deleteOnRelease)
    : mPath(path)
    , mDeleteOnRelease(deleteOnRelease)
{
    if (!KEL::MakeFullPath(mPath))
        throw KEL::XLockBytesCreate(HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
    // O_TRUNC empties a file that already exists at the path; a new one is readable and writable
    // by its owner only (0600), and O_CLOEXEC keeps the descriptor out of child processes.
    mFile = ::open(KEL::PathToNative(mPath.ToWString()).c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (mFile < 0)
        throw KEL::XLockBytesCreate(KEL::HResultFromErrno(errno));
}

FileLockBytes::~FileLockBytes()
{
    if (mFile >= 0)
        ::close(mFile);
    if (mDeleteOnRelease)
        ::unlink(KEL::PathToNative(mPath.ToWString()).c_str()); // the name stayed valid while open
}

vx::com::Ref<FileLockBytes> FileLockBytes::CreateTemporary(const KEL::String& path)
{
    // A file the caller named is never deleted by this library; only a name made here is.
    if (!path.IsEmpty())
        return vx::com::MakeRef<FileLockBytes>(path, false);
    const char* folder = std::getenv("TMPDIR");
    std::string pattern = std::string(folder && *folder ? folder : "/tmp") + "/KELXXXXXX.tmp";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back(0);
    // mkstemps replaces the six X before the 4-character ".tmp" suffix and creates the file, so
    // the name is reserved before the constructor reopens and empties it.
    const int placeholder = ::mkstemps(name.data(), 4);
    if (placeholder < 0)
        throw KEL::XLockBytesCreate(KEL::HResultFromErrno(errno));
    ::close(placeholder);
    try {
        return vx::com::MakeRef<FileLockBytes>(KEL::String(KEL::PathFromNative(name.data())), true);
    } catch (...) {
        ::unlink(name.data()); // only the placeholder made here, never a file the caller named
        throw;
    }
}

HRESULT FileLockBytes::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // IUnknown, ILockBytes and IKELLockBytes are all answered with the same pointer, and each
    // success adds a reference for the caller.
    if (iid != IUnknown::kIid && iid != ILockBytes::kIid && iid != IKELLockBytes::kIid)
        return E_NOINTERFACE;
    *out = static_cast<IKELLockBytes*>(this);
    AddRef();
    return S_OK;
}

ULONG FileLockBytes::AddRef()
{
    return vx::com::AddRefCount(mRefCount);
}

ULONG FileLockBytes::Release()
{
    ULONG count = 0;
    // The object is deleted when ReleaseCount reports the last reference gone; the destructor then
    // closes the file and, for a temporary, removes it.
    if (vx::com::ReleaseCount(mRefCount, count))
        delete this;
    return count;
}

HRESULT FileLockBytes::ReadAt(ULARGE_INTEGER offset, void* buffer, ULONG cb, ULONG* read)
{
    ULONG done = 0;
    if (read)
        *read = 0;
    // pread may return fewer bytes than asked, so it is called until cb bytes are in; a zero
    // return (end of file) stops early with S_OK and a shorter *read, and EINTR simply retries.
    while (done < cb) {
        const ssize_t n = ::pread(mFile, static_cast<char*>(buffer) + done, cb - done, off_t(offset.QuadPart + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int error = errno;
            // On failure *read still reports the bytes that did arrive.
            if (read)
                *read = done;
            return KEL::HResultFromErrno(error);
        }
        if (n == 0)
            break;
        done += static_cast<ULONG>(n);
    }
    if (read)
        *read = done;
    return S_OK;
}

HRESULT FileLockBytes::WriteAt(ULARGE_INTEGER offset, const void* buffer, ULONG cb, ULONG* written)
{
    ULONG done = 0;
    HRESULT hr = S_OK;
    while (done < cb) {
        const ssize_t n
            = ::pwrite(mFile, static_cast<const char*>(buffer) + done, cb - done, off_t(offset.QuadPart + done));
        if (n < 0 && errno == EINTR)
            continue;
        // A zero return is treated as a full disk, so the loop cannot spin; *written reports the
        // bytes written before any failure.
        if (n <= 0) {
            hr = KEL::HResultFromErrno(n < 0 ? errno : ENOSPC);
            break;
        }
        done += static_cast<ULONG>(n);
    }
    if (written)
        *written = done;
    return hr;
}

HRESULT FileLockBytes::Flush()
{
    return ::fdatasync(mFile) == 0 ? S_OK : KEL::HResultFromErrno(errno);
}

HRESULT FileLockBytes::SetSize(ULARGE_INTEGER size)
{
    return ::ftruncate(mFile, off_t(size.QuadPart)) == 0 ? S_OK : KEL::HResultFromErrno(errno);
}

static HRESULT Lock(int file, ULARGE_INTEGER offset, ULARGE_INTEGER cb, short type)
{
    struct flock region { };
    region.l_type = type;
    region.l_whence = SEEK_SET;
    region.l_start = off_t(offset.QuadPart);
    // A length of 0 covers from offset to the end of the file and beyond, as fcntl defines it;
    // F_OFD_SETLK never waits, and a conflicting lock fails with EAGAIN, which maps to a lock
    // violation.
    region.l_len = off_t(cb.QuadPart);
    return ::fcntl(file, F_OFD_SETLK, &region) == 0 ? S_OK : KEL::HResultFromErrno(errno);
}

HRESULT FileLockBytes::LockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER cb, DWORD)
{
    // Every lock is exclusive, whatever lock type is asked for.
    return Lock(mFile, offset, cb, F_WRLCK);
}

HRESULT FileLockBytes::UnlockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER cb, DWORD)
{
    return Lock(mFile, offset, cb, F_UNLCK);
}

HRESULT FileLockBytes::Stat(STATSTG* statstg, DWORD statFlag)
{
    if (!statstg)
        return STG_E_INVALIDPOINTER;
    *statstg = STATSTG {};
    HRESULT hr = S_OK;
    if (!(statFlag & STATFLAG_NONAME)) {
        // The name is copied into task memory, which the caller frees; a failed allocation leaves
        // the name null and returns STG_E_INSUFFICIENTMEMORY, but the rest is still filled in.
        auto* name = static_cast<wchar_t*>(CoTaskMemAlloc((mPath.Length() + 1) * sizeof(wchar_t)));
        if (name)
            std::memcpy(name, mPath.c_str(), (mPath.Length() + 1) * sizeof(wchar_t));
        else
            hr = STG_E_INSUFFICIENTMEMORY;
        statstg->pwcsName = name;
    }
    statstg->type = STGTY_LOCKBYTES;
    statstg->grfMode = mOpenMode;
    struct stat info;
    if (::fstat(mFile, &info) != 0)
        return KEL::HResultFromErrno(errno);
    statstg->cbSize.QuadPart = static_cast<ULONGLONG>(info.st_size);
    statstg->mtime = ToFileTime(info.st_mtim);
    statstg->ctime = ToFileTime(info.st_ctim);
    statstg->atime = ToFileTime(info.st_atim);
    return hr;
}

HRESULT FileLockBytes::GetDirectAccess(ULARGE_INTEGER, ULONG, void** out)
{
    if (out)
        *out = nullptr;
    return S_OK;
}

HRESULT FileLockBytes::GetCacheHint(DWORD* out)
{
    if (out)
        *out = 0;
    return S_OK;
}

HRESULT FileLockBytes::SetCacheHint(DWORD)
{
    return S_OK;
}

} // namespace FileLockBytesImpl
