#pragma once
// Where the diagnostic lines of a run go, on the command line or in the desktop. The libraries
// write one line for a failure they handle themselves (an exception made, a page that did not
// answer): a developer's record, not the user's. A command-line run says what the user must know
// in its own lines on the error stream, the desktop in its windows.
#include <filesystem>

namespace varnex {

// The log file in the user's cache folder: $XDG_CACHE_HOME/varnex/varnex.log, else
// ~/.cache/varnex/varnex.log; empty when neither folder is known.
std::filesystem::path DiagnosticLogPath();

// Sends the diagnostic lines to the log file, or with `verbose` to the error stream as written.
// The file is opened when the first line comes (a run without one makes none), that line after
// one naming the run; a file grown past 1 MiB is begun anew, the old one kept as varnex.log.1.
// A line that cannot be written is dropped: it never reaches the user's screen instead.
void SendDiagnostics(bool verbose);

} // namespace varnex
