// The journey's steps; the comparisons are the tests'.
#include "Journey.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "HrvExtensionTest.h"
#include "VarnexCommand.h"
#include "com/ClassObjects.h"
#include "com/Ref.h"
#include "foundation/String.h"
#include "foundation/Utf.h"
#include "foundation/core/Bitset.h"
#include "host/caf/CafHost.h"
#include "host/caf/Documents.h"
#include "host/childdoc/ChildDataPadHost.h"
#include "host/childdoc/ChildHostDocument.h"
#include "host/recording/Import.h"
#include "host/reportcontrol/ReportControl.h"
#include "host/varnex/desktop/chart/ChartComments.h"
#include "host/varnex/session/SessionFile.h"
#include "host/varnex/startup/ExtensionLoader.h"
#include "host/varnex/views/ViewFrames.h"
#include "hostframework/datapad/DataPadInterfaces.h"
#include "hostframework/interfaces/AnalysisHostInterfaces.h"
#include "hostframework/interfaces/CalcEnumInterfaces.h"
#include "hostframework/interfaces/CalcInterfaces.h"
#include "hostframework/interfaces/ChildDocumentInterfaces.h"
#include "hostframework/interfaces/ChildSiteInterfaces.h"
#include "hostframework/interfaces/DataPadHostInterfaces.h"
#include "hostframework/interfaces/DocViewInterfaces.h"
#include "hostframework/interfaces/FrameworkIds.h"
#include "hostframework/interfaces/HostEventInterfaces.h"
#include "hostframework/interfaces/HostServices.h"
#include "hostframework/interfaces/MessageInterfaces.h"
#include "hostframework/interfaces/RecordingInterfaces.h"
#include "hostframework/interfaces/ReportInterfaces.h"
#include "hostframework/interfaces/SelfTestInterfaces.h"
#include "hostframework/interfaces/SettingNameInterfaces.h"
#include "hostframework/interfaces/TraceDrawInterfaces.h"
#include "ui/Controls.h"
#include "ui/Desktop.h"
#include "ui/Dialog.h"
#include "ui/MessageQueue.h"
#include "ui/Messages.h"
#include "ui/Window.h"
#include "webview/FakeWebView.h"
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

using vx::com::Query;
using vx::com::Ref;

namespace vx::host::test {

namespace {

IUnknown* Offered(Gate* gate, IUnknown* what);

std::string Narrow(const std::wstring& text)
{
    std::string out;
    for (wchar_t c : text)
        out += c < 0x80 ? char(c) : '?';
    return out;
}

std::string TakeText(IKELString* rep)
{
    KEL::String s;
    s.AssignRep(rep);
    return Narrow(std::wstring(s.c_str()));
}

// A data-pad value as the command line would compare it: its type and its exact value.
std::string ValueText(const VARIANT& v)
{
    char text[64];
    switch (v.vt) {
    case VT_R8:
        std::snprintf(text, sizeof text, "R8 %.17g", v.dblVal);
        break;
    case VT_R4:
        std::snprintf(text, sizeof text, "R4 %.9g", double(v.fltVal));
        break;
    case VT_I4:
        std::snprintf(text, sizeof text, "I4 %ld", long(v.lVal));
        break;
    case VT_EMPTY:
        return "empty";
    default:
        std::snprintf(text, sizeof text, "vt %u", unsigned(v.vt));
        break;
    }
    return text;
}

// The extension's objects the host calls with its own objects as arguments. The host reaches
// them by itself (a view's client window and message handler, a document's message handler, a
// calculation class's attach), so the journey cannot hand it a stand-in without the host seeing
// another object; instead the object's table is replaced by a copy whose entry for the operation
// first hands the host's argument through the gate, then runs the object's own operation. The
// copy keeps the words before the table (the offset to the whole object and the type) and the
// object stays itself for the host and the extension alike.
struct GatedTables {
    std::mutex lock;
    std::map<void* const*, void**> copies; // own table -> the copy's first slot
    std::map<void* const*, void* const*> owns; // copy -> own table
    std::vector<std::unique_ptr<void*[]>> blocks;
    Gate* gate = nullptr;
};

GatedTables& Tables()
{
    static GatedTables* tables = new GatedTables; // kept to the end of the process
    return *tables;
}

constexpr int kWordsBefore = 2, kWordsCopied = 64;

// The slot of a virtual operation, read from a pointer to it as the compiler's ABI writes one.
template <class Op> int SlotOf(Op op)
{
    struct Representation {
        std::uintptr_t pointer;
        std::ptrdiff_t adjustment;
    };
    static_assert(sizeof(Op) == sizeof(Representation));
    Representation r;
    std::memcpy(&r, &op, sizeof r);
    return static_cast<int>((r.pointer - 1) / sizeof(void*));
}

// The object's own entry at `slot`, whether its table has been replaced or not.
template <class Fn> Fn OwnEntry(const void* object, int slot)
{
    void* const* table = *static_cast<void* const* const*>(object);
    GatedTables& t = Tables();
    std::lock_guard lock(t.lock);
    if (const auto own = t.owns.find(table); own != t.owns.end())
        table = own->second;
    return reinterpret_cast<Fn>(table[slot]);
}

// Copies the words of a table and what follows it up to `count` words: an object's table is
// shorter than that, but the words after it lie in the same read-only data and are only carried
// along, never called. The address checker would take that read for an overflow of the table, so
// this one function reads word by word without it.
#if defined(__clang__) || defined(__GNUC__)
__attribute__((no_sanitize("address")))
#endif
void CopyTableWords(void* const* from, void** to, int count)
{
    const volatile std::uintptr_t* in = reinterpret_cast<const volatile std::uintptr_t*>(from);
    for (int i = 0; i < count; ++i)
        to[i] = reinterpret_cast<void*>(in[i]);
}

// Gives `object`'s table the entry `gated` at `slot` (while a gate is set).
void GateSlot(void* object, int slot, void* gated)
{
    GatedTables& t = Tables();
    std::lock_guard lock(t.lock);
    if (!t.gate || !object)
        return;
    void* const*& table = *static_cast<void* const**>(object);
    if (const auto own = t.owns.find(table); own != t.owns.end()) {
        t.copies[own->second][slot] = gated;
        return;
    }
    auto copy = t.copies.find(table);
    if (copy == t.copies.end()) {
        auto block = std::make_unique<void*[]>(kWordsBefore + kWordsCopied);
        CopyTableWords(table - kWordsBefore, block.get(), kWordsBefore + kWordsCopied);
        void** first = block.get() + kWordsBefore;
        t.blocks.push_back(std::move(block));
        t.owns[first] = table;
        copy = t.copies.emplace(table, first).first;
    }
    copy->second[slot] = gated;
    table = copy->second;
}

// Gives `object` its own table again (the extension's class objects outlive one journey).
void UngateSlots(void* object)
{
    GatedTables& t = Tables();
    std::lock_guard lock(t.lock);
    void* const*& table = *static_cast<void* const**>(object);
    if (const auto own = t.owns.find(table); own != t.owns.end())
        table = own->second;
}

// The gate the replaced entries hand their arguments through: the journey's, while it runs.
struct GateTables {
    explicit GateTables(Gate* gate) { Tables().gate = gate; }
    ~GateTables()
    {
        // The extension's objects are gone with it; a later journey copies its tables afresh.
        GatedTables& t = Tables();
        std::lock_guard lock(t.lock);
        t.gate = nullptr;
        t.copies.clear();
        t.owns.clear();
    }
};

// `argument` as the extension gets it as the interface `as`, with a reference; the host's own
// object (with a reference) when no gate is set.
IUnknown* GatedArgument(IUnknown* argument, const char* as)
{
    Gate* gate = Tables().gate;
    if (!argument)
        return nullptr;
    if (!gate) {
        argument->AddRef();
        return argument;
    }
    return gate->OfferAs(argument, as);
}

// A view's client window: the host client it is attached to.
HRESULT GatedAttach(IClientWindow* self, IHostClient* client, WindowHandle* window)
{
    using Fn = HRESULT (*)(IClientWindow*, IHostClient*, WindowHandle*);
    const Fn own = OwnEntry<Fn>(self, SlotOf(&IClientWindow::Attach));
    IUnknown* offered = GatedArgument(reinterpret_cast<IUnknown*>(client), "host client");
    const HRESULT hr = own(self, reinterpret_cast<IHostClient*>(offered), window);
    if (offered)
        offered->Release();
    return hr;
}

// A view's or a document's message handler: the host's message it is given, to handle or to
// say whether it takes it.
constexpr const char* kMessageId = "{D0C7F633-2902-11CF-8E78-00C0DF48DF77}";

template <HRESULT (IMessageHandler::*Operation)(IMessage*)>
HRESULT GatedMessage(IMessageHandler* self, IMessage* message)
{
    using Fn = HRESULT (*)(IMessageHandler*, IMessage*);
    const Fn own = OwnEntry<Fn>(self, SlotOf(Operation));
    IUnknown* offered = GatedArgument(reinterpret_cast<IUnknown*>(message), kMessageId);
    const HRESULT hr = own(self, reinterpret_cast<IMessage*>(offered));
    if (offered)
        offered->Release();
    return hr;
}

// A view's or a document's observer: the host's subject whose event it is told of.
HRESULT GatedNotify(IObserver* self, ISubject* subject, DWORD eventId, ULONGLONG flags, ULONGLONG value)
{
    using Fn = HRESULT (*)(IObserver*, ISubject*, DWORD, ULONGLONG, ULONGLONG);
    const Fn own = OwnEntry<Fn>(self, SlotOf(&IObserver::OnNotify));
    IUnknown* offered = GatedArgument(reinterpret_cast<IUnknown*>(subject), "{F7D6C0D1-331F-11D1-8CEC-00C0D1570D74}");
    const HRESULT hr = own(self, reinterpret_cast<ISubject*>(offered), eventId, flags, value);
    if (offered)
        offered->Release();
    return hr;
}

// A command handler of the host's, as a document class or a view class is given it to add its
// commands to.
constexpr const char* kCommandHandlerId = "{812082B5-B7F0-11D3-80C8-005004AD3C53}";

// A calculation class attaching a calculation to a channel: the host's channel collection it is
// given. (The settings the calculation is set up with next are the extension's own: its settings
// class makes them.)
HRESULT GatedCalculationAttach(
    ICalculationClass* self, vx::hf::ChannelRef ref, IChannelCollection* channels, IChannelCalculation** out)
{
    using Fn = HRESULT (*)(ICalculationClass*, vx::hf::ChannelRef, IChannelCollection*, IChannelCalculation**);
    const Fn own = OwnEntry<Fn>(self, SlotOf(&ICalculationClass::Attach));
    IUnknown* offered = GatedArgument(reinterpret_cast<IUnknown*>(channels), "{C2406F50-F163-11D2-8098-00A0C9E26433}");
    const HRESULT hr = own(self, ref, reinterpret_cast<IChannelCollection*>(offered), out);
    if (offered)
        offered->Release();
    return hr;
}

// An enumerator starting a record: the host's sources it reads.
HRESULT GatedInit(ICalcEnum* self, LONG record, ULONG count, IUnknown* const* sources, IUnitName* const* units,
    double interval, DWORD mode)
{
    using Fn = HRESULT (*)(ICalcEnum*, LONG, ULONG, IUnknown* const*, IUnitName* const*, double, DWORD);
    const Fn own = OwnEntry<Fn>(self, SlotOf(&ICalcEnum::Init));
    std::vector<Ref<IUnknown>> offered;
    std::vector<IUnknown*> raw;
    for (ULONG i = 0; sources && i < count; ++i) {
        offered.push_back(Ref<IUnknown>::Adopt(GatedArgument(sources[i], "IUnknown")));
        raw.push_back(offered.back().Get());
    }
    return own(self, record, count, sources ? raw.data() : nullptr, units, interval, mode);
}

// An enumerator class making an enumerator: the host's object whose formulas call it. The
// enumerator starts its records next.
HRESULT GatedCreateEnumerator(ICalcEnumClass2* self, IUnknown* creator, ICalcEnum** out)
{
    using Fn = HRESULT (*)(ICalcEnumClass2*, IUnknown*, ICalcEnum**);
    const Fn own = OwnEntry<Fn>(self, SlotOf(&ICalcEnumClass2::CreateInstance));
    IUnknown* offered = GatedArgument(creator, "IUnknown");
    const HRESULT hr = own(self, offered, out);
    if (offered)
        offered->Release();
    if (SUCCEEDED(hr) && out && *out)
        GateSlot(*out, SlotOf(&ICalcEnum::Init), reinterpret_cast<void*>(&GatedInit));
    return hr;
}

// The calculation classes and enumerator classes among the extension's class objects, which the
// host calls with its channels and its documents, until the end of this.
class GatedClasses {
public:
    explicit GatedClasses(const std::vector<IUnknown*>& classObjects)
    {
        for (IUnknown* c : classObjects) {
            if (const auto calculation = Query<ICalculationClass>(c)) {
                GateSlot(calculation.Get(), SlotOf(&ICalculationClass::Attach),
                    reinterpret_cast<void*>(&GatedCalculationAttach));
                mGated.push_back(calculation.Get());
            }
            if (const auto enumerators = QueryCalcEnumClass(c)) {
                GateSlot(enumerators.Get(), SlotOf(&ICalcEnumClass2::CreateInstance),
                    reinterpret_cast<void*>(&GatedCreateEnumerator));
                mGated.push_back(enumerators.Get());
            }
        }
    }
    ~GatedClasses()
    {
        for (void* object : mGated)
            UngateSlots(object);
    }
    GatedClasses(const GatedClasses&) = delete;
    GatedClasses& operator=(const GatedClasses&) = delete;

private:
    std::vector<void*> mGated;
};

void GateMessagesAndEvents(IUnknown* object)
{
    if (const auto observer = Query<IObserver>(object))
        GateSlot(observer.Get(), SlotOf(&IObserver::OnNotify), reinterpret_cast<void*>(&GatedNotify));
    if (const auto handler = Query<IMessageHandler>(object)) {
        GateSlot(handler.Get(), SlotOf(&IMessageHandler::HandleMessage),
            reinterpret_cast<void*>(&GatedMessage<&IMessageHandler::HandleMessage>));
        GateSlot(handler.Get(), SlotOf(&IMessageHandler::Accepts),
            reinterpret_cast<void*>(&GatedMessage<&IMessageHandler::Accepts>));
    }
}

// The document class as the host's document opens it, handing the document the host document in
// the form the gate gives it.
class GatedDocumentClass final : public ICustomDocClass {
public:
    GatedDocumentClass(ICustomDocClass* real, Gate* gate)
        : mReal(real)
        , mGate(gate)
    {
    }
    HRESULT QueryInterface(REFIID iid, void** out) override { return mReal->QueryInterface(iid, out); }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT GetClassId(DWORD* id) override { return mReal->GetClassId(id); }
    HRESULT GetCategory(const GUID** out) override { return mReal->GetCategory(out); }
    HRESULT GetIdText(IKELString** out) override { return mReal->GetIdText(out); }
    HRESULT IsCategory(const GUID* category) override { return mReal->IsCategory(category); }
    HRESULT GetName(IKELString** out) override { return mReal->GetName(out); }
    HRESULT GetOptions(DWORD* options) override { return mReal->GetOptions(options); }
    HRESULT CreateDocument(IUnknown* reserved, IUnknown* hostDocument, DWORD flags, ICustomDocument2** out) override
    {
        IUnknown* offered = Offered(mGate, hostDocument);
        const HRESULT hr = mReal->CreateDocument(reserved, offered, flags, out);
        offered->Release();
        // The host routes its messages and its subjects' events to the document.
        if (SUCCEEDED(hr) && out && *out)
            GateMessagesAndEvents(reinterpret_cast<IUnknown*>(*out));
        return hr;
    }
    HRESULT CanCreate(IUnknown* hostDocument) override
    {
        IUnknown* offered = hostDocument ? Offered(mGate, hostDocument) : nullptr;
        const HRESULT hr = mReal->CanCreate(offered);
        if (offered)
            offered->Release();
        return hr;
    }
    HRESULT InsertCommands(std::uintptr_t argument) override { return mReal->InsertCommands(argument); }
    HRESULT Initialise() override { return mReal->Initialise(); }
    HRESULT GetValue(std::uintptr_t* value) override { return mReal->GetValue(value); }
    HRESULT RegisterCommands(ICAFCommandHandler* handler, std::uintptr_t argument) override
    {
        IUnknown* offered = GatedArgument(reinterpret_cast<IUnknown*>(handler), kCommandHandlerId);
        const HRESULT hr = mReal->RegisterCommands(reinterpret_cast<ICAFCommandHandler*>(offered), argument);
        if (offered)
            offered->Release();
        return hr;
    }

private:
    ICustomDocClass* mReal;
    Gate* mGate;
};

// The preview's sampling buttons: the document's view, Start Sampling and Pause.
constexpr unsigned kPreviewDocumentView = 100, kPreviewSampling = 101, kPreviewPaused = 102;

// The window messages that arrive within `ms` milliseconds, handled as the dialog's loop would.
// A timer whose work takes longer than its period (a sampling preview in an instrumented build)
// keeps the queue full: the deadline is checked between messages too.
void Pump(int ms)
{
    namespace ui = vx::ui;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
        ui::MSG msg;
        while (std::chrono::steady_clock::now() < until && ui::PeekMessage(&msg, nullptr, 0, 0, ui::PM_REMOVE))
            ui::DispatchMessage(&msg);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// The detector preview's window in the dialog, played into and paused by its buttons: what the
// journey saw of it.
std::string PlayInPreview(vx::ui::HWND dialog)
{
    namespace ui = vx::ui;
    ui::HWND preview = nullptr;
    for (ui::HWND child = ui::GetWindow(dialog, ui::GW_CHILD); child && !preview;
         child = ui::GetWindow(child, ui::GW_HWNDNEXT))
        if (ui::GetClassName(child).find(L"VarnDrawDataWin") != std::wstring::npos)
            preview = child;
    if (!preview)
        return "no preview window";
    const auto command = [&](unsigned id) { ui::SendMessage(preview, ui::WM_COMMAND, ui::MAKEWPARAM(id, 0), 0); };
    command(kPreviewSampling);
    Pump(600);
    command(kPreviewPaused);
    Pump(100);
    command(kPreviewDocumentView);
    return "played into the preview and paused";
}

// A view class as the host's view frames open it, handing the view the host's view site in the
// form the gate gives it.
class GatedViewClass final : public IDocViewClass {
public:
    GatedViewClass(IDocViewClass* real, Gate* gate)
        : mReal(real)
        , mGate(gate)
    {
    }
    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        if (out && (iid == IDocViewClass::kIid || iid == IUnknown::kIid)) {
            *out = static_cast<IDocViewClass*>(this);
            return S_OK;
        }
        return mReal->QueryInterface(iid, out);
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT GetClassId(DWORD* id) override { return mReal->GetClassId(id); }
    HRESULT GetCategory(const GUID** out) override { return mReal->GetCategory(out); }
    HRESULT GetIdText(IKELString** out) override { return mReal->GetIdText(out); }
    HRESULT IsCategory(const GUID* category) override { return mReal->IsCategory(category); }
    HRESULT GetName(IKELString** out) override { return mReal->GetName(out); }
    HRESULT GetModuleInstance(void** out) override { return mReal->GetModuleInstance(out); }
    HRESULT GetValue(DWORD* value) override { return mReal->GetValue(value); }
    HRESULT Initialise() override { return mReal->Initialise(); }
    HRESULT CreateView(IUnknown* reserved, IViewSite* site, IDocView2** out) override
    {
        if (!mGate || !site)
            return mReal->CreateView(reserved, site, out);
        IUnknown* offered = mGate->OfferAs(reinterpret_cast<IUnknown*>(site), "view site");
        const HRESULT hr = mReal->CreateView(reserved, reinterpret_cast<IViewSite*>(offered), out);
        offered->Release();
        // The host attaches the view's client window to its host client next, and routes its
        // messages and its subjects' events to the view.
        if (SUCCEEDED(hr) && out && *out) {
            if (const auto window = Query<IClientWindow>(*out))
                GateSlot(window.Get(), SlotOf(&IClientWindow::Attach), reinterpret_cast<void*>(&GatedAttach));
            GateMessagesAndEvents(reinterpret_cast<IUnknown*>(*out));
        }
        return hr;
    }
    HRESULT GetRequiredInterfaces(IEnumInterface** out) override { return mReal->GetRequiredInterfaces(out); }
    HRESULT AddViewRef(IDocView2* view) override { return mReal->AddViewRef(view); }
    HRESULT ReleaseViewRef(IDocView2* view) override { return mReal->ReleaseViewRef(view); }
    HRESULT GetViewCount(DWORD reserved, DWORD* count) override { return mReal->GetViewCount(reserved, count); }
    HRESULT InsertCommands(ICAFCommandHandler* handler) override
    {
        IUnknown* offered = GatedArgument(reinterpret_cast<IUnknown*>(handler), kCommandHandlerId);
        const HRESULT hr = mReal->InsertCommands(reinterpret_cast<ICAFCommandHandler*>(offered));
        if (offered)
            offered->Release();
        return hr;
    }

private:
    IDocViewClass* mReal;
    Gate* mGate;
};

// The channel the journey's user calculates with the extension's calculation class.
constexpr const wchar_t* kCalculatedChannel = L"Beats calculated";

constexpr DWORD kCmdSettings = 1, kCmdAddMarker = 10, kCmdRemoveMarkers = 11, kCmdOnlineMode = 15, kCmdAnalyse = 18;

// The controls of the settings dialogs the journey's user works: the species presets and the
// button to the detector settings (shown for the last preset, "Custom"), and there the minimum
// period between beats.
constexpr int kPresetList = 110, kCustomPreset = 8, kDetectorButton = 111, kMinPeriodField = 508;

Journey Failed(std::string why)
{
    Journey j;
    j.failure = std::move(why);
    return j;
}

// `what` as the gate hands it to the extension, with a reference.
IUnknown* Offered(Gate* gate, IUnknown* what)
{
    return gate ? gate->Offer(what) : (what->AddRef(), what);
}

// A record opened as the command line opens it: its host document, the HRV document the
// extension's class makes for it, and the session file's content given to the document.
class OpenedRecord {
public:
    OpenedRecord(std::shared_ptr<vx::host::Recording> recording, const std::vector<IUnknown*>& classObjects, Gate* gate,
        IUnknown* framework)
        : mRecording(recording)
        , mHost(std::move(recording))
        , mGate(gate)
    {
        mHost.RegisterEnumerators(classObjects);
        mHost.RegisterCalculationClasses(classObjects, Query<ITypeIdRegistry>(framework).Get());
        mOpened = std::make_unique<vx::host::test::OpenedHrvDocument>(
            mHost, framework, L"100", [gate](IUnknown* object) { return Ref<IUnknown>::Adopt(Offered(gate, object)); });
    }

    bool Open(const std::string& sessionPath)
    {
        ICustomDocClass* real = caf::FindDocumentClass(HRV::GUID_HRVDocumentObj);
        if (!real)
            return false;
        GatedDocumentClass documentClass(real, mGate);
        const bool opened = mOpened->Open(&documentClass);
        real->Release();
        if (!opened)
            return false;
        const auto session = varnex::ReadSessionFile(sessionPath, vx::host::SessionSizeLimit(mHost.GetRecording()));
        std::ostringstream err;
        const bool used = mOpened->ApplySession(session ? &*session : nullptr, sessionPath, err);
        return used || !session;
    }
    void Close() { mOpened->Close(); }
    HRESULT Command(DWORD number) { return mOpened->Command(number); }
    vx::host::ChildHostDocument& Host() { return mHost; }

    // "id = value" of each data-pad function from the start of record `first` to the end of the
    // data, as the data pad reads it.
    std::vector<std::string> Parameters(
        const std::vector<Ref<HRV::IDataPadFunctionClass2>>& functions, std::int32_t first = 0)
    {
        std::vector<std::string> rows;
        const auto access = Ref<IUnknown>::Adopt(Offered(mGate, mOpened->Object()->DataAccess()));
        const vx::hf::SourceDescriptor own {};
        const HRV::Position end = mHost.DataEnd();
        KEL::Bitset channels;
        channels.Set(0);
        for (const auto& c : functions) {
            IKELString* text = nullptr;
            std::string id;
            if (SUCCEEDED(c->GetIdText(&text)))
                id = TakeText(text);
            Ref<IUnknown> function;
            HRESULT result = c->CreateFunction(mOpened->Offered(), 0, nullptr, function.Put());
            VARIANT value;
            VariantInit(&value);
            // The unit at the function's slot 5 and the number format at the data interface's
            // last slot.
            std::string texts;
            if (const auto pad = Query<IDataPadFunction>(function.Get())) {
                texts += pad->GetUnitText(&text) == S_OK ? " [" + TakeText(text) + "]" : " []";
                ICAFClassObject* owner = nullptr;
                DWORD classId = 0;
                if (pad->GetClassObject(&owner) != S_OK || !owner || owner->GetClassId(&classId) != S_OK || !classId)
                    texts += " no class id";
                if (owner)
                    owner->Release();
            }
            if (const auto data = Query<IKELDataFunction>(function.Get())) {
                texts += data->GetFormatText(&text) == S_OK ? " " + TakeText(text) : " no format";
                data->SetDataAccess(static_cast<IDataAccess*>(static_cast<void*>(access.Get())));
                data->SetChannels(channels.Rep());
                data->SetRange(
                    &own, vx::hf::MakeTickPosition(first, 0), vx::hf::MakeTickPosition(end.mRecord, end.mOffset));
                result = data->GetValue(0, 0, &value);
                data->Detach();
            }
            char code[16];
            std::snprintf(code, sizeof code, "%08X", unsigned(result));
            rows.push_back(id + " = " + (result == S_OK ? ValueText(value) : std::string("failed ") + code) + texts);
            VariantClear(&value);
        }
        return rows;
    }

    // The user shows the beats on a channel of their own, named `name`: the extension's
    // calculation class configures it (its dialog taken as it comes) and the host computes it.
    // What the channel shows (ChannelValues).
    std::vector<std::string> CalculateChannel(const std::wstring& name)
    {
        namespace ui = vx::ui;
        vx::host::CalculationClassRegistry& classes = mHost.CalculationClasses();
        const std::vector<DWORD> ids = classes.CalculationClassIds();
        vx::hf::ChannelRef ref;
        if (ids.empty() || FAILED(mHost.Document().CreateNamedChannel(0, name.c_str(), nullptr, &ref)))
            return { "no channel to calculate" };
        const ui::DialogScript previous = ui::SetDialogScript([](ui::HWND dialog) {
            ui::SendMessage(dialog, ui::WM_COMMAND, ui::MAKEWPARAM(ui::IDOK, ui::BN_CLICKED),
                reinterpret_cast<ui::LPARAM>(ui::GetDlgItem(dialog, ui::IDOK)));
        });
        const HRESULT hr
            = classes.ConfigureChannel(mHost.Document(), ref.number, ids.front(), nullptr, mHost.CalculationFactory());
        ui::SetDialogScript(previous);
        if (hr != S_OK)
            return { "the calculation is not set" };
        return ChannelValues(name);
    }

    // The values of the calculated channel `name` every 10 s of the first minute.
    std::vector<std::string> ChannelValues(const std::wstring& name)
    {
        const int channel = mHost.Document().NamedChannelNumber(name);
        if (channel < 0)
            return { "no channel " + Narrow(name) };
        std::vector<std::string> values;
        for (LONG second = 10; second <= 60; second += 10) {
            float value = 0;
            const HRESULT hr = mHost.Document().ReadComputedChannel(
                static_cast<std::uint32_t>(channel), 0, second * 360, std::span<float>(&value, 1));
            char line[64];
            std::snprintf(line, sizeof line, "%ld s: %s%.9g", long(second), hr == S_OK ? "" : "failed ", double(value));
            values.push_back(line);
        }
        return values;
    }

    // The user clicks point `point` of the Poincaré plot in its view, opened by the host as the
    // desktop opens it over the web view: the page reports the click, and the document walks the
    // channel's events to that beat and routes its comment to the host. What the host was shown.
    // The host shows the comment as the desktop does: its chart's comments open the comment's own
    // popup; the popup's time label and text follow each comment's line. `probe`, when set, is
    // given the comment first.
    std::vector<std::string> ClickABeat(const std::vector<IUnknown*>& classObjects, DWORD viewClass, int point,
        const CommentProbe& probe = {}, const CommentMessageProbe& messageProbe = {})
    {
        vx::webview::FakeEngine engine;
        // The view classes with the gate between each view and its site.
        std::vector<std::unique_ptr<GatedViewClass>> gated;
        std::vector<IUnknown*> classes;
        for (IUnknown* c : classObjects) {
            const auto viewClass = Query<IDocViewClass>(c);
            if (!viewClass) {
                classes.push_back(c);
                continue;
            }
            gated.push_back(std::make_unique<GatedViewClass>(viewClass.Get(), mGate));
            classes.push_back(static_cast<IDocViewClass*>(gated.back().get()));
        }
        varnex::ViewFrames frames(classes, mOpened->Document(), static_cast<IHostDocumentData*>(mOpened->Recording()));
        if (FAILED(frames.Open(viewClass)) || !engine.Last())
            return { "the view does not open" };
        varnex::ChartComments chart(mRecording);
        std::vector<std::string> popups;
        mHost.options.showComment = [&](IVarnComment* comment) {
            if (probe)
                probe(comment);
            popups.push_back(chart.Show(comment) ? "popup " + Narrow(chart.PopupSummary()) : "no popup");
            chart.ClosePopup();
        };
        mHost.options.commentMessage = messageProbe;
        struct Forget {
            vx::host::ChildHostDocument& host;
            ~Forget()
            {
                host.options.showComment = nullptr;
                host.options.commentMessage = nullptr;
            }
        } forget { mHost };
        mHost.shownComments.clear();
        engine.Last()->Call("etch_proxy_OnMouseClick", "[" + std::to_string(point) + ", \"hrv_poincare_view\", true]");
        std::vector<std::string> shown;
        for (const vx::host::ShownComment& c : mHost.shownComments) {
            char line[128];
            std::snprintf(line, sizeof line,
                "record %d offset %d channel %u kind %08X fill %06X: ", static_cast<int>(c.position & 0xFFFFFFFF),
                static_cast<int>(c.position >> 32), unsigned(c.channel), unsigned(c.kind), unsigned(c.fill));
            shown.push_back(line + Narrow(c.text));
        }
        shown.insert(shown.end(), popups.begin(), popups.end());
        return shown;
    }

    // The user opens each of the seven views of the analysis (the report and the six plots) from
    // the host's view menu, and copies and prints each with the host's Edit|Copy and File|Print.
    // One line a view: its class name, what its copy gave and what its print did (a plot hands
    // both to its page, the report copies its text and prints its page into a file).
    std::vector<std::string> UseEveryView(const std::vector<IUnknown*>& classObjects)
    {
        namespace ui = vx::ui;
        vx::webview::FakeEngine engine;
        // The report view shows its report in the host's report control, as the desktop offers it.
        const vx::host::ReportControlRegistration reportControl;
        std::vector<std::unique_ptr<GatedViewClass>> gated;
        std::vector<IUnknown*> classes;
        std::vector<std::pair<std::string, DWORD>> views;
        for (IUnknown* c : classObjects) {
            const auto viewClass = Query<IDocViewClass>(c);
            if (!viewClass) {
                classes.push_back(c);
                continue;
            }
            IKELString* name = nullptr;
            DWORD id = 0;
            if (SUCCEEDED(viewClass->GetName(&name)) && SUCCEEDED(viewClass->GetClassId(&id)))
                views.emplace_back(TakeText(name), id);
            gated.push_back(std::make_unique<GatedViewClass>(viewClass.Get(), mGate));
            classes.push_back(static_cast<IDocViewClass*>(gated.back().get()));
        }
        // The user's printer choice is taken as it comes, and the report's page prints into a file.
        const std::string pdf
            = (std::filesystem::temp_directory_path() / ("journey-print-" + std::to_string(::getpid()) + ".pdf"))
                  .string();
        const auto previousChoice
            = ui::SetPrinterChoiceHandler([](ui::HWND, const std::wstring&, ui::PrinterChoice&) { return true; });
        const std::string previousFile = ui::PrintToFilePath();
        ui::SetPrintToFile(pdf);
        std::vector<std::string> outcomes;
        const auto previousListener = ui::SetPrintOutcomeListener([&](const ui::PrintOutcome& outcome) {
            outcomes.push_back(outcome.kind == ui::PrintOutcome::Kind::Printed ? "printed"
                    : outcome.kind == ui::PrintOutcome::Kind::Cancelled        ? "cancelled"
                                                                               : "failed: " + outcome.reason);
        });
        struct Restore {
            std::function<void()> undo;
            ~Restore() { undo(); }
        } restore { [&] {
            ui::SetPrinterChoiceHandler(previousChoice);
            ui::SetPrintToFile(previousFile);
            ui::SetPrintOutcomeListener(previousListener);
            std::filesystem::remove(pdf);
        } };

        varnex::ViewFrames frames(classes, mOpened->Document(), static_cast<IHostDocumentData*>(mOpened->Recording()));
        std::vector<std::string> seen;
        for (const auto& [name, id] : views) {
            // The plots copy with the command of the view classes' type.
            frames.SetPlotCopyCommand(id & 0xFFFF0000u);
            if (FAILED(frames.Open(id)) || !engine.Last()) {
                seen.push_back(name + ": does not open");
                continue;
            }
            vx::webview::FakeWebView* page = engine.Last();
            const auto lastScript = [&] { return page->evaluated.empty() ? std::string() : page->evaluated.back(); };
            std::string line = name + ":";
            ui::OpenClipboard(nullptr);
            ui::EmptyClipboard();
            ui::CloseClipboard();
            const HRESULT copied = frames.RunMenuCommand(varnex::ViewFrames::MenuCommand::Copy);
            const std::optional<std::wstring> text = ui::GetClipboardText();
            if (copied != S_OK)
                line += " copy answered " + std::to_string(copied);
            else if (text && !text->empty())
                line += " copy put the text '" + Narrow(text->substr(0, text->find_first_of(L"\r\n"))) + "'";
            else
                line += " copy sent " + lastScript();
            outcomes.clear();
            const std::size_t prints = page->printed.size();
            const HRESULT printed = frames.RunMenuCommand(varnex::ViewFrames::MenuCommand::Print);
            if (printed != S_OK)
                line += "; print answered " + std::to_string(printed);
            else if (page->printed.size() > prints)
                line += "; print '" + page->printed.back().title + "' "
                    + (outcomes.empty() ? std::string("without an outcome") : outcomes.back());
            else
                line += "; print sent " + lastScript();
            seen.push_back(line);
        }
        return seen;
    }

    // The user opens the settings, chooses the Custom preset and its detector settings, reads the
    // preview's beats, sets a minimum period of 1 s there, reads them again, and presses OK in both
    // dialogs. What the host computed for the preview's event channels each time (over the first
    // 20 s, the stretch the preview shows without a selection); empty when a dialog did not come.
    std::vector<std::string> ConfigureDetector(std::string& sampled)
    {
        namespace ui = vx::ui;
        const std::vector<std::wstring> before = mHost.NamedChannels();
        const auto previewBeats = [&](const char* when) {
            std::vector<std::string> lines;
            for (const std::wstring& name : mHost.NamedChannels()) {
                if (std::find(before.begin(), before.end(), name) != before.end())
                    continue;
                std::string line = std::string(when) + " " + Narrow(name) + ":";
                try {
                    const vx::calc::Compiled channel = mHost.Engine().Channel(name);
                    if (!channel.IsEvents())
                        continue;
                    vx::calc::EventBuffer events;
                    channel.events->Read(0, 0, 20 * 360, events);
                    for (std::size_t i = 0; i < events.Count(); ++i)
                        line += " " + std::to_string(events.Position(i));
                } catch (const std::exception& e) {
                    line += std::string(" ") + e.what();
                }
                lines.push_back(line);
            }
            return lines;
        };
        const auto press = [](ui::HWND dialog, int id) {
            ui::SendMessage(dialog, ui::WM_COMMAND, ui::MAKEWPARAM(static_cast<unsigned>(id), ui::BN_CLICKED),
                reinterpret_cast<ui::LPARAM>(ui::GetDlgItem(dialog, id)));
        };
        std::vector<std::string> seen;
        const ui::DialogScript previous = ui::SetDialogScript([&](ui::HWND dialog) {
            if (ui::GetDlgItem(dialog, kMinPeriodField)) {
                for (const std::string& line : previewBeats("opened"))
                    seen.push_back(line);
                ui::HWND field = ui::GetDlgItem(dialog, kMinPeriodField);
                ui::SetWindowText(field, L"");
                for (wchar_t c : std::wstring(L"1000"))
                    ui::SendMessage(field, ui::WM_CHAR, static_cast<ui::WPARAM>(c), 0);
                for (const std::string& line : previewBeats("changed"))
                    seen.push_back(line);
                // Start Sampling plays the record into the preview for a moment, Pause stops it,
                // and the document's view comes back, as the user's buttons do.
                sampled = PlayInPreview(dialog);
                press(dialog, ui::IDOK);
            } else if (ui::HWND presets = ui::GetDlgItem(dialog, kPresetList)) {
                ui::SendMessage(presets, ui::CB_SETCURSEL, kCustomPreset, 0);
                ui::SendMessage(dialog, ui::WM_COMMAND, ui::MAKEWPARAM(kPresetList, ui::CBN_SELCHANGE),
                    reinterpret_cast<ui::LPARAM>(presets));
                press(dialog, kDetectorButton);
                press(dialog, ui::IDOK);
            }
        });
        // The dialogs are the user's, as on the desktop.
        mHost.options.userAnswersDialogs = true;
        const HRESULT hr = Command(kCmdSettings);
        mHost.options.userAnswersDialogs = false;
        ui::SetDialogScript(previous);
        if (FAILED(hr))
            seen.push_back("the settings command failed");
        return seen;
    }

private:
    std::shared_ptr<const vx::host::Recording> mRecording;
    vx::host::ChildHostDocument mHost;
    Gate* mGate;
    std::unique_ptr<vx::host::test::OpenedHrvDocument> mOpened;
};

} // namespace

void OfferServices(Gate& gate)
{
    struct Service {
        CLSID clsid;
        IID iid;
        const char* id;
    };
    const Service services[] = {
        { CLSID_CAFAppServices, IAppServices::kIid, "{70380571-34EA-11D3-8099-005004AD3C53}" },
        { CLSID_UnitTestRegistry, IUnitTestRegistry::kIid, "{500FCAA6-ED64-454F-A41B-6AA43047823B}" },
    };
    for (const Service& s : services) {
        void* service = nullptr;
        if (SUCCEEDED(CoGetClassObject(s.clsid, CLSCTX_INPROC_SERVER, nullptr, s.iid, &service)) && service) {
            gate.OfferAs(static_cast<IUnknown*>(service), s.id)->Release();
            static_cast<IUnknown*>(service)->Release();
        }
    }
}

Journey RunJourney(Gate* gate, const CommentProbe& probe, const CommentMessageProbe& messageProbe)
{
    Journey seen;
    const GateTables gated(gate);
    // The framework as the host registers it, the extension loaded and registered with it.
    varnex::HostFramework framework(varnex::FrameworkSource::Extension);
    if (FAILED(framework.Result()))
        return Failed("the framework cannot be made");
    const auto offeredFramework = Ref<IUnknown>::Adopt(Offered(gate, framework.Object()));
    DWORD cookie = 0;
    if (FAILED(CoRegisterClassObject(
            CLSID_CAFFrameWork, offeredFramework.Get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie)))
        return Failed("the framework cannot be registered");
    struct Revoke {
        DWORD cookie;
        ~Revoke() { CoRevokeClassObject(cookie); }
    } revoke { cookie };
    std::string error;
    std::unique_ptr<varnex::Extension> extension = varnex::Extension::Load(HRV_EXTENSION_PATH, error);
    if (!extension)
        return Failed(error);
    struct Shutdown {
        std::unique_ptr<varnex::Extension>& extension;
        ~Shutdown()
        {
            caf::ReleaseRegistrations();
            extension.reset();
        }
    } shutdown { extension };
    // The framework's other services, as the extension looks them up by class: each as the
    // interface it is fetched for.
    if (gate)
        OfferServices(*gate);
    if (FAILED(extension->RegisterClassObjects(offeredFramework.Get())))
        return Failed("the extension does not register");
    const std::vector<IUnknown*> classObjects = vx::host::test::RegisteredClassObjects();
    const GatedClasses gatedClasses(classObjects);
    std::vector<Ref<HRV::IDataPadFunctionClass2>> functions;
    for (IUnknown* c : classObjects)
        if (auto f = Query<HRV::IDataPadFunctionClass2>(c))
            functions.push_back(std::move(f));
    std::reverse(functions.begin(), functions.end());
    DWORD poincareClass = 0;
    for (IUnknown* c : classObjects)
        if (const auto view = Query<IDocViewClass>(c)) {
            IKELString* name = nullptr;
            DWORD id = 0;
            if (SUCCEEDED(view->GetName(&name)) && SUCCEEDED(view->GetClassId(&id))
                && TakeText(name) == "HRV Poincare View")
                poincareClass = id;
        }

    const std::string path = (vx::test::TestData() / "mitdb" / "100.hea").string();
    const auto record = [&] { return std::make_shared<vx::host::Recording>(vx::host::ImportFile(path)); };
    const std::string sessionPath = (std::filesystem::temp_directory_path()
        / ("conformance-" + std::to_string(::getpid()) + (gate ? "-" + gate->Name() : std::string("-full"))
            + ".varnex-session"))
                                        .string();
    std::filesystem::remove(sessionPath);
    struct RemoveSession {
        std::string path;
        ~RemoveSession() { std::filesystem::remove(path); }
    } removeSession { sessionPath };

    // Open: the host document of record 100 and the HRV document its class makes for it, with the
    // session file when there is one, as the command line opens a record.
    OpenedRecord opened(record(), classObjects, gate, framework.Object());
    if (!opened.Open(sessionPath))
        return Failed("the HRV document does not open");
    // Analyse the whole record, then the data pad's parameters over it.
    if (FAILED(opened.Command(kCmdAnalyse)))
        return Failed("the analysis fails");
    seen.analysed = opened.Parameters(functions);
    // The beats shown on a channel through the extension's calculation class.
    seen.calculated = opened.CalculateChannel(kCalculatedChannel);
    // A click on a beat of the Poincaré plot shows that beat's comment.
    seen.clicked = opened.ClickABeat(classObjects, poincareClass, 100, probe, messageProbe);
    if (probe || messageProbe)
        return seen;
    // Each view opened, copied and printed.
    seen.viewed = opened.UseEveryView(classObjects);
    // Remove the beats of 10 s to 20 s, add one at 15 s, and read the parameters again.
    vx::host::ChildHostDocument& host = opened.Host();
    host.hasSelection = true;
    host.selectionIsPoint = false;
    host.selectionStart = { 3600, 0 };
    host.selectionEnd = { 7200, 0 };
    const HRESULT removed = opened.Command(kCmdRemoveMarkers);
    host.selectionIsPoint = true;
    host.selectionStart = { 5400, 0 };
    host.selectionEnd = { 5401, 0 };
    const HRESULT added = opened.Command(kCmdAddMarker);
    host.hasSelection = false;
    host.selectionIsPoint = false;
    if (FAILED(removed) || FAILED(added))
        return Failed("the beat edits fail");
    seen.edited = opened.Parameters(functions);
    // Save the session, close, open the record again from its session: the settings and the
    // corrected beats come back without another analysis.
    try {
        varnex::SaveSession(host, sessionPath);
    } catch (const std::exception& e) {
        return Failed(std::string("the session is not saved: ") + e.what());
    }
    opened.Close();
    {
        OpenedRecord reopened(record(), classObjects, gate, framework.Object());
        if (!reopened.Open(sessionPath))
            return Failed("the HRV document does not open again");
        seen.reloaded = reopened.Parameters(functions);
        seen.recalculated = reopened.ChannelValues(kCalculatedChannel);
        // The settings dialog with the detector settings and their preview; OK analyses again.
        seen.preview = reopened.ConfigureDetector(seen.sampled);
        seen.configured = reopened.Parameters(functions);
    }
    // Online: the record played as if it were being sampled, ten seconds a block, into a
    // recording that starts empty, with the document analysing while it samples.
    const auto source = record();
    auto sampled = std::make_shared<vx::host::Recording>();
    sampled->channels = source->channels;
    sampled->AddRecord(source->records[0].interval, 0.0);
    const std::int32_t first = sampled->RecordCount();
    OpenedRecord online(sampled, classObjects, gate, framework.Object());
    if (!online.Open(sessionPath + ".none"))
        return Failed("the HRV document does not open for sampling");
    if (FAILED(online.Command(kCmdOnlineMode)))
        return Failed("the document does not take the online mode");
    for (int r = 0; r < source->RecordCount(); ++r)
        if (!online.Host().PlayOnline(*source, r, 10.0))
            return Failed("the document refuses online sampling");
    seen.online = online.Parameters(functions, first);
    return seen;
}

} // namespace vx::host::test
