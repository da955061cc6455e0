/*
 * Routes the libraries' diagnostic lines either to the error stream or to a log file in the user's
 * cache folder. SendDiagnostics installs a sink that holds a LogFile through a shared pointer, so
 * the file lives as long as some copy of that sink does. The file is opened on the first Write,
 * begun anew if it is already past the size limit, and flushed after every line.
 */
#include "host/varnex/cli/DiagnosticLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <system_error>

#include "log/Log.h"

namespace varnex {
namespace {

// 1 << 20 is 1,048,576 bytes; a file larger than this when the run first opens it is renamed to
// varnex.log.1, replacing any earlier one.
constexpr std::uintmax_t kLogLimit = 1 << 20;

// The open log file of the run; made when the first line comes.
class LogFile {
public:
    ~LogFile()
    {
        if (mFile)
            std::fclose(mFile);
    }

    void Write(std::string_view line)
    {
        if (!mFile && !mFailed)
            Open();
        if (!mFile)
            return;
        std::fwrite(line.data(), 1, line.size(), mFile);
        std::fputc('\n', mFile);
        std::fflush(mFile);
    }

private:
    void Open()
    {
        // Marked failed before trying, so every early return leaves it failed and later lines are
        // dropped without another attempt.
        mFailed = true;
        const std::filesystem::path path = DiagnosticLogPath();
        if (path.empty())
            return;
        std::error_code ec;
        std::filesystem::create_directories(path.parent_path(), ec);
        // A missing file sets ec and yields the all-ones size, so the ec test keeps a first run
        // from renaming a file that is not there.
        if (std::filesystem::file_size(path, ec) > kLogLimit && !ec)
            std::filesystem::rename(path, std::filesystem::path(path) += ".1", ec);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0)
            return;
        mFile = ::fdopen(fd, "a");
        if (!mFile) {
            ::close(fd);
            return;
        }
        mFailed = false;
        char when[32] = "";
        const std::time_t now = std::time(nullptr);
        std::tm local {};
        if (localtime_r(&now, &local))
            std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
        std::fprintf(mFile, "varnex run %ld, %s:\n", static_cast<long>(::getpid()), when);
    }

    std::FILE* mFile = nullptr;
    bool mFailed = false;
};

} // namespace

std::filesystem::path DiagnosticLogPath()
{
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && cache[0] == '/')
        return std::filesystem::path(cache) / "varnex" / "varnex.log";
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        return std::filesystem::path(home) / ".cache" / "varnex" / "varnex.log";
    return {};
}

void SendDiagnostics(bool verbose)
{
    if (verbose) {
        vx::log::SetSink({});
        return;
    }
    auto file = std::make_shared<LogFile>();
    vx::log::SetSink([file](std::string_view line) { file->Write(line); });
}

} // namespace varnex
