#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "remote/child_link.h"
#include "remote/remote_server.h"

extern char** environ;

namespace remote {

namespace {

// What is kept of the child's error output: its last words are the reason.
constexpr std::size_t kErrorTail = 4096;

std::string SystemError(const char* what, int err) {
    return std::string(what) + ": " + std::strerror(err);
}

void CloseFd(int& fd) {
    if (fd >= 0) {
        close(fd);
        fd = -1;
    }
}

class PosixChildLink final : public ChildLink {
  public:
    ~PosixChildLink() override { Stop(); }

    bool Start(const std::vector<std::string>& args, std::string& error) override {
        Stop();
        m_errorText.clear();
        m_exitText.clear();
        // Sockets rather than pipes for input and output: a send to a child that has gone
        // then fails with EPIPE (MSG_NOSIGNAL) instead of raising SIGPIPE in the tool.
        int in[2] = {-1, -1};
        int out[2] = {-1, -1};
        int err[2] = {-1, -1};
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in) != 0 ||
            socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, out) != 0 ||
            pipe2(err, O_CLOEXEC) != 0) {
            error = SystemError("cannot make the pipes for ssh", errno);
            for (int* fd : {&in[0], &in[1], &out[0], &out[1], &err[0], &err[1]}) {
                CloseFd(*fd);
            }
            return false;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[1], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        // A group of its own: Ctrl+C in the terminal stops the tool, which then ends the
        // link in order, instead of killing ssh under a store.
        posix_spawnattr_setpgroup(&attributes, 0);
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        sigaddset(&defaults, SIGINT);
        sigaddset(&defaults, SIGTERM);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setflags(
            &attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
        std::vector<char*> argv;
        argv.reserve(args.size() + 1);
        for (const std::string& arg : args) {
            argv.push_back(const_cast<char*>(arg.c_str()));
        }
        argv.push_back(nullptr);
        const int spawned =
            posix_spawnp(&m_pid, argv[0], &actions, &attributes, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        CloseFd(in[1]);
        CloseFd(out[1]);
        CloseFd(err[1]);
        if (spawned != 0) {
            m_pid = -1;
            error = SystemError(("cannot run " + args[0]).c_str(), spawned);
            CloseFd(in[0]);
            CloseFd(out[0]);
            CloseFd(err[0]);
            return false;
        }
        m_in = in[0];
        m_out = out[0];
        m_err = err[0];
        fcntl(m_out, F_SETFL, fcntl(m_out, F_GETFL) | O_NONBLOCK);
        fcntl(m_err, F_SETFL, fcntl(m_err, F_GETFL) | O_NONBLOCK);
        return true;
    }

    bool Send(std::string_view bytes) override {
        while (!bytes.empty() && m_in >= 0) {
            const ssize_t sent = send(m_in, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (sent < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return false;
            }
            bytes.remove_prefix(static_cast<std::size_t>(sent));
        }
        return bytes.empty();
    }

    Wait Receive(int timeoutMs, std::string& bytes) override {
        if (m_out < 0) {
            return Wait::kClosed;
        }
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (true) {
            pollfd fds[2] = {
                {m_out, POLLIN, 0},
                {m_err, POLLIN, 0}
            };
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            const int ready = poll(fds, m_err >= 0 ? 2 : 1,
                                   static_cast<int>(std::max<long long>(0, left.count())));
            if (ready < 0 && errno != EINTR) {
                return Wait::kClosed;
            }
            if (ready > 0 && fds[1].revents != 0) {
                DrainErrors();
            }
            if (ready > 0 && fds[0].revents != 0) {
                char buffer[8192];
                const ssize_t got = read(m_out, buffer, sizeof buffer);
                if (got > 0) {
                    bytes.append(buffer, static_cast<std::size_t>(got));
                    return Wait::kData;
                }
                if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
                    CloseFd(m_out);
                    return Wait::kClosed;
                }
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                return Wait::kTimeout;
            }
        }
    }

    void Stop() override {
        CloseFd(m_in);
        CloseFd(m_out);
        if (m_pid > 0) {
            // A second for ssh to take its leave, then it is ended.
            if (!Reap(1000)) {
                kill(m_pid, SIGTERM);
                if (!Reap(1000)) {
                    kill(m_pid, SIGKILL);
                    Reap(-1);
                }
            }
        }
        DrainErrors();
        CloseFd(m_err);
    }

    std::string Reason() override {
        if (m_pid > 0) {
            // The output has closed; the child is leaving. Its last words come before its exit.
            CloseFd(m_in);
            if (!Reap(2000)) {
                return "";
            }
        }
        DrainErrors();
        return ChildEndReason(m_errorText, m_exitText);
    }

  private:
    // Waits up to ms (-1: for ever) for the child's exit; true once it is reaped.
    bool Reap(int ms) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (true) {
            int status = 0;
            const pid_t done = waitpid(m_pid, &status, ms < 0 ? 0 : WNOHANG);
            if (done == m_pid || (done < 0 && errno != EINTR)) {
                if (done == m_pid && WIFEXITED(status)) {
                    m_exitText = "exit status " + std::to_string(WEXITSTATUS(status));
                } else if (done == m_pid && WIFSIGNALED(status)) {
                    m_exitText = "ended by signal " + std::to_string(WTERMSIG(status));
                }
                m_pid = -1;
                return true;
            }
            if (ms >= 0 && std::chrono::steady_clock::now() >= deadline) {
                return false;
            }
            DrainErrors();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    void DrainErrors() {
        while (m_err >= 0) {
            char buffer[2048];
            const ssize_t got = read(m_err, buffer, sizeof buffer);
            if (got <= 0) {
                if (got == 0) {
                    CloseFd(m_err);
                }
                return;
            }
            m_errorText.append(buffer, static_cast<std::size_t>(got));
            if (m_errorText.size() > kErrorTail) {
                m_errorText.erase(0, m_errorText.size() - kErrorTail);
            }
        }
    }

    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    int m_err = -1;
    std::string m_errorText;
    std::string m_exitText;
};

}  // namespace

std::unique_ptr<ChildLink> NewChildLink() {
    return std::make_unique<PosixChildLink>();
}

void UseBinaryStandardStreams() {}

}  // namespace remote
