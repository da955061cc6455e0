#pragma once
// A `varnex open --listen` window driven through its request channel: requests go to its standard
// input, answers come back a line at a time on its standard output (needs a display).
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace bench {

class ListeningWindow {
public:
    ListeningWindow(const std::string& varnex, std::vector<std::string> args)
    {
        args.insert(args.begin(), { varnex, "open" });
        args.push_back("--listen");
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0)
            throw std::runtime_error("no pipe for the window");
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        const int failed = posix_spawn(&mPid, varnex.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        mIn = in[1];
        mOut = out[0];
        if (failed != 0)
            throw std::runtime_error("cannot start " + varnex);
    }
    ~ListeningWindow()
    {
        close(mIn); // the window closes when its request channel goes
        int status = 0;
        for (int i = 0; i < 200 && waitpid(mPid, &status, WNOHANG) == 0; ++i)
            usleep(50000);
        if (waitpid(mPid, &status, WNOHANG) == 0) {
            kill(mPid, SIGKILL);
            waitpid(mPid, &status, 0);
        }
        close(mOut);
    }
    ListeningWindow(const ListeningWindow&) = delete;
    ListeningWindow& operator=(const ListeningWindow&) = delete;

    void Send(const std::string& request)
    {
        const std::string line = request + "\n";
        if (write(mIn, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            throw std::runtime_error("the window does not take requests");
    }
    // The first line that starts with `prefix`; throws at the end of the output or after
    // `seconds`.
    std::string ReadUntil(const std::string& prefix, int seconds)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        for (;;) {
            for (std::size_t eol; (eol = mBuffer.find('\n')) != std::string::npos;) {
                const std::string line = mBuffer.substr(0, eol);
                mBuffer.erase(0, eol + 1);
                if (line.rfind(prefix, 0) == 0)
                    return line;
            }
            const auto left
                = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                      .count();
            pollfd p { mOut, POLLIN, 0 };
            char chunk[4096];
            ssize_t n = 0;
            if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0 || (n = read(mOut, chunk, sizeof chunk)) <= 0)
                throw std::runtime_error("the window gave no \"" + prefix + "\"");
            mBuffer.append(chunk, static_cast<std::size_t>(n));
        }
    }
    // The seconds in an answer "... took S s" or "... in S s".
    static double Seconds(const std::string& line)
    {
        const std::size_t end = line.rfind(" s");
        const std::size_t start = line.rfind(' ', end - 1);
        return std::stod(line.substr(start + 1, end - start - 1));
    }

private:
    pid_t mPid = 0;
    int mIn = -1, mOut = -1;
    std::string mBuffer;
};

} // namespace bench
