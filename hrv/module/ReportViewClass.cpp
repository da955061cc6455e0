/*
 * Adds report making to the report view class. Besides its view-class interfaces, the class
 * answers for IReportSource, whose GetReport builds the report page of an HRV document from the
 * module's report template without opening a window.
 */
#include "hrv/module/ReportViewClass.h"

#include "foundation/base/ExceptionBoundary.h"
#include "hostframework/events/ComQuery.h"
#include "hrv/datapad/Parameters.h"
#include "hrv/document/Document.h"
#include "hrv_ui/ReportContent.h"
#include "log/Log.h"

namespace HRV {

HRESULT ReportViewClass::QueryInterface(REFIID iid, void** out)
{
    // Only IReportSource is answered here. Every other interface, and a null `out`, goes to
    // ViewClass.
    if (out && iid == IReportSource::kIid) {
        *out = static_cast<IReportSource*>(this);
        AddRef();
        return S_OK;
    }
    return ViewClass::QueryInterface(iid, out);
}

HRESULT ReportViewClass::GetReport(IUnknown* hostDocument, IKELString** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    Document* document = FindDocument(hostDocument);
    if (!document)
        return E_INVALIDARG;
    // The host's recording document gives the window name and the time texts.
    const auto host = vx::hf::Query<IRecordingDocument>(hostDocument);
    // Guarded turns an exception thrown while loading or building the report into a logged failure
    // code.
    return vx::hf::Guarded("HRV: the report cannot be made", [&]() -> HRESULT {
        KEL::String reportTemplate;
        if (!LoadReportTemplate(reportTemplate)) {
            vx::log::WriteLine("HRV: the module has no report template");
            return E_FAIL;
        }
        KEL::String page;
        const ReportKind kind = BuildReport(reportTemplate, document, document->GetSettings(), host.Get(), page);
        *out = page.CopyRep();
        // A result other than ReportKind::Page is still handed out, but with S_FALSE.
        return kind == ReportKind::Page ? S_OK : S_FALSE;
    });
}

} // namespace HRV
