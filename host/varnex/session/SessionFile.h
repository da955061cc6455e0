#pragma once
// The session file of a recording on disk. A save never leaves the user with less than the last
// good session: the new file is written beside it, synced, and only then renamed over it.
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "host/childdoc/Session.h"
#include "host/varnex/session/OutputFile.h"

namespace caf {
class PlotStateRegistrar;
}

namespace varnex {

// Refuses (OutputError, one line naming `path`) a session that cannot be saved at `path`, before
// the work whose result it would keep: its folder takes no new file, or `path` is a symbolic link.
// The program names the session file itself, beside the recording; a link there was put there by
// someone else and would send the save to a file the user never named (and, when the link
// dangles, make it outside the recording's folder), so a session is never written through one.
// Nothing is made or removed but what ended runs left in the folder (RemoveLeftTemporaries).
void CheckSessionTarget(const std::string& path);

// Reads the session file at `path`: nothing when there is none; throws vx::host::SessionError
// for a file that cannot be read, is damaged or is larger than `maxBytes`, which is refused before
// any of it is read (vx::host::SessionSizeLimit of the recording). The file is left as it is.
// Which file was there (or that none was) is remembered for the saves to `path` (SaveSession).
std::optional<vx::host::SessionContent> ReadSessionFile(const std::string& path, std::uint64_t maxBytes);

// A save in its two steps: the bytes into a synced temporary file beside the target, then the
// rename over the target (synced too). A save stopped between them leaves the target as it was.
class SessionSave {
public:
    // Refuses (OutputError) a target that is a symbolic link, as CheckSessionTarget.
    explicit SessionSave(const std::string& target)
        : mFile(target, OutputFile::Links::Refuse)
    {
    }
    void WriteTemporary(const std::vector<std::uint8_t>& bytes);
    void Commit() { mFile.Commit(); }
    // The rename, only while the session file at `path` is the one this process last read or
    // wrote there (or still none when there was none): a save of another run in between is not
    // overwritten, SessionError says so. Saves of several processes take their turns on the file.
    // Without anything read or written at `path` before, as Commit.
    void CommitIfUnchanged(const std::string& path);

private:
    OutputFile mFile;
};

// Opens the session of a recording as the host opens a recording whose analysis it keeps: the
// session's channels, then the document's persisted objects from the session (or new), then the
// host's attach notification to the document (`subject` is the host document's), and the plots'
// state for the plot-state registrar. A session that cannot be used is reported on `err` in one
// line, its reason goes to `unusable` when given, and the document opens with its defaults.
// Returns whether the session was used.
bool OpenWithSession(vx::host::ChildHostDocument& host, IUnknown* document, ISubject* subject,
    const vx::host::SessionContent* session, const std::string& path, std::ostream& err,
    std::string* unusable = nullptr);

// A session file left as it is because it could not be read, or was read but could not be
// applied to the recording (it names a signal the recording no longer has). A save must not
// replace it: what it holds (the user's beat corrections) may still be wanted.
struct KeptSession {
    enum class Why { Unreadable, Unusable };
    Why why;
    std::string reason;
};

// The one line that refuses to save over a kept session file at `path`, saying how to proceed.
std::string KeptSessionRefusal(const std::string& path, const KeptSession& kept);

// Saves what the host document and the plot-state registrar keep into the session file `path`:
// written with the objects' dirty flags still set, put in place, and only then are the flags
// cleared. A session file that another run saved since this one read it is not replaced
// (SessionError): the user runs again, on top of what it holds.
void SaveSession(vx::host::ChildHostDocument& host, const std::string& path);

// True while the document or a plot holds a change that the session file does not.
bool SessionNeedsSave(vx::host::ChildHostDocument& host);

// The plots of the host document's window keep their state in `registrar` (the host document
// holds it until ForgetPlotStates; null: the process's registrar, which every other host document
// shares): the session of the host document opens, saves and counts the changes of those alone.
// Windows side by side in one process keep their plots apart so.
void KeepPlotStatesIn(vx::host::ChildHostDocument& host, caf::PlotStateRegistrar* registrar);
void ForgetPlotStates(vx::host::ChildHostDocument& host);

} // namespace varnex
