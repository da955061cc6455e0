#pragma once
// File|Open of the desktop host: the user picks a recording, which opens in a new main window of
// the same process, so the one already open stays as it is.
#include <optional>
#include <string>
#include <vector>

#include "ui/Messages.h"

namespace varnex {

// The recordings the host reads, for the file dialog.
std::vector<std::pair<std::wstring, std::wstring>> RecordingFilters();

// Asks for a recording, starting in the folder of the record `shown`, in a file dialog owned by
// `frame`; none when the user cancelled.
std::optional<std::string> ChooseRecording(vx::ui::HWND frame, const std::string& shown);

} // namespace varnex
