/*
 * Implements the Windows resource calls over an in-process registry guarded by one mutex. Each
 * resource is keyed by module, upper-cased type and name, and language, and its bytes live in a
 * Stored record in a deque that is only appended to. An HRSRC is the address of that record, and
 * LoadResource returns the address of its bytes. String-table entries are first merged into
 * 16-entry blocks per module and language, and each block that is touched is serialised into a new
 * record that replaces the index entry. Module handles are load addresses from dladdr, and the
 * host is the first object that dl_iterate_phdr reports.
 */
#include "res/Resource.h"

#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <array>
#include <cwctype>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "com/LastError.h"
#include "text/Unicode.h"

namespace {

struct Stored {
    std::vector<BYTE> bytes;
};

struct Key {
    HMODULE module;
    std::wstring type;
    std::wstring name;
    LANGID language;
    // Keys sort by module, type and name before language, so all languages of one resource sit
    // next to each other with the lowest language id first; the last fallback in FindResourceW
    // depends on this.
    friend bool operator<(const Key& a, const Key& b)
    {
        return std::tie(a.module, a.type, a.name, a.language) < std::tie(b.module, b.type, b.name, b.language);
    }
};

using StringBlock = std::array<std::u16string, 16>;

struct Registry {
    std::mutex mutex;
    std::map<Key, Stored*> index;
    std::deque<Stored> store; // never shrinks, so data handed out stays valid
    // Keeps the unserialised text of each block, keyed by module, language and block number, so a
    // later AddStringTable merges into it rather than starting afresh.
    std::map<std::tuple<HMODULE, LANGID, WORD>, StringBlock> stringBlocks;
};

Registry& TheRegistry()
{
    static Registry registry;
    return registry;
}

// Integer ids as "#n", names in upper case: Windows resource names match without regard to case,
// and "#n" names the integer id n there too.
std::wstring NameKey(LPCWSTR name)
{
    // MAKEINTRESOURCEW(200) gives L"#200", the same key that the string L"#200" gives, since
    // upper-casing leaves '#' and digits unchanged.
    if (IS_INTRESOURCE(name))
        return L"#" + std::to_wstring(reinterpret_cast<std::uintptr_t>(name));
    std::wstring key = name;
    for (wchar_t& c : key)
        c = static_cast<wchar_t>(std::towupper(c));
    return key;
}

HMODULE Resolve(HMODULE module)
{
    return module ? module : vx::res::HostModule();
}

Stored* Find(Registry& r, HMODULE module, const std::wstring& type, const std::wstring& name, LANGID language)
{
    auto it = r.index.find(Key { module, type, name, language });
    return it == r.index.end() ? nullptr : it->second;
}

void AddLocked(
    Registry& r, HMODULE module, std::wstring type, std::wstring name, LANGID language, std::vector<BYTE> bytes)
{
    // push_back on a deque leaves earlier elements where they are, so bytes already handed out for
    // a replaced resource stay readable; only the index entry moves to the new record.
    r.store.push_back(Stored { std::move(bytes) });
    r.index[Key { module, std::move(type), std::move(name), language }] = &r.store.back();
}

std::vector<BYTE> SerialiseBlock(const StringBlock& block)
{
    std::vector<BYTE> bytes;
    for (const std::u16string& entry : block) {
        // ToUtf16 caps entries at 0xFFFF units, so the count fits; it is written low byte first,
        // e.g. 7 gives 07 00.
        const auto count = static_cast<std::uint16_t>(entry.size());
        bytes.push_back(static_cast<BYTE>(count & 0xFF));
        bytes.push_back(static_cast<BYTE>(count >> 8));
        for (char16_t unit : entry) {
            bytes.push_back(static_cast<BYTE>(unit & 0xFF));
            bytes.push_back(static_cast<BYTE>(unit >> 8));
        }
    }
    return bytes;
}

// Resource texts are stored as UTF-16, as the string-table format defines.
std::u16string ToUtf16(const wchar_t* text)
{
    std::u16string out;
    for (; text && *text; ++text) {
        const auto c = static_cast<char32_t>(*text);
        // A wchar_t above 0x10FFFF has no UTF-16 form and becomes U+FFFD.
        vx::text::AppendUtf16(out, c > 0x10FFFF ? 0xFFFD : c);
    }
    // A string-table entry counts its units in 16 bits.
    if (out.size() > 0xFFFF)
        out.resize(0xFFFF);
    return out;
}

int FirstObjectOfProcess(dl_phdr_info* info, size_t, void* data)
{
    // The address of the first loadable segment (load base plus its p_vaddr) lies inside the
    // object; returning 1 stops dl_iterate_phdr after the first object.
    for (int i = 0; i < info->dlpi_phnum; ++i)
        if (info->dlpi_phdr[i].p_type == PT_LOAD) {
            *static_cast<const void**>(data)
                = reinterpret_cast<const void*>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
            return 1;
        }
    return 0;
}

} // namespace

HMODULE GetModuleHandleW(LPCWSTR name)
{
    if (!name)
        return vx::res::HostModule();
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

HRSRC FindResourceExW(HMODULE module, LPCWSTR type, LPCWSTR name, LANGID language)
{
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    // Exact match on the language; no fallback here.
    Stored* found = Find(r, Resolve(module), NameKey(type), NameKey(name), language);
    if (!found)
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return reinterpret_cast<HRSRC>(found);
}

HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type)
{
    Registry& r = TheRegistry();
    const HMODULE m = Resolve(module);
    const std::wstring typeKey = NameKey(type), nameKey = NameKey(name);
    std::lock_guard lock(r.mutex);
    for (LANGID preferred : { MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
             MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT) })
        if (Stored* found = Find(r, m, typeKey, nameKey, preferred))
            return reinterpret_cast<HRSRC>(found);
    // Language 0 is the smallest id, so lower_bound lands on this resource's lowest language if
    // any exists; the checks below reject a neighbouring resource. With German 0x0407 and French
    // 0x040C, German is found.
    auto it = r.index.lower_bound(Key { m, typeKey, nameKey, 0 });
    if (it != r.index.end() && it->first.module == m && it->first.type == typeKey && it->first.name == nameKey)
        return reinterpret_cast<HRSRC>(it->second);
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
}

HGLOBAL LoadResource(HMODULE, HRSRC resource)
{
    if (!resource)
        return nullptr;
    return reinterpret_cast<Stored*>(resource)->bytes.data();
}

const void* LockResource(HGLOBAL data)
{
    return data;
}

DWORD SizeofResource(HMODULE, HRSRC resource)
{
    return resource ? static_cast<DWORD>(reinterpret_cast<Stored*>(resource)->bytes.size()) : 0;
}

namespace vx::res {

HMODULE ModuleOf(const void* address)
{
    Dl_info info {};
    // dladdr returns 0 when the address belongs to no loaded object.
    if (!address || dladdr(address, &info) == 0)
        return nullptr;
    return static_cast<HMODULE>(info.dli_fbase);
}

HMODULE HostModule()
{
    // The first object dl_iterate_phdr reports is the executable.
    static const HMODULE host = [] {
        const void* address = nullptr;
        dl_iterate_phdr(FirstObjectOfProcess, &address);
        return ModuleOf(address);
    }();
    return host;
}

void AddResource(HMODULE module, LPCWSTR type, LPCWSTR name, LANGID language, std::span<const BYTE> bytes)
{
    Registry& r = TheRegistry();
    const HMODULE m = Resolve(module);
    std::lock_guard lock(r.mutex);
    AddLocked(r, m, NameKey(type), NameKey(name), language, std::vector<BYTE>(bytes.begin(), bytes.end()));
}

void AddStringTable(HMODULE module, LANGID language, std::initializer_list<StringEntry> entries)
{
    Registry& r = TheRegistry();
    const HMODULE m = Resolve(module);
    std::lock_guard lock(r.mutex);
    std::vector<WORD> touched;
    for (const StringEntry& e : entries) {
        // Id n goes to entry n % 16 of block n / 16 + 1; e.g. id 31 goes to entry 15 of block 2.
        // Ids are cut to 16 bits first.
        const auto id = static_cast<WORD>(e.id);
        const auto block = static_cast<WORD>((id >> 4) + 1);
        // operator[] creates a missing block with 16 empty strings, which serialise as entries
        // with count 0.
        r.stringBlocks[{ m, language, block }][id & 15] = ToUtf16(e.text);
        touched.push_back(block);
    }
    // A block touched by several entries is serialised once.
    std::sort(touched.begin(), touched.end());
    touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
    // The whole merged block is serialised again and replaces the previous record for that block
    // and language.
    for (WORD block : touched)
        AddLocked(r, m, NameKey(RT_STRING), NameKey(MAKEINTRESOURCEW(block)), language,
            SerialiseBlock(r.stringBlocks[{ m, language, block }]));
}

StringTableRegistrar::StringTableRegistrar(LANGID language, std::initializer_list<StringEntry> entries)
{
    // A namespace-scope registrar lives in its library's image, so its own address identifies the
    // library that is registering.
    AddStringTable(ModuleOf(this), language, entries);
}

} // namespace vx::res
