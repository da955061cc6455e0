#include "host/varnex/session/SaveAs.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "foundation/String.h"
#include "foundation/Utf.h"
#include "host/caf/CafHost.h"
#include "host/varnex/session/OutputFile.h"
#include "log/Log.h"

namespace varnex {
namespace {

std::wstring TakeText(IKELString* rep)
{
    KEL::String text;
    text.AssignRep(rep);
    return std::wstring(text.c_str());
}

std::string Narrow(const std::wstring& text)
{
    return KEL::Utf16ToUtf8(text.c_str(), text.size());
}

// A file in memory, closed when this goes.
struct MemoryFile {
    MemoryFile()
        : fd(::memfd_create("varnex-save-as", MFD_CLOEXEC))
    {
    }
    ~MemoryFile()
    {
        if (fd >= 0)
            ::close(fd);
    }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    // Every byte written to it; false with errno set when they cannot be read back.
    bool ReadAll(std::string& bytes) const
    {
        char buffer[1 << 16];
        for (off_t at = 0;;) {
            const ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return false;
            if (n == 0)
                return true;
            bytes.append(buffer, static_cast<std::size_t>(n));
            at += n;
        }
    }

    int fd;
};

} // namespace

std::vector<SaveAsType> SaveAsTypes(const std::vector<IUnknown*>& classObjects)
{
    std::vector<SaveAsType> types;
    for (IUnknown* c : classObjects) {
        auto writer = vx::com::Query<IFileSaveAsClass2>(c);
        const auto descriptor = vx::com::Query<IDocFileDescr>(c);
        if (!writer || !descriptor)
            continue;
        SaveAsType type;
        IKELString* rep = nullptr;
        if (SUCCEEDED(descriptor->GetTypeName(&rep)))
            type.name = TakeText(rep);
        rep = nullptr;
        if (SUCCEEDED(descriptor->GetExtension(&rep)))
            type.extension = TakeText(rep);
        if (FAILED(descriptor->GetOrder(&type.order)))
            type.order = 0;
        // A type without a name cannot be offered to the user.
        if (type.name.empty())
            continue;
        type.writer = std::move(writer);
        types.push_back(std::move(type));
    }
    std::stable_sort(
        types.begin(), types.end(), [](const SaveAsType& a, const SaveAsType& b) { return a.order < b.order; });
    return types;
}

// The writer writes into a file in memory whose bytes the host then writes to the output: a write
// that fails (a full disk) names the file the user gave and the system's reason, which the
// writer's own report of a failed write does not. A file the writer cannot write it reports in a
// message box beside a line of its log; the user reads that report once, naming the file the user
// gave.
HRESULT SaveThrough(IFileSaveAsClass2& writer, IUnknown* document, OutputFile& file)
{
    const MemoryFile memory;
    if (memory.fd < 0)
        throw OutputError("cannot write " + file.Target() + " (" + std::strerror(errno) + ")");
    const std::string path = "/proc/self/fd/" + std::to_string(memory.fd);
    const KEL::String name(KEL::Utf8ToWide(path).c_str());
    std::optional<std::wstring> report;
    std::vector<std::string> logged;
    HRESULT hr = E_FAIL;
    {
        const vx::log::Capture capture;
        auto previous = caf::SetMessageBoxHandler([&report](const caf::MessageBoxRequest& box) {
            report = box.text;
            return 1; // OK
        });
        hr = writer.Save(nullptr, name.Rep(), 0, 0, document);
        caf::SetMessageBoxHandler(std::move(previous));
        logged = capture.Lines();
    }
    if (FAILED(hr)) {
        char code[16];
        std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hr));
        std::string reason = report ? Narrow(*report) : "cannot write " + path + " (" + code + ")";
        for (auto at = reason.find(path); at != std::string::npos; at = reason.find(path, at + file.Target().size()))
            reason.replace(at, path.size(), file.Target());
        throw OutputError(reason);
    }
    for (const std::string& line : logged)
        vx::log::WriteLine(line);
    std::string bytes;
    if (!memory.ReadAll(bytes))
        throw OutputError("cannot write " + file.Target() + " (" + std::strerror(errno) + ")");
    file.Write(bytes);
    return hr;
}

} // namespace varnex
