#include "host/varnex/session/OutputFile.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string_view>
#include <utility>

namespace varnex {
namespace {

std::string Reason()
{
    return std::strerror(errno);
}

std::function<void(int, const std::string&)>& TemporaryMadeHook()
{
    static std::function<void(int, const std::string&)> hook;
    return hook;
}

// Writes all of `bytes` to `fd` from where it stands, synced when asked; the system's reason when
// that fails, else nothing.
std::string WriteAll(int fd, const std::string& bytes, bool sync)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? Reason() : "nothing was written";
        done += static_cast<std::size_t>(n);
    }
    if (sync && ::fsync(fd) != 0)
        return Reason();
    return {};
}

std::string TempName()
{
    static std::atomic<unsigned> counter { 0 };
    std::random_device random;
    return ".varnex-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-"
        + std::to_string(random() % 1000000) + ".tmp";
}

// A link whose target does not exist (yet) stands for its target: the name an output through it
// writes. Other names are given back as they are.
std::filesystem::path DanglingTarget(std::filesystem::path path)
{
    namespace fs = std::filesystem;
    std::error_code error;
    for (int hops = 0; hops < 40; ++hops) {
        if (!fs::is_symlink(fs::symlink_status(path, error)) || fs::exists(path, error))
            return path;
        const fs::path target = fs::read_symlink(path, error);
        if (error)
            return path;
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    return path;
}

} // namespace

OutputFile::OutputFile(std::string target, Links links)
    : mTarget(std::move(target))
    , mFollow(links == Links::Follow)
{
    namespace fs = std::filesystem;
    if (mTarget.empty())
        throw OutputError("an output file needs a name");
    // A link refused is never followed, not even to look at what it names.
    const bool follow = mFollow;
    struct stat st { };
    const bool exists = (follow ? ::stat(mTarget.c_str(), &st) : ::lstat(mTarget.c_str(), &st)) == 0;
    if (exists && S_ISLNK(st.st_mode))
        throw OutputError("will not write " + mTarget
            + ": it is a symbolic link, and this file is never written through one; remove the link to write it");
    if (exists && S_ISDIR(st.st_mode))
        throw OutputError("cannot write " + mTarget + ": it is a folder");
    if (exists && !S_ISREG(st.st_mode))
        return;
    // A link followed to a file: the file it names is replaced, the link stays. A link whose file
    // does not exist yet makes it. A name that is no link (or no longer one) is replaced itself.
    fs::path path(mTarget);
    std::error_code error;
    if (follow && exists && fs::is_symlink(path, error))
        path = fs::canonical(path, error);
    else if (follow && !exists)
        path = DanglingTarget(path);
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    mFolder = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (mFolder < 0)
        throw OutputError("cannot write " + mTarget + ": its folder cannot be opened (" + Reason() + ")");
    // The folder must take a new file (the temporary one) and a rename in it; asked now so that a
    // run that cannot write its outputs stops before its work.
    if (::faccessat(mFolder, ".", W_OK | X_OK, AT_EACCESS) != 0)
        throw OutputError("cannot write " + mTarget + " (" + Reason() + ")");
    // What runs that were killed (SIGKILL, a power cut) while they wrote left in this folder goes
    // now; the temporary files of runs still alive stay.
    RemoveLeftTemporaries(folder);
    mTarget = path.string();
    mReplaces = exists;
    mMode = st.st_mode & 07777;
}

void OutputFile::MakeTemporary()
{
    for (int attempt = 0; attempt < 16 && mTempName.empty(); ++attempt) {
        const std::string name = TempName();
        const int fd = ::openat(mFolder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0)
            throw OutputError("cannot write " + mTarget + " (" + Reason() + ")");
        // A replaced file keeps its permissions.
        if (mReplaces)
            ::fchmod(fd, mMode);
        struct stat st { };
        ::fstat(fd, &st);
        mTemp = fd;
        mTempName = name;
        mTempDevice = st.st_dev;
        mTempInode = st.st_ino;
    }
    if (mTempName.empty())
        throw OutputError("cannot write " + mTarget + ": no temporary name is free in its folder");
    if (const auto& hook = TemporaryMadeHook())
        hook(mFolder, mTempName);
}

int OutputFile::OpenInPlace() const
{
    // The name was no link when it was looked at; a link put there since is not followed either.
    const int fd = ::open(mTarget.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | (mFollow ? 0 : O_NOFOLLOW));
    if (fd < 0)
        throw OutputError("cannot write " + mTarget + " (" + Reason() + ")");
    return fd;
}

void OutputFile::CloseTemporary()
{
    if (mTemp < 0)
        return;
    const int fd = std::exchange(mTemp, -1);
    if (::close(fd) != 0)
        throw OutputError("cannot write " + mTarget + " (" + Reason() + ")");
}

void OutputFile::CheckTemporary() const
{
    // Only the file written goes in the target's place: whatever was put at its name since (a
    // link to another file) stays where it is, and the target as it was.
    struct stat st { };
    if (::fstatat(mFolder, mTempName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_dev != mTempDevice
        || st.st_ino != mTempInode)
        throw OutputError("cannot write " + mTarget + ": its temporary file " + mTempName
            + " was replaced while it was written; " + mTarget + " is left as it was");
}

OutputFile::~OutputFile()
{
    if (mTemp >= 0)
        ::close(mTemp);
    if (mFolder >= 0) {
        if (!mCommitted && !mTempName.empty())
            ::unlinkat(mFolder, mTempName.c_str(), 0);
        ::close(mFolder);
    }
}

void OutputFile::Write(const std::string& bytes, Sync sync)
{
    mSync = sync == Sync::Yes;
    if (mFolder < 0) {
        const int fd = OpenInPlace();
        std::string reason = WriteAll(fd, bytes, mSync);
        if (::close(fd) != 0 && reason.empty())
            reason = Reason();
        if (!reason.empty())
            throw OutputError("cannot write " + mTarget + " (" + reason + ")");
        return;
    }
    if (mTempName.empty())
        MakeTemporary();
    if (mTemp < 0)
        throw OutputError("cannot write " + mTarget + ": it was put in place already");
    // The whole content, also when written again.
    std::string reason;
    if (::ftruncate(mTemp, 0) != 0 || ::lseek(mTemp, 0, SEEK_SET) != 0)
        reason = Reason();
    else
        reason = WriteAll(mTemp, bytes, mSync);
    if (!reason.empty())
        throw OutputError("cannot write " + mTarget + " (" + reason + ")");
}

void OutputFile::Commit()
{
    if (mFolder < 0 || mCommitted)
        return;
    if (mTempName.empty())
        throw OutputError("cannot write " + mTarget + ": nothing was written to it");
    CloseTemporary();
    CheckTemporary();
    const std::string name = std::filesystem::path(mTarget).filename().string();
    if (::renameat(mFolder, mTempName.c_str(), mFolder, name.c_str()) != 0)
        throw OutputError("cannot write " + mTarget + " (" + Reason() + ")");
    mCommitted = true;
    // The rename itself reaches the disk only with its folder.
    if (mSync)
        ::fsync(mFolder);
}

bool OutputFile::CommitNew()
{
    if (mFolder < 0 || mCommitted) {
        Commit();
        return true;
    }
    if (mTempName.empty())
        throw OutputError("cannot write " + mTarget + ": nothing was written to it");
    CloseTemporary();
    CheckTemporary();
    const std::string name = std::filesystem::path(mTarget).filename().string();
    if (::renameat2(mFolder, mTempName.c_str(), mFolder, name.c_str(), RENAME_NOREPLACE) != 0) {
        if (errno == EEXIST)
            return false;
        if (errno != EINVAL && errno != ENOSYS)
            throw OutputError("cannot write " + mTarget + " (" + Reason() + ")");
        // A file system without that rename: a link, which is refused as well when the name is taken.
        if (::linkat(mFolder, mTempName.c_str(), mFolder, name.c_str(), 0) != 0) {
            if (errno == EEXIST)
                return false;
            throw OutputError("cannot write " + mTarget + " (" + Reason() + ")");
        }
        ::unlinkat(mFolder, mTempName.c_str(), 0);
    }
    mCommitted = true;
    if (mSync)
        ::fsync(mFolder);
    return true;
}

void SetTemporaryMadeHook(std::function<void(int folder, const std::string& name)> hook)
{
    TemporaryMadeHook() = std::move(hook);
}

void RemoveLeftTemporaries(const std::filesystem::path& folder)
{
    namespace fs = std::filesystem;
    std::error_code error;
    for (fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, error), end; !error && it != end;
         it.increment(error)) {
        // TempName's form: ".varnex-PID-COUNT-RANDOM.tmp".
        const std::string name = it->path().filename().string();
        constexpr std::string_view kHead = ".varnex-", kTail = ".tmp";
        if (name.size() <= kHead.size() + kTail.size() || name.compare(0, kHead.size(), kHead) != 0
            || name.compare(name.size() - kTail.size(), kTail.size(), kTail) != 0)
            continue;
        const std::string middle = name.substr(kHead.size(), name.size() - kHead.size() - kTail.size());
        const std::size_t dash = middle.find('-');
        if (dash == 0 || dash == std::string::npos || middle.find_first_not_of("0123456789-") != std::string::npos)
            continue;
        const long pid = std::strtol(middle.substr(0, dash).c_str(), nullptr, 10);
        if (pid <= 0 || pid == ::getpid() || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH)
            continue;
        std::error_code ignored;
        if (it->is_regular_file(ignored))
            fs::remove(it->path(), ignored);
    }
}

std::vector<InputFile> ProgramFiles()
{
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (error)
        return {};
    std::vector<InputFile> files { { self, "it is the varnex program" } };
    for (const char* library : { "libcaf.so", "libvxdesktop.so", "libhrv.so" })
        files.push_back({ self.parent_path() / library, "it is a library of the varnex program" });
    return files;
}

std::vector<InputFile> RunInputs(const std::vector<std::filesystem::path>& recordingFiles, const std::string& record,
    const std::string& sessionFile, const std::string& extension)
{
    std::vector<InputFile> inputs;
    for (const auto& file : recordingFiles)
        inputs.push_back({ file, "the recording is read from it" });
    inputs.push_back({ sessionFile, "it is the session file of " + record });
    inputs.push_back({ extension, "the HRV extension is loaded from it" });
    for (InputFile& program : ProgramFiles())
        inputs.push_back(std::move(program));
    return inputs;
}

namespace {

// One spelling per file: absolute, with the links of the part that exists resolved and "." and
// ".." taken out of the rest. A relative name and the absolute name of one new file then match.
std::filesystem::path Normalised(const std::filesystem::path& given)
{
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path path = DanglingTarget(given);
    const fs::path absolute = fs::absolute(path, error);
    if (error)
        return path.lexically_normal();
    const fs::path resolved = fs::weakly_canonical(absolute, error);
    return (error ? absolute : resolved).lexically_normal();
}

bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b)
{
    std::error_code error;
    return std::filesystem::equivalent(a, b, error) || Normalised(a) == Normalised(b);
}

} // namespace

void CheckOutputs(const std::vector<std::string>& outputs, const std::vector<InputFile>& inputs)
{
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        for (const InputFile& input : inputs)
            if (SameFile(outputs[i], input.path))
                throw OutputError("will not write " + outputs[i] + ": " + input.role);
        for (std::size_t j = 0; j < i; ++j)
            if (SameFile(outputs[i], outputs[j]))
                throw OutputError("will not write " + outputs[i] + " twice: give each output its own file");
    }
}

} // namespace varnex
