/*
 * Offers a file dialog for picking a recording; its filters come from RecordingFilters, and it
 * starts in the folder of the record currently shown when that folder exists.
 */
#include "host/varnex/desktop/OpenCommand.h"

#include <filesystem>

#include "ui/Desktop.h"

namespace varnex {

std::vector<std::pair<std::wstring, std::wstring>> RecordingFilters()
{
    return { { L"Recordings (WFDB, EDF, text)", L"*.hea;*.edf;*.txt;*.csv;*.tsv" }, { L"All files", L"*" } };
}

std::optional<std::string> ChooseRecording(vx::ui::HWND frame, const std::string& shown)
{
    vx::ui::FileDialogRequest request;
    request.owner = frame;
    request.title = L"Open Recording";
    request.filters = RecordingFilters();
    // The chooser starts where the record shown is.
    std::error_code ec;
    // A bare name such as rec.hea resolves against the current directory, so that directory
    // becomes the start folder.
    const std::filesystem::path folder = std::filesystem::absolute(shown, ec).parent_path();
    if (!shown.empty() && !ec && std::filesystem::is_directory(folder, ec))
        request.folder = folder.string();
    return vx::ui::ChooseFile(request);
}

} // namespace varnex
