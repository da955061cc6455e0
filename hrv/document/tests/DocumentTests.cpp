// The HRV document on the stand-in host: its class and identity, the analysis-changing/changed
// sequences, the host's notifications and the analysis manager, what it keeps and attaches after a
// load, and the guide lines of the channels that show beat measures.
#include "hrv/document/tests/DocumentFixture.h"

#include <algorithm>
#include <cstdio>

#include "host/caf/Documents.h"
#include "host/caf/FrameworkServices.h"
#include "hrv/core/EventIdCache.h"
#include "hrv/core/UserEventData.h"
#include "hrv/document/Menus.h"
#include "ui/Input.h"

using namespace DocumentFixture;

TEST_F(DocumentTest, IdsCarryTheDocumentTypeIndex)
{
    const DWORD d = DWORD(HostTypeIndex(GUID_HRVDocumentObj)) << 16;
    ASSERT_NE(d, 0u);
    EXPECT_EQ(Document::MsgIdAnalysisChanged(), d);
    EXPECT_EQ(Document::MsgIdAnalysisChanging(), d | 1);
    EXPECT_EQ(UserEventData::ChildDataId(), d | 2);
    EXPECT_EQ(EventIdCache::ChildDataId(), d | 3);
    EXPECT_EQ(Document::CommandId(18), d | 18);
}

TEST_F(DocumentTest, TheDocumentClassOpensADocumentOnTheHostDocumentsServices)
{
    ChildHostDocument host(Mitdb100(30));
    EXPECT_EQ(vx::integration::InstallExtensionEnumerators(host.Engine(), {}, CAFFrameWork::GetTypeIdRegistry()), 2);
    auto* parent = new vx::host::ChildHostDocumentObject(host);
    auto* documentClass = new CAFDocumentClass<Document>(
        KEL::String(L"HRV2 Document"), 0, &GUID_HRVDocumentObj, Document::CommandId(0), 1, 0);
    documentClass->AddRef();
    auto* hostDocument = new caf::HostDocument(L"Record 100", static_cast<IRecordingDocument*>(parent));
    hostDocument->AddRef();

    HRESULT hr = E_FAIL;
    ICustomDocument2* opened = hostDocument->OpenDocument(static_cast<ICustomDocClass*>(documentClass), 0, &hr);
    ASSERT_EQ(hr, S_OK);
    ASSERT_NE(opened, nullptr);
    auto* doc = static_cast<Document*>(opened);
    EXPECT_EQ(doc->ClassObject(), static_cast<ICustomDocClass*>(documentClass));

    // Its own interface and the online sink are its own parts; the framework interfaces come from
    // the document base, with one identity for all.
    void* out = nullptr;
    ASSERT_EQ(opened->QueryInterface(IHRVDocument::kIid, &out), S_OK);
    EXPECT_EQ(out, static_cast<IHRVDocument*>(doc));
    IUnknown* identity = nullptr;
    static_cast<IHRVDocument*>(out)->QueryInterface(IUnknown::kIid, reinterpret_cast<void**>(&identity));
    static_cast<IHRVDocument*>(out)->Release();
    ASSERT_EQ(opened->QueryInterface(IOnlineDataSink::kIid, &out), S_OK);
    EXPECT_EQ(out, doc->OnlineSink());
    IUnknown* sinkIdentity = nullptr;
    static_cast<IOnlineDataSink*>(out)->QueryInterface(IUnknown::kIid, reinterpret_cast<void**>(&sinkIdentity));
    static_cast<IOnlineDataSink*>(out)->Release();
    EXPECT_NE(identity, nullptr);
    EXPECT_EQ(identity, sinkIdentity);
    identity->Release();
    sinkIdentity->Release();
    ASSERT_EQ(static_cast<IHRVDocument*>(doc)->QueryInterface(ICustomDocument2::kIid, &out), S_OK);
    EXPECT_EQ(out, opened);
    opened->Release();
    EXPECT_EQ(static_cast<IHRVDocument*>(doc)->QueryInterface(IHostDocumentData::kIid, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);

    // The host's services arrive through the parent's recording document.
    host.Attach(opened);
    EXPECT_EQ(doc->OnCommand(Document::CommandId(kCmdAnalyse)), S_OK);
    EXPECT_FALSE(doc->Engine().mBeats.empty());
    EXPECT_GT(host.UpdateCount(), 0u);
    doc->OnCommand(Document::CommandId(kCmdOnlineMode));
    EXPECT_EQ(host.onlineSink, doc->OnlineSink());

    // Closed by the host: out of the online registry, and the recording document is let go of.
    const ULONG heldBefore = parent->AddRef() - 1;
    parent->Release();
    EXPECT_EQ(opened->DisconnectSender(), S_OK);
    EXPECT_EQ(host.onlineSink, nullptr);
    EXPECT_EQ(parent->AddRef() - 1, heldBefore - 1);
    parent->Release();
    const std::size_t updatesBefore = host.UpdateCount();
    doc->OnCommand(Document::CommandId(kCmdAnalyse));
    EXPECT_EQ(host.UpdateCount(), updatesBefore);

    host.Detach();

    // The class inserts the HRV menu with the host object made for it; a second insertion
    // replaces that object.
    HostClassObjectPair menu;
    ASSERT_EQ(CreateHostObjectForClass(menu, GUID_HRVDocumentObj, nullptr, nullptr), S_OK);
    ASSERT_EQ(InsertDocumentCommands(menu), S_OK);
    const std::size_t menuItems = static_cast<caf::HostClassCounterpart*>(menu.object)->Commands().size();
    menu.object->Release();
    ASSERT_GT(menuItems, 0u);
    // The host object keeps the class's own command handler without a reference: the class keeps
    // the host object, so a reference back would keep both alive for ever.
    const ULONG classCount = documentClass->AddRef() - 1;
    documentClass->Release();
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(documentClass->InsertCommands(0), S_OK);
        EXPECT_EQ(documentClass->AddRef() - 1, classCount);
        documentClass->Release();
        EXPECT_EQ(documentClass->HostObject().flag, 1);
        ASSERT_NE(documentClass->HostObject().object, nullptr);
        EXPECT_EQ(
            static_cast<caf::HostClassCounterpart*>(documentClass->HostObject().object)->Commands().size(), menuItems);
    }

    hostDocument->Release();
    documentClass->Release();
    parent->Release();
}

TEST_F(DocumentTest, AnalyseThenClearSendsTheirSequencesAndStoresOnce)
{
    HostAndDocument hd(Mitdb100(120));
    EXPECT_EQ(hd.Command(kCmdAnalyse), S_OK);
    EXPECT_EQ(hd.TakeUpdates(), (std::vector { Changing(4), Changed(4) }));
    const Settings& s = hd.doc->GetSettings();
    EXPECT_EQ(s.mRangeStart, (Position { 0, 0 }));
    EXPECT_EQ(s.mRangeEnd, hd.host.DataEnd());
    EXPECT_TRUE(s.mDirty);
    EXPECT_GT(hd.doc->Engine().mBeats.size(), 130u); // about 75 beats a minute
    EXPECT_GT(hd.doc->Engine().mRR.size(), 50u);
    EXPECT_EQ(hd.host.dataChildren.count(UserEventData::ChildDataId()), 1u);
    EXPECT_EQ(hd.host.dataChildren.count(EventIdCache::ChildDataId()), 1u);
    EXPECT_EQ(hd.host.stored.size(), 2u);

    // Analysing again: the clear before it resets the range, so it counts as changed, but each
    // object goes to the host's store only once.
    const auto stores = std::count(hd.recorded.log.begin(), hd.recorded.log.end(), "persist.store 0");
    EXPECT_EQ(hd.Command(kCmdAnalyse), S_OK);
    EXPECT_EQ(std::count(hd.recorded.log.begin(), hd.recorded.log.end(), "persist.store 0"), stores);
    hd.TakeUpdates();

    EXPECT_EQ(hd.Command(kCmdClearAnalysis), S_OK);
    EXPECT_EQ(hd.TakeUpdates(), (std::vector { Changing(5), Changed(5) }));
    EXPECT_FALSE(s.HasValidRange());
    EXPECT_TRUE(hd.doc->Engine().mRR.empty());
    EXPECT_FALSE(hd.host.Engine().HasChannel(L"HRV_vFID"));
    // A second clear does nothing: no range.
    EXPECT_EQ(hd.Command(kCmdClearAnalysis), S_OK);
    EXPECT_TRUE(hd.TakeUpdates().empty());
}

TEST_F(DocumentTest, NotificationsClearWhatTheyTouch)
{
    HostAndDocument hd(Mitdb100(60));
    // The attach notification of the document's own site registers it and analyses (nothing yet:
    // no range).
    hd.doc->OnNotify(nullptr, 0x80000000u, hd.host.ChildSite(), hd.host.ChildSite() + 1); // another site
    EXPECT_EQ(hd.doc->ClientId(), -1);
    hd.doc->OnNotify(nullptr, 0x80000000u, hd.host.ChildSite(), hd.host.ChildSite());
    EXPECT_NE(hd.doc->ClientId(), -1);
    EXPECT_TRUE(hd.recorded.updates.empty());
    hd.Command(kCmdAnalyse);
    hd.TakeUpdates();

    const DWORD h = DWORD(HostTypeIndex(GUID_HostRecordingEvents)) << 16;
    // A changed region that ends in the record before the analysis start: nothing. (The range
    // starts in record 0, so take a region of record -1.)
    const auto pos
        = [](int32_t record, int32_t offset) { return (ULONGLONG(uint32_t(record)) << 32) | uint32_t(offset); };
    hd.doc->OnNotify(nullptr, h | 14, pos(-1, 0), pos(-1, 100));
    EXPECT_TRUE(hd.TakeUpdates().empty());
    // Another channel changed: nothing; the source channel: cleared with notification.
    DWORD channel = 1;
    hd.doc->OnNotify(nullptr, h | 20, 0, reinterpret_cast<std::uintptr_t>(&channel));
    EXPECT_TRUE(hd.TakeUpdates().empty());
    channel = 0;
    hd.doc->OnNotify(nullptr, h | 22, 0, reinterpret_cast<std::uintptr_t>(&channel));
    EXPECT_EQ(hd.TakeUpdates(), (std::vector { Changing(5), Changed(5) }));

    // A region inside the range clears; the range check clears when the recording lost data.
    hd.Command(kCmdAnalyse);
    hd.TakeUpdates();
    hd.doc->OnNotify(nullptr, h | 16, pos(0, 100), pos(0, 200));
    EXPECT_EQ(hd.TakeUpdates(), (std::vector { Changing(5), Changed(5) }));
    hd.Command(kCmdAnalyse);
    hd.TakeUpdates();
    hd.doc->OnNotify(nullptr, h | 4, 0, 0);
    EXPECT_TRUE(hd.TakeUpdates().empty());
    hd.host.GetRecording().records[0].length /= 2;
    hd.doc->OnNotify(nullptr, h | 4, 0, 0);
    EXPECT_EQ(hd.TakeUpdates(), (std::vector { Changing(5), Changed(5) }));
}

TEST_F(DocumentTest, TheDetectorNamesItsSourceChannelAsTheHostDoes)
{
    HostAndDocument hd(Mitdb100(10));
    vx::hf::ChannelRef named;
    ASSERT_EQ(hd.host.Document().CreateNamedChannel(0, L"ECG_clean", nullptr, &named), S_OK);
    struct Case {
        uint32_t channel, kind;
        const wchar_t* formula;
    };
    const Case cases[] = {
        { 1, 0xC0000000u, L"lowpass(Ch2,30)" }, { 2, 0x00000001u, L"lowpass(RCh3,30)" },
        { named.number, 4, L"lowpass(ECG_clean,30)" }, // a named channel
    };
    for (const Case& c : cases) {
        DetectorSettings settings = DefaultDetectorSettings();
        settings.mSourceChannel = c.channel;
        settings.mSourceChannelFlags = c.kind;
        EXPECT_EQ(hd.doc->Detector().StageFormula(1, settings, 21), c.formula);
    }
}

TEST_F(DocumentTest, AnalysisManagerRequestsAndPersistedObjects)
{
    HostAndDocument hd(Mitdb100(60));
    const DWORD m = DWORD(HostTypeIndex(GUID_AnalysisManagerEvents)) << 16;
    DWORD value = 77;
    const auto notify = [&](DWORD n) { hd.doc->OnNotify(nullptr, m | n, 0, reinterpret_cast<std::uintptr_t>(&value)); };
    // Without a manager (not attached yet) the requests do nothing.
    notify(6);
    EXPECT_TRUE(hd.recorded.updates.empty());

    hd.doc->OnNotify(nullptr, 0x80000000u, hd.host.ChildSite(), hd.host.ChildSite());
    ASSERT_EQ(hd.doc->ClientId(), 1);
    EXPECT_NE(std::find(hd.recorded.log.begin(), hd.recorded.log.end(), "manager.stored 1 0"), hd.recorded.log.end());
    // Until the settings are stored with the host, the manager's requests are not for this
    // analysis.
    notify(6);
    EXPECT_TRUE(hd.recorded.updates.empty());
    hd.Command(kCmdAnalyse);
    hd.TakeUpdates();
    notify(7);
    EXPECT_EQ(hd.recorded.log.back(), "manager.range 1 77");
    notify(6);
    EXPECT_EQ(hd.TakeUpdates(), (std::vector { Changing(4), Changed(4) }));
    notify(5);
    EXPECT_EQ(hd.TakeUpdates(), (std::vector { Changing(5), Changed(5) }));

    // Persisted objects: index 0 the settings, 1 the data, each with type 2.
    DWORD word = 9;
    IUnknown* object = nullptr;
    EXPECT_EQ(hd.doc->GetPersistedObject(0, 2, &word, &object), S_OK);
    EXPECT_EQ(word, 0u);
    EXPECT_EQ(object, static_cast<IPersistStreamInit*>(&hd.doc->GetSettings()));
    object->Release();
    EXPECT_EQ(hd.doc->GetPersistedObject(1, 2, &word, &object), S_OK);
    EXPECT_EQ(object, static_cast<IPersistStreamInit*>(&hd.doc->GetData()));
    object->Release();
    EXPECT_EQ(hd.doc->GetPersistedObject(2, 2, &word, &object), S_FALSE);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(hd.doc->GetPersistedObject(0, 1, &word, &object), S_FALSE);

    // After a load: only settings from a legacy stream (versions 101 to 105) tell the host.
    for (uint32_t version : { 100u, 101u, 105u, 106u }) {
        hd.recorded.log.clear();
        hd.doc->GetSettings().mLoadedVersion = version;
        EXPECT_EQ(hd.doc->OnHostLoaded(), S_OK);
        EXPECT_EQ(hd.recorded.log.size(), version >= 101 && version <= 105 ? 1u : 0u) << version;
    }
    char legacy[32];
    std::snprintf(legacy, sizeof legacy, "legacy %08X", Document::CommandId(26));
    EXPECT_EQ(hd.recorded.log, std::vector<std::string> {});
    hd.doc->GetSettings().mLoadedVersion = 103;
    hd.doc->OnHostLoaded();
    EXPECT_EQ(hd.recorded.log, std::vector<std::string> { legacy });

    // QueryInterface: the document's own interface and the sink as its own sub-object.
    IHRVDocument* own = nullptr;
    ASSERT_EQ(hd.doc->QueryInterface(IHRVDocument::kIid, reinterpret_cast<void**>(&own)), S_OK);
    EXPECT_EQ(own, static_cast<IHRVDocument*>(hd.doc));
    own->Release();
    IUnknown* unknown = reinterpret_cast<IUnknown*>(1);
    EXPECT_EQ(hd.doc->QueryInterface(IPersist::kIid, reinterpret_cast<void**>(&unknown)), E_NOINTERFACE);
    EXPECT_EQ(unknown, nullptr);
    IOnlineDataSink* sink = nullptr;
    ASSERT_EQ(hd.doc->QueryInterface(IOnlineDataSink::kIid, reinterpret_cast<void**>(&sink)), S_OK);
    EXPECT_EQ(sink, hd.doc->OnlineSink());
    sink->Release();
}

TEST_F(DocumentTest, ADocumentWithoutHostOwnsFreshStateAndDoesNothing)
{
    auto* doc = new Document(nullptr, nullptr, 0);
    doc->AddRef();
    EXPECT_FALSE(doc->GetSettings().HasValidRange());
    EXPECT_TRUE(doc->Engine().mBeats.empty());
    for (DWORD n = 1; n <= 18; ++n)
        doc->OnCommand(Document::CommandId(n));
    EXPECT_EQ(doc->Reanalyse(0xFFFFFFFF, 4), 0);
    EXPECT_FALSE(doc->ClearAnalysis(0xFFFFFFFF, true));
    EXPECT_FALSE(doc->AttachOnlineSink());
    doc->GetSettings().mAnalyzeWhileSampling = true;
    WORD verdict = 0;
    EXPECT_EQ(doc->OnlineSink()->MaySamplingStart(nullptr, &verdict), 0);
    EXPECT_EQ(doc->OnlineSink()->RecordStart(0, 0, 1), 0);
    EXPECT_EQ(doc->OnlineSink()->NewData(), 0);
    EXPECT_EQ(doc->OnlineSink()->RecordEnd(), 1); // no interval added
    EXPECT_EQ(doc->OnlineSink()->SamplingEnd(), 0);
    EXPECT_EQ(doc->Close(), S_OK);
    EXPECT_EQ(doc->Release(), 0u);
}

TEST_F(DocumentTest, GuideLinesReachTheHostAsPackedRecords)
{
    HostAndDocument hd(Mitdb100(10));
    Settings& s = hd.doc->GetSettings();
    s.mRRMin = 0.8;
    s.mRRMax = 1.2;
    hd.doc->RefreshChannelCalcGuides(3, { 0, true });
    std::vector<std::string> sent;
    for (const auto& line : hd.recorded.log)
        if (line.rfind("hostmessage ", 0) == 0)
            sent.push_back(line.substr(12));
    EXPECT_EQ(sent,
        (std::vector<std::string> {
            "800C0086 00000001", "800C0086 00000001", "800C0084 00000001", "800C0084 00000001", "800C0085 00000001" }));
    const vx::host::ChannelGuides& g = hd.host.guides.at(3);
    EXPECT_EQ(g.lines[0].value, 1.2);
    EXPECT_EQ(g.lines[1].value, 0.8);
    EXPECT_EQ(g.lines[0].label, L"s");
    EXPECT_EQ(g.lines[0].secondLabel, L"");
    EXPECT_TRUE(g.lines[0].shown && g.lines[1].shown);
    EXPECT_EQ(g.lines[0].colour, 0x898989u);
    EXPECT_TRUE(g.band);
    EXPECT_EQ(g.bandColour, 0xC2C2FEu);

    // The rate parameter with RRMin 0 takes 0.01 s: 6000 BPM.
    s.mRRMin = 0.0;
    hd.doc->RefreshChannelCalcGuides(4, { 2, true });
    EXPECT_DOUBLE_EQ(hd.host.guides.at(4).lines[1].value, 6000.0);
    EXPECT_DOUBLE_EQ(hd.host.guides.at(4).lines[0].value, 50.0);
    EXPECT_EQ(hd.host.guides.at(4).lines[0].label, L"BPM");

    // Clearing hides both lines and the band, and sends no values.
    hd.recorded.log.clear();
    hd.doc->RefreshChannelCalcGuides(3, { 0, false });
    sent.clear();
    for (const auto& line : hd.recorded.log)
        if (line.rfind("hostmessage ", 0) == 0)
            sent.push_back(line.substr(12, 8));
    EXPECT_EQ(sent, (std::vector<std::string> { "800C0084", "800C0084", "800C0085" }));
    EXPECT_FALSE(
        hd.host.guides.at(3).lines[0].shown || hd.host.guides.at(3).lines[1].shown || hd.host.guides.at(3).band);
    // A measure without guide lines (the change of the beat period) clears them too.
    hd.recorded.log.clear();
    hd.doc->RefreshChannelCalcGuides(4, { 1, true });
    EXPECT_FALSE(hd.host.guides.at(4).band);
}

TEST_F(DocumentTest, AfterTheHostLoadsItTheDocumentAttachesTheStageChannelsItKept)
{
    HostAndDocument hd(Mitdb100(10));
    // A fresh document: no stage channels yet, nothing to attach.
    EXPECT_EQ(hd.doc->OnOpened(), S_OK);
    EXPECT_TRUE(hd.host.Document().NamedChannels().empty()); // none is made by attaching

    // Channels the host kept (an analysed recording): the fiducial channel is marked as the
    // extension's, under its group name; a legacy stream also tells the host id 26.
    hd.Command(kCmdAnalyse);
    hd.doc->GetSettings().mLoadedVersion = 103;
    EXPECT_EQ(hd.doc->OnOpened(), S_OK);
    EXPECT_EQ(hd.host.Document().NameFlag(L"HRV_vFID"), 0xFFFF);
    EXPECT_EQ(hd.host.Document().GroupName(L"HRV_vFID"), L"HRV");
    for (int stage = 1; stage <= 6; ++stage) {
        EXPECT_EQ(hd.host.Document().NameFlag(hd.doc->Detector().StageName(stage)), 0) << stage;
        EXPECT_EQ(hd.host.Document().GroupName(hd.doc->Detector().StageName(stage)), L"") << stage;
    }
    char legacy[32];
    std::snprintf(legacy, sizeof legacy, "legacy %08X", unsigned(Document::CommandId(26)));
    EXPECT_NE(std::find(hd.recorded.log.begin(), hd.recorded.log.end(), legacy), hd.recorded.log.end());
}

TEST_F(DocumentTest, AFullAnalysisRunsUnderTheWaitCursorAndGivesTheCursorBack)
{
    HostAndDocument hd(Mitdb100(10));
    vx::ui::SetCursor(vx::ui::IDC_CROSS);
    hd.Command(kCmdAnalyse);
    ASSERT_GT(hd.doc->Engine().mRR.size(), 0u);
    EXPECT_EQ(vx::ui::SetCursor(vx::ui::IDC_ARROW), vx::ui::IDC_CROSS);
}
