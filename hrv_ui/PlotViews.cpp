/*
 * Implements the HRV plot windows. PlotViewBase hosts the plot control and passes its
 * notifications on through an Observer. On document messages it runs Refresh(flags), which
 * rebuilds data sources, tells the control the data changed, stores scale ranges and writes
 * markup, in that order. While the host samples, markup is throttled by time. HRVViewBaseYT and
 * HRVViewBaseXY supply one or two WrapperEnum sources from a per-plot table. The concrete views
 * choose the vector to read and turn clicks, dragged band lines and a resized classifier box back
 * into document actions. Create makes the first refresh, OnAnalysisChanging and OnAnalysisChanged
 * bracket each re-analysis, and Destroy detaches the observer and kills the timer.
 */
#include "hrv_ui/PlotViews.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "foundation/XKEL.h"
#include "foundation/base/MakeRef.h"
#include "foundation/units/Prefix.h"
#include "foundation/units/UnitEntry.h"
#include "hostframework/services/CafFrameWork.h"
#include "hrv/document/Document.h"
#include "hrv_ui/PlotClock.h"
#include "ui/Timer.h"
#include "ui/Window.h"
#include "webview/WebView.h"

namespace HRV {

namespace {

constexpr GUID kCopyCommandType = vx::com::MakeGuid("{62B62191-A1AD-4304-A362-A926FFAF0819}");
constexpr GUID kHostFrameInterface = vx::com::MakeGuid("{864B2DE1-3F7F-11D1-9981-00C0DF492697}");

// The flags that ask for scale ranges to be stored or applied. During an analysis change they wait
// for OnAnalysisChanged.
constexpr std::uint32_t kRangeFlags = kRefreshRangesIfUnset | kRefreshRangesAlways | kRefreshApplyRanges;

KEL::ScaleRangePair Pair(double min, double max)
{
    // Built as {max, min}. Stored ranges are compared against pairs made here, so keep this order.
    return { max, min };
}

// The views' tables.
constexpr PlotTableYT kTachogramTable {
    .plotId = L"hrv_tachogram_view",
    .dataId = L"$HRV_Tachogram",
    .unitText = L"s",
    .unitPrefix = 7, // milliseconds
    .dataChangedMode = 2,
    .minRefreshInterval = 0.05,
    .markup = TachogramMarkup,
    .ranges = TachogramRanges,
};
constexpr PlotTableYT kSpectrumTable {
    .plotId = L"hrv_spectrum_view",
    .dataId = L"$HRV_Spectrum",
    .unitText = L"s\u00B2",
    .unitPrefix = 7, // milliseconds squared
    .dataChangedMode = 1,
    .minRefreshInterval = 0.05,
    .markup = SpectrumMarkup,
    .ranges = SpectrumRanges,
};
// Histograms use 2 s as their minimum refresh interval. ThrottleInterval takes the larger of this
// and 1 s, so while sampling they redraw at most every 2 s. The lambdas adapt the three-argument
// histogram writers to the table's two-argument form.
constexpr PlotTableYT kRRHistogramTable {
    .plotId = L"hrv_rr_histogram_view",
    .dataId = L"$HRV_RRHistogram",
    .unitText = L"",
    .unitPrefix = 8, // counts, unscaled
    .dataChangedMode = 1,
    .minRefreshInterval = 2.0,
    .markup = [](const PlotContext& c, IEtchEnumInfo* info) { return HistogramMarkup(c, info, false); },
    .ranges = [](const PlotContext& c, IEtchEnumInfo* info) { return HistogramRanges(c, info, false); },
};
constexpr PlotTableYT kDeltaRRHistogramTable {
    .plotId = L"hrv_delta_rr_histogram_view",
    .dataId = L"$HRV_DeltaRRHistogram",
    .unitText = L"",
    .unitPrefix = 8,
    .dataChangedMode = 1,
    .minRefreshInterval = 2.0,
    .markup = [](const PlotContext& c, IEtchEnumInfo* info) { return HistogramMarkup(c, info, true); },
    .ranges = [](const PlotContext& c, IEtchEnumInfo* info) { return HistogramRanges(c, info, true); },
};
constexpr PlotTableXY kPoincareTable {
    .plotId = L"hrv_poincare_view",
    .xDataId = L"$HRV_Poincare_X",
    .yDataId = L"$HRV_Poincare_Y",
    .xUnitText = L"s",
    .yUnitText = L"s",
    .xUnitPrefix = 7, // milliseconds
    .yUnitPrefix = 7,
    .dataChangedMode = 2,
    .markup = PoincareMarkup,
    .ranges = PoincareRanges,
};
constexpr PlotTableXY kClassifierTable {
    .plotId = L"hrv_classifier_view",
    .xDataId = L"$HRV_Classifier_X",
    .yDataId = L"$HRV_Classifier_Y",
    .xUnitText = L"s",
    .yUnitText = L"",
    .xUnitPrefix = 7, // milliseconds
    .yUnitPrefix = 8, // complexity, unscaled
    .dataChangedMode = 2,
    .markup = ClassifierMarkup,
    .ranges = ClassifierRanges,
};

} // namespace

// Passes the plot control's notifications to the view.
class PlotViewBase::Observer final : public SimpleUnknownImp1<IObserver, 1> {
public:
    // Holds a plain pointer to the view. Destroy clears it through Detach, so a notice that
    // arrives after the view has gone is dropped.
    explicit Observer(PlotViewBase* view)
        : mView(view)
    {
    }
    void Detach() { mView = nullptr; }
    HRESULT OnAttach(ISubject*) override { return S_OK; }
    HRESULT OnNotify(ISubject*, DWORD eventId, ULONGLONG, ULONGLONG value) override
    {
        // Only events whose high 16 bits are those of the Etch notification ids are passed on. The
        // low 16 bits give the kind, and the value carries a pointer to the notice's payload.
        if (!mView || (eventId >> 16) != (KEL::EtchNotificationId(KEL::kCompileMarkup) >> 16))
            return S_OK;
        mView->OnPlotNotice(static_cast<KEL::EtchNotificationKind>(eventId & 0xFFFF),
            reinterpret_cast<const void*>(static_cast<std::uintptr_t>(value)));
        return S_OK;
    }

private:
    PlotViewBase* mView;
};

DWORD PlotViewBase::CopyCommandId()
{
    // The host's type index goes in the high word. It is computed on the first call and kept.
    static const DWORD id = DWORD(HostTypeIndex(kCopyCommandType)) << 16;
    return id;
}

// The host object the plot control asks for the registrar of plot state: the host's frame
// interface, or the site itself when the site offers none (its host then answers with the shared
// registrar).
static vx::com::Ref<IUnknown> HostFrameOf(IViewSite* site)
{
    vx::com::Ref<IUnknown> frame;
    if (site && SUCCEEDED(site->QueryInterface(kHostFrameInterface, frame.PutVoid())) && frame)
        return frame;
    return vx::com::Ref<IUnknown>(site);
}

PlotViewBase::PlotViewBase(
    WindowHandle parent, IUnknown* viewClass, IUnknown* view, IViewSite* site, void* module, std::wstring plotName)
    : HRVViewBase(parent, viewClass, view, site, module, std::move(plotName))
    , mHostFrame(HostFrameOf(site))
    , mControl(mHostFrame.Get())
    , mLifetime(std::make_shared<SourceLifetime>())
    , mClock(PlotClockSeconds)
{
    // The reference is kept only when the site's document really is a Document. Otherwise `found`
    // releases it at the end of the constructor and mDocument stays null, so the view draws
    // nothing.
    auto found = vx::com::Query<IHRVDocument>(site);
    mDocument = dynamic_cast<Document*>(found.Get());
    if (mDocument)
        mHeldDocument = std::move(found); // another object answering the document's interface is let go
}

PlotViewBase::~PlotViewBase()
{
    Destroy();
}

// The observer is detached from the control and its view pointer cleared before it is released.
// The destructor calls this again, which finds no observer and only repeats the timer and base
// steps.
void PlotViewBase::Destroy()
{
    if (mObserver) {
        mControl.Detach(mObserver.Get());
        mObserver->Detach();
        mObserver.Reset();
    }
    if (Handle())
        vx::ui::KillTimer(Handle(), kThrottleTimer);
    HRVViewBase::Destroy();
}

IUnknown* PlotViewBase::Keeper() const
{
    // The reference each source keeps so the document outlives a control that still holds its
    // sources. It is null when the site gave no Document.
    return mHeldDocument.Get();
}

double PlotViewBase::FactorOfPrefix(std::uint32_t prefixIndex) const
{
    return KEL::PrefixScaleFromChar(KEL::PrefixCharFromIndex(prefixIndex));
}

bool PlotViewBase::HostState() const
{
    // False whenever the document is gone, so a closed document never reports that it is sampling.
    return DocumentAlive() && mDocument->HostStateFlag();
}

bool PlotViewBase::DocumentAlive() const
{
    // A document without host services is treated as closed, and Refresh then empties the sources.
    return mDocument && mDocument->HostServices();
}

PlotContext PlotViewBase::Context() const
{
    // A closed document gives the default context, with blue trace and grey graticule.
    return DocumentAlive() ? ContextOf(*mDocument, HostState()) : PlotContext {};
}

bool PlotViewBase::Create()
{
    if (!HRVViewBase::Create())
        return false;
    // A missing control is only logged. The view still attaches its observer and continues to work
    // without a plot.
    if (!mControl.Create(Handle()))
        KEL::BootLog("PlotViewBase::Create: the plot control could not be made");
    mObserver = vx::com::MakeRef<Observer>(this);
    mControl.Attach(mObserver.Get());
    mControl.SetPlotId(KEL::String(PlotId()));
    std::uint32_t flags = 0;
    if (mRefreshLatch == 0) {
        // Kind 0 while the host samples, which also turns throttling on and clears the last markup
        // time. Kind 6 otherwise.
        FlagsForChange(HostState() ? 0 : 6, flags);
        // A view that opens while the analysis follows a sampling joins the throttle the others
        // took when it started, until sampling ends.
        if (DocumentAlive() && mDocument->FollowsSampling())
            mThrottle = true;
        // Ranges kept from an earlier view of the plot may be those of an older analysis.
        Refresh(flags | kRefreshRangesFollow);
    }
    // Set after the first refresh. OnAnalysisChanging skips its refresh while the latch is
    // non-zero and sets it again each time.
    mRefreshLatch = 0xFFFF;
    return true;
}

vx::ui::LRESULT PlotViewBase::WindowProc(UINT message, vx::ui::WPARAM wParam, vx::ui::LPARAM lParam)
{
    // Keeps both the control's window and its web view at the size of the client area.
    if (message == vx::ui::WM_SIZE) {
        vx::ui::Rect client;
        vx::ui::GetClientRect(Handle(), &client);
        if (mControl.GetHandle())
            vx::ui::MoveWindow(mControl.GetHandle(), 0, 0, client.Width(), client.Height(), true);
        if (mControl.GetWebView())
            webview_set_size(mControl.GetWebView(), client.Width(), client.Height(), WEBVIEW_HINT_NONE);
        return 0;
    }
    // The throttle timer only ever flushes pending markup.
    if (message == vx::ui::WM_TIMER && wParam == kThrottleTimer) {
        FlushThrottledMarkup();
        return 0;
    }
    return HRVViewBase::WindowProc(message, wParam, lParam);
}

// Maps a message kind to refresh flags and sets the throttle state. Kind 0 clears the last markup
// time, so the first markup after it goes out at once. Kind 2 turns throttling off. Unknown kinds
// add nothing.
void PlotViewBase::FlagsForChange(DWORD kind, std::uint32_t& flags)
{
    switch (kind) {
    case 0:
        flags |= 0x26;
        mLastMarkupTime.reset();
        mThrottle = true;
        break;
    case 1:
        flags |= 0x40;
        break;
    case 2:
        flags |= 0x40;
        mThrottle = false;
        break;
    case 3:
        flags |= 0x30;
        break;
    case 4:
        flags |= 0x31;
        break;
    case 5:
        flags |= 0x21;
        break;
    case 6:
        flags |= 0x25;
        break;
    default:
        break;
    }
}

void PlotViewBase::Refresh(std::uint32_t flags)
{
    if (!DocumentAlive()) {
        // The document is closed: nothing of it may be read again.
        mLifetime->Close();
        ReleaseSources();
        mControl.ClearDataSources();
        return;
    }
    // kRefreshSources registers the new sources even when empty. kRefreshSourcesIfAny registers
    // only non-empty ones; otherwise it clears the control and leaves the request in mDeferred for
    // OnAnalysisChanged to repeat.
    if (flags & (kRefreshSources | kRefreshSourcesIfAny)) {
        ReleaseSources();
        BuildSources();
        if ((flags & kRefreshSources) || !SourcesEmpty()) {
            RegisterSources(true);
            mDeferred = 0;
        } else {
            mControl.ClearDataSources();
            mDeferred = flags & (kRefreshSources | kRefreshSourcesIfAny);
        }
    }
    if (flags & kRefreshDataChanged)
        mControl.PlotterDataChanged(KEL::String(PlotId()), DataChangedMode() == 2 ? 0x7FFFFFFF : 0);
    // Runs after the sources are rebuilt because StoreRanges reads their counts and ranges.
    StoreRanges(flags);
    // No markup is written without sources, since it would name data the control does not have.
    if ((flags & kRefreshMarkup) && SourcesExist())
        SetMarkupThrottled(Markup());
}

void PlotViewBase::StoreRanges(std::uint32_t flags)
{
    if (!(flags & (kRangeFlags | kRefreshRangesFollow)))
        return;
    KEL::EtchPersistTask* task = mControl.GetPersistTask();
    if (!task) {
        // Logs once for each range flag that was asked for.
        for (std::uint32_t bit : { kRefreshRangesIfUnset, kRefreshRangesAlways, kRefreshApplyRanges })
            if (flags & bit)
                KEL::BootLog("EtchWvControl::SetScaleRanges: No persist task");
        return;
    }
    // Ranges made from no data are no plot's: the ones to keep come with the data.
    if (!SourcesExist() || SourcesEmpty())
        return;
    const PlotRanges r = Ranges();
    const KEL::ScaleRangePair x = Pair(r.xMin, r.xMax), y = Pair(r.yMin, r.yMax);
    const bool always = (flags & kRefreshRangesAlways) != 0;
    // A range is stored when it is not empty, and either the flag forces it or nothing is stored
    // yet.
    if (!KEL::IsScaleRangeEmpty(x) && (always || KEL::IsScaleRangeEmpty(task->XRange())))
        task->StoreXRange(x);
    if (!KEL::IsScaleRangeEmpty(y) && (always || KEL::IsScaleRangeEmpty(task->YRange())))
        task->StoreYRange(y);
    if (flags & kRefreshApplyRanges)
        task->SetPersistedScaleRanges(x, y, true, false);
    if (flags & kRefreshRangesFollow) {
        // Only where the stored range is not the user's, and only when it moves.
        if (!KEL::IsScaleRangeEmpty(x) && !task->XRangeByHand() && task->XRange() != x)
            task->StoreXRange(x);
        if (!KEL::IsScaleRangeEmpty(y) && !task->YRangeByHand() && task->YRange() != y)
            task->StoreYRange(y);
    }
}

double PlotViewBase::ThrottleInterval() const
{
    // While sampling a view draws again at most once a second: each drawing of a plot costs the
    // window's thread about as much as the page takes to paint it, so six views drawn as often as
    // blocks of data arrive would slow the sampling itself.
    constexpr double kSamplingInterval = 1.0;
    // For example, a minimum of 0.05 gives 1.0 s, and the histograms' 2.0 stays 2.0 s.
    return std::max(MinRefreshInterval(), kSamplingInterval);
}

void PlotViewBase::SetMarkupThrottled(const std::wstring& markup)
{
    // Without throttling, markup goes straight out and any pending markup is dropped, since this
    // one is newer.
    if (!mThrottle) {
        mPending.reset();
        mControl.SetMarkup(KEL::String(markup));
        return;
    }
    const double now = mClock();
    // The first markup, or one at least an interval after the last, goes out at once and starts a
    // new interval.
    if (!mLastMarkupTime || now - *mLastMarkupTime >= ThrottleInterval()) {
        mLastMarkupTime = now;
        mPending.reset();
        mControl.SetMarkup(KEL::String(markup));
        return;
    }
    // Kept, not dropped: the latest markup goes out when the interval ends.
    mPending = markup;
    if (Handle()) {
        const double wait = ThrottleInterval() - (now - *mLastMarkupTime);
        // For example, with an interval of 1.0, the last markup at 10.0 and now 10.3, the wait is
        // 0.7 and the timer is set to ceil(700) + 1 = 701 ms. The extra millisecond keeps the
        // timer from firing just before the interval ends, when Flush would only wait for another
        // tick.
        vx::ui::SetTimer(Handle(), kThrottleTimer, static_cast<UINT>(std::ceil(std::max(wait, 0.0) * 1000.0)) + 1);
    }
}

void PlotViewBase::FlushThrottledMarkup()
{
    // With nothing pending the timer is no longer needed.
    if (!mPending) {
        if (Handle())
            vx::ui::KillTimer(Handle(), kThrottleTimer);
        return;
    }
    const double now = mClock();
    if (mLastMarkupTime && now - *mLastMarkupTime < ThrottleInterval())
        return; // the timer comes again
    if (Handle())
        vx::ui::KillTimer(Handle(), kThrottleTimer);
    mLastMarkupTime = now;
    // Moved out and reset before SetMarkup, so the markup sent is not also left pending.
    const std::wstring markup = std::move(*mPending);
    mPending.reset();
    mControl.SetMarkup(KEL::String(markup));
}

void PlotViewBase::EnablePlotCopy(ICommandEnabler*& enabler)
{
    // Copy is always offered. CopyPlot itself checks for the web view.
    enabler->Enable(0xFFFF);
}

void PlotViewBase::CopyPlot()
{
    const bool ok
        = mControl.GetWebView() && mControl.ExecJavaScript(KEL::String(L"etch.get_plot('local').copy('copy');"));
    // Logs 0 on success and -2 when there is no web view or the script failed. It logs in both
    // cases.
    KEL::BootLog("ExecJavaScript err: " + std::to_string(ok ? 0 : -2));
}

void PlotViewBase::PrintPlot()
{
    // The page printed under the view's title ("HRV Tachogram Plot").
    mControl.Print(KEL::String(PlotName()));
}

HRESULT PlotViewBase::OnAnalysisChanging()
{
    // While the latch is set, the change only sets it again and refreshes nothing.
    if (mRefreshLatch != 0) {
        mRefreshLatch = 0xFFFF;
        return S_OK;
    }
    std::uint32_t flags = 0;
    FlagsForChange(mMessageFlags, flags);
    // The ranges the change asks for are those of the analysis it makes: they wait for its end.
    mRangesAfterChange |= flags & kRangeFlags;
    Refresh(flags & ~kRangeFlags);
    mRefreshLatch = 0xFFFF;
    return S_OK;
}

HRESULT PlotViewBase::OnAnalysisChanged()
{
    // A refresh at the change's start that saw the analysis empty is made again with what the
    // change produced, whatever the latch let through meanwhile; the ranges the change asked for
    // are made from the new analysis, and those not chosen by hand follow it in any case.
    std::uint32_t flags = mDeferred | mRangesAfterChange | kRefreshRangesFollow | kRefreshMarkup;
    // Cleared before the refresh, so ranges one change asked for are not applied again on the
    // next.
    mRangesAfterChange = 0;
    // Lets a view add flags once the change is over, e.g. when the tachogram's x range moved.
    FlagsAfterChange(flags);
    Refresh(flags);
    return S_OK;
}

HRESULT PlotViewBase::OnRecordingChanged()
{
    // A recording change rewrites only the markup, with the same sources and ranges.
    Refresh(kRefreshMarkup);
    return S_OK;
}

// By default a view ignores the control's notices.
void PlotViewBase::OnPlotNotice(KEL::EtchNotificationKind, const void*) { }

namespace {
using Rows = EventRows<PlotViewBase>;
// Each id is computed on its first call and kept. The table refers to these functions, not to
// fixed values.
const DWORD* CopyId()
{
    static const DWORD id = PlotViewBase::CopyCommandId();
    return &id;
}
const DWORD* ChangingId()
{
    static const DWORD id = Document::MsgIdAnalysisChanging();
    return &id;
}
const DWORD* ChangedId()
{
    static const DWORD id = Document::MsgIdAnalysisChanged();
    return &id;
}
// Copy uses one id for both its enable row and its command row.
const EventTableEntry kPlotRows[] = {
    Rows::Header(),
    Rows::Message<&PlotViewBase::OnAccepted>(EventIdOf(PlotViewBase::kMsgAccepted)),
    Rows::Enable<&PlotViewBase::EnablePlotCopy>(EventIdOf(&CopyId)),
    Rows::Command<&PlotViewBase::CopyPlot>(EventIdOf(&CopyId)),
    Rows::Command<&PlotViewBase::PrintPlot>(EventIdOf(PlotViewBase::kCmdPlotPrint)),
    Rows::Command<&PlotViewBase::AnswerOne>(EventIdOf(PlotViewBase::kCmdAnswerOne)),
    Rows::Command<&PlotViewBase::ResetRefreshLatch>(EventIdOf(PlotViewBase::kCmdResetLatch)),
    Rows::Message<&PlotViewBase::OnAnalysisChanging>(EventIdOf(&ChangingId)),
    Rows::Message<&PlotViewBase::OnAnalysisChanged>(EventIdOf(&ChangedId)),
    Rows::Message<&PlotViewBase::OnRecordingChanged>(EventIdOf(&RecordingEventId<8>::Get)),
    Rows::End(),
};
} // namespace

const EventTable& PlotViewBase::GetEventTable()
{
    static const EventTable table(kPlotRows);
    return table;
}

const EventTableEntry* PlotViewBase::FindEntry(const EventTrigger& trigger, void** object)
{
    // The view's own rows are searched first, so they take precedence over the base view's rows
    // for the same trigger.
    if (const EventTableEntry* row = FindInTable(this, trigger, object))
        return row;
    return HRVViewBase::FindEntry(trigger, object);
}

void PlotViewBase::ForEachEntry(TableEntryAction& action)
{
    ForEachInTable(this, action);
    HRVViewBase::ForEachEntry(action);
}

// ---- YT

HRVViewBaseYT::HRVViewBaseYT(WindowHandle parent, IUnknown* viewClass, IUnknown* view, IViewSite* site, void* module,
    std::wstring plotName, const PlotTableYT& table)
    : PlotViewBase(parent, viewClass, view, site, module, std::move(plotName))
    , mTable(table)
{
}

HRVViewBaseYT::~HRVViewBaseYT()
{
    // Runs before PlotViewBase's destructor calls Destroy, so the sources are released first.
    ReleaseSources();
}

void HRVViewBaseYT::ReleaseSources()
{
    // The info reference is released before the source it was queried from.
    mInfo.Reset();
    mSource.Reset();
}

void HRVViewBaseYT::BuildSources()
{
    // A new unit entry is made on each build and held by the source. The local reference goes at
    // the end of this function.
    const auto unit = vx::com::MakeRef<KEL::UnitEntry>(KEL::String(UnitText()), UnitPrefix());
    mSource = vx::com::Ref<IEnumFloatEx>::Adopt(
        MakeSource(KEL::String(DataId()), DataVector(), YScaleFactor(), unit.Get(), Lifetime(), Keeper()));
    mInfo = vx::com::Ref<IEtchEnumInfo>::Adopt(InfoOf(mSource.Get()));
}

void HRVViewBaseYT::RegisterSources(bool)
{
    Control().SetEnumSource(KEL::String(DataId()), mSource.Get());
    // A single-series plot registers its y data id with an empty x id.
    Control().RegisterClickablePlot(KEL::String(DataId()), KEL::String(), KEL::String(PlotId()), 0);
}

bool HRVViewBaseYT::SourcesEmpty() const
{
    std::int64_t n = 0;
    // Empty when the info interface is missing, the count fails or the count is not positive.
    return !mInfo || FAILED(mInfo->GetCount(&n)) || n <= 0;
}

// ---- XY

HRVViewBaseXY::HRVViewBaseXY(WindowHandle parent, IUnknown* viewClass, IUnknown* view, IViewSite* site, void* module,
    std::wstring plotName, const PlotTableXY& table)
    : PlotViewBase(parent, viewClass, view, site, module, std::move(plotName))
    , mTable(table)
{
}

HRVViewBaseXY::~HRVViewBaseXY()
{
    ReleaseSources();
}

void HRVViewBaseXY::ReleaseSources()
{
    mYInfo.Reset();
    mXInfo.Reset();
    mY.Reset();
    mX.Reset();
}

void HRVViewBaseXY::BuildSources()
{
    const auto xUnit = vx::com::MakeRef<KEL::UnitEntry>(KEL::String(XUnitText()), XUnitPrefix());
    const auto yUnit = vx::com::MakeRef<KEL::UnitEntry>(KEL::String(YUnitText()), YUnitPrefix());
    // Each axis is scaled by the factor of its own unit prefix.
    MakePointSources(
        FactorOfPrefix(XUnitPrefix()), FactorOfPrefix(YUnitPrefix()), xUnit.Get(), yUnit.Get(), mX.Put(), mY.Put());
    mXInfo = vx::com::Ref<IEtchEnumInfo>::Adopt(InfoOf(mX.Get()));
    mYInfo = vx::com::Ref<IEtchEnumInfo>::Adopt(InfoOf(mY.Get()));
}

void HRVViewBaseXY::RegisterSources(bool)
{
    Control().SetEnumSource(KEL::String(XDataId()), mX.Get());
    Control().SetEnumSource(KEL::String(YDataId()), mY.Get());
    // The y id is registered first and the x id second, with mode 1 for a scatter.
    Control().RegisterClickablePlot(KEL::String(YDataId()), KEL::String(XDataId()), KEL::String(PlotId()), 1);
}

bool HRVViewBaseXY::SourcesEmpty() const
{
    std::int64_t x = 0, y = 0;
    // Empty when either source is missing, fails, or has no points. A pair is only usable with
    // both.
    return !mXInfo || !mYInfo || FAILED(mXInfo->GetCount(&x)) || FAILED(mYInfo->GetCount(&y)) || x <= 0 || y <= 0;
}

void HRVViewBaseXY::OnPlotClick(const std::wstring&, const std::wstring& label)
{
    std::wistringstream in(label);
    // The label is "offset<TAB>record" from LabelOf. Record starts at 0x7FFFFFFF, so a label
    // without a second number is ignored. For example, "1520\t3" shows the beat comment at offset
    // 1520 of record 3.
    long long position = 0x7FFFFFFF, record = 0x7FFFFFFF;
    in >> position >> record;
    if (record == 0x7FFFFFFF || !in || !DocumentAlive())
        return;
    Position p;
    p.mRecord = static_cast<std::int32_t>(record);
    p.mOffset = static_cast<std::int32_t>(position);
    mDocument->ShowBeatComment(p);
}

void HRVViewBaseXY::OnPlotNotice(KEL::EtchNotificationKind kind, const void* payload)
{
    // Only mouse clicks with a payload are handled.
    if (kind == KEL::kMouseClick && payload) {
        const auto* click = static_cast<const KEL::EtchMouseClickNotice*>(payload);
        OnPlotClick(click->dataId.ToWString(), click->pointText.ToWString());
    }
}

// ---- Tachogram

const KEL::String& TachogramView::ViewTitle()
{
    // Read once and shared by every tachogram view.
    static const KEL::String title = PlotTitleText(195);
    return title;
}

TachogramView::TachogramView(WindowHandle parent, IUnknown* c, IUnknown* v, IViewSite* s, void* m)
    : HRVViewBaseYT(parent, c, v, s, m, ViewTitle().ToWString(), kTachogramTable)
{
}

const std::vector<double>* TachogramView::DataVector() const
{
    // Null without a document, so the source reads as empty.
    return mDocument ? &mDocument->Engine().mRR : nullptr;
}

void TachogramView::FlagsForChange(DWORD kind, std::uint32_t& flags)
{
    PlotViewBase::FlagsForChange(kind, flags);
    // The number of intervals may change: compared when the change is over.
    if (kind == 1 || kind == 2)
        mCheckX = true;
}

void TachogramView::FlagsAfterChange(std::uint32_t& flags)
{
    if (!mCheckX)
        return;
    mCheckX = false;
    // A new x range: new scale ranges and markup.
    const PlotRanges now = Ranges();
    // For example, the last markup was written for 0..1000 and the new analysis gives 0..1020. The
    // ranges are then forced and the markup rewritten. While sampling the rounding to 500 makes
    // this happen only every 500 intervals.
    if (now.xMax != mKnownX.second || now.xMin != mKnownX.first)
        flags |= kRefreshRangesAlways | kRefreshMarkup;
    mKnownX = { now.xMin, now.xMax };
}

std::wstring TachogramView::BuildMarkup(const PlotContext& c, IEtchEnumInfo* info)
{
    const PlotRanges r = TachogramRanges(c, info);
    // Records the x range the markup was written for, so FlagsAfterChange compares against it.
    mKnownX = { r.xMin, r.xMax };
    return TachogramMarkup(c, info);
}

void TachogramView::OnTachogramClick(const std::wstring&, const std::wstring& label)
{
    if (label.empty() || !DocumentAlive())
        return;
    // The label is "index<TAB>value" from LabelOf<double>, and only the index is read.
    std::wistringstream in(label);
    long long index = -1;
    in >> index;
    const auto& points = mDocument->Engine().mPoincarePoints;
    // An unreadable or out-of-range index is ignored, as is a point whose record is 0x7FFFFFFF.
    if (!in || index < 0 || static_cast<std::size_t>(index) >= points.size())
        return;
    const PoincarePoint& point = points[static_cast<std::size_t>(index)];
    if (point.mRecord == 0x7FFFFFFF)
        return;
    Position p;
    p.mRecord = point.mRecord;
    p.mOffset = point.mOffset;
    mDocument->ShowBeatComment(p);
}

void TachogramView::OnPlotNotice(KEL::EtchNotificationKind kind, const void* payload)
{
    if (kind == KEL::kMouseClick && payload) {
        const auto* click = static_cast<const KEL::EtchMouseClickNotice*>(payload);
        OnTachogramClick(click->dataId.ToWString(), click->pointText.ToWString());
    }
}

// ---- Spectrum

const KEL::String& SpectrumView::ViewTitle()
{
    static const KEL::String title = PlotTitleText(196);
    return title;
}

SpectrumView::SpectrumView(WindowHandle parent, IUnknown* c, IUnknown* v, IViewSite* s, void* m)
    : HRVViewBaseYT(parent, c, v, s, m, ViewTitle().ToWString(), kSpectrumTable)
{
}

const std::vector<double>* SpectrumView::DataVector() const
{
    // Null without a document, so the source reads as empty.
    return mDocument ? &mDocument->Engine().mSpectrum.mPower : nullptr;
}

double SpectrumView::YScaleFactor() const
{
    // The unit is s², so the prefix's factor applies twice: with factor f, a power p is shown as p
    // * f * f.
    const double f = FactorOfPrefix(UnitPrefix());
    return f * f;
}

void SpectrumView::OnBandsDragged(const std::wstring& id, const double* values, std::int64_t count)
{
    if (id != L"spectrum_freq_bands" || count < 6 || !values || !DocumentAlive())
        return;
    Settings& s = mDocument->GetSettings();
    double* const limits[6] = { &s.mVLFLow, &s.mVLFHigh, &s.mLFLow, &s.mLFHigh, &s.mHFLow, &s.mHFHigh };
    double next[6];
    // A NaN keeps the old limit. Other values are clamped to [0, maximum frequency]. Without a
    // finite positive maximum, every new value is clamped to 0.
    const double top = std::isfinite(s.mMaxFrequency) && s.mMaxFrequency > 0 ? s.mMaxFrequency : 0.0;
    for (int i = 0; i < 6; ++i)
        next[i] = std::isnan(values[i]) ? *limits[i] : std::clamp(values[i], 0.0, top);
    // Where one band ends as the next begins, the page draws one line, and a drag moves one of the
    // two limits: the other goes with it, so the bands stay contiguous (a gap the user made in
    // the settings stays a gap).
    int moved = -1, changes = 0;
    for (int i = 0; i < 6; ++i)
        if (next[i] != *limits[i])
            moved = i, ++changes;
    // Pairs only when exactly one limit moved and it lies on an inner boundary. For example, VLF
    // 0.0033..0.04 and LF 0.04..0.15 with VLF's end dragged to 0.05 move LF's start to 0.05 as
    // well.
    if (changes == 1 && moved >= 1 && moved <= 4) {
        // An odd index pairs with the next one (1 with 2, 3 with 4), and an even index with the
        // one before (2 with 1, 4 with 3).
        const int partner = moved % 2 ? moved + 1 : moved - 1; // VLF's end with LF's start, LF's end with HF's
        if (*limits[partner] == *limits[moved])
            next[partner] = next[moved];
    }
    // Keeps the six limits in ascending order even when a line is dragged past another. For
    // example, LF's start dragged beyond LF's end swaps the two.
    std::sort(std::begin(next), std::end(next));
    for (int i = 0; i < 6; ++i)
        *limits[i] = next[i];
    s.mDirty = true;
    mDocument->InvalidateAnalysis();
    // While the host samples, the analysis is only invalidated and no re-analysis is started here.
    if (!HostState())
        mDocument->Reanalyse(2, 6);
}

void SpectrumView::OnPlotNotice(KEL::EtchNotificationKind kind, const void* payload)
{
    if (kind == KEL::kVLinesDragged && payload) {
        const auto* n = static_cast<const KEL::EtchValuesNotice*>(payload);
        OnBandsDragged(n->id.ToWString(), n->values, n->count);
    }
}

// ---- Histograms

HistogramViewBase::HistogramViewBase(
    WindowHandle parent, IUnknown* c, IUnknown* v, IViewSite* s, void* m, std::wstring plotName, bool delta)
    : HRVViewBaseYT(parent, c, v, s, m, std::move(plotName), delta ? kDeltaRRHistogramTable : kRRHistogramTable)
    , mDelta(delta)
{
}

void HistogramViewBase::FlagsForChange(DWORD kind, std::uint32_t& flags)
{
    // Kinds 1 and 2 add the histograms' own flags. Only kind 2 also runs the base handling, which
    // turns throttling off. Kind 1 skips the base flags entirely.
    if (kind == 1 || kind == 2) {
        flags |= 0x68;
        if (kind == 2)
            PlotViewBase::FlagsForChange(2, flags);
        return;
    }
    PlotViewBase::FlagsForChange(kind, flags);
}

const std::vector<double>* HistogramViewBase::DataVector() const
{
    if (!mDocument)
        return nullptr;
    const IntervalStats& st = mDocument->Engine().mStats;
    // The per-bin counts of the chosen histogram.
    return mDelta ? &st.mDeltaRRHistogram.mCounts : &st.mRRHistogram.mCounts;
}

PlotContext HistogramViewBase::Context() const
{
    // Passes mDelta, so the context carries the delta histogram's bin layout for the delta view.
    return DocumentAlive() ? ContextOf(*mDocument, HostState(), mDelta) : PlotContext {};
}

const KEL::String& RRHistogramView::ViewTitle()
{
    static const KEL::String title = PlotTitleText(197);
    return title;
}

RRHistogramView::RRHistogramView(WindowHandle parent, IUnknown* c, IUnknown* v, IViewSite* s, void* m)
    : HistogramViewBase(parent, c, v, s, m, ViewTitle().ToWString(), false)
{
}

const KEL::String& DeltaRRHistogramView::ViewTitle()
{
    static const KEL::String title = PlotTitleText(198);
    return title;
}

DeltaRRHistogramView::DeltaRRHistogramView(WindowHandle parent, IUnknown* c, IUnknown* v, IViewSite* s, void* m)
    : HistogramViewBase(parent, c, v, s, m, ViewTitle().ToWString(), true)
{
}

// ---- Poincaré and classifier

const KEL::String& PoincareView::ViewTitle()
{
    static const KEL::String title = PlotTitleText(200);
    return title;
}

PoincareView::PoincareView(WindowHandle parent, IUnknown* c, IUnknown* v, IViewSite* s, void* m)
    : HRVViewBaseXY(parent, c, v, s, m, ViewTitle().ToWString(), kPoincareTable)
{
}

void PoincareView::MakePointSources(
    double xf, double yf, IUnitName* xu, IUnitName* yu, IEnumFloatEx** x, IEnumFloatEx** y)
{
    // x reads each point's previous RR and y its RR, as set by the Poincaré accessors.
    MakeSourcePair(KEL::String(XDataId()), KEL::String(YDataId()),
        mDocument ? &mDocument->Engine().mPoincarePoints : nullptr, xf, yf, xu, yu, Lifetime(), Keeper(), x, y);
}

const KEL::String& ClassifierView::ViewTitle()
{
    static const KEL::String title = PlotTitleText(199);
    return title;
}

ClassifierView::ClassifierView(WindowHandle parent, IUnknown* c, IUnknown* v, IViewSite* s, void* m)
    : HRVViewBaseXY(parent, c, v, s, m, ViewTitle().ToWString(), kClassifierTable)
{
}

void ClassifierView::MakePointSources(
    double xf, double yf, IUnitName* xu, IUnitName* yu, IEnumFloatEx** x, IEnumFloatEx** y)
{
    // x reads each beat's RR and y its complexity, as set by the beat accessors.
    MakeSourcePair(KEL::String(XDataId()), KEL::String(YDataId()), mDocument ? &mDocument->Engine().mBeats : nullptr,
        xf, yf, xu, yu, Lifetime(), Keeper(), x, y);
}

void ClassifierView::OnBoxResized(const std::wstring& id, const double* values, std::int64_t count)
{
    if (id != L"classifier_box" || count < 4 || !values || !DocumentAlive())
        return;
    // One NaN abandons the whole resize and leaves the settings unchanged.
    for (int i = 0; i < 4; ++i)
        if (std::isnan(values[i]))
            return;
    // The box arrives in display units. Dividing by each axis's prefix factor turns it back into
    // the settings' units, seconds for RR.
    const double fx = FactorOfPrefix(XUnitPrefix()), fy = FactorOfPrefix(YUnitPrefix());
    double xMin = values[0], xMax = values[1], yMin = values[2], yMax = values[3];
    if (xMin > xMax)
        std::swap(xMin, xMax);
    if (yMin > yMax)
        std::swap(yMin, yMax);
    Settings& s = mDocument->GetSettings();
    // After ordering, RR is clamped to [0, 60] and complexity to [0, 10].
    s.mRRMin = std::max(0.0, xMin / fx);
    s.mRRMax = std::min(60.0, xMax / fx);
    s.mComplexityMin = std::max(0.0, yMin / fy);
    s.mComplexityMax = std::min(10.0, yMax / fy);
    s.mDirty = true;
    mDocument->InvalidateAnalysis();
    if (!HostState())
        mDocument->Reanalyse(0x4FFFFFF, 6);
    // Whether or not it re-analysed, the host hears that the box changed.
    mDocument->TellHostChanged();
}

void ClassifierView::OnPlotNotice(KEL::EtchNotificationKind kind, const void* payload)
{
    if (kind == KEL::kBoxResized && payload) {
        const auto* n = static_cast<const KEL::EtchValuesNotice*>(payload);
        OnBoxResized(n->id.ToWString(), n->values, n->count);
        return;
    }
    // Box notices are handled here, and everything else, such as point clicks, goes to the XY
    // base.
    HRVViewBaseXY::OnPlotNotice(kind, payload);
}

} // namespace HRV
