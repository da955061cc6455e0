#include "hrv/document/Document.h"

#include <atomic>
#include <cmath>
#include <limits>
#include <utility>

#include "foundation/base/ExceptionBoundary.h"
#include "foundation/base/MakeRef.h"
#include "hostframework/events/MessageChain.h"
#include "hostframework/interfaces/MessageInterfaces.h"
#include "hrv/core/EventIdCache.h"
#include "hrv/core/UserEventData.h"
#include "hrv/document/Menus.h"
#include "hrv/document/SettingsDialogHook.h"
#include "log/Log.h"
#include "ui/Desktop.h"
#include "ui/Menu.h"

namespace HRV {

namespace {

constexpr DWORD kEverything = 0xFFFFFFFFu;

RecordPosition ToRecordPosition(Position p)
{
    return { p.mRecord, p.mOffset };
}

std::atomic<SettingsDialogRunner> gSettingsDialog { nullptr };

} // namespace

void SetSettingsDialog(SettingsDialogRunner runner)
{
    gSettingsDialog.store(runner);
}

SettingsDialogRunner GetSettingsDialog()
{
    return gSettingsDialog.load();
}

Document::Document(IUnknown* parent, IUnknown* classObject, DWORD flags)
    : VarnChildDocument(parent, classObject, flags)
{
    // The detector's stages are named channels of the host document it is a child of.
    mDetector.SetChannelSource(vx::com::Query<IChannelNames>(parent).Get());
    // The settings and the data start with the references the document holds.
    mSettings = vx::com::MakeRef<Settings>();
    mData = vx::com::MakeRef<Data>(mSettings.Get());
}

Document::~Document()
{
    // A document released without being closed must not stay among the host's sinks.
    if (auto* registry = HostService<IOnlineRegistry>())
        registry->RemoveSink(OnlineSink());
    mEngine.StopOnline();
}

HRESULT Document::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (iid == IHRVDocument::kIid)
        *out = static_cast<IHRVDocument*>(this);
    else if (iid == IOnlineDataSink::kIid)
        *out = static_cast<IOnlineDataSink*>(this);
    else if (iid == IChannelSettingName::kIid)
        *out = static_cast<IChannelSettingName*>(this);
    else
        return CAFDocument::QueryInterface(iid, out);
    AddRef();
    return S_OK;
}

ULONG Document::AddRef()
{
    return CAFDocument::AddRef();
}
ULONG Document::Release()
{
    return CAFDocument::Release();
}

HRESULT Document::GetSettingName(const wchar_t* channel, BSTR* setting)
{
    if (!setting)
        return E_POINTER;
    *setting = nullptr;
    if (!channel || (channel != mDetector.StageName(1) && channel != PreviewDetector().StageName(1)))
        return S_FALSE;
    *setting = SysAllocString(L"LowPassCutoff");
    return *setting ? S_OK : E_OUTOFMEMORY;
}

HRESULT Document::DisconnectSender()
{
    Close();
    mHostRecords.reset();
    return VarnChildDocument::DisconnectSender();
}

HostRecording* Document::HostRecords()
{
    if (!mHostRecords && RecordingDocument())
        mHostRecords = std::make_unique<HostRecording>(RecordingDocument());
    return mHostRecords.get();
}

HRESULT Document::InsertClassCommands(HostClassObjectPair& pair)
{
    return InsertDocumentCommands(pair);
}

HRESULT Document::OpenView(DWORD viewClassNumber)
{
    const DWORD record[2] = { 4, (DWORD(HostTypeIndex(GUID_HRVViewClass)) << 16) | viewClassNumber };
    return SendDocMessage(0x80010000u, 0, record);
}

// ---- The host's updates and messages

void Document::SendUpdate(DWORD messageId, DWORD code)
{
    // The host document's update interface, asked for once and kept while the host document is
    // there (a closed document tells nobody).
    if (!HostDocument())
        return;
    if (!mUpdates)
        mUpdates = vx::hf::QueryUnheld<ISubject>(HostDocument());
    if (!mUpdates)
        return;
    const DWORD record[2] = { messageId, code };
    mUpdates->Notify(record[0], reinterpret_cast<std::uintptr_t>(record + 1));
}

HRESULT Document::SendDocMessage(DWORD messageId, DWORD flags, const void* payload)
{
    if (!RecordingDocument())
        return E_FAIL;
    IMessageCreator* creator = CAFFrameWork::GetMessageCreator();
    if (!creator)
        return E_FAIL;
    vx::com::Ref<IMessage> message;
    const HRESULT made
        = creator->CreateMessage(TypeIndexOf<&GUID_HRVDocumentObj>::Get(), messageId, flags, 0, payload, message.Put());
    if (FAILED(made) || !message)
        return FAILED(made) ? made : E_FAIL;
    return RouteMessage(message.Get());
}

HRESULT Document::RouteMessage(IMessage* message)
{
    // Sent with the document as its origin: the host routes it to the host document, which
    // answers its own messages and hands the document's back to its handler.
    return SendCafMessage(this, vx::hf::QueryUnheld<IMessageHandler>(static_cast<ICustomDocument2*>(this)), message);
}

// ---- Analysis control

bool Document::SetAnalysisRange(const Settings& target, int mode)
{
    auto& s = const_cast<Settings&>(target);
    Position start = s.mRangeStart;
    Position end = s.mRangeEnd;
    const auto wholeEnd = [&] {
        Position whole {};
        HostDataPosition(0x80000000u, whole);
        return whole;
    };
    if (mode == 4) {
        if (s.mUseSelection) {
            SelectionPositions(start, end);
        } else {
            start = { 0, 0 };
            end = wholeEnd();
        }
    } else if (mode == 0) {
        end = { 0x7FFFFFFF, kLastRecord };
        if (start.mRecord == kPositionNotSet) {
            LONG last = 0;
            if (HostDocument())
                HostDocument()->GetCount(0x80000000u, &last);
            start = { 0, last };
        }
    } else if (mode == 2) {
        end = wholeEnd();
    }
    if (start == s.mRangeStart && end == s.mRangeEnd)
        return false;
    s.mRangeStart = start;
    s.mRangeEnd = end;
    s.mDirty = true;
    return true;
}

bool Document::IsInAnalysisRange(Position first, Position last) const
{
    const Settings& s = *mSettings.Get();
    if (!s.HasValidRange())
        return false;
    if (last.mRecord < s.mRangeStart.mRecord)
        return false;
    return first.mRecord < s.mRangeEnd.mRecord
        || (first.mRecord == s.mRangeEnd.mRecord && first.mOffset <= s.mRangeEnd.mOffset);
}

void Document::StoreWithHost()
{
    IChildSiteStore* store = ChildSite() ? vx::hf::QueryUnheld<IChildSiteStore>(ChildSite()) : nullptr;
    if (!store)
        return;
    // The host document's data holder, asked for once and kept.
    if (!mDataHolder)
        mDataHolder = HostDocumentData();
    const auto keep = [&](DWORD index, IPersistStreamInit* object) {
        return store->StoreObject(index, object, mDataHolder, L"") == S_OK;
    };
    if (!mSettings->mStoredWithHost && keep(0, mSettings.Get()))
        mSettings->mStoredWithHost = true;
    if (!mData->mStoredWithHost && keep(1, mData.Get()))
        mData->mStoredWithHost = true;
}

void Document::DropRegionObject()
{
    WORD has = 0;
    if (auto* region = HostService<IRegionObject>(); region && SUCCEEDED(region->HasRegion(&has)) && has)
        region->RemoveRegion();
}

void Document::InvalidateAnalysis()
{
    DropRegionObject();
    StoreWithHost();
    mSettings->mDirty = true;
}

void Document::MarkDataChanged()
{
    DropRegionObject();
    StoreWithHost();
    mData->mDirty = 1;
}

bool Document::SelectionPositions(Position& start, Position& end) const
{
    vx::hf::DocPosition from { start.mOffset, start.mRecord }, to { end.mOffset, end.mRecord };
    if (!Selection() || Selection()->GetPositions(&from, &to) != S_OK)
        return false;
    start = { from.offset, from.record };
    end = { to.offset, to.record };
    return true;
}

bool Document::HostDataPosition(DWORD which, Position& out) const
{
    vx::hf::DocPosition at;
    if (!HostDocument() || HostDocument()->GetDataPosition(which, &at) != S_OK)
        return false;
    out = { at.offset, at.record };
    return true;
}

bool Document::RangeStillHasData() const
{
    IDisplaySettings* host = HostDocument();
    if (!host)
        return true;
    const Settings& s = *mSettings.Get();
    const vx::hf::DocPosition start { s.mRangeStart.mOffset, s.mRangeStart.mRecord };
    const vx::hf::DocPosition end { s.mRangeEnd.mOffset, s.mRangeEnd.mRecord };
    return host->RegionExists(&start, &end) == S_OK
        && host->ChannelHasData(s.mSourceChannelFlags, s.mRangeStart.mRecord, s.mRangeEnd.mRecord, s.mSourceChannel)
        == S_OK;
}

vx::com::Ref<IDataChildContainer> Document::DataChildren() const
{
    vx::com::Ref<IDataChildContainer> container;
    if (IDataChildHost* store = DataChildHost())
        store->GetDataChildContainer(container.Put());
    return container;
}

vx::com::Ref<IChannelDrawSettings> Document::DisplayColours() const
{
    vx::com::Ref<IChannelValues> values;
    if (IDataChildHost* host = DataChildHost(); !host || FAILED(host->GetChannelValues(values.Put())) || !values)
        return {};
    return vx::com::Query<IChannelDrawSettings>(values.Get());
}

bool Document::ResetEventCaches()
{
    const auto container = DataChildren();
    if (!container)
        return false;
    bool ok = true;
    if (container->FindChild(UserEventData::ChildDataId(), nullptr) != S_OK)
        ok = container->AddChild(mData->GetUserEvents()) == S_OK && ok;
    if (container->FindChild(EventIdCache::ChildDataId(), nullptr) != S_OK) {
        const auto cache = vx::com::MakeRef<EventIdCache>();
        ok = container->AddChild(cache.Get()) == S_OK && ok;
    }
    return ok;
}

void Document::AnalyseRange(uint32_t flags)
{
    const Settings& s = *mSettings.Get();
    mEngine.Analyse(flags, HostRecords(), mDetector.GetFiducialChannel(), ToRecordPosition(s.mRangeStart),
        ToRecordPosition(s.mRangeEnd), AnalysisParametersFrom(s));
}

int Document::Reanalyse(uint32_t flags, int mode)
{
    if ((flags & 0x4FFFFFFu) && !mSettings->HasValidRange())
        return 0;
    SendUpdate(MsgIdAnalysisChanging(), static_cast<DWORD>(mode));
    ResetEventCaches();
    const DetectorSettings ds = DetectorView();
    mDetector.BuildDetectorChannels(flags, &ds);
    mDetector.SyncFiducialChannel(&ds);
    if (mode == 0) {
        // Ready for online data: the engine keeps the host, the settings and the fiducial
        // channel; the online steps read from them.
        mEngine.PrepareOnline(HostRecords(), mDetector.GetFiducialChannel(), AnalysisParametersFrom(*mSettings.Get()));
    } else {
        AnalyseRange(flags);
    }
    UpdateChannelCalcs();
    SendUpdate(MsgIdAnalysisChanged(), static_cast<DWORD>(mode));
    return 1;
}

bool Document::ClearAnalysis(uint32_t flags, bool notify)
{
    Settings& s = *mSettings.Get();
    if (!s.HasValidRange() || Busy())
        return false;
    SendUpdate(MsgIdAnalysisChanging(), kUpdateCleared);
    const DetectorSettings ds = DetectorView();
    mDetector.RemoveChannels(flags, &ds);
    if (flags > 0xFFFFFFu) {
        UserEventData* marks = mData->GetUserEvents();
        WORD empty = 0xFFFF;
        marks->IsEmpty(&empty);
        if (!empty) {
            marks->Clear();
            // Whatever asked for the clear, the stored data must match what is shown.
            MarkDataChanged();
        }
        if (const auto container = DataChildren()) {
            if (container->FindChild(UserEventData::ChildDataId(), nullptr) == S_OK)
                container->RemoveChild(UserEventData::ChildDataId());
            if (container->FindChild(EventIdCache::ChildDataId(), nullptr) == S_OK)
                container->RemoveChild(EventIdCache::ChildDataId());
        }
    }
    if (flags == kEverything && s.HasValidRange()) {
        s.mRangeStart.mRecord = kPositionNotSet;
        s.mRangeEnd.mRecord = kPositionNotSet;
        s.mDirty = true;
    }
    if (flags & 0xFFFFFFu)
        mEngine.Reset();
    if (notify)
        SendUpdate(MsgIdAnalysisChanged(), kUpdateCleared);
    return true;
}

bool Document::AttachOnlineSink()
{
    auto* registry = HostService<IOnlineRegistry>();
    if (!registry)
        return false;
    registry->RemoveSink(OnlineSink());
    if (mSettings->mAnalyzeWhileSampling)
        return registry->AddSink(OnlineSink()) == S_OK;
    return true;
}

HRESULT Document::Close()
{
    if (auto* registry = HostService<IOnlineRegistry>())
        registry->RemoveSink(OnlineSink());
    ClearAnalysis(kEverything, false);
    mDetector.DetachChannels();
    return S_OK;
}

HRESULT Document::OnHostLoaded()
{
    const uint32_t version = mSettings->mLoadedVersion;
    if (version >= 101 && version <= 105)
        if (auto* notice = HostService<IDocumentLoadNotice>())
            notice->LegacyLoaded(DocumentId<26>::Id());
    mDetector.AttachChannels(DocumentText(1).c_str());
    return S_OK;
}

HRESULT Document::GetPersistedObject(DWORD index, DWORD type, DWORD* word, IUnknown** out)
{
    if (word)
        *word = 0;
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (type != 2 || index > 1)
        return S_FALSE;
    IPersist* object = index == 0 ? static_cast<IPersist*>(static_cast<IPersistStreamInit*>(mSettings.Get()))
                                  : static_cast<IPersist*>(static_cast<IPersistStreamInit*>(mData.Get()));
    object->AddRef();
    *out = object;
    return S_OK;
}

// ---- Analysis manager

IAnalysisManager* Document::FindAnalysisManager() const
{
    if (!ChildSite())
        return nullptr;
    // The child site's host object makes the manager's object under its class id.
    static const DWORD managerClass = DWORD(HostTypeIndex(GUID_AnalysisManagerClass)) << 16;
    vx::com::Ref<IUnknown> hostObject;
    if (FAILED(ChildSite()->GetHostObject(hostObject.Put())) || !hostObject)
        return nullptr;
    vx::com::Ref<IUnknown> object;
    if (const auto source = vx::com::Query<IHostObjectSource>(hostObject.Get()))
        source->GetServiceObject(managerClass, 0, object.Put());
    if (!object)
        return nullptr;
    // The host keeps the manager alive: the reference is let go at once.
    return vx::hf::QueryUnheld<IAnalysisManager>(object.Get());
}

int Document::RegisterWithManager()
{
    mAnalysisManager = FindAnalysisManager();
    if (!mAnalysisManager)
        return 0;
    mAnalysisManager->Register(DocumentText(1).ToWString().c_str(), L"HRV", &mClientId);
    vx::com::Ref<IUnknown> object;
    DWORD word = 0;
    if (GetPersistedObject(0, 2, &word, object.Put()) != S_OK || !object)
        return 0;
    const auto persist = vx::com::Query<IPersistStreamInit>(object.Get());
    if (!persist)
        return 0;
    const HRESULT hr = mAnalysisManager->ReportStored(mClientId, 0, persist.Get(), mSettings->mLoaded ? 65535 : 0);
    return hr == S_OK ? 1 : 0;
}

void Document::ReportRange(DWORD value)
{
    if (mAnalysisManager && (mSettings->mStoredWithHost || mSettings->mLoaded)) {
        const vx::hf::DocPosition start { mSettings->mRangeStart.mOffset, mSettings->mRangeStart.mRecord };
        const vx::hf::DocPosition end { mSettings->mRangeEnd.mOffset, mSettings->mRangeEnd.mRecord };
        mAnalysisManager->ReportRange(mClientId, value, &start, &end);
    }
}

void Document::ClearRequest(DWORD)
{
    if (mAnalysisManager && (mSettings->mStoredWithHost || mSettings->mLoaded)
        && mAnalysisManager->Confirm(mClientId) == S_OK && !Busy())
        ClearAnalysis(kEverything, true);
}

void Document::ReanalyseRequest(DWORD)
{
    if (mAnalysisManager && (mSettings->mStoredWithHost || mSettings->mLoaded)
        && mAnalysisManager->Confirm(mClientId) == S_OK && !Busy() && !Busy())
        Reanalyse(kEverything, 4);
}

// ---- Commands

bool Document::DropBeatEditsAllowed()
{
    const UserEventData* marks = mData->GetUserEvents();
    const std::size_t edits = marks ? marks->Set(0).size() + marks->Set(1).size() : 0;
    if (edits == 0)
        return true;
    const std::wstring count = edits == 1 ? L"1 beat edit" : std::to_wstring(edits) + L" beat edits";
    const std::wstring text = L"The changed settings detect the beats again: " + count
        + L" made by hand (beats added or removed) will be discarded.\r\n"
          L"Choose OK to continue, or Cancel to keep the edits and the settings as they were.";
    const int answer = HostMessageBox(nullptr, text.c_str(), DocumentText(1).ToWString().c_str(),
        0x131 /* OK, Cancel; warning; Cancel first */, 0, 0, 0, 0, 0);
    return answer != 2; // 0: the host cannot ask, as OK
}

void Document::CmdSettings()
{
    if (!RecordingDocument())
        return;
    Settings* raw = nullptr;
    if (FAILED(mSettings->Clone(&raw)) || !raw)
        return;
    const auto clone = vx::com::Ref<Settings>::Adopt(raw);
    std::vector<std::wstring> titles;
    LONG count = 0;
    if (!HostDocument() || FAILED(HostDocument()->GetCount(0, &count)))
        count = 0;
    for (LONG n = 0; n < count; ++n) {
        BSTR title = nullptr;
        titles.push_back(SUCCEEDED(HostDocument()->GetSetting(
                             vx::hf::kChannelTitleSetting, n, static_cast<LONG>(0xC0000000u), &title))
                    && title
                ? std::wstring(title)
                : std::wstring());
        SysFreeString(title);
    }
    const SettingsDialogRunner runDialog = GetSettingsDialog();
    if (!runDialog) {
        vx::log::WriteLine("HRV Settings: no settings dialog was given to the document");
        return;
    }
    // Modal over the application's main window, when there is one.
    // The host's dialog service is optional: without one the user answers the dialog.
    vx::ui::HWND owner = nullptr;
    if (IAppServices* services = CAFFrameWork::GetAppServices())
        services->GetMainWindow(&owner);
    if (!runDialog(owner, std::move(titles), *clone.Get(), HostService<IDialogService>(), RecordingDocument()))
        return;
    SetAnalysisRange(*clone.Get(), 4);
    const uint32_t mask = clone->Compare(mSettings.Get());
    // Settings that detect the beats again drop the user's beat edits: the user says whether they
    // may go (Cancel keeps the edits and the settings as they were).
    if (mask > 0xFFFFFFu && mSettings->HasValidRange() && !DropBeatEditsAllowed())
        return;
    if (mask > 0xFFFFFFu)
        ClearAnalysis(mask, false);
    const bool onlineChanged = clone->mAnalyzeWhileSampling != mSettings->mAnalyzeWhileSampling;
    mSettings->CopyFields(*clone.Get());
    // Analyze while Sampling turned on or off in the dialog takes effect as the menu's toggle does:
    // the online sink is registered exactly while the setting is on.
    if (onlineChanged)
        AttachOnlineSink();
    if (mask != 0)
        InvalidateAnalysis();
    if (!Busy() && mask != 0)
        Reanalyse(mask, 4);
}

void Document::CmdShowMarkers()
{
    SendDocMessage(MessageId(kMsgToggleEventMarkers), 0);
}
void Document::CmdOnlineMode()
{
    SendDocMessage(MessageId(kMsgToggleOnlineMode), 0);
}
void Document::CmdReselect()
{
    SendDocMessage(MessageId(kMsgReselectAnalyzedRegion), 0);
}
void Document::CmdClearAnalysis()
{
    SendDocMessage(MessageId(kMsgClearAnalysis), 0);
}
void Document::CmdAnalyse()
{
    SendDocMessage(MessageId(kMsgAnalyze), 0);
}

HRESULT Document::PlotsPopupOpening(ULONGLONG menu, ULONGLONG)
{
    // The notification's first value is the handle of the submenu that opens.
    const auto popup = reinterpret_cast<vx::ui::HMENU>(static_cast<std::uintptr_t>(menu));
    if (!popup || !vx::ui::IsMenu(popup))
        return 0;
    for (int i = vx::ui::GetMenuItemCount(popup) - 1; i >= 0; --i)
        vx::ui::DeleteMenu(popup, static_cast<UINT>(i), vx::ui::MF_BYPOSITION);
    static const UINT kTexts[] = { 45, 48, 51, 54, 57 };
    // Plain items: their ids are the command numbers 5 to 9, which the chosen-item notification
    // takes back.
    for (DWORD n = kCmdTachogram; n <= kCmdSpectrum; ++n)
        vx::ui::AppendMenu(popup, vx::ui::MF_STRING, n, DocumentText(kTexts[n - kCmdTachogram]).ToWString());
    return 0;
}

HRESULT Document::PlotsPopupChosen(ULONGLONG item, ULONGLONG)
{
    const DWORD n = static_cast<DWORD>(item) & 0xFFFF;
    if (n < kCmdTachogram || n > kCmdSpectrum)
        return E_FAIL;
    OnCommand(CommandId(n));
    return 0;
}

void Document::EnableWhenNotBusy(ICommandEnabler*& enabler)
{
    enabler->Enable(Busy() ? 0 : 0xFFFF);
}
void Document::EnableShowMarkers(ICommandEnabler*& enabler)
{
    enabler->Enable(Busy() ? 0 : 0xFFFF);
    enabler->SetCheck(mSettings->mShowEventMarkers ? 0xFFFF : 0);
}
void Document::EnableAlways(ICommandEnabler*& enabler)
{
    enabler->Enable(0xFFFF);
}
void Document::EnableNever(ICommandEnabler*& enabler)
{
    enabler->Enable(0);
}
void Document::EnableOnlineMode(ICommandEnabler*& enabler)
{
    enabler->Enable(RecordingDocument() && RecordingDocument()->CanSample() > 0 ? 0xFFFF : 0);
    enabler->SetCheck(mSettings->mAnalyzeWhileSampling ? 0xFFFF : 0);
}
void Document::EnableWithRange(ICommandEnabler*& enabler)
{
    enabler->Enable(!Busy() && mSettings->HasValidRange() ? 0xFFFF : 0);
}
void Document::EnableAnalyse(ICommandEnabler*& enabler)
{
    enabler->Enable(Busy() ? 0 : 0xFFFF);
    enabler->SetText(DocumentText(mSettings->mUseSelection ? 84 : 83).ToWString().c_str());
}

// ---- Named messages

HRESULT Document::OnAnalyze()
{
    if (Busy())
        return 1;
    ClearAnalysis(kEverything, false);
    if (SetAnalysisRange(*mSettings.Get(), 4)) {
        DropRegionObject();
        StoreWithHost();
        mSettings->mDirty = true;
    }
    if (Busy())
        return 1;
    Reanalyse(kEverything, 4);
    return 1;
}

HRESULT Document::OnClearAnalysis()
{
    if (!Busy())
        ClearAnalysis(kEverything, true);
    return 1;
}

HRESULT Document::OnReselectAnalyzedRegion()
{
    ISelectionService* selection = Selection();
    if (Busy() || !selection || !mSettings->HasValidRange())
        return 1;
    const vx::hf::DocPosition start { mSettings->mRangeStart.mOffset, mSettings->mRangeStart.mRecord };
    const vx::hf::DocPosition end { mSettings->mRangeEnd.mOffset, mSettings->mRangeEnd.mRecord };
    const SelectionQuery everyChannel;
    const double largest = std::numeric_limits<double>::max();
    selection->Clear();
    selection->SelectRegion(&start, &end, &everyChannel, largest, -largest);
    selection->SelectChannel(mSettings->mSourceChannel, 32000.0, -32000.0);
    return 1;
}

HRESULT Document::OnToggleOnlineMode()
{
    if (Busy())
        return 1;
    mSettings->mAnalyzeWhileSampling = !mSettings->mAnalyzeWhileSampling;
    mSettings->mDirty = true;
    AttachOnlineSink();
    InvalidateAnalysis();
    return 1;
}

HRESULT Document::OnToggleEventMarkers()
{
    if (Busy())
        return 1;
    mSettings->mShowEventMarkers = !mSettings->mShowEventMarkers;
    mSettings->mDirty = true;
    InvalidateAnalysis();
    const DetectorSettings ds = DetectorView();
    mDetector.SyncFiducialChannel(&ds);
    return 1;
}

// ---- Host notifications

void Document::OnAttached(ULONGLONG a, ULONGLONG b)
{
    const ULONGLONG site = reinterpret_cast<std::uintptr_t>(ChildSite());
    if (!site || a != site || b != site)
        return;
    RegisterWithManager();
    AttachOnlineSink();
    RebuildChannelCalcMap();
    Reanalyse(kEverything, 4);
    CheckRangeStillValid();
}

void Document::CheckRangeStillValid()
{
    const Settings& s = *mSettings.Get();
    if (s.HasValidRange() && !RangeStillHasData())
        ClearAnalysis(kEverything, true);
}

void Document::OnRegionChanged(ULONGLONG first, ULONGLONG last)
{
    // Each value carries a position: the record in the high half, the offset in the low half.
    const Position p1 { static_cast<int32_t>(first & 0xFFFFFFFFu), static_cast<int32_t>(first >> 32) };
    const Position p2 { static_cast<int32_t>(last & 0xFFFFFFFFu), static_cast<int32_t>(last >> 32) };
    if (IsInAnalysisRange(p1, p2))
        ClearAnalysis(kEverything, true);
}

void Document::OnChannelChanged(DWORD channel)
{
    if (channel == mSettings->mSourceChannel)
        ClearAnalysis(kEverything, true);
}

void Document::OnChannelSetupChanged(ULONGLONG channel, ULONGLONG calculation)
{
    const Settings& s = *mSettings.Get();
    if (s.HasValidRange() && static_cast<uint32_t>(channel) == s.mSourceChannel && HostDocument()) {
        if (!RangeStillHasData())
            ClearAnalysis(kEverything, true);
        else if (!Busy())
            Reanalyse(kEverything, 4);
    }
    // A channel that now shows a beat measure gets its guide lines and joins the map; one that lost
    // its calculation loses its guide lines and leaves it.
    const auto n = static_cast<int32_t>(channel);
    CalculationChoice choice;
    if (calculation && HRVChannelCalcChoice(n, choice)) {
        RefreshChannelCalcGuides(n, choice);
        mChannelCalcMap.insert(static_cast<uint32_t>(n));
    } else if (!calculation && mChannelCalcMap.erase(static_cast<uint32_t>(n))) {
        ClearGuideLines(n);
    }
}

// ---- Online data sink

HRESULT Document::MaySamplingStart(WORD* verdict)
{
    return vx::hf::Guarded("HRV document: online sampling start", [&]() -> HRESULT {
        if (!verdict)
            return E_POINTER;
        *verdict = 0xFFFF;
        Settings& s = *mSettings.Get();
        if (!s.mAnalyzeWhileSampling)
            return 0;
        Position end;
        if (s.HasValidRange() && HostDataPosition(0x80000000u, end)) {
            if (s.mRangeEnd < end)
                *verdict = 0;
        }
        if (*verdict == 0xFFFF)
            return 0;
        int answer = HostMessageBox(nullptr, DocumentText(4).ToWString().c_str(), DocumentText(1).ToWString().c_str(),
            0x2031, 0x800B0004u, 0, 0, 0, 0);
        if (answer == 0)
            answer = 1; // the host cannot ask: as OK
        if (answer == 1) {
            *verdict = 0xFFFF;
            ClearAnalysis(0x4FFFFFFu, false);
            if (s.mRangeStart.IsSet() || s.mRangeEnd.IsSet()) {
                s.mRangeStart.mRecord = kPositionNotSet;
                s.mRangeEnd.mRecord = kPositionNotSet;
                s.mDirty = true;
            }
        } else {
            *verdict = 0;
        }
        return *verdict == 0xFFFF ? 0 : 1;
    });
}

HRESULT Document::SamplingFinished()
{
    return vx::hf::Guarded("HRV document: online sampling finished", [&]() -> HRESULT {
        Settings& s = *mSettings.Get();
        const bool unfollowed = std::exchange(mSampledUnfollowed, false);
        if (!s.mAnalyzeWhileSampling || !SetAnalysisRange(s, 0))
            return 0;
        if (mAnalysisManager && mAnalysisManager->Confirm(mClientId) == S_OK)
            mAnalysisManager->Drop(mClientId);
        StoreWithHost();
        s.mDirty = true;
        // The stages were built for this range when sampling started, and the engine has read
        // every beat of the records it followed: the analysis is complete. Data sampled while no
        // record was followed (Analyze while Sampling turned on during a record) is analysed now
        // with the rest, so that every view, the report and the beats on the chart show one
        // analysis of the whole range.
        if (unfollowed)
            Reanalyse(kEverything, 4);
        else
            UpdateChannelCalcs();
        return 0;
    });
}

HRESULT Document::RecordStart(WORD follow)
{
    return vx::hf::Guarded("HRV document: online record start", [&]() -> HRESULT {
        mLastRecord = follow ? -1 : 0;
        if (!follow || !mSettings->mAnalyzeWhileSampling || !RecordingDocument())
            return 0;
        // Sampling starts (no record followed yet): the detector's stages are built anew for the
        // record being sampled, which has its rate before its first sample, so that what is
        // analysed while sampling is what the stages detect in the record once it is sampled; the
        // analysis is made ready for online data. The range runs on to the end of the recording
        // (from the record being sampled when none was set, else from its start): the fiducial
        // stage built here covers every record sampled from now on, so the engine reads the beats
        // of each block as they settle without the stage being built again.
        if (!mEngine.mOnline) {
            Settings& range = *mSettings.Get();
            if (SetAnalysisRange(range, 0))
                StoreWithHost();
            mSampledUnfollowed = false;
            Reanalyse(0xFF000000u, 0);
        }
        HostRecording* host = HostRecords();
        const Settings& s = *mSettings.Get();
        const double previousEnd = mEngine.mSegments.mSegmentEnd;
        const int32_t record = host ? host->SampledRecord() : -1;
        if (!mEngine.StartOnline(host, mDetector.GetFiducialChannel(), record, 0, AnalysisParametersFrom(s))) {
            mEngine.StopOnline();
            return E_FAIL;
        }
        // The SDARR segments run on across records: the segment end moves forward by whole segment
        // lengths from where it was (or from the record's time base) until it lies past the base.
        const double length = s.mSDARRAveraging;
        double end = previousEnd > 0.0 ? previousEnd : mEngine.mTimeBase;
        if (length > 0.0 && std::isfinite(length))
            while (end <= mEngine.mTimeBase)
                end += length;
        mEngine.mSegments.mSegmentLength = length;
        mEngine.mSegments.mSegmentEnd = end;
        return 0;
    });
}

HRESULT Document::RecordEnd()
{
    return vx::hf::Guarded("HRV document: online record end", [&]() -> HRESULT {
        if (!mLastRecord || !mSettings->mAnalyzeWhileSampling)
            return 0;
        SendUpdate(MsgIdAnalysisChanging(), kUpdateRecord);
        const int result = mEngine.ProcessOnline();
        // Views that heard Changing wait for its Changed, also when nothing was added.
        SendUpdate(MsgIdAnalysisChanged(), kUpdateRecord);
        return result == 1 ? 1 : 0;
    });
}

HRESULT Document::SamplingEnd()
{
    return vx::hf::Guarded("HRV document: online sampling end", [&]() -> HRESULT {
        if (!mLastRecord || !mSettings->mAnalyzeWhileSampling)
            return 0;
        SendUpdate(MsgIdAnalysisChanging(), kUpdateSamplingEnd);
        mEngine.ProcessOnline();
        Position end;
        if (HostDataPosition(0xC0000000u, end)) {
            RecordInfo info;
            HostRecording* host = HostRecords();
            if (host && host->GetSampledRecordInfo(end.mRecord, info)) {
                const double time = TimeOfPosition(info, end.mOffset);
                if (!mEngine.mRR.empty() && time >= mEngine.mSegments.mSegmentEnd) {
                    mEngine.mSegments.CloseSegment();
                    mEngine.mSegments.mSegmentEnd = SegmentStats::NextSegmentEnd(
                        mEngine.mSegments.mSegmentEnd, mEngine.mSegments.mSegmentLength, time);
                }
            }
        }
        // While sampling the median is read from the histogram as each interval comes; with the
        // whole series at hand it is the series' own, as an analysis of the same beats gives it.
        if (!mEngine.mRR.empty())
            mEngine.mStats.mMedianRR = IntervalStats::MedianOf(mEngine.mRR);
        mEngine.StopOnline();
        SendUpdate(MsgIdAnalysisChanged(), kUpdateSamplingEnd);
        return 0;
    });
}

HRESULT Document::NewData()
{
    return vx::hf::Guarded("HRV document: online data", [&]() -> HRESULT {
        Settings& s = *mSettings.Get();
        if (!s.mAnalyzeWhileSampling)
            return 0;
        SendUpdate(MsgIdAnalysisChanging(), kUpdateNewData);
        Position end;
        if (HostDataPosition(0x80000000u, end) && end != s.mRangeEnd) {
            s.mRangeEnd = end;
            s.mDirty = true;
            InvalidateAnalysis();
        }
        // The analysis follows the record as it grows: the beats that settled since the last
        // block are read on from where the engine stopped. The fiducial stage is not built again
        // for each block: built when the record started, it reaches to the end of the recording.
        // Data of a record that is not followed waits for the end of sampling.
        if (mLastRecord && mEngine.mOnline)
            mEngine.ProcessOnline();
        else
            mSampledUnfollowed = true;
        SendUpdate(MsgIdAnalysisChanged(), kUpdateNewData);
        return 0;
    });
}

// ---- Event table

namespace {
using Rows = EventRows<Document>;
template <DWORD N> constexpr EventId Cmd()
{
    return EventIdOf(&DocumentId<N>::Get);
}

const EventTableEntry kDocumentRows[] = {
    Rows::Header(),
    Rows::Command<&Document::CmdSettings>(Cmd<1>()),
    Rows::Enable<&Document::EnableWhenNotBusy>(Cmd<1>()),
    Rows::Command<&Document::CmdOpenView<5>>(Cmd<2>()),
    Rows::Enable<&Document::EnableAlways>(Cmd<2>()),
    Rows::Command<&Document::CmdOpenView<0>>(Cmd<3>()),
    Rows::Enable<&Document::EnableAlways>(Cmd<3>()),
    Rows::Notify<&Document::PlotsPopupOpening>(6, Cmd<4>()),
    Rows::Notify<&Document::PlotsPopupChosen>(7, Cmd<4>()),
    Rows::Command<&Document::CmdOpenView<1>>(Cmd<5>()),
    Rows::Command<&Document::CmdOpenView<3>>(Cmd<6>()),
    Rows::Command<&Document::CmdOpenView<4>>(Cmd<7>()),
    Rows::Command<&Document::CmdOpenView<6>>(Cmd<8>()),
    Rows::Command<&Document::CmdOpenView<2>>(Cmd<9>()),
    Rows::Command<&Document::AddBeatMarker>(Cmd<10>()),
    Rows::Enable<&Document::EnableAddMarker>(Cmd<10>()),
    Rows::Command<&Document::RemoveBeatMarkers>(Cmd<11>()),
    Rows::Enable<&Document::EnableRemoveMarkers>(Cmd<11>()),
    Rows::Command<&Document::CmdShowMarkers>(Cmd<12>()),
    Rows::Enable<&Document::EnableShowMarkers>(Cmd<12>()),
    Rows::Command<&Document::CmdAllBeatsNormal>(Cmd<13>()),
    Rows::Enable<&Document::EnableAllBeatsNormal>(Cmd<13>()),
    Rows::Command<&Document::CmdNothing>(Cmd<14>()),
    Rows::Enable<&Document::EnableNever>(Cmd<14>()),
    Rows::Command<&Document::CmdOnlineMode>(Cmd<15>()),
    Rows::Enable<&Document::EnableOnlineMode>(Cmd<15>()),
    Rows::Command<&Document::CmdReselect>(Cmd<16>()),
    Rows::Enable<&Document::EnableWithRange>(Cmd<16>()),
    Rows::Command<&Document::CmdClearAnalysis>(Cmd<17>()),
    Rows::Enable<&Document::EnableWithRange>(Cmd<17>()),
    Rows::Command<&Document::CmdAnalyse>(Cmd<18>()),
    Rows::Enable<&Document::EnableAnalyse>(Cmd<18>()),
    Rows::Message<&Document::OnToggleEventMarkers>(Cmd<kMsgToggleEventMarkers>()),
    Rows::Message<&Document::OnToggleOnlineMode>(Cmd<kMsgToggleOnlineMode>()),
    Rows::Message<&Document::OnReselectAnalyzedRegion>(Cmd<kMsgReselectAnalyzedRegion>()),
    Rows::Message<&Document::OnClearAnalysis>(Cmd<kMsgClearAnalysis>()),
    Rows::Message<&Document::OnAnalyze>(Cmd<kMsgAnalyze>()),
    Rows::ObserverValue<&Document::ReportRange>(EventIdOf(&AnalysisManagerEventId<7>::Get)),
    Rows::ObserverValue<&Document::ClearRequest>(EventIdOf(&AnalysisManagerEventId<5>::Get)),
    Rows::ObserverValue<&Document::ReanalyseRequest>(EventIdOf(&AnalysisManagerEventId<6>::Get)),
    Rows::ObserverPair<&Document::OnAttached>(EventIdOf(0x80000000u)),
    Rows::ObserverPair<&Document::OnDetaching>(EventIdOf(0x80000001u)),
    Rows::Observer<&Document::CheckRangeStillValid>(EventIdOf(&RecordingEventId<4>::Get)),
    Rows::ObserverPair<&Document::OnRegionChanged>(EventIdOf(&RecordingEventId<14>::Get)),
    Rows::ObserverValue<&Document::OnChannelChanged>(EventIdOf(&RecordingEventId<20>::Get)),
    Rows::ObserverPair<&Document::OnRegionChanged>(EventIdOf(&RecordingEventId<16>::Get)),
    Rows::ObserverValue<&Document::OnChannelChanged>(EventIdOf(&RecordingEventId<22>::Get)),
    Rows::ObserverPair<&Document::OnChannelSetupChanged>(EventIdOf(&RecordingEventId<6>::Get)),
    Rows::End(),
};
} // namespace

const EventTable& Document::GetEventTable()
{
    static const EventTable table(kDocumentRows);
    return table;
}

} // namespace HRV
