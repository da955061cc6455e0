/*
 * Builds the HRV view windows and their command texts. A string table registered in this file
 * holds the Copy and Print prefixes and the plot titles, and Text looks them up in this module.
 * HRVViewBase joins a prefix with its plot name, and view class numbers 0 to 6 select the window
 * to create or, for the plots, its title.
 */
#include "hrv_ui/ViewWindows.h"

#include "hrv_ui/PlotViews.h"

#include "foundation/ResString.h"
#include "hrv_ui/ReportView.h"
#include "res/Resource.h"

namespace HRV {

namespace {

// Ids 193 and 194 end in a space, so that prefix plus plot name reads "Copy HRV Tachogram Plot".
const vx::res::StringTableRegistrar kTexts(MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL),
    {
        { 193, L"Copy " },
        { 194, L"Print " },
        { 195, L"HRV Tachogram Plot" },
        { 196, L"HRV Power Spectrum Plot" },
        { 197, L"HRV RR Histogram Plot" },
        { 198, L"HRV Delta RR Histogram Plot" },
        { 199, L"HRV Classifier Plot" },
        { 200, L"HRV Poincar\u00E9 Plot" },
    });

std::wstring Text(UINT id)
{
    // The address of a static in this file tells ModuleOf which module's string table to read.
    static const int anchor = 0;
    return KEL::GetResString(vx::res::ModuleOf(&anchor), id, true).ToWString();
}

} // namespace

HRVViewBase::HRVViewBase(
    WindowHandle parent, IUnknown* viewClass, IUnknown* view, IViewSite* site, void* module, std::wstring plotName)
    : ViewBase(parent, viewClass, view, site, module)
    , mPlotName(std::move(plotName))
{
}

KEL::String PlotTitleText(UINT id)
{
    return KEL::String(Text(id));
}

const KEL::String* ViewTitleOf(DWORD number)
{
    // Numbers 1 to 6 match CreateHRVViewWindow's plot cases; 0, the report, gets null like any
    // other number.
    switch (number) {
    case 1:
        return &TachogramView::ViewTitle();
    case 2:
        return &SpectrumView::ViewTitle();
    case 3:
        return &RRHistogramView::ViewTitle();
    case 4:
        return &DeltaRRHistogramView::ViewTitle();
    case 5:
        return &ClassifierView::ViewTitle();
    case 6:
        return &PoincareView::ViewTitle();
    default:
        return nullptr;
    }
}

std::wstring HRVViewBase::GetCopyCommandText()
{
    // With mPlotName "HRV Tachogram Plot" this gives "Copy HRV Tachogram Plot".
    return Text(193) + mPlotName;
}

std::wstring HRVViewBase::GetPrintCommandText()
{
    return Text(194) + mPlotName;
}

std::unique_ptr<ViewBase> CreateHRVViewWindow(DWORD number, WindowHandle parent, IUnknown* viewClass, IUnknown* view,
    IViewSite* site, void* module, IUnknown* hostDocument)
{
    // Only the report (0) is handed hostDocument; the plot views are not.
    switch (number) {
    case 0:
        return std::make_unique<ReportView>(parent, viewClass, view, site, module, hostDocument);
    case 1:
        return std::make_unique<TachogramView>(parent, viewClass, view, site, module);
    case 2:
        return std::make_unique<SpectrumView>(parent, viewClass, view, site, module);
    case 3:
        return std::make_unique<RRHistogramView>(parent, viewClass, view, site, module);
    case 4:
        return std::make_unique<DeltaRRHistogramView>(parent, viewClass, view, site, module);
    case 5:
        return std::make_unique<ClassifierView>(parent, viewClass, view, site, module);
    case 6:
        return std::make_unique<PoincareView>(parent, viewClass, view, site, module);
    default:
        return nullptr;
    }
}

} // namespace HRV
