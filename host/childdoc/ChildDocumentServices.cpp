/*
 * Serves every host-document interface a child document asks for, all from one object that reads
 * and changes the shared ChildHostState and forwards much of its work to the recording document.
 * QueryInterface picks the interface view. Each other method checks its out pointers first, then
 * answers from the state, the recording or the document. The data-child store, the stored objects,
 * the online sink, the selection and the region flag live in the state, so calls through different
 * interfaces see each other's changes. ChannelSource and DisplayValues are helper objects, and
 * each reads through the same state or analysis side.
 */
#include "host/childdoc/ChildDocumentServices.h"

#include "foundation/base/ExceptionBoundary.h"
#include "foundation/base/MakeRef.h"
#include "foundation/base/SimpleUnknownImp.h"
#include "host/caf/CafHost.h"
#include "host/childdoc/ChildDataPadHost.h"
#include "host/childdoc/LogLines.h"
#include "host/childdoc/PreviewSource.h"

namespace vx::host {

// IUnknown maps to the IHostState view, so every view's IUnknown query gives the same pointer. The
// dialog id is answered only when a dialog service was given, and then the answer is that separate
// object rather than this one.
HRESULT ChildDocumentServices::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (iid == IHostState::kIid || iid == IUnknown::kIid)
        *out = static_cast<IHostState*>(this);
    else if (iid == IDocumentLoadNotice::kIid)
        *out = static_cast<IDocumentLoadNotice*>(this);
    else if (iid == IDataChildHost::kIid)
        *out = static_cast<IDataChildHost*>(this);
    else if (iid == IDataChildContainer::kIid)
        *out = static_cast<IDataChildContainer*>(this);
    else if (iid == IOnlineRegistry::kIid)
        *out = static_cast<IOnlineRegistry*>(this);
    else if (iid == IDisplaySettings::kIid)
        *out = static_cast<IDisplaySettings*>(this);
    else if (iid == ISelectionService::kIid)
        *out = static_cast<ISelectionService*>(this);
    else if (iid == ISelectionRange::kIid)
        *out = static_cast<ISelectionRange*>(this);
    else if (iid == IRegionObject::kIid)
        *out = static_cast<IRegionObject*>(this);
    else if (iid == ISubject::kIid)
        *out = static_cast<ISubject*>(this);
    else if (iid == IChildSite::kIid)
        *out = static_cast<IChildSite*>(this);
    else if (iid == IChildSiteStore::kIid)
        *out = static_cast<IChildSiteStore*>(this);
    else if (iid == IHostObjectSource::kIid)
        *out = static_cast<IHostObjectSource*>(this);
    else if (iid == IChannelSettingsService::kIid)
        *out = static_cast<IChannelSettingsService*>(this);
    else if (iid == IDialogService::kIid && mSides.dialogs)
        *out = mSides.dialogs;
    else
        return E_NOINTERFACE;
    return S_OK;
}

HRESULT ChildDocumentServices::Notify(DWORD eventId, ULONGLONG value)
{
    // The update's data is its code, at the address the sender gives.
    if (!value)
        return E_POINTER;
    // The value is not the code itself but the address of a DWORD that holds it, so a zero value
    // is rejected before it is read.
    mState.Updated(eventId, *reinterpret_cast<const DWORD*>(static_cast<std::uintptr_t>(value)));
    return S_OK;
}

HRESULT ChildDocumentServices::GetHostObject(IUnknown** out)
{
    if (!out)
        return E_POINTER;
    *out = static_cast<IHostObjectSource*>(this);
    return S_OK;
}

HRESULT ChildDocumentServices::StoreObject(DWORD index, IPersist* object, IUnknown*, const wchar_t*)
{
    return vx::hf::Guarded("host document: store object", [&]() -> HRESULT {
        if (!object)
            return E_POINTER;
        // A later store under the same index replaces the earlier reference. The holder and name
        // arguments are not used.
        mState.stored[index] = vx::com::Ref<IPersist>(object);
        if (auto* log = mState.Log())
            log->push_back("persist.store " + std::to_string(index));
        return S_OK;
    });
}

HRESULT ChildDocumentServices::GetServiceObject(DWORD classId, DWORD, IUnknown** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // The class id the caller must pass is the manager class's type index in the high word: an
    // index of 3 gives 0x30000. An index of 0 gives 0, which is refused so that a zero class id
    // can never match.
    const DWORD managerClass = DWORD(caf::TypeIndexOf(GUID_AnalysisManagerClass)) << 16;
    if (managerClass == 0 || classId != managerClass || !mSides.manager)
        return E_INVALIDARG;
    *out = mSides.manager;
    return S_OK;
}

HRESULT ChildDocumentServices::GetPreviewSource(ULONG channel, IUnknown** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    return vx::hf::Guarded("host document: channel preview", [&]() -> HRESULT {
        *out = static_cast<IPreviewHostObject*>(vx::com::MakeRef<HostPreviewSource>(mState, channel).Detach());
        return S_OK;
    });
}

HRESULT ChildDocumentServices::IsBusy(WORD* busy)
{
    if (!busy)
        return E_POINTER;
    *busy = mState.busy ? 0xFFFF : 0;
    return S_OK;
}

HRESULT ChildDocumentServices::LegacyLoaded(DWORD id)
{
    if (auto* log = mState.Log())
        log->push_back("legacy " + HexText(id));
    return S_OK;
}

HRESULT ChildDocumentServices::GetDataChildContainer(IDataChildContainer** out)
{
    if (!out)
        return E_POINTER;
    *out = static_cast<IDataChildContainer*>(this);
    return S_OK;
}

HRESULT ChildDocumentServices::AddChild(IVarnDataChildData* child)
{
    return vx::hf::Guarded("host document: add data child", [&]() -> HRESULT {
        DWORD id = 0;
        if (!child)
            return E_POINTER;
        const HRESULT hr = child->GetChildDataId(&id);
        if (FAILED(hr))
            return hr;
        // A duplicate id keeps the child already stored and reports S_FALSE rather than an error.
        // The id is read from the child before this check.
        if (mState.dataChildren.count(id))
            return S_FALSE;
        mState.dataChildren[id] = vx::com::Ref<IVarnDataChildData>(child);
        if (auto* log = mState.Log())
            log->push_back("store.add " + HexText(id));
        return S_OK;
    });
}

HRESULT ChildDocumentServices::FindChild(DWORD id, IVarnDataChildData** out)
{
    // The out pointer is optional, so a null out just tests whether the id is present. When a
    // child is found, the caller gets its own AddRef'd reference.
    if (out)
        *out = nullptr;
    const auto it = mState.dataChildren.find(id);
    if (it == mState.dataChildren.end())
        return S_FALSE;
    if (out) {
        *out = it->second.Get();
        (*out)->AddRef();
    }
    return S_OK;
}

HRESULT ChildDocumentServices::RemoveChild(DWORD id)
{
    auto it = mState.dataChildren.find(id);
    if (it == mState.dataChildren.end())
        return S_FALSE;
    {
        // Moving the reference out first means the child is released only at the end of this
        // block, after the map entry is gone.
        const vx::com::Ref<IVarnDataChildData> child = std::move(it->second);
        mState.dataChildren.erase(it); // the child goes once it has left the map
    }
    if (auto* log = mState.Log())
        log->push_back("store.remove " + HexText(id));
    return S_OK;
}

HRESULT ChildDocumentServices::AddSink(IOnlineDataSink* sink)
{
    if (!sink)
        return E_POINTER;
    // The sink is kept as onlineSink only if the document accepted it. A later successful AddSink
    // replaces the kept sink.
    const HRESULT hr = mState.Document().AddSink(sink);
    if (FAILED(hr))
        return hr;
    mState.onlineSink = sink;
    if (auto* log = mState.Log())
        log->push_back("online.register");
    return S_OK;
}

HRESULT ChildDocumentServices::RemoveSink(IOnlineDataSink* sink)
{
    // Any answer from the document other than S_OK, including S_FALSE, is reported as S_FALSE and
    // leaves onlineSink unchanged.
    if (!sink || mState.Document().RemoveSink(sink) != S_OK)
        return S_FALSE;
    // Only the kept sink is cleared. Removing some other sink leaves onlineSink pointing at the
    // current one.
    if (sink == mState.onlineSink)
        mState.onlineSink = nullptr;
    if (auto* log = mState.Log())
        log->push_back("online.unregister");
    return S_OK;
}

HRESULT ChildDocumentServices::GetSetting(DWORD id, LONG channel, LONG subItem, void* setting)
{
    if (!setting)
        return E_POINTER;
    // Only the channel-title setting with the sub-item 0xC0000000 (read as a LONG) is served. For
    // any other pair, the setting is left untouched.
    if (id != vx::hf::kChannelTitleSetting || subItem != static_cast<LONG>(0xC0000000u))
        return E_INVALIDARG;
    BSTR& title = *static_cast<BSTR*>(setting);
    // The title is nulled before the channel check, so an out-of-range channel still leaves the
    // caller holding null. The caller owns the BSTR returned.
    title = nullptr;
    if (channel < 0 || channel >= mState.GetRecording().ChannelCount())
        return E_INVALIDARG;
    const std::wstring text = mState.GetRecording().channels[static_cast<std::size_t>(channel)].ShownTitle();
    title = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return title ? S_OK : E_OUTOFMEMORY;
}

HRESULT ChildDocumentServices::GetDataPosition(DWORD which, vx::hf::DocPosition* out)
{
    if (!out)
        return E_POINTER;
    // The host document's data grow only at the record being sampled, so the end of what has come
    // is the end of what is recorded.
    if (which != 0x80000000u && which != 0xC0000000u)
        return E_INVALIDARG;
    const ::Position end = mState.DataEnd();
    *out = { end.mOffset, end.mRecord };
    return S_OK;
}

HRESULT ChildDocumentServices::GetCount(DWORD which, LONG* out)
{
    if (!out)
        return E_POINTER;
    if (which == 0)
        *out = mState.GetRecording().ChannelCount();
    else if (which == 0x80000000u)
        *out = mState.RecordCount() - 1;
    else
        return E_INVALIDARG;
    return S_OK;
}

HRESULT ChildDocumentServices::GetRecordInformation(LONG record, vx::hf::RecordInformation* info)
{
    return mState.Document().GetRecordInfo(record, info);
}

HRESULT ChildDocumentServices::RegionExists(const vx::hf::DocPosition* startAt, const vx::hf::DocPosition* endAt)
{
    if (!startAt || !endAt)
        return E_POINTER;
    const ::Position start { startAt->offset, startAt->record }, end { endAt->offset, endAt->record };
    const int count = mState.GetRecording().RecordCount();
    // kLastRecord counts as inside whenever there is at least one record. An offset of 0x7FFFFFFF
    // is accepted in any existing record.
    const auto inside = [&](::Position p, bool isEnd) {
        if (p.mRecord == ::kLastRecord)
            return count > 0;
        if (p.mRecord < 0 || p.mRecord >= count)
            return false;
        return p.mOffset == 0x7FFFFFFF
            || (p.mOffset >= 0
                && p.mOffset
                    <= mState.GetRecording().records[static_cast<std::size_t>(p.mRecord)].length - (isEnd ? 0 : 1) + 1);
    };
    // Both ends must be valid and the end must not come before the start. Failure gives S_FALSE,
    // not an error.
    return inside(start, false) && inside(end, true) && !(end < start) ? S_OK : S_FALSE;
}

HRESULT ChildDocumentServices::ChannelHasData(DWORD, LONG startRecord, LONG endRecord, ULONG channel)
{
    const int count = mState.GetRecording().RecordCount();
    // kLastRecord as the end stands for the last record. With no records this makes the end -1, so
    // the loop never runs.
    if (endRecord == ::kLastRecord)
        endRecord = count - 1;
    if (channel >= static_cast<ULONG>(mState.GetRecording().ChannelCount()) || startRecord < 0 || endRecord >= count)
        return S_FALSE;
    // The result is S_OK at the first record in the range where the channel has a positive length.
    // A start after the end runs no record and gives S_FALSE.
    for (LONG r = startRecord; r <= endRecord; ++r)
        if (mState.GetRecording().ChannelLength(static_cast<int>(channel), r) > 0)
            return S_OK;
    return S_FALSE;
}

namespace {

// A channel's data in a record as a source object hands it out: its events, read live.
class ChannelSource final : public SimpleUnknownImp1<ISourceData, 1> {
public:
    ChannelSource(AnalysisHostSide& analysis, DWORD kind, LONG record, ULONG channel)
        : mAnalysis(analysis)
        , mKind(kind)
        , mRecord(record)
        , mChannel(channel)
    {
    }
    HRESULT GetStream(DWORD, LONG offset, LONG limit, DWORD, IUnknown** out) override
    {
        // The record fixed at construction and the caller's offset form the tick position, and the
        // flags are always 0x40000000. The other arguments are not used.
        return GetEventsOf(
            mAnalysis, nullptr, mKind, mChannel, 0x40000000u, vx::hf::MakeTickPosition(mRecord, offset), limit, out);
    }
    // The events stand at the record's ticks.
    HRESULT GetTimeBase(DWORD, vx::hf::SourceTimeBase* out) override
    {
        if (!out)
            return E_POINTER;
        *out = {};
        return S_OK;
    }

private:
    AnalysisHostSide& mAnalysis; // lives as long as the host document, as the services do
    // The kind, record and channel are fixed at construction and are reused by every GetStream
    // call.
    DWORD mKind;
    LONG mRecord;
    ULONG mChannel;
};

} // namespace

HRESULT ChildDocumentServices::GetSourceObject(DWORD kind, LONG record, ULONG channel, IUnknown** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // Only the record is range-checked here. The kind and channel are stored as given.
    if (record < 0 || record >= mState.RecordCount())
        return E_INVALIDARG;
    return vx::hf::Guarded("host document: source object", [&]() -> HRESULT {
        *out = vx::com::MakeRef<ChannelSource>(mAnalysis, kind, record, channel).Detach();
        return S_OK;
    });
}

HRESULT ChildDocumentServices::GetRecordObject(DWORD kind, LONG record, IUnknown** out)
{
    return mState.Document().GetRecordObject(kind, record, out);
}

HRESULT ChildDocumentServices::GetRecordAndOffset(std::int64_t position, LONG* record, LONG* offset)
{
    return mState.Document().GetRecordAndOffset(position, record, offset);
}

HRESULT ChildDocumentServices::GetShownChannelCount(ULONG* count)
{
    return mState.Document().GetShownChannelCount(count);
}

HRESULT ChildDocumentServices::GetCalculatedChannelCount(DWORD reserved, ULONG* count)
{
    return mState.Document().GetCalculatedChannelCount(reserved, count);
}

HRESULT ChildDocumentServices::GetSampleInterval(DWORD kind, LONG record, ULONG channel, double* interval)
{
    return mState.Document().GetSampleInterval(kind, record, channel, interval);
}

HRESULT ChildDocumentServices::GetDataObject(
    DWORD kind, ULONG channel, std::int64_t position, LONG limit, DWORD reserved, IUnknown** out)
{
    return mState.Document().GetDataObject(kind, channel, position, limit, reserved, out);
}

HRESULT ChildDocumentServices::GetChannelValues(IChannelValues** out)
{
    if (!out)
        return E_POINTER;
    *out = static_cast<IChannelValues*>(&mValues);
    return S_OK;
}

HRESULT ChildDocumentServices::GetStateFlag(DWORD, WORD* flag)
{
    if (!flag)
        return E_POINTER;
    *flag = mState.busy ? 0xFFFF : 0;
    return S_OK;
}

HRESULT ChildDocumentServices::ChildChanged(DWORD reserved)
{
    // The counter only counts calls. The reserved value is logged and goes nowhere else.
    ++mState.childChanges;
    if (auto* log = mState.Log())
        log->push_back("child.changed " + std::to_string(reserved));
    return S_OK;
}

HRESULT ChildDocumentServices::GetEvents(
    DWORD kind, ULONG channel, DWORD flags, std::int64_t position, LONG end, DWORD, IUnknown** out)
{
    return GetEventsOf(mAnalysis, nullptr, kind, channel, flags, position, end, out);
}

HRESULT ChildDocumentServices::GetPositions(vx::hf::DocPosition* start, vx::hf::DocPosition* end)
{
    if (!start || !end)
        return E_POINTER;
    ::Position from, to;
    // With no selection the result is S_FALSE, and start and end are left as the caller passed
    // them.
    if (!mState.GetSelection(from, to))
        return S_FALSE;
    *start = { from.mOffset, from.mRecord };
    *end = { to.mOffset, to.mRecord };
    return S_OK;
}

HRESULT ChildDocumentServices::GetRange(vx::hf::DocPosition* start, vx::hf::DocPosition* end)
{
    // This ISelectionRange method gives exactly what ISelectionService's GetPositions gives.
    return GetPositions(start, end);
}

HRESULT ChildDocumentServices::GetFlag(WORD* flag)
{
    if (!flag)
        return E_POINTER;
    ::Position start, end;
    *flag = mState.GetSelection(start, end) && start.IsSet() && end.IsSet() ? 0xFFFF : 0;
    return S_OK;
}

HRESULT ChildDocumentServices::GetPointFlag(WORD* flag)
{
    if (!flag)
        return E_POINTER;
    *flag = mState.SelectionIsPoint() ? 0xFFFF : 0;
    return S_OK;
}

HRESULT ChildDocumentServices::Clear()
{
    mState.ClearSelection();
    return S_OK;
}

HRESULT ChildDocumentServices::SelectChannel(ULONG channel, double, double)
{
    // The top and bottom bounds are ignored. Only the channel goes to the state.
    mState.SelectChannel(channel);
    return S_OK;
}

HRESULT ChildDocumentServices::GetState(const SelectionQuery* query, DWORD* state)
{
    if (!query || !state)
        return E_POINTER;
    // Only the default SelectionQuery code is understood. When there is a selection with its start
    // set, the same code is echoed back as the state.
    if (query->code != SelectionQuery {}.code)
        return E_INVALIDARG;
    ::Position start, end;
    *state = mState.GetSelection(start, end) && start.IsSet() ? query->code : kSelectionUnusable;
    return S_OK;
}

HRESULT ChildDocumentServices::SelectRegion(
    const vx::hf::DocPosition* start, const vx::hf::DocPosition* end, const SelectionQuery*, double, double)
{
    if (!start || !end)
        return E_POINTER;
    // The query and the vertical bounds are ignored. The positions are passed on as given, without
    // a range check here.
    mState.SelectRegion({ start->offset, start->record }, { end->offset, end->record });
    return S_OK;
}

HRESULT ChildDocumentServices::RemoveRegion()
{
    // This only clears the state's flag, and removing a region that is not there still succeeds.
    mState.regionObject = false;
    return S_OK;
}

HRESULT ChildDocumentServices::HasRegion(WORD* has)
{
    if (!has)
        return E_POINTER;
    *has = mState.regionObject ? 0xFFFF : 0;
    return S_OK;
}

// ---- The channel values with the display's colours

HRESULT ChildDocumentServices::DisplayValues::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (iid == IChannelValues::kIid || iid == IUnknown::kIid)
        *out = static_cast<IChannelValues*>(this);
    else if (iid == IChannelDrawSettings::kIid)
        *out = static_cast<IChannelDrawSettings*>(this);
    else
        return E_NOINTERFACE;
    return S_OK;
}

HRESULT ChildDocumentServices::DisplayValues::GetValueRange(
    DWORD reserved, ULONG channel, DWORD kind, vx::hf::ValueRange* range)
{
    vx::com::Ref<IChannelValues> values;
    // The document's channel values are fetched again on each call. A failure, or success with a
    // null object, becomes E_FAIL.
    if (FAILED(mState.Document().GetChannelValues(values.Put())) || !values)
        return E_FAIL;
    return values->GetValueRange(reserved, channel, kind, range);
}

HRESULT ChildDocumentServices::DisplayValues::GetSetting(DWORD code, LONG record, ULONG channel, void* out)
{
    vx::com::Ref<IChannelValues> values;
    // This is the same per-call lookup as GetValueRange, and the setting's out pointer is passed
    // through unchecked.
    if (FAILED(mState.Document().GetChannelValues(values.Put())) || !values)
        return E_FAIL;
    return values->GetSetting(code, record, channel, out);
}

// ---- IChannelDrawSettings

HRESULT ChildDocumentServices::DisplayValues::GetBackground(DWORD* colour, WORD* showGrid)
{
    if (!colour || !showGrid)
        return E_POINTER;
    *colour = mState.graticuleColour;
    *showGrid = 0xFFFF;
    return S_OK;
}

HRESULT ChildDocumentServices::DisplayValues::GetRecordStartMarker(WORD* shown)
{
    if (!shown)
        return E_POINTER;
    *shown = 0xFFFF;
    return S_OK;
}

HRESULT ChildDocumentServices::DisplayValues::GetPenWidth(LONG, LONG* width)
{
    if (!width)
        return E_POINTER;
    *width = 1;
    return S_OK;
}

HRESULT ChildDocumentServices::DisplayValues::GetTraceStyle(DWORD, LONG, LONG* style)
{
    if (!style)
        return E_POINTER;
    *style = 0;
    return S_OK;
}

HRESULT ChildDocumentServices::DisplayValues::GetTraceColour(DWORD, std::int64_t identity, DWORD* colour)
{
    if (!colour)
        return E_POINTER;
    *colour = mState.TraceColourOf(static_cast<std::uint32_t>(identity & 0xFFFFFFFF));
    return S_OK;
}

} // namespace vx::host
