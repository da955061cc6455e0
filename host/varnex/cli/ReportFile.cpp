/*
 * Finds the first class object that offers a report source, asks it for the report of the host
 * document, and writes the returned text as UTF-8 to the output file. Any failure comes back as
 * one line.
 */
#include "host/varnex/cli/ReportFile.h"

#include "com/Ref.h"
#include "foundation/String.h"
#include "foundation/Utf.h"
#include "host/varnex/session/OutputFile.h"
#include "hostframework/interfaces/ReportInterfaces.h"

namespace varnex {

std::string WriteReportFile(
    const std::vector<IUnknown*>& classObjects, IUnknown* hostDocument, OutputFile& file, std::string& unavailable)
{
    unavailable.clear();
    vx::com::Ref<IReportSource> source;
    for (IUnknown* c : classObjects)
        if ((source = vx::com::Query<IReportSource>(c)))
            break;
    if (!source)
        return "the extension offers no HRV report";
    IKELString* rep = nullptr;
    const HRESULT hr = source->GetReport(hostDocument, &rep);
    // The source is let go as soon as the report is returned, and rep is taken into text before hr
    // is checked, so both paths go through text.
    source = {};
    KEL::String text;
    text.AssignRep(rep);
    if (FAILED(hr))
        return "the extension cannot make the HRV report";
    const std::string utf8 = KEL::Utf16ToUtf8(text.c_str(), text.Length());
    // S_FALSE: no page, only the sentence that says why, which the report's view shows in its place.
    if (hr != S_OK)
        unavailable = utf8;
    try {
        file.Write(utf8);
    } catch (const OutputError& e) {
        return e.what();
    }
    return {};
}

} // namespace varnex
