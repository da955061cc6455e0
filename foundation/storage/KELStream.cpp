/*
 * Implements an IStream over one element of a compound file by turning reads, writes, seeks and
 * resizes into StorageAllocator calls made under the allocator's mutex. Each stream keeps its own
 * cursor and the chain version it last saw. The cursor's address is registered in the element's
 * cursor list, so the allocator can clamp it. Resync relocates the cursor whenever another stream
 * or a copy-on-write has bumped the element's chainVersion. The constructor takes a reference on
 * the parent storage and Release drops it only after the stream is deleted, so the parent outlives
 * every stream opened on it.
 */
#include "foundation/storage/KELStream.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "foundation/base/MakeRef.h"
#include "foundation/base/RefCount.h"
#include "foundation/storage/ElementTable.h"
#include "foundation/storage/KELStorage.h"
#include "foundation/storage/StorageAllocator.h"
#include "foundation/storage/StorageError.h"

namespace KEL {

using namespace StorageFormat;

KELStream::KELStream(KELStorage* parent, Element& element)
    : mAllocator(parent->Allocator())
    , mElement(element)
    , mParent(parent)
{
    // A new stream begins on the element's start cursor, which has no cluster while the element is
    // empty.
    mCursor = element.start;
    mVersion = element.chainVersion;
    ++element.openCount;
    // The allocator clamps registered cursors when the element shrinks, so this pointer must stay
    // valid until Release removes it.
    element.cursors.push_back(&mCursor);
    // Balanced by the parent->Release() at the end of Release.
    parent->AddRef();
}

KELStream::~KELStream() = default;

HRESULT KELStream::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // Both IStream and ISequentialStream, as well as IUnknown, resolve to the IStream base. The
    // cast matters because the object has two base vtables.
    if (iid == IUnknown::kIid || iid == IStream::kIid || iid == ISequentialStream::kIid)
        *out = static_cast<IStream*>(this);
    else if (iid == IKELStream::kIid)
        *out = static_cast<IKELStream*>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

ULONG KELStream::AddRef()
{
    return vx::com::AddRefCount(mRefCount);
}

ULONG KELStream::Release()
{
    ULONG count = 0;
    // Unless the count reached zero, the remaining count is returned and nothing else changes.
    if (!vx::com::ReleaseCount(mRefCount, count))
        return count;
    {
        // The element's open count and cursor list are shared with other streams and the
        // allocator, so they change only under the file's mutex.
        std::lock_guard lock(mAllocator.Mutex());
        --mElement.openCount;
        auto& cursors = mElement.cursors;
        // Removing the cursor stops the allocator from writing through a pointer into this object
        // once it is deleted.
        cursors.erase(std::find(cursors.begin(), cursors.end(), &mCursor));
    }
    // Copied out because the member is gone after delete this.
    KELStorage* parent = mParent;
    delete this;
    parent->Release(); // may run the parent's closing commit: the mutex is not held here
    return 0;
}

// Finds the cursor's cluster again after the element's chain changed under it (a copy-on-write,
// a shrink or a release through another stream on the same element).
void KELStream::Resync()
{
    // Matching versions mean the chain has not moved, so the cursor's cluster is still right.
    if (mVersion == mElement.chainVersion)
        return;
    // The position is clamped to the size, so a cursor left past the end of a shrunk element lands
    // on the new end. For example, 9000 on an element now 4096 bytes long becomes 4096.
    mCursor = mAllocator.Locate(mElement, std::min(mCursor.position, mElement.Size()));
    mVersion = mElement.chainVersion;
}

HRESULT KELStream::ReadLocked(void* buffer, ULONG cb, ULONG* read)
{
    *read = 0;
    Resync();
    // A cursor with no cluster is fine at position 0 of an empty element. Anywhere else, Locate
    // found the chain shorter than its size, and the read fails.
    if (mCursor.Cluster() == 0) {
        if (mCursor.position != 0)
            return E_FAIL;
        // This picks up a first cluster that another stream may have allocated since this cursor
        // was placed.
        mCursor = mElement.start;
    }
    const std::uint64_t size = mElement.Size();
    if (mCursor.position >= size || mCursor.Cluster() == 0)
        return S_OK;
    // The read never passes the element's size: with 100 bytes left and cb 4096, want is 100.
    const ULONG want = static_cast<ULONG>(std::min<std::uint64_t>(cb, size - mCursor.position));
    HRESULT hr = S_OK;
    // ReadChunk stops at each cluster boundary, so a read spanning clusters loops. S_FALSE or zero
    // bytes ends it early, with *read holding what was read so far.
    while (*read < want) {
        ULONG got = 0;
        hr = mAllocator.ReadChunk(mElement, mCursor, static_cast<std::uint8_t*>(buffer) + *read, want - *read, &got);
        *read += got;
        if (hr != S_OK || got == 0)
            break;
    }
    // S_FALSE from ReadChunk is reported as S_OK; a short *read tells the caller the rest.
    return FAILED(hr) ? hr : S_OK;
}

HRESULT KELStream::Read(void* buffer, ULONG cb, ULONG* read)
{
    ULONG dummy = 0;
    // IStream allows a null count, and the local keeps every later write to *read unconditional.
    if (!read)
        read = &dummy;
    *read = 0;
    if (!buffer && cb != 0)
        return STG_E_INVALIDPOINTER;
    try {
        std::lock_guard lock(mAllocator.Mutex());
        return ReadLocked(buffer, cb, read);
    } catch (const std::exception& e) {
        return StorageErrorCode(e);
    }
}

HRESULT KELStream::Write(const void* buffer, ULONG cb, ULONG* written)
{
    ULONG dummy = 0;
    if (!written)
        written = &dummy;
    *written = 0;
    // Returns before any allocation, so an empty write never gives an element its first cluster.
    if (cb == 0)
        return S_OK;
    if (!buffer)
        return STG_E_INVALIDPOINTER;
    try {
        std::lock_guard lock(mAllocator.Mutex());
        Resync();
        // Allocating the first cluster bumps chainVersion, which is why a second Resync follows to
        // move the cursor onto it.
        HRESULT hr = mAllocator.EnsureFirstCluster(mElement);
        if (FAILED(hr))
            return hr;
        Resync();
        while (*written < cb) {
            ULONG done = 0;
            hr = mAllocator.WriteChunk(
                mElement, mCursor, static_cast<const std::uint8_t*>(buffer) + *written, cb - *written, &done);
            // WriteChunk already moved this cursor through any copy-on-write, so adopting the new
            // version avoids a needless Locate on the next Resync.
            mVersion = mElement.chainVersion; // a copy-on-write moved this cursor itself
            *written += done;
            // Bytes already written stay in place and are counted. A zero-byte chunk without an
            // error code is reported as E_FAIL.
            if (FAILED(hr) || done == 0)
                return FAILED(hr) ? hr : E_FAIL;
        }
        return S_OK;
    } catch (const std::exception& e) {
        return StorageErrorCode(e);
    }
}

HRESULT KELStream::Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition)
{
    try {
        std::lock_guard lock(mAllocator.Mutex());
        Resync();
        HRESULT hr = S_OK;
        std::int64_t delta = 0;
        switch (origin) {
        case STREAM_SEEK_SET:
            if (move.QuadPart < 0)
                return STG_E_INVALIDPOINTER;
            // Every origin becomes a delta from the current position. For example, SET 100 with
            // the cursor at 300 gives -200.
            delta = move.QuadPart - static_cast<std::int64_t>(mCursor.position);
            break;
        case STREAM_SEEK_CUR:
            delta = move.QuadPart;
            break;
        case STREAM_SEEK_END:
            delta = static_cast<std::int64_t>(mElement.Size()) + move.QuadPart
                - static_cast<std::int64_t>(mCursor.position);
            break;
        default:
            return STG_E_INVALIDFUNCTION;
        }
        // Any move before offset 0 fails: at position 50, a delta of -60 is rejected.
        if (delta < 0 && std::uint64_t(-delta) > mCursor.position)
            return STG_E_INVALIDPOINTER;
        const std::uint64_t target = mCursor.position + delta;
        // Position 0 is the start cursor itself, even when the element has no cluster yet.
        if (target == 0) {
            mCursor = mElement.start;
        } else if (target != mCursor.position || mCursor.Cluster() == 0) {
            // Only a move to a non-zero position needs the first cluster.
            if (FAILED(hr = mAllocator.EnsureFirstCluster(mElement)))
                return hr;
            Resync();
            // A cursor still without a cluster restarts from the start, and SeekCursor walks from
            // there.
            if (mCursor.Cluster() == 0)
                mCursor = mElement.start;
            // Seeking past the end appends clusters and raises the element's size.
            hr = mAllocator.SeekCursor(mElement, mCursor, static_cast<std::int64_t>(target - mCursor.position));
        }
        // After a partial seek, this is where the cursor actually stopped.
        if (newPosition)
            newPosition->QuadPart = mCursor.position;
        return hr;
    } catch (const std::exception& e) {
        return StorageErrorCode(e);
    }
}

HRESULT KELStream::SetSize(ULARGE_INTEGER size)
{
    try {
        std::lock_guard lock(mAllocator.Mutex());
        Resync();
        if (size.QuadPart == mElement.Size())
            return S_OK;
        HRESULT hr = S_OK;
        // Size 0 gives up the whole chain, first cluster included.
        if (size.QuadPart == 0) {
            mAllocator.ReleaseChain(mElement);
        } else {
            // ResizeChain works from the end cluster, so the element needs at least one cluster
            // first.
            if (FAILED(hr = mAllocator.EnsureFirstCluster(mElement)))
                return hr;
            hr = mAllocator.ResizeChain(mElement, size.QuadPart);
        }
        // A shrink bumps chainVersion; Resync brings this stream's cursor back into range.
        Resync();
        return hr;
    } catch (const std::exception& e) {
        return StorageErrorCode(e);
    }
}

HRESULT KELStream::CopyTo(IStream* dest, ULARGE_INTEGER cb, ULARGE_INTEGER* read, ULARGE_INTEGER* written)
{
    if (read)
        read->QuadPart = 0;
    if (written)
        written->QuadPart = 0;
    if (!dest)
        return STG_E_INVALIDPOINTER;
    try {
        // Each pass moves at most one cluster's worth of bytes.
        std::vector<std::uint8_t> buffer(kClusterSize);
        std::uint64_t remaining = cb.QuadPart;
        HRESULT hr = S_OK;
        // Chunk by chunk, this file's mutex is held only while reading: the destination (another
        // file, or this one) takes its own in Write.
        while (remaining != 0) {
            ULONG got = 0;
            {
                std::lock_guard lock(mAllocator.Mutex());
                // ReadLocked advances this stream's cursor, so copying starts at the current
                // position and leaves the cursor after the last byte read.
                hr = ReadLocked(
                    buffer.data(), static_cast<ULONG>(std::min<std::uint64_t>(remaining, kClusterSize)), &got);
            }
            if (read)
                read->QuadPart += got;
            if (FAILED(hr) || got == 0)
                break;
            ULONG put = 0;
            hr = dest->Write(buffer.data(), got, &put);
            if (written)
                written->QuadPart += put;
            if (FAILED(hr) || put == 0)
                break;
            remaining -= got;
        }
        return hr;
    } catch (const std::exception& e) {
        return StorageErrorCode(e);
    }
}

// Writes go straight to the allocator, so the stream has nothing of its own buffered to commit.
HRESULT KELStream::Commit(DWORD)
{
    return S_OK;
}
HRESULT KELStream::Revert()
{
    return E_NOTIMPL;
}
HRESULT KELStream::LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD)
{
    return E_NOTIMPL;
}
HRESULT KELStream::UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD)
{
    return E_NOTIMPL;
}

HRESULT KELStream::Stat(STATSTG* statstg, DWORD statFlag)
{
    if (!statstg)
        return STG_E_INVALIDPOINTER;
    std::lock_guard lock(mAllocator.Mutex());
    return StatElement(mElement, statstg, statFlag);
}

HRESULT KELStream::Clone(IStream** out)
{
    if (!out)
        return STG_E_INVALIDPOINTER;
    *out = nullptr;
    try {
        std::lock_guard lock(mAllocator.Mutex());
        // Built under the mutex the constructor requires. The clone registers its own cursor and
        // takes its own parent reference.
        auto clone = vx::com::MakeRef<KELStream>(mParent, mElement);
        // The clone starts at this stream's position and version; afterwards each stream moves on
        // its own.
        clone->mCursor = mCursor;
        clone->mVersion = mVersion;
        *out = clone.Detach();
        return S_OK;
    } catch (const std::exception& e) {
        return StorageErrorCode(e, STG_E_INSUFFICIENTMEMORY);
    }
}

HRESULT KELStream::GetDirectAccess(ULARGE_INTEGER, ULONG, void** out)
{
    if (out)
        *out = nullptr;
    // No direct access to the bytes is offered.
    return S_FALSE;
}

HRESULT KELStream::GetCacheHint(DWORD* out)
{
    return mParent->GetCacheHint(out);
}
bool KELStream::GetLockBytes(ILockBytes** out)
{
    return mParent->GetLockBytes(out);
}

} // namespace KEL
