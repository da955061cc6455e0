// File > Export: the document's data written into a file of a type the extensions registered with
// the save-as machinery, through the type's class object, as `varnex analyse` writes it.
#include "host/varnex/desktop/MainWindow.h"

#include <cwctype>
#include <filesystem>
#include <stdexcept>

#include "foundation/Utf.h"
#include "host/childdoc/Session.h"
#include "host/varnex/session/OutputFile.h"
#include "ui/Desktop.h"
#include "ui/Dialog.h"

namespace varnex::desktop {

namespace {

// The file dialog for a file of `type`, starting beside the record with the record's name and the
// type's extension.
ui::FileDialogRequest ExportRequest(const Session& s, const SaveAsType& type)
{
    ui::FileDialogRequest request;
    request.owner = s.frame;
    request.title = L"Export " + type.name;
    request.save = true;
    if (!type.extension.empty()) {
        const std::wstring pattern = L"*." + type.extension;
        request.filters.push_back({ type.name + L" (" + pattern + L")", pattern });
    }
    request.filters.push_back({ L"All files", L"*" });
    std::error_code ec;
    const std::filesystem::path record = std::filesystem::absolute(s.record, ec);
    if (!ec && std::filesystem::is_directory(record.parent_path(), ec))
        request.folder = record.parent_path().string();
    std::filesystem::path name = record.filename();
    if (!type.extension.empty())
        name.replace_extension(KEL::Utf16ToUtf8(type.extension.c_str(), type.extension.size()));
    request.suggestedName = name.string();
    return request;
}

// Writes the document's data through `type` into `path`. The same refusals as `varnex analyse`
// gives: no file the window reads (the record's files, its session file, the program) is replaced,
// however it is named. The file is replaced only once it is written whole, and not at all when
// there was nothing to write (no analysis yet): a file the user exported before stays.
HRESULT WriteExport(const Session& s, const SaveAsType& type, const std::string& path)
{
    CheckOutputs(
        { path }, RunInputs(s.recording->files, s.record, vx::host::SessionPathFor(s.record), s.extensionLibrary));
    OutputFile file(path);
    const HRESULT hr = SaveThrough(*type.writer.Get(), s.hostDocument, file);
    if (hr == S_OK)
        file.Commit();
    return hr;
}

} // namespace

void ExportFile(Session& s, std::size_t index)
{
    if (!s.exportTypes || index >= s.exportTypes->size() || !s.hostDocument || !s.recording)
        return;
    const SaveAsType& type = (*s.exportTypes)[index];
    const std::optional<std::string> chosen = ui::ChooseFile(ExportRequest(s, type));
    if (!chosen)
        return;
    const std::wstring shown = KEL::Utf8ToWide(*chosen);
    try {
        const HRESULT hr = WriteExport(s, type, *chosen);
        SetStatus(s,
            hr == S_OK ? L"Ready. Exported to " + shown + L"."
                       : L"Ready. There was nothing to export: " + shown + L" is left as it was.");
    } catch (const std::exception& e) {
        std::wstring reason = KEL::Utf8ToWide(e.what());
        if (!reason.empty())
            reason[0] = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(reason[0])));
        ui::MessageBox(s.frame, reason, type.name, ui::MB_OK | ui::MB_ICONERROR);
        SetStatus(s, L"Ready. Nothing was exported.");
    }
}

} // namespace varnex::desktop
