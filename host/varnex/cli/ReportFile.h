#pragma once
// `varnex analyse --report FILE.html`: the HRV report of the analysed recording, asked of the
// extension's report view class and written as a UTF-8 file; no display is needed.
#include <string>
#include <vector>

#include "com/Unknown.h"

namespace varnex {

class OutputFile;

// Writes the report of `hostDocument` (the recording's host document) to `file`, asked of the first
// of `classObjects` that gives reports. Empty on success, else the reason in one line (a write
// that fails names the file the user gave and the system's reason). A report without a page (too
// few beats for one) is written as its view shows it, the sentence that says why, which also goes
// to `unavailable`; otherwise `unavailable` is emptied.
std::string WriteReportFile(
    const std::vector<IUnknown*>& classObjects, IUnknown* hostDocument, OutputFile& file, std::string& unavailable);

} // namespace varnex
