#include "host/varnex/session/SessionFile.h"

#include "com/Ref.h"
#include "host/caf/PlotStateRegistrar.h"
#include "host/childdoc/ChildHostDocument.h"
#include "host/import/Wfdb.h"
#include "hostframework/interfaces/MessageInterfaces.h"
#include "log/Log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>

namespace varnex {

namespace {

// The count of changes of the registrar a host document's plots keep their state in when the
// session file last held all of them.
struct PlotStatesKept {
    std::uint64_t saved = 0;
};

// The host documents whose plots keep their state apart (KeepPlotStatesIn).
std::map<const vx::host::ChildHostDocument*, PlotStatesKept>& Apart()
{
    static std::map<const vx::host::ChildHostDocument*, PlotStatesKept> apart;
    return apart;
}

// The other host documents' plots share the process's registrar.
PlotStatesKept& Shared()
{
    static PlotStatesKept shared;
    return shared;
}

PlotStatesKept& KeptFor(const vx::host::ChildHostDocument& host)
{
    const auto it = Apart().find(&host);
    return it != Apart().end() ? it->second : Shared();
}

caf::PlotStateRegistrar& PlotStates(const vx::host::ChildHostDocument& host)
{
    return host.PlotStates();
}

// Which file this process last read or wrote at a session path (none: `exists` false).
struct FileStamp {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    long long modifiedNs = 0;
    bool operator==(const FileStamp&) const = default;
};

FileStamp StampOf(const struct stat& st)
{
    return { true, st.st_dev, st.st_ino, st.st_size,
        static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec };
}

std::map<std::string, FileStamp>& Stamps()
{
    static std::map<std::string, FileStamp> stamps;
    return stamps;
}

} // namespace

namespace {

std::string Megabytes(std::uint64_t bytes)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
    return text;
}

} // namespace

std::optional<vx::host::SessionContent> ReadSessionFile(const std::string& path, std::uint64_t maxBytes)
{
    // What a save killed between its temporary file and the rename left beside the session.
    RemoveLeftTemporaries(std::filesystem::path(path).parent_path());
    struct stat st { };
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) {
            Stamps()[path] = FileStamp();
            return std::nullopt;
        }
        throw vx::host::SessionError(std::strerror(errno));
    }
    if (!S_ISREG(st.st_mode))
        throw vx::host::SessionError("it is not a regular file");
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (size > maxBytes)
        throw vx::host::SessionError("it holds " + Megabytes(size) + ", more than a session of this recording can ("
            + Megabytes(maxBytes) + ")");
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw vx::host::SessionError("it cannot be opened");
    // No more than the limit is read, even from a file that grows while it is read.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (in.bad() || static_cast<std::uint64_t>(in.gcount()) != size)
        throw vx::host::SessionError("it cannot be read");
    if (in.peek() != std::char_traits<char>::eof())
        throw vx::host::SessionError("it changed while it was read");
    vx::host::SessionContent content = vx::host::DecodeSession(bytes);
    Stamps()[path] = StampOf(st);
    return content;
}

void CheckSessionTarget(const std::string& path)
{
    const OutputFile probe(path, OutputFile::Links::Refuse);
}

void SessionSave::WriteTemporary(const std::vector<std::uint8_t>& bytes)
{
    mFile.Write(std::string(bytes.begin(), bytes.end()), OutputFile::Sync::Yes);
}

void SessionSave::CommitIfUnchanged(const std::string& path)
{
    const auto remember = [&] {
        struct stat now { };
        if (::stat(path.c_str(), &now) == 0)
            Stamps()[path] = StampOf(now);
    };
    const auto known = Stamps().find(path);
    if (known == Stamps().end()) {
        mFile.Commit();
        remember();
        return;
    }
    const vx::host::SessionError changed("the session file " + path
        + " changed since this run read it (another run saved it meanwhile); run again to make these changes on top "
          "of it");
    if (!known->second.exists) {
        if (!mFile.CommitNew())
            throw changed;
        remember();
        return;
    }
    // The file read is held locked until the new one is in its place: a save of another run waits
    // for it, and then finds the file changed.
    const int fd = ::open(mFile.Target().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            throw changed;
        throw vx::host::SessionError("cannot write " + path + " (" + std::strerror(errno) + ")");
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer { fd };
    while (::flock(fd, LOCK_EX) != 0)
        if (errno != EINTR)
            throw vx::host::SessionError("cannot write " + path + " (" + std::strerror(errno) + ")");
    struct stat held {
    }, now {};
    if (::fstat(fd, &held) != 0 || ::stat(mFile.Target().c_str(), &now) != 0 || held.st_dev != now.st_dev
        || held.st_ino != now.st_ino || !(StampOf(now) == known->second))
        throw changed;
    mFile.Commit();
    remember();
}

bool OpenWithSession(vx::host::ChildHostDocument& host, IUnknown* document, ISubject* subject,
    const vx::host::SessionContent* session, const std::string& path, std::ostream& err, std::string* unusable)
{
    if (session) {
        try {
            // Corrections made on another recording, or on this one before it changed, are not
            // applied to it: the session is kept for the recording it was made on.
            vx::host::CheckSessionFits(*session, host.GetRecording());
            vx::host::RestoreSessionChannels(host, *session);
        } catch (const vx::host::SessionError& e) {
            // A channel's name comes from the file: shown escaped like every name read from a file.
            const std::string why = vx::import::Printable(e.what());
            err << "varnex: the session file " << vx::import::Printable(path) << " cannot be used (" << why
                << "); it is left as it is and the recording opens with the default settings\n";
            if (unusable)
                *unusable = why;
            session = nullptr;
        }
    }
    std::string problem;
    {
        // A document that meets a damaged stream (its data cut short behind a valid checksum) may
        // still answer success, reporting the damage only in a diagnostic line: a line written
        // while it reads the session means the session was not taken whole. It is kept like one
        // that does not fit, so that no save replaces what the user may still want of it.
        // Such a session leaves every object new, as one whose stream fails.
        const std::string damaged = "the analysis could not read all of it: it is cut short or damaged";
        std::vector<std::string> diagnostics;
        {
            const vx::log::Capture capture;
            vx::host::LoadSessionObjects(
                host, document, session, &problem, [&] { return capture.Lines().empty() ? std::string() : damaged; });
            diagnostics = capture.Lines();
        }
        for (const std::string& line : diagnostics)
            vx::log::WriteLine(line);
        if (session && problem.empty() && !diagnostics.empty())
            problem = damaged;
        problem = vx::import::Printable(problem);
    }
    if (session && !problem.empty()) {
        err << "varnex: the session file " << vx::import::Printable(path) << " cannot be used (" << problem
            << "); it is left as it is and the recording opens with the default settings\n";
        if (unusable)
            *unusable = problem;
        session = nullptr;
    }
    if (session) {
        std::vector<caf::StoredPlotState> kept;
        for (const auto& s : session->plotStates)
            kept.push_back({ s.number, s.plotId, s.itemId, s.first, s.second, s.text, s.flag });
        PlotStates(host).Restore(std::move(kept));
    }
    KeptFor(host).saved = PlotStates(host).Changes();
    if (const auto observer = vx::com::Query<IObserver>(document)) {
        const ULONGLONG site = host.ChildSite();
        observer->OnNotify(subject, 0x80000000u, site, site);
    }
    return session != nullptr;
}

std::string KeptSessionRefusal(const std::string& path, const KeptSession& kept)
{
    if (kept.why == KeptSession::Why::Unreadable)
        return "will not replace the session file " + path + ", which cannot be read (" + kept.reason
            + "): move it away to save a new session";
    return "will not replace the session file " + path + ", which does not fit the recording (" + kept.reason
        + "): open the recording as it was when the session was saved, or move the file away to save a new session";
}

void SaveSession(vx::host::ChildHostDocument& host, const std::string& path)
{
    const std::uint64_t changes = PlotStates(host).Changes();
    vx::host::SessionContent content = vx::host::CollectSession(host);
    for (const caf::StoredPlotState& s : PlotStates(host).Snapshot())
        content.plotStates.push_back({ s.number, s.plotId, s.itemId, s.first, s.second, s.text, s.flag });
    SessionSave save(path);
    save.WriteTemporary(vx::host::EncodeSession(content));
    save.CommitIfUnchanged(path);
    vx::host::ClearSessionDirty(host);
    KeptFor(host).saved = changes;
}

bool SessionNeedsSave(vx::host::ChildHostDocument& host)
{
    return vx::host::SessionDirty(host) || PlotStates(host).Changes() != KeptFor(host).saved;
}

void KeepPlotStatesIn(vx::host::ChildHostDocument& host, caf::PlotStateRegistrar* registrar)
{
    ForgetPlotStates(host);
    if (!registrar)
        return;
    host.SetPlotStates(registrar);
    Apart()[&host] = { registrar->Changes() };
}

void ForgetPlotStates(vx::host::ChildHostDocument& host)
{
    host.SetPlotStates(nullptr);
    const auto it = Apart().find(&host);
    if (it == Apart().end())
        return;
    Apart().erase(it);
}

} // namespace varnex
