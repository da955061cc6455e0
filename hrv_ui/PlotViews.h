#pragma once
// The six HRV plot views: each is a host view over one plot control. The document's change
// messages become refresh flags; a refresh rebuilds the data sources over the document's result
// vectors, registers them with the control, stores scale ranges in the plot's persisted state and
// hands the control new markup, throttled while the host samples. Copy and Print ask the page for
// its SVG; dragged band limits, a resized classifier box and clicked beats act on the document.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "com/Ref.h"
#include "hrv/document/Document.h"
#include "hrv_ui/PlotMarkup.h"
#include "hrv_ui/PlotSources.h"
#include "hrv_ui/ViewWindows.h"
#include "plotcontrol/control/EtchWvControl.h"

namespace HRV {

// Refresh flags.
enum PlotRefresh : std::uint32_t {
    kRefreshSourcesIfAny = 0x01,
    kRefreshSources = 0x02,
    kRefreshRangesIfUnset = 0x04,
    kRefreshRangesAlways = 0x08,
    kRefreshApplyRanges = 0x10,
    kRefreshMarkup = 0x20,
    kRefreshDataChanged = 0x40,
    // Not a flag of the change table: each stored scale range that the user did not choose by
    // hand (a drag, the scale dialog) is made again from the data, so the plot keeps covering it.
    kRefreshRangesFollow = 0x80,
};

class PlotViewBase : public HRVViewBase {
public:
    // Command and message ids of the plot views' table.
    static constexpr DWORD kCmdPlotPrint = 0x80010008u;
    static constexpr DWORD kCmdAnswerOne = 0x8001000Bu;
    static constexpr DWORD kCmdResetLatch = 0x8001000Cu;
    static constexpr DWORD kMsgAccepted = 0x80080002u;
    // The plot views' Copy command: the host type index of the copy command's GUID << 16.
    static DWORD CopyCommandId();
    static constexpr std::uintptr_t kThrottleTimer = 0x5150;

    PlotViewBase(
        WindowHandle parent, IUnknown* viewClass, IUnknown* view, IViewSite* site, void* module, std::wstring plotName);
    ~PlotViewBase() override;

    bool Create() override;
    void Destroy() override;
    vx::ui::LRESULT WindowProc(UINT message, vx::ui::WPARAM wParam, vx::ui::LPARAM lParam) override;

    static const EventTable& GetEventTable();
    const EventTableEntry* FindEntry(const EventTrigger& trigger, void** object) override;
    void ForEachEntry(TableEntryAction& action) override;

    // Change kinds to refresh flags (with the throttle's side effects).
    virtual void FlagsForChange(DWORD kind, std::uint32_t& flags);
    void Refresh(std::uint32_t flags);
    virtual double MinRefreshInterval() const { return 0.05; }
    // The least time between two markups while the throttle is on.
    double ThrottleInterval() const;
    virtual int DataChangedMode() const = 0;
    virtual std::wstring PlotId() const = 0;

    // Handlers of the table.
    void EnablePlotCopy(ICommandEnabler*& enabler);
    void CopyPlot();
    void PrintPlot();
    void AnswerOne() { }
    void ResetRefreshLatch() { mRefreshLatch = 0; }
    HRESULT OnAnalysisChanging();
    HRESULT OnAnalysisChanged();
    HRESULT OnRecordingChanged();
    HRESULT OnAccepted() { return S_OK; }

    // The clock the throttle reads, in seconds (the platform's performance counter unless a test
    // sets one).
    void SetClock(std::function<double()> clock) { mClock = std::move(clock); }
    // Sends the markup kept back by the throttle once the interval since the last one has passed.
    void FlushThrottledMarkup();
    bool Throttling() const noexcept { return mThrottle; }
    bool HasPendingMarkup() const noexcept { return mPending.has_value(); }

    KEL::EtchWvControl& Control() noexcept { return mControl; }
    Document* GetDocument() const noexcept { return mDocument; }
    // The host's state flag: set while the host samples.
    bool HostState() const;
    // Whether the document can still be read: a closed document (its host gone) reads nothing.
    bool DocumentAlive() const;
    // The plot control's notifications.
    virtual void OnPlotNotice(KEL::EtchNotificationKind kind, const void* payload);

protected:
    // The family's parts of a refresh.
    virtual void BuildSources() = 0;
    virtual void RegisterSources(bool registerClickable) = 0;
    virtual bool SourcesExist() const = 0;
    virtual bool SourcesEmpty() const = 0;
    virtual void ReleaseSources() = 0;
    virtual PlotRanges Ranges() = 0;
    virtual std::wstring Markup() = 0;
    virtual PlotContext Context() const;
    // The range work a change asks for, made once the change is over (the document tells its
    // views of a change before it analyses again); the tachogram adds its own there.
    virtual void FlagsAfterChange(std::uint32_t& flags) { (void)flags; }
    void SetMarkupThrottled(const std::wstring& markup);
    SourceLifetimePtr Lifetime() const { return mLifetime; }
    IUnknown* Keeper() const;
    double FactorOfPrefix(std::uint32_t prefixIndex) const;

    Document* mDocument = nullptr; // held by mHeldDocument
    std::uint16_t mRefreshLatch = 0;

private:
    class Observer;
    void StoreRanges(std::uint32_t flags);

    vx::com::Ref<IHRVDocument> mHeldDocument;
    vx::com::Ref<IUnknown> mHostFrame; // may be empty
    KEL::EtchWvControl mControl;
    vx::com::Ref<Observer> mObserver;
    SourceLifetimePtr mLifetime;
    std::function<double()> mClock;
    std::optional<double> mLastMarkupTime;
    bool mThrottle = false;
    std::optional<std::wstring> mPending;
    // The source work of a refresh that found the analysis empty (a change tells its views
    // before the new analysis is made): done again when the change is over.
    std::uint32_t mDeferred = 0;
    // The scale-range flags of the changes heard, for the analysis they make.
    std::uint32_t mRangesAfterChange = 0;
};

// What a plot over one vector of doubles shows: one table per view.
struct PlotTableYT {
    const wchar_t* plotId;
    const wchar_t* dataId;
    // The plotted values' unit and the index of the prefix they are shown with.
    const wchar_t* unitText;
    std::uint32_t unitPrefix;
    // How the control hears that the data changed: 2 with the count 0x7FFFFFFF, 1 with 0.
    int dataChangedMode;
    // The least time between two markups while the host samples, in seconds.
    double minRefreshInterval;
    std::wstring (*markup)(const PlotContext& context, IEtchEnumInfo* info);
    PlotRanges (*ranges)(const PlotContext& context, IEtchEnumInfo* info);
};

// Plots over one vector of doubles.
class HRVViewBaseYT : public PlotViewBase {
public:
    HRVViewBaseYT(WindowHandle parent, IUnknown* viewClass, IUnknown* view, IViewSite* site, void* module,
        std::wstring plotName, const PlotTableYT& table);
    ~HRVViewBaseYT() override;

    double MinRefreshInterval() const final { return mTable.minRefreshInterval; }
    int DataChangedMode() const final { return mTable.dataChangedMode; }
    std::wstring PlotId() const final { return mTable.plotId; }
    virtual std::wstring BuildMarkup(const PlotContext& context, IEtchEnumInfo* info)
    {
        return mTable.markup(context, info);
    }
    PlotRanges ComputeRanges(const PlotContext& context, IEtchEnumInfo* info) const
    {
        return mTable.ranges(context, info);
    }
    std::wstring DataId() const { return mTable.dataId; }
    std::wstring UnitText() const { return mTable.unitText; }
    std::uint32_t UnitPrefix() const { return mTable.unitPrefix; }
    virtual const std::vector<double>* DataVector() const = 0;
    virtual double YScaleFactor() const { return FactorOfPrefix(UnitPrefix()); }

    IEnumFloatEx* Source() const noexcept { return mSource.Get(); }

protected:
    void BuildSources() override;
    void RegisterSources(bool registerClickable) override;
    bool SourcesExist() const override { return static_cast<bool>(mSource); }
    bool SourcesEmpty() const override;
    void ReleaseSources() override;
    PlotRanges Ranges() override { return ComputeRanges(Context(), mInfo.Get()); }
    std::wstring Markup() override { return BuildMarkup(Context(), mInfo.Get()); }

private:
    const PlotTableYT& mTable;
    vx::com::Ref<IEnumFloatEx> mSource;
    vx::com::Ref<IEtchEnumInfo> mInfo;
};

// What a scatter plot shows: one table per view.
struct PlotTableXY {
    const wchar_t* plotId;
    const wchar_t* xDataId;
    const wchar_t* yDataId;
    // Each axis' unit and the index of the prefix its values are shown with.
    const wchar_t* xUnitText;
    const wchar_t* yUnitText;
    std::uint32_t xUnitPrefix;
    std::uint32_t yUnitPrefix;
    // As PlotTableYT's.
    int dataChangedMode;
    std::wstring (*markup)(const PlotContext& context, IEtchEnumInfo* x, IEtchEnumInfo* y);
    PlotRanges (*ranges)(const PlotContext& context, IEtchEnumInfo* x, IEtchEnumInfo* y);
};

// Scatter plots over one vector of points.
class HRVViewBaseXY : public PlotViewBase {
public:
    HRVViewBaseXY(WindowHandle parent, IUnknown* viewClass, IUnknown* view, IViewSite* site, void* module,
        std::wstring plotName, const PlotTableXY& table);
    ~HRVViewBaseXY() override;

    int DataChangedMode() const final { return mTable.dataChangedMode; }
    std::wstring PlotId() const final { return mTable.plotId; }
    std::wstring BuildMarkup(const PlotContext& context, IEtchEnumInfo* x, IEtchEnumInfo* y) const
    {
        return mTable.markup(context, x, y);
    }
    PlotRanges ComputeRanges(const PlotContext& context, IEtchEnumInfo* x, IEtchEnumInfo* y) const
    {
        return mTable.ranges(context, x, y);
    }
    std::wstring XDataId() const { return mTable.xDataId; }
    std::wstring YDataId() const { return mTable.yDataId; }
    std::wstring XUnitText() const { return mTable.xUnitText; }
    std::wstring YUnitText() const { return mTable.yUnitText; }
    std::uint32_t XUnitPrefix() const { return mTable.xUnitPrefix; }
    std::uint32_t YUnitPrefix() const { return mTable.yUnitPrefix; }
    // The x and y sources over the document's points.
    virtual void MakePointSources(
        double xFactor, double yFactor, IUnitName* xUnit, IUnitName* yUnit, IEnumFloatEx** x, IEnumFloatEx** y)
        = 0;
    // A click on a point: its label is its sample position, a tab and its record.
    void OnPlotClick(const std::wstring& plotId, const std::wstring& label);
    void OnPlotNotice(KEL::EtchNotificationKind kind, const void* payload) override;

protected:
    void BuildSources() override;
    void RegisterSources(bool registerClickable) override;
    bool SourcesExist() const override { return mX && mY; }
    bool SourcesEmpty() const override;
    void ReleaseSources() override;
    PlotRanges Ranges() override { return ComputeRanges(Context(), mXInfo.Get(), mYInfo.Get()); }
    std::wstring Markup() override { return BuildMarkup(Context(), mXInfo.Get(), mYInfo.Get()); }

private:
    const PlotTableXY& mTable;
    vx::com::Ref<IEnumFloatEx> mX;
    vx::com::Ref<IEnumFloatEx> mY;
    vx::com::Ref<IEtchEnumInfo> mXInfo;
    vx::com::Ref<IEtchEnumInfo> mYInfo;
};

class TachogramView final : public HRVViewBaseYT {
public:
    TachogramView(WindowHandle parent, IUnknown* viewClass, IUnknown* view, IViewSite* site, void* module);
    // The view's title from the module's string table ("HRV Tachogram Plot"), loaded once.
    static const KEL::String& ViewTitle();
    void FlagsForChange(DWORD kind, std::uint32_t& flags) override;
    std::wstring BuildMarkup(const PlotContext& c, IEtchEnumInfo* info) override;
    const std::vector<double>* DataVector() const override;
    // A click on an interval shows the comment of its beat.
    void OnTachogramClick(const std::wstring& plotId, const std::wstring& label);
    void OnPlotNotice(KEL::EtchNotificationKind kind, const void* payload) override;

protected:
    void FlagsAfterChange(std::uint32_t& flags) override;

private:
    std::pair<double, double> mKnownX { 0, 0 }; // the x range of the last markup or change
    bool mCheckX = false; // a change of kind 1 or 2 was heard: compare the x range after it
};

class SpectrumView final : public HRVViewBaseYT {
public:
    SpectrumView(WindowHandle parent, IUnknown* viewClass, IUnknown* view, IViewSite* site, void* module);
    // The view's title from the module's string table ("HRV Power Spectrum Plot"), loaded once.
    static const KEL::String& ViewTitle();
    const std::vector<double>* DataVector() const override;
    double YScaleFactor() const override;
    // The band lines were dragged: the settings take the six limits, ordered and clamped to
    // [0, maximum frequency], and the document re-analyses.
    void OnBandsDragged(const std::wstring& id, const double* values, std::int64_t count);
    void OnPlotNotice(KEL::EtchNotificationKind kind, const void* payload) override;
};

class HistogramViewBase : public HRVViewBaseYT {
public:
    HistogramViewBase(WindowHandle parent, IUnknown* viewClass, IUnknown* view, IViewSite* site, void* module,
        std::wstring plotName, bool delta);
    void FlagsForChange(DWORD kind, std::uint32_t& flags) override;
    const std::vector<double>* DataVector() const override;

protected:
    PlotContext Context() const override;

private:
    bool mDelta;
};

class RRHistogramView final : public HistogramViewBase {
public:
    RRHistogramView(WindowHandle parent, IUnknown* viewClass, IUnknown* view, IViewSite* site, void* module);
    // The view's title from the module's string table ("HRV RR Histogram Plot"), loaded once.
    static const KEL::String& ViewTitle();
};
class DeltaRRHistogramView final : public HistogramViewBase {
public:
    DeltaRRHistogramView(WindowHandle parent, IUnknown* viewClass, IUnknown* view, IViewSite* site, void* module);
    // The view's title from the module's string table ("HRV Delta RR Histogram Plot"), loaded once.
    static const KEL::String& ViewTitle();
};

class PoincareView final : public HRVViewBaseXY {
public:
    PoincareView(WindowHandle parent, IUnknown* viewClass, IUnknown* view, IViewSite* site, void* module);
    // The view's title from the module's string table ("HRV Poincaré Plot"), loaded once.
    static const KEL::String& ViewTitle();
    void MakePointSources(double xFactor, double yFactor, IUnitName* xUnit, IUnitName* yUnit, IEnumFloatEx** x,
        IEnumFloatEx** y) override;
};

class ClassifierView final : public HRVViewBaseXY {
public:
    ClassifierView(WindowHandle parent, IUnknown* viewClass, IUnknown* view, IViewSite* site, void* module);
    // The view's title from the module's string table ("HRV Classifier Plot"), loaded once.
    static const KEL::String& ViewTitle();
    void MakePointSources(double xFactor, double yFactor, IUnitName* xUnit, IUnitName* yUnit, IEnumFloatEx** x,
        IEnumFloatEx** y) override;
    // The normal-beat box was resized: the settings take its limits (minimum and maximum swapped
    // when reversed, clamped) and the document re-analyses.
    void OnBoxResized(const std::wstring& id, const double* values, std::int64_t count);
    void OnPlotNotice(KEL::EtchNotificationKind kind, const void* payload) override;
};

} // namespace HRV
