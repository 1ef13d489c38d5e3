// vardex-chipsim as a child process of a test: started with pipes on its output, read line by
// line with deadlines, stopped and waited for. POSIX only.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace test_support {

// Generous, for a loaded machine running tests in parallel; every wait ends as soon as its
// condition holds.
inline constexpr std::chrono::milliseconds kProcessTimeout{10000};

using ProcessClock = std::chrono::steady_clock;

// Exit status of a finished child: its exit code, or 128 + the signal that ended it.
inline int StatusCode(int status) {
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

// Waits for pid to end; nullopt when it is still running at the deadline.
inline std::optional<int> WaitForExit(pid_t pid,
                                      std::chrono::milliseconds timeout = kProcessTimeout) {
    const auto deadline = ProcessClock::now() + timeout;
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            return StatusCode(status);
        }
        if (done < 0 || ProcessClock::now() >= deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Reads lines from a pipe without blocking past a deadline.
class LineReader {
  public:
    explicit LineReader(int fd = -1) : fd_(fd) {}

    // The next line without its newline; nullopt at end of file or at the deadline.
    std::optional<std::string> Next(std::chrono::milliseconds timeout = kProcessTimeout) {
        const auto deadline = ProcessClock::now() + timeout;
        for (;;) {
            const std::size_t newline = buffer_.find('\n');
            if (newline != std::string::npos) {
                std::string line = buffer_.substr(0, newline);
                buffer_.erase(0, newline + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - ProcessClock::now());
            if (left.count() <= 0) {
                return std::nullopt;
            }
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
                continue;
            }
            char chunk[512];
            const ssize_t got = ::read(fd_, chunk, sizeof chunk);
            if (got <= 0) {
                return std::nullopt;
            }
            buffer_.append(chunk, static_cast<std::size_t>(got));
        }
    }

    // Everything up to end of file.
    std::string Rest() {
        std::string all;
        while (std::optional<std::string> line = Next()) {
            all += *line + "\n";
        }
        return all + buffer_;
    }

  private:
    int fd_;
    std::string buffer_;
};

// One vardex-chipsim process (program is its path) with stdout and stderr on pipes and stdin
// on /dev/null; killed when the object goes, if it has not ended.
class ChipsimProcess {
  public:
    ChipsimProcess(const std::string& program, const std::vector<std::string>& args) {
        int out[2];
        int err[2];
        EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(err, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        std::vector<std::string> all = {program};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        argv.reserve(all.size() + 1);
        for (std::string& arg : all) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        EXPECT_EQ(::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        ::close(err[1]);
        out_ = out[0];
        err_ = err[0];
        stdout_ = LineReader(out_);
        stderr_ = LineReader(err_);
    }

    ~ChipsimProcess() {
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(out_);
        ::close(err_);
    }

    pid_t pid() const { return pid_; }
    LineReader& Stdout() { return stdout_; }
    LineReader& Stderr() { return stderr_; }

    std::optional<int> Exit() {
        std::optional<int> code = WaitForExit(pid_);
        exited_ = code.has_value();
        return code;
    }

    std::optional<int> Stop(int signal = SIGTERM) {
        ::kill(pid_, signal);
        return Exit();
    }

  private:
    pid_t pid_ = -1;
    bool exited_ = false;
    int out_ = -1;
    int err_ = -1;
    LineReader stdout_;
    LineReader stderr_;

  public:
    ChipsimProcess(const ChipsimProcess&) = delete;
    ChipsimProcess& operator=(const ChipsimProcess&) = delete;
};

}  // namespace test_support
