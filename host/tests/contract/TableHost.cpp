// The built tables. An object's table pointer is replaced by one into a block of words:
//   [0] the table's description, [1] the extension-side entries, [2] the object's own table,
//   [3..7] the five words before the own table (the offset to the whole object, the type, and
//   what a compiler may place there), [8...] one trampoline per slot.
// A trampoline sends a call that returns into the extension's code to the extension-side entry of
// its slot and every other call to the object's own entry, so the host's own calls are never
// changed. Slot 0 always goes to the table's QueryInterface, which looks at its caller itself.
// Blocks are made once per (own table, interfaces) and kept for the process: an object may
// outlive the host that built them, and then answers as before.
#include "TableHost.h"

#include "OpenGaps.h"

#include <dlfcn.h>
#include <link.h>
#include <pthread.h>
#include <unwind.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <utility>

#include "Bindings.h"
#include "ContractTable.h"
#include "com/ClassObjects.h"

extern "C" {
// The extension's code, for the trampolines; both 0 while no table host is active.
__attribute__((visibility("hidden"))) std::uintptr_t vx_contract_ext_lo = 0;
__attribute__((visibility("hidden"))) std::uintptr_t vx_contract_ext_hi = 0;
extern const void* const vx_contract_trampolines[];
}

// x86-64: the object is the first argument (rdi), the return address is on top of the stack.
asm(R"(
    .text
    .altmacro
    .macro VX_CONTRACT_TRAMPOLINE n
    .p2align 4
vx_contract_trampoline_\n:
    movq (%rdi), %rax
    .if \n
    movq (%rsp), %r11
    cmpq vx_contract_ext_lo(%rip), %r11
    jb 1f
    cmpq vx_contract_ext_hi(%rip), %r11
    jae 1f
    .endif
    movq -56(%rax), %rax
    jmp *(8*\n)(%rax)
1:
    movq -48(%rax), %rax
    jmp *(8*\n)(%rax)
    .endm
    .macro VX_CONTRACT_ADDRESS n
    .quad vx_contract_trampoline_\n
    .endm
    .set vx_contract_i, 0
    .rept 96
    VX_CONTRACT_TRAMPOLINE %vx_contract_i
    .set vx_contract_i, vx_contract_i + 1
    .endr
    .section .data.rel.ro
    .p2align 3
    .globl vx_contract_trampolines
    .hidden vx_contract_trampolines
vx_contract_trampolines:
    .set vx_contract_i, 0
    .rept 96
    VX_CONTRACT_ADDRESS %vx_contract_i
    .set vx_contract_i, vx_contract_i + 1
    .endr
    .noaltmacro
    .text
)");

namespace vx::contract {

namespace {

constexpr int kSlots = 96;
constexpr int kHead = 8; // words before the slots

using QueryFn = HRESULT (*)(IUnknown*, REFIID, void**);

struct Description {
    std::set<std::string> interfaces;
    std::string name; // the interfaces, for the failure lines
    void* const* own = nullptr;
    const void* entries[kSlots] {};
    const Row* rows[kSlots] {};
    std::string clash[kSlots]; // the header's other operation at the slot, when there is one
};

struct Shared {
    std::mutex lock;
    std::map<std::pair<void* const*, std::set<std::string>>, void**> blocks;
    std::map<void* const*, Description*> built; // built table -> its description
    std::vector<std::unique_ptr<void*[]>> words;
    std::vector<std::unique_ptr<Description>> descriptions;
    TableHost* active = nullptr;
    std::uintptr_t imageLo = 0, imageHi = 0; // the extension's whole image
    std::vector<std::string> callers; // libraries whose queries count as the extension's
};

Shared& State()
{
    static Shared* state = new Shared; // kept to the end of the process
    return *state;
}

void* const*& TableOf(const void* object)
{
    return *reinterpret_cast<void* const**>(const_cast<void*>(object));
}

Description* DescriptionOf(const void* object)
{
    return static_cast<Description*>(TableOf(object)[-kHead]);
}

std::string Canonical(const char* path)
{
    return path && *path ? std::filesystem::weakly_canonical(path).string() : "";
}

std::string LibraryOf(const void* address)
{
    Dl_info info {};
    return dladdr(address, &info) ? Canonical(info.dli_fname) : "";
}

bool HasRows(const std::string& interface)
{
    for (const Row& r : Rows())
        if (interface == r.interface)
            return true;
    // A route has no rows: its table holds IUnknown's three operations and traps.
    for (const char* route : RouteIds())
        if (interface == route)
            return true;
    return false;
}

bool IsOwnId(const std::string& id)
{
    for (const OwnId& o : OwnIds())
        if (id == o.id)
            return true;
    return false;
}

void Fail(const std::string& line)
{
    TableHost* host = State().active;
    if (!host)
        return;
    const std::size_t before = host->Failures().size();
    host->Note(host->mFailures, line);
    if (!host->mLog.empty() && host->Failures().size() > before)
        std::ofstream(host->mLog, std::ios::app) << line << std::endl;
}

template <int N> HRESULT Trap(IUnknown* self)
{
    const Description* d = DescriptionOf(self);
    const Row* row = d->rows[N];
    if (row)
        Fail(d->name + " slot " + std::to_string(N) + ": the contract's '" + row->operation + "' " + row->arguments
            + " has no implementation in this host"
            + (d->clash[N].empty() ? std::string() : " (our headers put " + d->clash[N] + " here)"));
    else
        Fail(d->name + " slot " + std::to_string(N)
            + ": called by the extension, but the contract has no operation here");
    return E_NOTIMPL;
}

template <std::size_t... N> constexpr std::array<const void*, kSlots> MakeTraps(std::index_sequence<N...>)
{
    return { reinterpret_cast<const void*>(&Trap<int(N)>)... };
}
const std::array<const void*, kSlots> kTraps = MakeTraps(std::make_index_sequence<kSlots>());

HRESULT TableQuery(IUnknown* self, REFIID iid, void** out);

// The block of `own` for the interfaces `interfaces`, made on first use.
#if defined(__clang__) || defined(__GNUC__)
__attribute__((no_sanitize("address")))
#endif
void* const*
BlockFor(void* const* own, const std::set<std::string>& interfaces)
{
    Shared& s = State();
    auto found = s.blocks.find({ own, interfaces });
    if (found != s.blocks.end())
        return found->second + kHead;
    auto d = std::make_unique<Description>();
    d->interfaces = interfaces;
    for (const std::string& i : interfaces)
        if (i != "IUnknown")
            d->name += (d->name.empty() ? "" : " + ") + i;
    if (d->name.empty())
        d->name = "IUnknown";
    d->own = own;
    d->entries[0] = reinterpret_cast<const void*>(&TableQuery);
    d->entries[1] = own[1];
    d->entries[2] = own[2];
    for (int slot = 3; slot < kSlots; ++slot) {
        d->entries[slot] = kTraps[slot];
        for (const std::string& i : interfaces)
            for (const Row* row : RowsOf(i))
                if (row->slot == slot && !d->rows[slot]) {
                    d->rows[slot] = row;
                    if (const Binding* b = BindingOf(i, row->operation))
                        d->entries[slot] = b->thunk;
                }
        if (!d->rows[slot] && OpenCalls().count({ d->name, slot }))
            d->entries[slot] = own[slot];
        for (const std::string& i : interfaces)
            for (const Binding& b : Bindings())
                if (i == b.interface && b.place == slot && d->clash[slot].empty()
                    && (!d->rows[slot] || d->rows[slot]->operation != std::string(b.operation)))
                    d->clash[slot] = b.method;
    }
    auto words = std::make_unique<void*[]>(kHead + kSlots);
    words[0] = d.get();
    words[1] = static_cast<void*>(d->entries);
    words[2] = const_cast<void**>(own);
    for (int i = 3; i < kHead; ++i)
        words[i] = own[i - kHead];
    for (int slot = 0; slot < kSlots; ++slot)
        words[kHead + slot] = const_cast<void*>(vx_contract_trampolines[slot]);
    void** block = words.get();
    s.built[block + kHead] = d.get();
    s.blocks[{ own, interfaces }] = block;
    s.descriptions.push_back(std::move(d));
    s.words.push_back(std::move(words));
    return block + kHead;
}

int TextRange(dl_phdr_info* info, std::size_t, void* data);

// The extension's image, found once it is loaded (the host loads it after the table host is made).
void FindExtension()
{
    Shared& s = State();
    if (s.imageHi == 0 && s.active && !s.callers.empty())
        dl_iterate_phdr(&TextRange, &s.callers.front());
}

bool FromExtensionImage(const void* address)
{
    const auto a = reinterpret_cast<std::uintptr_t>(address);
    return a >= State().imageLo && a < State().imageHi;
}

// Gives `object` the built table of `interface` as well as those it has.
void Build(void* object, const std::string& interface)
{
    Shared& s = State();
    std::lock_guard lock(s.lock);
    FindExtension();
    void* const* table = TableOf(object);
    if (FromExtensionImage(table))
        return; // the extension's own object, handed back to it
    std::set<std::string> interfaces { interface };
    void* const* own = table;
    if (auto b = s.built.find(table); b != s.built.end()) {
        own = b->second->own;
        interfaces.insert(b->second->interfaces.begin(), b->second->interfaces.end());
    }
    TableOf(object) = BlockFor(own, interfaces);
}

bool QueryFromExtension(const void* caller)
{
    const std::string library = LibraryOf(caller);
    for (const std::string& c : State().callers)
        if (library == c)
            return true;
    return false;
}

// The stack address where the host's frames above the extension's innermost run of frames begin
// (0 when the stack holds no extension frame below a host frame).
struct HostFrames {
    std::uintptr_t start = 0;
    bool inExtension = false;
};

_Unwind_Reason_Code FindHostFrames(_Unwind_Context* context, void* data)
{
    auto* found = static_cast<HostFrames*>(data);
    const bool extension = FromExtensionImage(reinterpret_cast<const void*>(_Unwind_GetIP(context)));
    if (extension) {
        found->inExtension = true;
    } else if (found->inExtension) {
        // The walk's frame address is the stack pointer of this frame's call: where the frames
        // of the extension below it end.
        found->start = _Unwind_GetCFA(context);
        return _URC_END_OF_STACK;
    }
    return _URC_NO_REASON;
}

// Whether a query the extension makes only passes on one the host made of an extension object:
// the answer goes to a place in the host's own frames (an object's QueryInterface that hands ids
// it does not know to another object).
bool PassedOnForTheHost(const void* out)
{
    // The end of this thread's stack, found once.
    thread_local const std::uintptr_t stackEnd = [] {
        pthread_attr_t attributes;
        if (pthread_getattr_np(pthread_self(), &attributes) != 0)
            return std::uintptr_t(0);
        void* base = nullptr;
        std::size_t size = 0;
        pthread_attr_getstack(&attributes, &base, &size);
        pthread_attr_destroy(&attributes);
        return reinterpret_cast<std::uintptr_t>(base) + size;
    }();
    HostFrames found;
    _Unwind_Backtrace(&FindHostFrames, &found);
    const auto at = reinterpret_cast<std::uintptr_t>(out);
    return found.start && at >= found.start && at < stackEnd;
}

__attribute__((noinline)) HRESULT TableQuery(IUnknown* self, REFIID iid, void** out)
{
    const void* caller = __builtin_return_address(0);
    const auto own = reinterpret_cast<QueryFn>(DescriptionOf(self)->own[0]);
    TableHost* host = State().active;
    if (!host || !QueryFromExtension(caller) || PassedOnForTheHost(out))
        return own(self, iid, out);
    const std::string id = IdText(iid);
    const bool tabled = iid == IUnknown::kIid || HasRows(id);
    if (!tabled && !IsOwnId(id)) {
        Fail("id " + id + " asked by the extension is neither the contract's nor a listed own id");
        if (out)
            *out = nullptr;
        return E_NOINTERFACE;
    }
    const HRESULT hr = own(self, iid, out);
    if (SUCCEEDED(hr) && out && *out) {
        host->Note(host->mAnswered, id);
        Build(*out, iid == IUnknown::kIid ? "IUnknown" : id);
    }
    return hr;
}

int TextRange(dl_phdr_info* info, std::size_t, void* data)
{
    const auto* path = static_cast<const std::string*>(data);
    if (Canonical(info->dlpi_name) != *path)
        return 0;
    Shared& s = State();
    s.imageLo = UINTPTR_MAX;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& h = info->dlpi_phdr[i];
        if (h.p_type != PT_LOAD)
            continue;
        const std::uintptr_t lo = info->dlpi_addr + h.p_vaddr, hi = lo + h.p_memsz;
        s.imageLo = std::min(s.imageLo, lo);
        s.imageHi = std::max(s.imageHi, hi);
        if (h.p_flags & PF_X) {
            vx_contract_ext_lo = lo;
            vx_contract_ext_hi = hi;
        }
    }
    return 1;
}

} // namespace

TableHost::TableHost(const std::string& extensionPath)
{
    Shared& s = State();
    s.callers = { Canonical(extensionPath.c_str()), LibraryOf(reinterpret_cast<const void*>(&CoGetClassObject)) };
    s.active = this;
    FindExtension();
}

TableHost::~TableHost()
{
    Shared& s = State();
    vx_contract_ext_lo = vx_contract_ext_hi = 0;
    s.imageLo = s.imageHi = 0;
    if (s.active == this)
        s.active = nullptr;
}

IUnknown* TableHost::Offer(IUnknown* object, const std::string& interface)
{
    if (!object)
        return nullptr;
    Build(object, interface);
    object->AddRef();
    return object;
}

void TableHost::Note(std::vector<std::string>& list, const std::string& line)
{
    std::lock_guard lock(mLock);
    for (const std::string& l : list)
        if (l == line)
            return;
    list.push_back(line);
}

std::vector<std::string> TableHost::Failures() const
{
    std::lock_guard lock(mLock);
    return mFailures;
}

std::vector<std::string> TableHost::Answered() const
{
    std::lock_guard lock(mLock);
    return mAnswered;
}

namespace detail {

HandOut HandOutOf(const void* self, const void* entry)
{
    const Description* d = DescriptionOf(self);
    for (int slot = 3; slot < kSlots; ++slot)
        if (d->entries[slot] == entry && d->rows[slot] && d->rows[slot]->handsOutArgument >= 0)
            return { d->rows[slot]->handsOutArgument, d->rows[slot]->handsOutAs };
    return {};
}

void OfferOut(void** out, const std::string& as, const void* iidArgument)
{
    if (!State().active)
        return;
    std::string interface = as;
    if (as == "iid") {
        if (!iidArgument)
            return;
        interface = IdText(*static_cast<const IID*>(iidArgument));
        if (*static_cast<const IID*>(iidArgument) == IUnknown::kIid)
            interface = "IUnknown";
        else if (!HasRows(interface) && !IsOwnId(interface)) {
            Fail("id " + interface + " made for the extension is neither the contract's nor a listed own id");
            return;
        }
    }
    Build(*out, interface);
}

void NoteCall(const void* self, const void* entry)
{
    if (!State().active)
        return;
    const Description* d = DescriptionOf(self);
    for (int slot = 3; slot < kSlots; ++slot)
        if (d->entries[slot] == entry && d->rows[slot] && !d->clash[slot].empty())
            Fail(d->name + " slot " + std::to_string(slot) + ": the contract's '" + d->rows[slot]->operation
                + "' ran where our headers put " + d->clash[slot]);
}

void OfferInRecord(const void* self, const void* entry, unsigned long code, void* record)
{
    if (!State().active || !record)
        return;
    const Description* d = DescriptionOf(self);
    for (int slot = 3; slot < kSlots; ++slot) {
        if (d->entries[slot] != entry)
            continue;
        for (const RecordObject& r : RecordObjects())
            if (r.slot == slot && r.code == code && d->interfaces.count(r.interface)) {
                void* object = *reinterpret_cast<void**>(static_cast<char*>(record) + r.offset);
                if (object)
                    Build(object, r.as);
            }
        return;
    }
}

void NoteLooseObject(const void* self, void* object, const void* entry)
{
    if (!State().active || FromExtensionImage(TableOf(object)))
        return;
    {
        std::lock_guard lock(State().lock);
        if (State().built.count(TableOf(object)))
            return;
    }
    const Description* d = DescriptionOf(self);
    for (int slot = 3; slot < kSlots; ++slot)
        if (d->entries[slot] == entry && d->rows[slot])
            Fail(d->name + " slot " + std::to_string(slot) + ": the contract's '" + d->rows[slot]->operation
                + "' handed the extension an object without saying as which interface");
}

void NoteMissingInterface(const void* self, const char* method)
{
    Fail(DescriptionOf(self)->name + ": the host's object does not answer the interface of " + method);
}

} // namespace detail

} // namespace vx::contract
