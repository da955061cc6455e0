// The filtered tables: a copy of the object's own table (with the words before it that the
// language's run time reads: the offset to the whole object and its type), whose slot 0 is the
// filter's QueryInterface. The copies are made once per table and kept for the process: an object
// may outlive the filter, and then answers as before.
#include "InterfaceFilter.h"

#include "com/ClassObjects.h"

#include <dlfcn.h>

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>

namespace vx::host::test {

namespace {

constexpr std::size_t kBefore = 8; // words copied before the table
constexpr std::size_t kSlots = 256; // words copied from the table on (unused ones never called)

using QueryFn = HRESULT (*)(IUnknown*, REFIID, void**);

struct Tables {
    std::mutex lock;
    std::map<void* const*, void* const*> original; // filtered table -> the object's own
    std::map<void* const*, void* const*> filtered; // own table -> filtered copy
    std::vector<std::unique_ptr<void*[]>> copies;
    InterfaceFilter* active = nullptr;
};

Tables& Shared()
{
    static Tables* tables = new Tables; // kept to the end of the process
    return *tables;
}

void* const*& TableOf(IUnknown* object)
{
    return *reinterpret_cast<void* const**>(object);
}

void Filter(IUnknown* object);

__attribute__((noinline)) HRESULT FilteredQuery(IUnknown* self, REFIID iid, void** out)
{
    const void* caller = __builtin_return_address(0);
    Tables& t = Shared();
    QueryFn own = nullptr;
    InterfaceFilter* filter = nullptr;
    {
        std::lock_guard lock(t.lock);
        own = reinterpret_cast<QueryFn>(t.original.at(TableOf(self))[0]);
        filter = t.active;
    }
    if (!filter || !filter->FromExtension(caller))
        return own(self, iid, out);
    if (!filter->Allows(iid)) {
        filter->NoteRefused(iid);
        if (out)
            *out = nullptr;
        return E_NOINTERFACE;
    }
    const HRESULT hr = own(self, iid, out);
    if (SUCCEEDED(hr) && out && *out) {
        filter->NoteAnswered(iid);
        Filter(static_cast<IUnknown*>(*out));
    }
    return hr;
}

// The copy takes a fixed window of entries around the table's start, which may run past the
// end of a short table into whatever the compiler placed next: those entries are never called,
// but the address checker would report the read.
#if defined(__clang__) || defined(__GNUC__)
__attribute__((no_sanitize("address")))
#endif
void Filter(IUnknown* object)
{
    Tables& t = Shared();
    std::lock_guard lock(t.lock);
    void* const* own = TableOf(object);
    if (t.original.count(own))
        return; // filtered already
    auto found = t.filtered.find(own);
    if (found == t.filtered.end()) {
        auto copy = std::make_unique<void*[]>(kBefore + kSlots);
        for (std::size_t i = 0; i < kBefore + kSlots; ++i)
            copy[i] = own[std::ptrdiff_t(i) - std::ptrdiff_t(kBefore)];
        copy[kBefore] = reinterpret_cast<void*>(&FilteredQuery);
        void* const* table = copy.get() + kBefore;
        t.copies.push_back(std::move(copy));
        t.original[table] = own;
        found = t.filtered.emplace(own, table).first;
    }
    TableOf(object) = found->second;
}

std::string LibraryOf(const void* address)
{
    Dl_info info {};
    return dladdr(address, &info) && info.dli_fname ? std::filesystem::weakly_canonical(info.dli_fname).string() : "";
}

} // namespace

std::string GuidText(REFIID iid)
{
    char text[40];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", unsigned(iid.Data1),
        unsigned(iid.Data2), unsigned(iid.Data3), iid.Data4[0], iid.Data4[1], iid.Data4[2], iid.Data4[3], iid.Data4[4],
        iid.Data4[5], iid.Data4[6], iid.Data4[7]);
    return text;
}

InterfaceFilter::InterfaceFilter(std::vector<Allowed> allowed, const std::string& extensionPath)
    : mAllowed(std::move(allowed))
    , mCallers { std::filesystem::weakly_canonical(extensionPath).string(),
        LibraryOf(reinterpret_cast<const void*>(&CoGetClassObject)) }
{
    std::lock_guard lock(Shared().lock);
    Shared().active = this;
}

InterfaceFilter::~InterfaceFilter()
{
    std::lock_guard lock(Shared().lock);
    if (Shared().active == this)
        Shared().active = nullptr;
}

IUnknown* InterfaceFilter::Wrap(IUnknown* object)
{
    if (!object)
        return nullptr;
    Filter(object);
    object->AddRef();
    return object;
}

bool InterfaceFilter::Allows(REFIID iid) const
{
    if (iid == IUnknown::kIid)
        return true;
    for (const Allowed& a : mAllowed)
        if (a.iid == iid)
            return true;
    return false;
}

bool InterfaceFilter::FromExtension(const void* address) const
{
    const std::string library = LibraryOf(address);
    for (const std::string& caller : mCallers)
        if (library == caller)
            return true;
    return false;
}

namespace {

void NoteOnce(std::vector<std::string>& list, REFIID iid)
{
    std::lock_guard lock(Shared().lock);
    const std::string text = GuidText(iid);
    for (const std::string& r : list)
        if (r == text)
            return;
    list.push_back(text);
}

} // namespace

void InterfaceFilter::NoteRefused(REFIID iid)
{
    NoteOnce(mRefused, iid);
}
void InterfaceFilter::NoteAnswered(REFIID iid)
{
    NoteOnce(mAnswered, iid);
}

std::vector<std::string> InterfaceFilter::Answered() const
{
    std::lock_guard lock(Shared().lock);
    return mAnswered;
}

std::vector<std::string> InterfaceFilter::Refused() const
{
    std::lock_guard lock(Shared().lock);
    return mRefused;
}

} // namespace vx::host::test
