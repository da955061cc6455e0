/*
 * Implements IStorage over a compound file held in one StorageAllocator. Each KELStorage object
 * stands for one directory element and works on that element's ElementTable, which lists its
 * children. The root, built by CreateOnLockBytes or OpenOnLockBytes, owns the allocator and its
 * own table. A child storage borrows the allocator, shares the table of an element already open
 * (counted in the table's users field), and holds a reference to its parent. Public methods take
 * the allocator's mutex and work through the ...Locked helpers, and the last Release of any
 * storage commits its open subtree before the object is deleted.
 */
#include "foundation/storage/KELStorage.h"

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "com/Ref.h"
#include "foundation/XKEL.h"
#include "foundation/base/MakeRef.h"
#include "foundation/base/RefCount.h"
#include "foundation/storage/ElementName.h"
#include "foundation/storage/ElementTable.h"
#include "foundation/storage/FileLockBytes.h"
#include "foundation/storage/KELStream.h"
#include "foundation/storage/StorageAllocator.h"
#include "foundation/storage/StorageError.h"

namespace KEL {

using namespace StorageFormat;

namespace {

// Hands the caller a CoTaskMemAlloc copy of the name as a wide string, which the caller frees with
// CoTaskMemFree; *out is written even on failure, so it is null when the allocation failed.
HRESULT CopyNameOut(const std::u16string& name, LPOLESTR* out)
{
    const std::wstring wide = NameToWide(name);
    auto* block = static_cast<wchar_t*>(CoTaskMemAlloc((wide.size() + 1) * sizeof(wchar_t)));
    *out = block;
    if (!block)
        return STG_E_INSUFFICIENTMEMORY;
    // Copies size()+1 characters so the terminating zero from c_str goes too: a name of 5
    // characters copies 6 wchar_t.
    std::memcpy(block, wide.c_str(), (wide.size() + 1) * sizeof(wchar_t));
    return S_OK;
}

// Frees the clusters of an element and, for a storage, of everything below it, without opening
// any object on it (nothing below an element that is not open can be open).
HRESULT FreeSubtree(StorageAllocator& allocator, Element& element, int depth = 0)
{
    if (element.type == STGTY_STORAGE) {
        // Caps the recursion at 4096 levels, so a directory whose entries lead back into
        // themselves ends as STG_E_DOCFILECORRUPT instead of recursing without end.
        if (depth > 4096)
            return STG_E_DOCFILECORRUPT;
        // A storage's table is loaded and its children freed before its own chain is released at
        // the end.
        ElementTable table(allocator, element);
        HRESULT hr = table.Load();
        if (FAILED(hr))
            return hr;
        for (const auto& child : table.Children())
            if (FAILED(hr = FreeSubtree(allocator, *child, depth + 1)))
                return hr;
    }
    // Reached for streams and storages alike; a stream only frees its own clusters.
    allocator.ReleaseChain(element);
    return S_OK;
}

// Commits the open directories below `table` first, then `table` itself when it changed.
HRESULT CommitTree(ElementTable& table)
{
    // Depth first: each open child directory is written before the table that lists its element,
    // and the first failure stops the walk with nothing after it written.
    for (const auto& child : table.Children())
        if (child->openTable) {
            const HRESULT hr = CommitTree(*child->openTable);
            if (FAILED(hr))
                return hr;
        }
    return table.dirChanged ? table.Write() : S_OK;
}

// The enumerator keeps a reference to its storage and a snapshot of the directory taken when it
// was made: names and values, never element pointers, which DestroyElement may delete.
class StatEnumerator final : public IEnumSTATSTG {
public:
    // The name is kept apart from stat because the snapshot's stats are taken with
    // STATFLAG_NONAME, and Next makes a fresh caller-owned copy of the name on each call.
    struct Entry {
        std::u16string name;
        STATSTG stat;
    };
    StatEnumerator(IStorage* storage, std::vector<Entry> entries)
        : mStorage(storage)
        , mEntries(std::move(entries))
    {
        // The reference keeps the storage, and with it the allocator, alive for as long as the
        // enumerator exists.
        mStorage->AddRef();
    }

    static constexpr ULONG kBirthCount = 1;

    // Answers no interface, not even IUnknown, and nulls *out when it is given.
    HRESULT QueryInterface(REFIID, void** out) override
    {
        if (out)
            *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++mRefCount; }
    ULONG Release() override
    {
        if (--mRefCount != 0)
            return mRefCount;
        mRefCount = vx::com::kDyingCount;
        // The storage pointer is copied out before delete this and released only after it, since
        // that release may be the root's last and take the file with it.
        IStorage* storage = mStorage;
        delete this;
        storage->Release();
        return 0;
    }
    // Copies up to celt entries from the snapshot, starting at mNext, and advances it. With 3
    // entries left and celt 5, it fills 3, sets *fetched to 3 and returns S_FALSE. Each pwcsName
    // is a new CoTaskMemAlloc block that the caller must free.
    HRESULT Next(ULONG celt, STATSTG* rgelt, ULONG* fetched) override
    {
        if (fetched)
            *fetched = 0;
        // A null array is accepted only when nothing is asked for.
        if (!rgelt && celt != 0)
            return STG_E_INVALIDPOINTER;
        ULONG n = 0;
        for (; n < celt && mNext < mEntries.size(); ++n, ++mNext) {
            rgelt[n] = mEntries[mNext].stat;
            CopyNameOut(mEntries[mNext].name, &rgelt[n].pwcsName); // a failed copy leaves the name null
        }
        if (fetched)
            *fetched = n;
        return n == celt ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG celt) override
    {
        // Moves past at most what is left: with 2 entries left, Skip(5) advances 2 and returns
        // S_FALSE, while Skip(0) returns S_OK.
        const std::size_t left = mEntries.size() - mNext;
        const std::size_t skip = std::min<std::size_t>(celt, left);
        mNext += skip;
        return skip == celt ? S_OK : S_FALSE;
    }
    HRESULT Reset() override { return E_NOTIMPL; }
    HRESULT Clone(IEnumSTATSTG** out) override
    {
        if (out)
            *out = nullptr;
        return E_NOTIMPL;
    }

private:
    ~StatEnumerator() = default;
    ULONG mRefCount = 1; // not atomic: an enumerator belongs to one thread
    IStorage* mStorage;
    std::vector<Entry> mEntries;
    std::size_t mNext = 0;
};

// Returns true when the name matches an entry of the null-terminated SNB list under NamesEqual.
// Entries that NameFromCaller rejects are passed over rather than failing the copy, and a null
// list excludes nothing.
bool Excluded(const std::u16string& name, SNB exclude)
{
    if (!exclude)
        return false;
    for (OLECHAR** p = exclude; *p; ++p) {
        std::u16string other;
        if (SUCCEEDED(NameFromCaller(*p, other)) && NamesEqual(name, other))
            return true;
    }
    return false;
}

// The key of an element the caller means to find: a name no element can have is reported as not
// found rather than invalid.
HRESULT NameOfExisting(const OLECHAR* name, std::u16string& key)
{
    const HRESULT hr = NameFromCaller(name, key);
    // Any other error from NameFromCaller passes through unchanged.
    return hr == STG_E_INVALIDNAME ? STG_E_FILENOTFOUND : hr;
}

} // namespace

HRESULT StatElement(const Element& element, STATSTG* statstg, DWORD statFlag)
{
    *statstg = STATSTG {};
    HRESULT hr = S_OK;
    if (!(statFlag & STATFLAG_NONAME))
        hr = CopyNameOut(element.name, &statstg->pwcsName);
    statstg->type = element.type;
    statstg->grfMode = element.mode;
    // Only a stream reports a size; the cbSize of a storage stays 0.
    if (element.type == STGTY_STREAM)
        statstg->cbSize.QuadPart = element.Size();
    statstg->mtime = element.mtime;
    statstg->ctime = element.ctime;
    statstg->atime = element.atime;
    statstg->clsid = element.clsid;
    statstg->grfStateBits = element.stateBits;
    return hr;
}

// ---- construction ----

KELStorage::KELStorage(std::unique_ptr<StorageAllocator> allocator)
    : mElement(&allocator->Root())
    , mAllocator(allocator.get())
    , mOwnedAllocator(std::move(allocator))
{
    // mElement and mAllocator were read from the allocator before it was moved into
    // mOwnedAllocator, which the member order (mElement, mAllocator, then mOwnedAllocator)
    // guarantees. users starts at 1 for this storage, and Release never deletes a table while
    // mRootTable is set.
    mRootTable = std::make_unique<ElementTable>(*mAllocator, *mElement);
    mTable = mRootTable.get();
    mTable->users = 1;
    mElement->openTable = mTable;
    ++mElement->openCount;
}

KELStorage::KELStorage(KELStorage* parent, Element& element, ElementTable* table)
    : mParent(parent)
    , mElement(&element)
    , mTable(table)
    , mAllocator(parent->mAllocator)
{
    // The table is shared with any other storage open on the same element: users counts them, and
    // element.openTable lets OpenStorage find the table again.
    ++mTable->users;
    element.openTable = mTable;
    ++element.openCount;
    // The parent reference keeps the allocator, which only the root owns, alive; Release drops it
    // after this object is gone.
    parent->AddRef();
}

KELStorage::~KELStorage() = default;

HRESULT KELStorage::CreateOnLockBytes(ILockBytes* lockBytes, IStorage** out)
{
    if (!out)
        return STG_E_INVALIDPOINTER;
    *out = nullptr;
    if (!lockBytes)
        return STG_E_INVALIDPOINTER;
    try {
        *out = static_cast<IStorage*>(new KELStorage(std::make_unique<StorageAllocator>(lockBytes)));
        return S_OK;
    } catch (const std::exception& e) {
        return StorageErrorCode(e, STG_E_INSUFFICIENTMEMORY);
    }
}

HRESULT KELStorage::OpenOnLockBytes(ILockBytes* lockBytes, IStorage** out)
{
    if (!out)
        return STG_E_INVALIDPOINTER;
    *out = nullptr;
    if (!lockBytes)
        return STG_E_INVALIDPOINTER;
    try {
        std::unique_ptr<StorageAllocator> allocator;
        HRESULT hr = StorageAllocator::Open(lockBytes, allocator);
        // A failure from Open returns before any storage object exists.
        if (FAILED(hr))
            return hr;
        // If Load fails, the Ref releases the root on return, which goes through Release and its
        // closing commit like any other last release.
        auto root = vx::com::MakeRef<KELStorage>(std::move(allocator));
        if (FAILED(hr = root->mTable->Load()))
            return hr;
        *out = static_cast<IStorage*>(root.Detach());
        return S_OK;
    } catch (const std::exception& e) {
        return StorageErrorCode(e, STG_E_INSUFFICIENTMEMORY);
    }
}

HRESULT KELStorage::CreateTempStorage(const String& path, IStorage** out)
{
    if (!out)
        return STG_E_INVALIDPOINTER;
    *out = nullptr;
    // The storage holds its own reference; on failure letting go of this one removes the file.
    vx::com::Ref<ILockBytes> lockBytes;
    try {
        // Whatever CreateTemporary throws when the file cannot be made is turned into the returned
        // HRESULT by StorageErrorCode.
        lockBytes = FileLockBytesImpl::FileLockBytes::CreateTemporary(path);
    } catch (const std::exception& e) {
        return StorageErrorCode(e);
    }
    return CreateOnLockBytes(lockBytes.Get(), out);
}

// ---- IUnknown ----

HRESULT KELStorage::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // IUnknown and IStorage resolve to the same IStorage pointer, so identity checks through
    // IUnknown agree, while IKELStorage is the other base's pointer.
    if (iid == IUnknown::kIid || iid == IStorage::kIid)
        *out = static_cast<IStorage*>(this);
    else if (iid == IKELStorage::kIid)
        *out = static_cast<IKELStorage*>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

ULONG KELStorage::AddRef()
{
    return vx::com::AddRefCount(mRefCount);
}

ULONG KELStorage::Release()
{
    ULONG count = 0;
    // On the last reference, this commits the open subtree under the mutex (and, for the root, the
    // allocator). A failed commit is only logged, and exceptions are caught so that the object is
    // always deleted.
    if (!vx::com::ReleaseCount(mRefCount, count))
        return count;
    // mParent is read before delete this, because the parent must be released only after this
    // object has left its element and table.
    KELStorage* parent = mParent;
    {
        std::lock_guard lock(mAllocator->Mutex());
        HRESULT hr = E_FAIL;
        try {
            hr = CommitLocked(STGC_OVERWRITE);
        } catch (const std::exception& e) {
            hr = StorageErrorCode(e);
        }
        if (FAILED(hr)) {
            char text[80];
            std::snprintf(text, sizeof text, "KELStorage: closing commit failed (0x%08X)", static_cast<unsigned>(hr));
            BootLog(std::string_view(text));
        }
        // With openCount lowered, the parent's DestroyElement can remove this element again once
        // no other object is open on it.
        --mElement->openCount;
        // The last child storage on a shared table deletes it and clears openTable, so the next
        // OpenStorage loads the table afresh; the root's table is left for mRootTable.
        if (--mTable->users == 0 && !mRootTable) {
            mElement->openTable = nullptr;
            delete mTable;
        }
    }
    delete this; // the root takes its table and the allocator (and the mutex) with it
    // This release may cascade: if it was the parent's last reference, the parent commits and goes
    // too, up to the root.
    if (parent)
        parent->Release();
    return 0;
}

// ---- commit ----

HRESULT KELStorage::CommitLocked(DWORD flags)
{
    // A child storage writes only the directories open under it. Only the root also commits the
    // allocator with the caller's flags.
    HRESULT hr = CommitTree(*mTable);
    if (FAILED(hr)) {
        const XKEL report(hr); // the diagnostic line of a failed commit
        return hr;
    }
    if (!mParent)
        hr = mAllocator->Commit(flags);
    return hr;
}

HRESULT KELStorage::Commit(DWORD flags)
{
    // Exceptions from the commit are mapped by StorageErrorCode instead of escaping the COM call.
    try {
        std::lock_guard lock(mAllocator->Mutex());
        return CommitLocked(flags);
    } catch (const std::exception& e) {
        return StorageErrorCode(e);
    }
}

HRESULT KELStorage::Revert()
{
    return E_NOTIMPL;
}

// ---- elements ----

HRESULT KELStorage::DestroyLocked(Element& element)
{
    // Refused while any stream or storage object is open on the element itself; FreeSubtree
    // explains why its descendants need no check.
    if (element.openCount != 0)
        return STG_E_ACCESSDENIED;
    const HRESULT hr = FreeSubtree(*mAllocator, element);
    if (FAILED(hr))
        return hr;
    // The entry is removed only after its clusters were freed, so a failed free leaves it listed;
    // the mark goes on this storage's own element, whose table lost an entry.
    mTable->Remove(&element);
    MarkElementChanged(*mElement);
    return S_OK;
}

HRESULT KELStorage::CreateElementLocked(const std::u16string& name, DWORD type, DWORD mode, Element*& out)
{
    out = nullptr;
    // An existing element of either type with the same name is replaced only under STGM_CREATE and
    // only when it is not open. For example, CreateStream("a", STGM_CREATE) over an open storage
    // "a" gets STG_E_ACCESSDENIED from DestroyLocked.
    if (Element* existing = mTable->Find(name)) {
        if (!(mode & STGM_CREATE))
            return STG_E_FILEALREADYEXISTS;
        const HRESULT hr = DestroyLocked(*existing);
        if (FAILED(hr))
            return hr;
    }
    out = &mTable->Add(name, type, mode);
    return S_OK;
}

HRESULT KELStorage::CreateStream(const OLECHAR* name, DWORD mode, DWORD, DWORD, IStream** out)
{
    if (!out)
        return STG_E_INVALIDPOINTER;
    *out = nullptr;
    std::u16string key;
    HRESULT hr = NameFromCaller(name, key);
    if (FAILED(hr))
        return hr;
    try {
        std::lock_guard lock(mAllocator->Mutex());
        Element* element = nullptr;
        // Only the exists and access-denied results pass through; any other failure is reported as
        // STG_E_INSUFFICIENTMEMORY.
        if (FAILED(hr = CreateElementLocked(key, STGTY_STREAM, mode, element)))
            return hr == STG_E_FILEALREADYEXISTS || hr == STG_E_ACCESSDENIED ? hr : STG_E_INSUFFICIENTMEMORY;
        *out = vx::com::MakeRef<KELStream>(this, *element).Detach();
        return S_OK;
    } catch (const std::exception&) {
        return STG_E_INSUFFICIENTMEMORY;
    }
}

HRESULT KELStorage::OpenStream(const OLECHAR* name, void*, DWORD mode, DWORD, IStream** out)
{
    if (!out)
        return STG_E_INVALIDPOINTER;
    *out = nullptr;
    std::u16string key;
    HRESULT hr = NameOfExisting(name, key);
    if (FAILED(hr))
        return hr;
    try {
        std::lock_guard lock(mAllocator->Mutex());
        // Find with STGTY_STREAM matches only a stream, so a storage with that name is reported as
        // not found.
        Element* element = mTable->Find(key, STGTY_STREAM);
        if (!element)
            return STG_E_FILENOTFOUND;
        // The mode of this open becomes the element's mode, which StatElement reports as grfMode;
        // the latest open wins.
        element->mode = mode;
        *out = vx::com::MakeRef<KELStream>(this, *element).Detach();
        return S_OK;
    } catch (const std::exception& e) {
        return StorageErrorCode(e, STG_E_INSUFFICIENTMEMORY);
    }
}

HRESULT KELStorage::CreateStorage(const OLECHAR* name, DWORD mode, DWORD, DWORD, IStorage** out)
{
    if (!out)
        return STG_E_INVALIDPOINTER;
    *out = nullptr;
    std::u16string key;
    HRESULT hr = NameFromCaller(name, key);
    if (FAILED(hr))
        return hr;
    try {
        std::lock_guard lock(mAllocator->Mutex());
        Element* element = nullptr;
        if (FAILED(hr = CreateElementLocked(key, STGTY_STORAGE, mode, element)))
            return hr == STG_E_FILEALREADYEXISTS || hr == STG_E_ACCESSDENIED ? hr : E_FAIL;
        // A new element has no directory on file yet, so its table is made without Load; release()
        // passes ownership to the child storage, whose last user deletes it in Release.
        auto table = std::make_unique<ElementTable>(*mAllocator, *element);
        element->loadResult = S_OK;
        *out = static_cast<IStorage*>(vx::com::MakeRef<KELStorage>(this, *element, table.release()).Detach());
        return S_OK;
    } catch (const std::exception&) {
        return E_FAIL;
    }
}

HRESULT KELStorage::OpenStorage(const OLECHAR* name, IStorage*, DWORD mode, SNB, DWORD, IStorage** out)
{
    if (!out)
        return STG_E_INVALIDPOINTER;
    *out = nullptr;
    std::u16string key;
    HRESULT hr = NameOfExisting(name, key);
    if (FAILED(hr))
        return hr;
    try {
        std::lock_guard lock(mAllocator->Mutex());
        Element* element = mTable->Find(key, STGTY_STORAGE);
        if (!element)
            return STG_E_FILENOTFOUND;
        // A storage already open shares its table, so changes made through one object are seen
        // through the other; otherwise a new table is loaded from the file.
        ElementTable* table = element->openTable;
        std::unique_ptr<ElementTable> fresh;
        if (!table) {
            fresh = std::make_unique<ElementTable>(*mAllocator, *element);
            // The load failure is thrown and comes back through the catch below as an HRESULT from
            // StorageErrorCode.
            if (FAILED(fresh->Load()))
                ThrowStorageError(kMessageOnly, L"Error reading Storage Entry Table");
            table = fresh.get();
        }
        element->mode = mode;
        auto child = vx::com::MakeRef<KELStorage>(this, *element, table);
        // fresh gives up the table only once MakeRef has succeeded: a throw before then deletes
        // the unused table, and after it the child's users count owns it.
        fresh.release();
        *out = static_cast<IStorage*>(child.Detach());
        return S_OK;
    } catch (const std::exception& e) {
        return StorageErrorCode(e, STG_E_INSUFFICIENTMEMORY);
    }
}

HRESULT KELStorage::DestroyElement(const OLECHAR* name)
{
    std::u16string key;
    HRESULT hr = NameOfExisting(name, key);
    if (FAILED(hr))
        return hr;
    try {
        std::lock_guard lock(mAllocator->Mutex());
        // Find without a type matches a stream or a storage.
        Element* element = mTable->Find(key);
        if (!element)
            return STG_E_FILENOTFOUND;
        return DestroyLocked(*element);
    } catch (const std::exception& e) {
        return StorageErrorCode(e);
    }
}

HRESULT KELStorage::RenameElement(const OLECHAR* oldName, const OLECHAR* newName)
{
    std::u16string from, to;
    // The new name is checked first, so an invalid new name returns STG_E_INVALIDNAME even when
    // the old name is also bad; an invalid old name is reported as not found.
    HRESULT hr = NameFromCaller(newName, to);
    if (FAILED(hr))
        return hr;
    if (FAILED(hr = NameOfExisting(oldName, from)))
        return hr;
    std::lock_guard lock(mAllocator->Mutex());
    // A name already taken, including the old name itself, gives STG_E_FILEALREADYEXISTS, so
    // renaming an element to its own name fails.
    if (mTable->Find(to))
        return STG_E_FILEALREADYEXISTS;
    Element* element = mTable->Find(from);
    if (!element)
        return STG_E_FILENOTFOUND;
    element->name = to;
    MarkElementChanged(*element);
    return S_OK;
}

HRESULT KELStorage::SetElementTimes(
    const OLECHAR* name, const FILETIME* ctime, const FILETIME* atime, const FILETIME* mtime)
{
    std::u16string key;
    HRESULT hr = NameOfExisting(name, key);
    if (FAILED(hr))
        return hr;
    std::lock_guard lock(mAllocator->Mutex());
    Element* element = mTable->Find(key);
    if (!element)
        return STG_E_FILENOTFOUND;
    // Each null time is left as it was: with only mtime given, only mtime changes.
    if (mtime)
        element->mtime = *mtime;
    if (ctime)
        element->ctime = *ctime;
    if (atime)
        element->atime = *atime;
    MarkElementChanged(*element);
    return S_OK;
}

HRESULT KELStorage::SetClass(REFCLSID clsid)
{
    std::lock_guard lock(mAllocator->Mutex());
    // Sets the class of this storage's own element, which Stat reports as clsid for the root and
    // for a child alike.
    mElement->clsid = clsid;
    MarkElementChanged(*mElement);
    return S_OK;
}

HRESULT KELStorage::SetStateBits(DWORD, DWORD)
{
    return S_OK;
}

HRESULT KELStorage::Stat(STATSTG* statstg, DWORD statFlag)
{
    if (!statstg)
        return STG_E_INVALIDPOINTER;
    std::lock_guard lock(mAllocator->Mutex());
    // A child reports its directory element. The root instead reports the byte array's STATSTG,
    // with the type forced to storage and the class taken from the root element.
    if (mParent)
        return StatElement(*mElement, statstg, statFlag);
    *statstg = STATSTG {};
    // The result of the lock bytes' Stat is returned, but type and clsid are set either way.
    const HRESULT hr = mAllocator->LockBytes()->Stat(statstg, statFlag);
    statstg->type = STGTY_STORAGE;
    statstg->clsid = mElement->clsid;
    return hr;
}

HRESULT KELStorage::EnumElements(DWORD, void*, DWORD, IEnumSTATSTG** out)
{
    if (!out)
        return STG_E_INVALIDPOINTER;
    *out = nullptr;
    try {
        std::vector<StatEnumerator::Entry> entries;
        {
            // The snapshot is taken under the mutex, and the enumerator is made after the mutex is
            // released; the enumerator never reads the table again.
            std::lock_guard lock(mAllocator->Mutex());
            for (const auto& child : mTable->Children()) {
                StatEnumerator::Entry entry { child->name, {} };
                // Names are left out of each stat and kept in entry.name instead, so the snapshot
                // holds no caller-owned memory.
                StatElement(*child, &entry.stat, STATFLAG_NONAME);
                entries.push_back(std::move(entry));
            }
        }
        *out = vx::com::MakeRef<StatEnumerator>(static_cast<IStorage*>(this), std::move(entries)).Detach();
        return S_OK;
    } catch (const std::exception&) {
        return STG_E_INSUFFICIENTMEMORY;
    }
}

HRESULT KELStorage::CopyTo(DWORD ciidExclude, const IID* rgiidExclude, SNB snbExclude, IStorage* dest)
{
    // Exclusion by interface is not accepted: any nonzero count or non-null array fails before
    // anything is copied.
    if (ciidExclude != 0 || rgiidExclude)
        return STG_E_INVALIDPARAMETER;
    if (!dest)
        return STG_E_INVALIDPOINTER;
    // A copy into this storage itself or below it would never end: each copied level would hold
    // a new level to copy.
    if (const auto kel = vx::com::Query<IKELStorage>(dest)) {
        bool inside = false;
        // Walks dest's chain of parents; meeting this storage's element means that dest is this
        // storage, a second open of it, or something below it.
        for (const KELStorage* s = static_cast<KELStorage*>(kel.Get()); s && !inside; s = s->mParent)
            inside = s->mElement == mElement;
        if (inside)
            return STG_E_ACCESSDENIED;
    }
    struct Item {
        std::wstring name;
        DWORD type;
        CLSID clsid;
    };
    // The children are copied out as plain values under the mutex, so the loop below holds no
    // element pointers while other calls change the table.
    std::vector<Item> items;
    try {
        std::lock_guard lock(mAllocator->Mutex());
        for (const auto& child : mTable->Children())
            if (!Excluded(child->name, snbExclude))
                items.push_back({ NameToWide(child->name), child->type, child->clsid });
    } catch (const std::exception&) {
        return STG_E_INSUFFICIENTMEMORY;
    }
    // The mutex is not held from here on: every call below takes the mutex of the file it works on.
    for (const Item& item : items) {
        HRESULT hr = S_OK;
        // A storage is created in dest, or opened when it is already there, given this child's
        // class, and filled by a recursive CopyTo from the opened child.
        if (item.type == STGTY_STORAGE) {
            // The target is let go of first (at its last reference a storage commits).
            vx::com::Ref<IStorage> from, to;
            hr = OpenStorage(item.name.c_str(), nullptr, STGM_SHARE_EXCLUSIVE, nullptr, 0, from.Put());
            if (SUCCEEDED(hr)) {
                hr = dest->CreateStorage(item.name.c_str(), STGM_SHARE_EXCLUSIVE | STGM_WRITE, 0, 0, to.Put());
                if (hr == STG_E_FILEALREADYEXISTS)
                    hr = dest->OpenStorage(
                        item.name.c_str(), nullptr, STGM_SHARE_EXCLUSIVE | STGM_WRITE, nullptr, 0, to.Put());
            }
            if (SUCCEEDED(hr))
                hr = to->SetClass(item.clsid);
            if (SUCCEEDED(hr))
                hr = from->CopyTo(0, nullptr, nullptr, to.Get());
        } else {
            vx::com::Ref<IStream> from, to;
            hr = OpenStream(item.name.c_str(), nullptr, STGM_SHARE_EXCLUSIVE, 0, from.Put());
            // The stream in dest is always created with STGM_CREATE, which replaces any element of
            // that name there; a count of ~0 copies the source to its end.
            if (SUCCEEDED(hr))
                hr = dest->CreateStream(
                    item.name.c_str(), STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_WRITE, 0, 0, to.Put());
            if (SUCCEEDED(hr))
                hr = from->CopyTo(to.Get(), { ~0ull }, nullptr, nullptr);
        }
        // The first failure stops the copy; items already copied stay in dest.
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

HRESULT KELStorage::MoveElementTo(const OLECHAR*, IStorage*, const OLECHAR*, DWORD)
{
    return E_NOTIMPL;
}

// ---- IKELStorage ----

HRESULT KELStorage::GetCacheHint(DWORD* out)
{
    // *out is 0 and the result is S_FALSE when the byte array is not KEL's own lock bytes;
    // otherwise the lock bytes answer.
    if (out)
        *out = 0;
    if (IKELLockBytes* kel = mAllocator->KelLockBytes())
        return kel->GetCacheHint(out);
    return S_FALSE;
}

bool KELStorage::GetLockBytes(ILockBytes** out)
{
    // When out is given, the caller gets its own reference to the allocator's byte array, or null
    // when there is none.
    ILockBytes* lockBytes = mAllocator->LockBytes();
    if (out) {
        *out = lockBytes;
        if (lockBytes)
            lockBytes->AddRef();
    }
    return lockBytes == nullptr;
}

HRESULT KELStorage::SetCacheHint(DWORD hint)
{
    std::lock_guard lock(mAllocator->Mutex());
    // Only the root passes the hint on to the lock bytes; a child storage does nothing and returns
    // S_OK.
    if (!mParent)
        if (IKELLockBytes* kel = mAllocator->KelLockBytes())
            return kel->SetCacheHint(hint);
    return S_OK;
}

} // namespace KEL
