/*
 * Adapts an IStream to std::streambuf through one buffer that holds either read-ahead input or
 * pending output. mPosition follows the underlying stream, which is ahead of the logical read
 * position by the unread bytes and behind the write position by the pending ones. sync closes that
 * gap by writing or seeking back. underflow and overflow call sync before turning the buffer
 * around, and the reader and writer forms try seeks inside the buffer before BaseSeek.
 */
#include "foundation/stream/StorageStreamBuf.h"

#include <algorithm>

namespace KEL {

namespace {
const std::streampos kBadPos(std::streamoff(-1));
}

StorageStreamBuf::StorageStreamBuf() noexcept = default;

StorageStreamBuf::~StorageStreamBuf()
{
    Close();
}

bool StorageStreamBuf::Open(IStream* stream)
{
    if (mOpen || !stream)
        return false;
    STATSTG stat {};
    if (FAILED(stream->Stat(&stat, STATFLAG_NONAME)))
        return false;
    ULARGE_INTEGER here;
    // A zero move from the current point reads the position without changing it, so buffering
    // starts wherever the stream already stands.
    if (FAILED(stream->Seek(LARGE_INTEGER { 0 }, STREAM_SEEK_CUR, &here)))
        return false;
    switch (stat.grfMode & 3) {
    case STGM_READ:
        mAccess = kRead;
        break;
    case STGM_WRITE:
        mAccess = kWrite;
        break;
    case STGM_READWRITE:
        mAccess = kReadWrite;
        break;
    default:
        return false;
    }
    mStream = vx::com::Ref<IStream>(stream);
    mPosition = here.QuadPart;
    mOpen = true;
    // An empty get area sends the first read to underflow.
    setg(BufferStart(), BufferStart(), BufferStart());
    if (mAccess & kWrite)
        ResetPutArea();
    else
        setp(nullptr, nullptr);
    return true;
}

void StorageStreamBuf::ResetPutArea() noexcept
{
    setp(BufferStart(), BufferStart() + kBufferSize);
    mHighWater = nullptr;
}

bool StorageStreamBuf::Close()
{
    if (!mOpen)
        return true;
    // Only a writable buffer can hold pending output, so only it flushes here.
    const bool flushed = !(mAccess & kWrite) || sync() == 0;
    mStream.Reset();
    mOpen = false;
    setg(nullptr, nullptr, nullptr);
    setp(nullptr, nullptr);
    return flushed;
}

int StorageStreamBuf::sync()
{
    if (!mOpen)
        return -1;
    const std::size_t pending
        = pbase() ? static_cast<std::size_t>(std::max(pptr(), mHighWater ? mHighWater : pbase()) - pbase()) : 0;
    if (pending > 0) {
        ULONG written = 0;
        const HRESULT hr = mStream->Write(pbase(), static_cast<ULONG>(pending), &written);
        mPosition += written;
        ResetPutArea();
        // A short write counts as failure, and mPosition still advances by what was written.
        return FAILED(hr) || written != pending ? -1 : 0;
    }
    // After a read-ahead the stream is past the logical position by the unread bytes. For example,
    // 1024 bytes read with 10 taken seek back 1014.
    if (gptr() < egptr()) {
        const auto unread = static_cast<LONGLONG>(egptr() - gptr());
        ULARGE_INTEGER now;
        setg(BufferStart(), BufferStart(), BufferStart());
        if (FAILED(mStream->Seek(LARGE_INTEGER { -unread }, STREAM_SEEK_CUR, &now)))
            return -1;
        mPosition = now.QuadPart;
    }
    return 0;
}

StorageStreamBuf::int_type StorageStreamBuf::underflow()
{
    if (!mOpen || !(mAccess & kRead))
        return traits_type::eof();
    if (gptr() < egptr())
        return traits_type::to_int_type(*gptr());
    // Pending output is written first, because the read lands in the same buffer.
    if (sync() != 0)
        return traits_type::eof();
    // Reading and writing share the buffer: a later write starts a fresh put area in overflow.
    setp(nullptr, nullptr);
    ULONG got = 0;
    const HRESULT hr = mStream->Read(BufferStart(), kBufferSize, &got);
    got = std::min<ULONG>(got, kBufferSize);
    mPosition += got;
    if (FAILED(hr) || got == 0) {
        setg(BufferStart(), BufferStart(), BufferStart());
        return traits_type::eof();
    }
    setg(BufferStart(), BufferStart(), BufferStart() + got);
    return traits_type::to_int_type(*gptr());
}

StorageStreamBuf::int_type StorageStreamBuf::overflow(int_type c)
{
    if (!mOpen || !(mAccess & kWrite))
        return traits_type::eof();
    if (sync() != 0)
        return traits_type::eof();
    setg(BufferStart(), BufferStart(), BufferStart());
    ResetPutArea();
    // An eof argument only asks for the flush and reports success.
    if (traits_type::eq_int_type(c, traits_type::eof()))
        return traits_type::not_eof(c);
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
}

StorageStreamBuf::pos_type StorageStreamBuf::BaseSeek(off_type offset, std::ios_base::seekdir dir)
{
    // Syncing first makes a relative seek start from the logical position.
    if (!mOpen || sync() != 0)
        return kBadPos;
    DWORD origin = STREAM_SEEK_SET;
    if (dir == std::ios_base::cur)
        origin = STREAM_SEEK_CUR;
    else if (dir == std::ios_base::end)
        origin = STREAM_SEEK_END;
    ULARGE_INTEGER now;
    if (FAILED(mStream->Seek(LARGE_INTEGER { offset }, origin, &now)))
        return kBadPos;
    mPosition = now.QuadPart;
    return pos_type(static_cast<off_type>(now.QuadPart));
}

StorageStreamBuf::pos_type StorageStreamBuf::seekoff(
    off_type offset, std::ios_base::seekdir dir, std::ios_base::openmode)
{
    return BaseSeek(offset, dir);
}

StorageStreamBuf::pos_type StorageStreamBuf::seekpos(pos_type position, std::ios_base::openmode which)
{
    // Through the derived seekoff, so that the buffered fast paths apply to absolute seeks too.
    return seekoff(off_type(position), std::ios_base::beg, which);
}

StorageStreamBuf::pos_type StorageInStreamBuf::seekoff(
    off_type offset, std::ios_base::seekdir dir, std::ios_base::openmode which)
{
    if (!mOpen)
        return kBadPos;
    const auto unread = static_cast<off_type>(egptr() - gptr());
    // mPosition is the end of the buffered block, so the logical position is that end minus the
    // unread bytes. For example, a 1024-byte block read from 2048 with 100 bytes taken gives 2148.
    const auto current = static_cast<off_type>(mPosition) - unread;
    if (dir == std::ios_base::cur && offset == 0)
        return pos_type(current);
    if (dir == std::ios_base::beg || dir == std::ios_base::cur) {
        const off_type target = dir == std::ios_base::beg ? offset : current + offset;
        const off_type bufferedStart = static_cast<off_type>(mPosition) - static_cast<off_type>(egptr() - eback());
        // A target inside the block only moves gptr, with no stream call; 2100 puts gptr 52 bytes
        // in. End-relative seeks and targets outside the block go to BaseSeek.
        if (egptr() > eback() && target >= bufferedStart && target < static_cast<off_type>(mPosition)) {
            setg(eback(), eback() + (target - bufferedStart), egptr());
            return pos_type(target);
        }
    }
    return StorageStreamBuf::seekoff(offset, dir, which);
}

StorageStreamBuf::pos_type StorageOutStreamBuf::seekoff(
    off_type offset, std::ios_base::seekdir dir, std::ios_base::openmode which)
{
    if (!mOpen)
        return kBadPos;
    // Without a put area the buffer holds input, so the base seek handles the request.
    if (!pbase())
        return StorageStreamBuf::seekoff(offset, dir, which);
    const auto current = static_cast<off_type>(mPosition) + static_cast<off_type>(pptr() - pbase());
    if (dir == std::ios_base::cur && offset == 0)
        return pos_type(current);
    if (dir == std::ios_base::beg || dir == std::ios_base::cur) {
        // Records how far writing reached before pptr moves back, so sync still writes those
        // bytes.
        if (!mHighWater || mHighWater < pptr())
            mHighWater = pptr();
        const off_type target = dir == std::ios_base::beg ? offset : current + offset;
        const auto start = static_cast<off_type>(mPosition);
        // Any target from the area's start up to the high-water mark, inclusive, stays in the
        // buffer. setp returns pptr to pbase, and pbump then moves it by the offset.
        if (target >= start && target <= start + static_cast<off_type>(mHighWater - pbase())) {
            char* const base = pbase();
            char* const end = epptr();
            setp(base, end);
            pbump(static_cast<int>(target - start));
            return pos_type(target);
        }
    }
    return StorageStreamBuf::seekoff(offset, dir, which);
}

} // namespace KEL
