// The host document of the HRV document on its own: what it answers to arguments that are out
// of range, null or malformed, through the interfaces the extension calls.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "com/Ref.h"
#include "host/childdoc/ChildDataPadHost.h"
#include "host/childdoc/ChildHostDocument.h"
#include "hostframework/events/MessageChain.h"
#include "hostframework/interfaces/FrameworkIds.h"
#include "log/Log.h"

namespace {

// A document that handles no message: what the host document attaches to.
class UnhandledMessages final : public UnimplementedIMessageHandler {
public:
    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (iid != IUnknown::kIid && iid != IMessageHandler::kIid)
            return E_NOINTERFACE;
        *out = static_cast<IMessageHandler*>(this);
        return S_OK;
    }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
};

// A message box as the extension shows one: through the host's application services.
int HostBox(const wchar_t* text, const wchar_t* caption, UINT style)
{
    void* out = nullptr;
    if (FAILED(DllGetClassObject(CLSID_CAFAppServices, IAppServices::kIid, &out)) || !out)
        return -1;
    auto* services = static_cast<IAppServices*>(out);
    int result = -1;
    services->MessageBox(nullptr, text, caption, style, 0, &result, 0, 0, 0);
    services->Release();
    return result;
}

// One record of one channel, 1000 samples at 100 Hz.
std::shared_ptr<vx::host::Recording> SmallRecording()
{
    auto r = std::make_shared<vx::host::Recording>();
    vx::host::ChannelSetup channel;
    channel.title = L"ECG";
    r->channels.push_back(channel);
    const int record = r->AddRecord(0.01, 0.0);
    std::vector<float> values(1000, 0.5f);
    r->records[static_cast<std::size_t>(record)].channels[0].Append(values);
    r->records[static_cast<std::size_t>(record)].length = 1000;
    return r;
}

// The events of a channel from an offset of a record, asked of an object's host document event
// operation; null when it gives none.
IEnumEventEx* EventsOf(IUnknown* object, const HRV::ChannelRef& channel, int32_t record, int32_t start, int32_t end)
{
    const auto document = vx::com::Query<IDisplaySettings>(object);
    vx::com::Ref<IUnknown> events;
    if (!document
        || document->GetEvents(0xC0000000u, channel.mChannel, 0x40000000u, vx::hf::MakeTickPosition(record, start), end,
               0, events.Put())
            != S_OK)
        return nullptr;
    return vx::com::Query<IEnumEventEx>(events.Get()).Detach();
}

} // namespace

TEST(ChildHostDocument, RefusesBadArgumentsWithoutTouchingItsState)
{
    vx::log::Capture capture;
    vx::host::ChildHostDocument host(SmallRecording());
    IChannelRecords& channelRecords = host.Document();
    const auto object
        = vx::com::Ref<vx::host::ChildHostDocumentObject>::Adopt(new vx::host::ChildHostDocumentObject(host));
    // The services as the document asks its recording document for them.
    IUnknown* recording = static_cast<HRV::IRecordingDocument*>(object.Get());
    const auto childSite = vx::com::Query<IChildSite>(recording);
    const auto childStore = vx::com::Query<IChildSiteStore>(recording);
    const auto dialogs = vx::com::Query<IDialogService>(recording);
    ASSERT_TRUE(childSite && childStore && dialogs);
    void* queried = nullptr;
    ASSERT_EQ(host.Services()->QueryInterface(IDisplaySettings::kIid, &queried), S_OK);
    IDisplaySettings& hostDocument = *static_cast<IDisplaySettings*>(queried);
    constexpr LONG kTitleItem = static_cast<LONG>(0xC0000000u);

    // Channel titles: one channel; the BSTR is cleared on failure.
    BSTR title = SysAllocString(L"stale");
    SysFreeString(title);
    title = nullptr;
    EXPECT_EQ(hostDocument.GetSetting(vx::hf::kChannelTitleSetting, 0, kTitleItem, &title), S_OK);
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(std::wstring(title), L"ECG");
    SysFreeString(title);
    for (const int32_t channel : { -1, 1, 0x7FFFFFFF }) {
        title = reinterpret_cast<BSTR>(1);
        EXPECT_EQ(hostDocument.GetSetting(vx::hf::kChannelTitleSetting, channel, kTitleItem, &title), E_INVALIDARG)
            << channel;
        EXPECT_EQ(title, nullptr);
    }
    EXPECT_EQ(hostDocument.GetSetting(vx::hf::kChannelTitleSetting, 0, kTitleItem, nullptr), E_POINTER);
    EXPECT_EQ(hostDocument.GetSetting(vx::hf::kGuideLineSetting, 0, 1, &title), E_INVALIDARG);

    // Channel numbers beyond the recording, the "no channel" reference among them.
    for (const HRV::ChannelRef channel :
        { HRV::ChannelRef {}, HRV::ChannelRef { 1, 0 }, HRV::ChannelRef { 0xFFFFFFFFu, 0 } }) {
        EXPECT_EQ(channelRecords.HasChannelData(0, 0, channel.mChannel), S_FALSE) << channel.mChannel;
        double interval = 1.0;
        EXPECT_EQ(channelRecords.GetChannelInterval(0, 0, channel.mChannel, &interval), E_INVALIDARG)
            << channel.mChannel;
        EXPECT_EQ(interval, 0.0) << channel.mChannel;
        EXPECT_EQ(hostDocument.ChannelHasData(0, 0, 0, channel.mChannel), S_FALSE) << channel.mChannel;
    }
    EXPECT_EQ(channelRecords.HasChannelData(0, 1, 0), S_FALSE);
    EXPECT_EQ(channelRecords.HasChannelData(0, -1, 0), S_FALSE);
    EXPECT_EQ(channelRecords.HasChannelData(0, 0, 0), S_OK);
    EXPECT_EQ(hostDocument.ChannelHasData(0, -1, 0, 0), S_FALSE);
    EXPECT_EQ(hostDocument.ChannelHasData(0, 0, 5, 0), S_FALSE);
    EXPECT_EQ(hostDocument.ChannelHasData(0, 0, 0, 0), S_OK);

    // Named channels: null names, a formula the engine refuses, an unknown name.
    vx::hf::ChannelRef found { 7, 7 };
    EXPECT_EQ(host.Document().CreateNamedChannel(0, nullptr, nullptr, &found), E_INVALIDARG);
    EXPECT_EQ(host.Document().RemoveName(0, nullptr), E_INVALIDARG);
    EXPECT_EQ(host.Document().LookUp(0, nullptr, &found), E_POINTER);
    EXPECT_EQ(host.Document().LookUp(0, L"nothing", &found), E_FAIL);
    EXPECT_EQ(found, (vx::hf::ChannelRef { 7, 7 }));
    EXPECT_FALSE(host.SetChannelFormula(L"broken", L"lowpass((("));
    EXPECT_EQ(host.Document().LookUp(0, L"broken", &found), E_FAIL);

    // Records and events, through the host document object's interfaces.
    const auto records = vx::com::Query<IRecordInformation>(static_cast<IDataPadSource*>(object.Get()));
    ASSERT_TRUE(records);
    vx::hf::RecordInformation info;
    EXPECT_EQ(records->GetRecordInfo(-1, &info), E_INVALIDARG);
    EXPECT_EQ(records->GetRecordInfo(1, &info), E_INVALIDARG);
    EXPECT_EQ(records->GetRecordInfo(0, nullptr), E_POINTER);
    ASSERT_EQ(records->GetRecordInfo(0, &info), S_OK);
    EXPECT_EQ(info.length, 1000);
    EXPECT_EQ(info.interval, 0.01);
    // The events are the host document's own table, the one its services answer.
    const auto table = vx::com::Query<IDisplaySettings>(static_cast<IDataPadSource*>(object.Get()));
    ASSERT_EQ(table.Get(), &hostDocument);
    IUnknown* none = reinterpret_cast<IUnknown*>(1);
    EXPECT_EQ(table->GetEvents(0xC0000000u, 0, 0x40000000u, 0, 1000, 0, &none), S_FALSE); // no events there
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(table->GetEvents(0xC0000000u, 0x80000000u, 0x40000000u, 0, 1000, 0, &none), S_FALSE);
    EXPECT_EQ(table->GetEvents(0xC0000000u, 0, 0x40000000u, vx::hf::MakeTickPosition(5, 0), 1000, 0, &none), S_FALSE);
    EXPECT_EQ(table->GetEvents(0xC0000000u, 0, 0x40000000u, 0, 1000, 0, nullptr), E_POINTER);

    // The analysis manager, the stores and the dialogs. Only the manager's class id gives the
    // manager.
    vx::com::Ref<IUnknown> hostObject;
    ASSERT_EQ(childSite->GetHostObject(hostObject.Put()), S_OK);
    const auto source = vx::com::Query<IHostObjectSource>(hostObject.Get());
    ASSERT_TRUE(source);
    const DWORD managerClass = DWORD(caf::TypeIndexOf(GUID_AnalysisManagerClass)) << 16;
    IUnknown* service = reinterpret_cast<IUnknown*>(1);
    EXPECT_EQ(source->GetServiceObject(managerClass + 1, 0, &service), E_INVALIDARG);
    EXPECT_EQ(service, nullptr);
    EXPECT_EQ(source->GetServiceObject(managerClass, 0, nullptr), E_POINTER);
    ASSERT_EQ(source->GetServiceObject(managerClass, 0, &service), S_OK);
    const auto manager = vx::com::Query<IAnalysisManager>(service);
    service->Release();
    ASSERT_TRUE(manager);
    int32_t client = 0;
    EXPECT_EQ(manager->Register(nullptr, L"HRV", &client), E_POINTER);
    EXPECT_EQ(manager->Register(L"HRV", L"HRV", nullptr), E_POINTER);
    EXPECT_TRUE(host.managerClients.empty());
    void* container = nullptr;
    ASSERT_EQ(host.Services()->QueryInterface(IDataChildContainer::kIid, &container), S_OK);
    EXPECT_EQ(static_cast<IDataChildContainer*>(container)->AddChild(nullptr), E_POINTER);
    EXPECT_EQ(childStore->StoreObject(0, nullptr, nullptr, L""), E_POINTER);
    EXPECT_EQ(static_cast<IDataChildContainer*>(container)->RemoveChild(42), S_FALSE);
    EXPECT_TRUE(host.dataChildren.empty() && host.stored.empty());
    // The enumerators reach the data children through the document's own container.
    void* store = nullptr;
    ASSERT_EQ(host.DataStore()->QueryInterface(IDataChildHost::kIid, &store), S_OK);
    IDataChildContainer* held = nullptr;
    ASSERT_EQ(static_cast<IDataChildHost*>(store)->GetDataChildContainer(&held), S_OK);
    EXPECT_EQ(static_cast<void*>(held), container);
    IVarnDataChildData* child = reinterpret_cast<IVarnDataChildData*>(1);
    EXPECT_EQ(held->FindChild(42, &child), S_FALSE);
    EXPECT_EQ(child, nullptr);
    held->Release();
    static_cast<IDataChildHost*>(store)->Release();
    void* other = nullptr;
    EXPECT_EQ(host.DataStore()->QueryInterface(IVarnDataChildData::kIid, &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
    LONG button = -1;
    EXPECT_EQ(dialogs->RunSettings(nullptr, &button), S_OK);
    EXPECT_EQ(button, 2);
    EXPECT_EQ(dialogs->RunSettings(nullptr, nullptr), E_POINTER);
    // A desktop host leaves its dialogs to the user.
    host.options.userAnswersDialogs = true;
    EXPECT_EQ(dialogs->RunSettings(nullptr, &button), S_OK);
    EXPECT_EQ(button, 0);
    // Units of channels that are not there, and updates without their code.
    const auto values = vx::com::Query<IChannelValues>(recording);
    ASSERT_TRUE(values);
    UnitSetting unit;
    EXPECT_EQ(values->GetSetting(0x40002000u, 0, 1, &unit), E_INVALIDARG);
    EXPECT_EQ(unit.text, nullptr);
    const auto updates = vx::com::Query<ISubject>(recording);
    ASSERT_TRUE(updates);
    EXPECT_EQ(updates->Notify(0x10000, 0), E_POINTER);
    EXPECT_EQ(host.UpdateCount(), 0u);
}

namespace {

// Every event an enumeration hands out, in order, asked for `perCall` at a time.
std::vector<int32_t> Drain(IEnumEventEx* events, std::size_t perCall)
{
    std::vector<int32_t> positions;
    DWORD size = 0;
    EXPECT_EQ(events->GetRecordSize(&size), S_OK);
    std::vector<std::byte> buffer(size * perCall);
    for (;;) {
        DWORD count = 0;
        LONG next = 0;
        const HRESULT hr = events->Next(static_cast<DWORD>(buffer.size()), 0x7FFFFFFF, buffer.data(), &count, &next);
        EXPECT_TRUE(SUCCEEDED(hr));
        for (DWORD i = 0; i < count; ++i) {
            int32_t p;
            std::memcpy(&p, buffer.data() + std::size_t(i) * size, sizeof p);
            positions.push_back(p);
        }
        if (hr != S_OK || (count == 0 && next == 0x7FFFFFFF))
            return positions;
    }
}

} // namespace

// A long record is read a stretch at a time (and the data pad's copy is kept in blocks): what the
// enumerations hand out is what the channel holds, across a stretch without events, a block
// boundary and a backward seek.
// The interval queries take record 0x7FFFFFFE for the last record: while a record is being sampled
// that is the new record, whose rate is known before its first sample, and it stays the last
// record once sampling has ended; a recording without records has none.
TEST(ChildHostDocument, IntervalQueriesTakeRecord7FFFFFFEForTheLastRecord)
{
    vx::host::ChildHostDocument host(SmallRecording());
    vx::host::HostDocument& document = host.Document();
    IChannelRecords& channelRecords = document;
    IDataChildHost& dataChildHost = document;
    const auto expect = [&](const char* when, std::initializer_list<std::pair<LONG, double>> answers) {
        for (const auto& [record, wanted] : answers) {
            SCOPED_TRACE(std::string(when) + ", record " + std::to_string(record));
            const HRESULT hr = wanted > 0 ? S_OK : E_INVALIDARG;
            double channel = -1, sample = -1;
            EXPECT_EQ(channelRecords.GetChannelInterval(0, record, 0, &channel), hr);
            EXPECT_EQ(channel, wanted > 0 ? wanted : 0.0);
            EXPECT_EQ(dataChildHost.GetSampleInterval(0, record, 0, &sample), hr);
            if (wanted > 0) {
                EXPECT_EQ(sample, wanted);
            }
        }
    };
    expect("recorded", { { 0, 0.01 }, { 0x7FFFFFFE, 0.01 }, { 1, 0 }, { -1, 0 }, { 0x7FFFFFFF, 0 } });
    ASSERT_TRUE(document.StartSampling(0.004));
    ASSERT_EQ(host.GetRecording().records[1].length, 0);
    expect("sampling", { { 0, 0.01 }, { 1, 0.004 }, { 0x7FFFFFFE, 0.004 }, { 2, 0 }, { 0x7FFFFFFD, 0 } });
    document.StopSampling();
    expect("sampled", { { 1, 0.004 }, { 0x7FFFFFFE, 0.004 }, { 2, 0 } });

    auto empty = std::make_shared<vx::host::Recording>();
    empty->channels.push_back(vx::host::ChannelSetup {});
    vx::host::ChildHostDocument none(empty);
    double interval = -1;
    EXPECT_EQ(
        static_cast<IChannelRecords&>(none.Document()).GetChannelInterval(0, 0x7FFFFFFE, 0, &interval), E_INVALIDARG);
    EXPECT_EQ(
        static_cast<IDataChildHost&>(none.Document()).GetSampleInterval(0, 0x7FFFFFFE, 0, &interval), E_INVALIDARG);
}

TEST(ChildHostDocument, LongRecordsEventsAreHandedOutWhole)
{
    auto r = std::make_shared<vx::host::Recording>();
    vx::host::ChannelSetup channel;
    channel.title = L"ECG";
    r->channels.push_back(channel);
    const int record = r->AddRecord(0.001, 0.0);
    // 3,000,000 samples: a pulse every 400 samples, none in [1,200,000, 2,400,000).
    std::vector<float> values(3'000'000, 0.0f);
    for (std::size_t i = 200; i < values.size(); i += 400)
        if (i < 1'200'000 || i >= 2'400'000)
            values[i] = 10.0f;
    r->records[std::size_t(record)].channels[0].Append(values);
    r->records[std::size_t(record)].length = int64_t(values.size());

    vx::host::ChildHostDocument host(r);
    ASSERT_TRUE(host.SetChannelFormula(L"Peaks", L"cmpeakdet(Ch1,5,0.1,0)"));
    vx::hf::ChannelRef named;
    ASSERT_EQ(host.Document().LookUp(0, L"Peaks", &named), S_OK);
    const HRV::ChannelRef peaks { named.number, named.kind };
    vx::calc::EventBuffer direct;
    host.Engine().Channel(L"Peaks").events->Read(0, 0, int64_t(values.size()), direct);
    std::vector<int32_t> expected;
    for (std::size_t i = 0; i < direct.Count(); ++i)
        expected.push_back(direct.Position(i));
    ASSERT_EQ(expected.size(), 4500u);

    // Live from the host document object, and from the cache of its data access.
    const auto object
        = vx::com::Ref<vx::host::ChildHostDocumentObject>::Adopt(new vx::host::ChildHostDocumentObject(host));
    IUnknown* live = static_cast<IDataPadSource*>(object.Get());
    for (IUnknown* source : { live, static_cast<IUnknown*>(object->DataAccess()) })
        for (const std::size_t perCall : { 1u, 64u, 5000u }) {
            IEnumEventEx* events = EventsOf(source, peaks, 0, 0, 0x7FFFFFFF);
            ASSERT_NE(events, nullptr);
            EXPECT_EQ(Drain(events, perCall), expected) << perCall;
            // Backward from a position inside the last stretch, between two pulses: the pulse before it.
            ASSERT_EQ(events->Find(1, 2'600'100, 0, 0), S_OK);
            LONG position = 0;
            ASSERT_EQ(events->GetPosition(&position), S_OK);
            EXPECT_EQ(position, 2'599'800);
            // Backward from the first pulse after the gap: across the empty stretch to the last one before it.
            ASSERT_EQ(events->Find(1, 2'400'000, 0, 0), S_OK);
            ASSERT_EQ(events->GetPosition(&position), S_OK);
            EXPECT_EQ(position, 1'199'800);
            events->Release();
        }
}

TEST(ChildHostDocument, ItsSidesShareOneStateAndARecorderHearsWhatTheDocumentSays)
{
    std::vector<std::pair<DWORD, DWORD>> toldUpdates;
    std::vector<std::wstring> toldMessages;
    vx::host::ChildHostOptions options;
    options.messageBoxAnswer = 6;
    options.updated = [&](DWORD id, DWORD code) { toldUpdates.emplace_back(id, code); };
    options.messageShown = [&](const std::wstring& text) { toldMessages.push_back(text); };
    vx::host::ChildHostDocument host(SmallRecording(), options);

    // A named channel of the host document is the one the host document object hands out the
    // events of, and a link item of the document is the link its readers find there.
    const auto object
        = vx::com::Ref<vx::host::ChildHostDocumentObject>::Adopt(new vx::host::ChildHostDocumentObject(host));
    IUnknown* hostDocument = static_cast<IDataPadSource*>(object.Get());
    ASSERT_TRUE(host.SetChannelFormula(L"Peaks", L"cmpeakdet(Ch1,5,0.1,0)"));
    vx::hf::ChannelRef named;
    ASSERT_EQ(host.Document().LookUp(0, L"Peaks", &named), S_OK);
    const HRV::ChannelRef peaks { named.number, named.kind };
    IEnumEventEx* events = EventsOf(hostDocument, peaks, 0, 0, 1000);
    ASSERT_NE(events, nullptr);
    events->Release();
    const auto names = vx::com::Query<IChannelNames>(hostDocument);
    ASSERT_TRUE(names);
    vx::hf::LinkItem item;
    ULONG count = 0;
    EXPECT_EQ(names->ReadLinkItem(0, { 0, 0xC0000000u }, 0, &item, &count), S_FALSE);
    EXPECT_EQ(count, 0u);
    const vx::hf::LinkItem link { peaks.mChannel };
    ASSERT_EQ(host.Document().AddLinkItem(0, { 0, 0xC0000000u }, &link), S_OK);
    ASSERT_EQ(names->ReadLinkItem(0, { 0, 0xC0000000u }, 0, &item, &count), S_OK);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(item, (vx::hf::LinkItem { peaks.mChannel, 4, 0x801D0001u, 0 }));
    ASSERT_EQ(host.Document().RemoveLinkItem(0, { 0, 0xC0000000u }, &link), S_OK);
    EXPECT_EQ(names->ReadLinkItem(0, { 0, 0xC0000000u }, 0, &item, &count), S_FALSE);
    EXPECT_EQ(count, 0u);
    LONG records = 0;
    ASSERT_EQ(vx::com::Query<IRecordInformation>(hostDocument)->GetRecordCount(&records), S_OK);
    EXPECT_EQ(records, 1);

    // The updates reach the host through the host document's update interface, the message boxes
    // through the host's application services while a document is attached, the manager through
    // the child site's host object.
    const auto updates = vx::com::Query<ISubject>(hostDocument);
    ASSERT_TRUE(updates);
    const auto sendUpdate = [&](DWORD id, DWORD code) {
        const DWORD record[2] = { id, code };
        EXPECT_EQ(updates->Notify(record[0], reinterpret_cast<std::uintptr_t>(record + 1)), S_OK);
    };
    UnhandledMessages attached;
    host.Attach(&attached);
    sendUpdate(0x10000, 4);
    EXPECT_EQ(HostBox(L"First", L"Varnex", 0), 6);
    EXPECT_EQ(host.UpdateCount(), 1u);

    vx::host::ChildHostRecorder recorded;
    host.AttachRecorder(&recorded);
    sendUpdate(0x10000, 6);
    EXPECT_EQ(HostBox(L"Second", L"Varnex", 0x30), 6);
    host.ClearSelection();
    vx::com::Ref<IUnknown> hostObject;
    ASSERT_EQ(vx::com::Query<IChildSite>(hostDocument)->GetHostObject(hostObject.Put()), S_OK);
    vx::com::Ref<IUnknown> service;
    ASSERT_EQ(vx::com::Query<IHostObjectSource>(hostObject.Get())
                  ->GetServiceObject(DWORD(caf::TypeIndexOf(GUID_AnalysisManagerClass)) << 16, 0, service.Put()),
        S_OK);
    int32_t client = 0;
    ASSERT_EQ(vx::com::Query<IAnalysisManager>(service.Get())->Register(L"HRV", L"HRV", &client), S_OK);
    EXPECT_EQ(recorded.updates, (std::vector<std::pair<DWORD, DWORD>> { { 0x10000, 6 } }));
    EXPECT_EQ(recorded.messages, (std::vector<std::wstring> { L"Second" }));
    EXPECT_EQ(recorded.log,
        (std::vector<std::string> {
            "messagebox Varnex 00000030 00000000 Second", "selection.clear", "manager.register 1" }));

    // Let go of: nothing more is recorded, the options still hear everything.
    host.AttachRecorder(nullptr);
    sendUpdate(0x10000, 3);
    EXPECT_EQ(recorded.updates.size(), 1u);
    EXPECT_EQ(host.UpdateCount(), 3u);
    EXPECT_EQ(toldUpdates, (std::vector<std::pair<DWORD, DWORD>> { { 0x10000, 4 }, { 0x10000, 6 }, { 0x10000, 3 } }));
    EXPECT_EQ(toldMessages, (std::vector<std::wstring> { L"First", L"Second" }));
    // Detached, the host's message boxes are no longer the document host's to answer.
    host.Detach();
    EXPECT_EQ(HostBox(L"Third", L"Varnex", 0x30), 1);
    EXPECT_EQ(toldMessages.size(), 2u);
}

// Host documents side by side (a desktop window each) answer the host's message boxes while
// attached, the one attached last first, whichever order they are detached in; once the last is
// detached the boxes are no longer theirs.
TEST(ChildHostDocument, DocumentsSideBySideAnswerMessageBoxesInAnyDetachOrder)
{
    const auto attachedHost = [](int answer) {
        vx::host::ChildHostOptions options;
        options.messageBoxAnswer = answer;
        return std::make_unique<vx::host::ChildHostDocument>(SmallRecording(), options);
    };
    auto first = attachedHost(6);
    auto second = attachedHost(7);
    UnhandledMessages firstDocument, secondDocument;
    first->Attach(&firstDocument);
    second->Attach(&secondDocument);
    EXPECT_EQ(HostBox(L"Both", L"Varnex", 0), 7);
    // The first window closes first: the second still answers, and nothing of the first is asked
    // once it is gone.
    first->Detach();
    first.reset();
    EXPECT_EQ(HostBox(L"Second", L"Varnex", 0), 7);
    second->Detach();
    EXPECT_EQ(HostBox(L"None", L"Varnex", 0x30), 1);
}
