#pragma once
// The files `varnex analyse` writes for the user. An output never destroys what was there before
// it is complete: its bytes go to a temporary file in the target's folder, which replaces the
// target only after it was written and closed without error. The temporary file is made only when
// the bytes are about to be written, so a run stopped before then leaves nothing behind. Its bytes
// go through the descriptor that made it, never by its name again: a link put at that name
// meanwhile sends them nowhere else, and is never renamed into the target's place. File names stay
// bytes throughout.
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace varnex {

class OutputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class OutputFile {
public:
    // What becomes of a target that is a symbolic link. A file the user names is written through
    // it: the file it names is replaced, or made when it does not exist yet. A file the program
    // names itself (the session file beside the recording) is never written through one: a link
    // there was put there by someone else, and would send the write to a file the user never
    // named; it is refused.
    enum class Links { Follow, Refuse };

    // Checks that `target` can be written (its folder can take a new file) without making one. A
    // target that exists and is not a regular file (a terminal, /dev/null, a FIFO) is written in
    // place. The temporary files that runs which have ended left in the target's folder are removed
    // (RemoveLeftTemporaries). Throws OutputError naming the target.
    explicit OutputFile(std::string target, Links links = Links::Follow);
    // Removes the temporary file unless it was committed.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    const std::string& Target() const { return mTarget; }
    // Whether Write waits until the bytes are on the disk, and Commit until the rename is.
    enum class Sync { No, Yes };
    // Writes `bytes` as the whole content: into the temporary file (made on the first call), or
    // into the target itself when it is written in place. Throws OutputError when they are not all
    // written.
    void Write(const std::string& bytes, Sync sync = Sync::No);
    // Puts the written file in the target's place; throws OutputError, leaving the target as it was,
    // also when the temporary file's name no longer names the file written (something else was put
    // there).
    void Commit();
    // Puts the written file in the target's place only while there is no file there; false (the
    // written file stays temporary) when there is one now. Throws OutputError as Commit does.
    bool CommitNew();

private:
    int OpenInPlace() const;
    void MakeTemporary();
    void CloseTemporary();
    void CheckTemporary() const;

    std::string mTarget;
    std::string mTempName; // in the folder; empty when written in place or not made yet
    int mTemp = -1; // the temporary file, open from its exclusive creation until the commit
    dev_t mTempDevice = 0; // which file that is, to tell it from what its name may come to name
    ino_t mTempInode = 0;
    int mFolder = -1; // open when the target is replaced by a temporary file
    bool mFollow = true; // Links::Follow
    bool mReplaces = false; // the target exists: the temporary file takes its permissions
    unsigned mMode = 0;
    bool mCommitted = false;
    bool mSync = false;
};

// Called, when set, each time a temporary file has been made and before its bytes are written,
// with the folder's descriptor and the file's name: lets a test change the folder at that moment.
void SetTemporaryMadeHook(std::function<void(int folder, const std::string& name)> hook);

// A file the run reads, and how the refusal of an output onto it reads ("the recording is read
// from it").
struct InputFile {
    std::filesystem::path path;
    std::string role;
};

// Removes from `folder` the temporary files of outputs that runs which have ended left there (a
// run killed while it synced or renamed one); those of running processes stay.
void RemoveLeftTemporaries(const std::filesystem::path& folder);

// The files of the running program, which no output may replace: its executable and the libraries
// beside it that it loads (libcaf.so, libvxdesktop.so, and the HRV extension libhrv.so).
std::vector<InputFile> ProgramFiles();

// Every file a run over the recording `record` reads, which no output may replace: the files the
// recording was read from, its session file (whether or not there is one yet: it is the session's
// place), the extension's library and the program's own files.
std::vector<InputFile> RunInputs(const std::vector<std::filesystem::path>& recordingFiles, const std::string& record,
    const std::string& sessionFile, const std::string& extension);

// Refuses (OutputError) an output that is a file the run reads or the same file as another
// output, however either is named (relative, through "." or "..", through a link, also one whose
// target does not exist yet).
void CheckOutputs(const std::vector<std::string>& outputs, const std::vector<InputFile>& inputs);

} // namespace varnex
