// A way to run a piece of a test in a child process, as an unprivileged user when the tests
// run as root (root ignores folder permissions), or under a file-size limit.
#pragma once

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>

namespace test_support {

struct ChildOptions {
    bool unprivileged = false;  // drop to the "nobody" ids when running as root
    long fileSizeLimit = -1;    // RLIMIT_FSIZE in bytes, as a full disk would stop a write
};

// Runs body in a forked child and returns what it returned; the limits it runs under never
// reach the test program itself.
inline bool RunInChild(const ChildOptions& options, const std::function<bool()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (options.unprivileged && ::geteuid() == 0) {
            constexpr uid_t kNobody = 65534;
            if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
                ::_exit(3);
            }
        }
        if (options.fileSizeLimit >= 0) {
            std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG
            rlimit limit{};
            ::getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = static_cast<rlim_t>(options.fileSizeLimit);
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
                ::_exit(4);
            }
        }
        ::_exit(body() ? 0 : 1);
    }
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_LE(WEXITSTATUS(status), 1) << "the child could not set itself up";
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace test_support
