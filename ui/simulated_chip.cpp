#include "ui/simulated_chip.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "registers/register_window.h"

#ifndef VARDEX_INSTALL_BINDIR
#define VARDEX_INSTALL_BINDIR "/usr/local/bin"
#endif

namespace {

constexpr const char* kSimulatorName = "vardex-chipsim";
// The descriptor number the simulator finds its page on.
constexpr int kChildPageFd = 3;
// How long the tool waits for the power-on values before it shows whatever the page holds.
constexpr auto kPowerOnWait = std::chrono::seconds(2);
constexpr auto kPollInterval = std::chrono::milliseconds(10);

std::string Reason(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// An anonymous page: a memory file, or where the kernel has none an unlinked temporary file.
int CreatePage(std::string* error) {
    int fd = memfd_create("vardex-registers", MFD_CLOEXEC);
    if (fd < 0) {
        std::string path = QDir::tempPath().toStdString() + "/vardex-registers-XXXXXX";
        fd = mkostemp(path.data(), O_CLOEXEC);
        if (fd < 0) {
            *error = Reason("cannot create the register page");
            return -1;
        }
        unlink(path.c_str());
    }
    if (ftruncate(fd, static_cast<off_t>(kRegisterWindowSize)) != 0) {
        *error = Reason("cannot size the register page");
        close(fd);
        return -1;
    }
    return fd;
}

bool PageHoldsValues(const volatile std::uint8_t* page) {
    const auto* words = reinterpret_cast<const volatile std::uint32_t*>(page);
    for (std::size_t i = 0; i < kRegisterWindowSize / sizeof(std::uint32_t); ++i) {
        if (words[i] != 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::string FindChipSimulator() {
    const QString besideUs =
        QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(kSimulatorName);
    if (QFileInfo(besideUs).isExecutable()) {
        return besideUs.toStdString();
    }
    const QString installed =
        QStringLiteral(VARDEX_INSTALL_BINDIR "/") + QLatin1String(kSimulatorName);
    if (QFileInfo(installed).isExecutable()) {
        return installed.toStdString();
    }
    return QStandardPaths::findExecutable(QLatin1String(kSimulatorName)).toStdString();
}

volatile std::uint8_t* SimulatedChip::Start(const std::string& program, std::string* error) {
    std::string ignored;
    std::string& reason = error != nullptr ? *error : ignored;
    if (program.empty()) {
        reason = std::string(kSimulatorName) + " was found neither beside this program, nor in " +
                 VARDEX_INSTALL_BINDIR + ", nor on PATH";
        return nullptr;
    }
    const int fd = CreatePage(&reason);
    if (fd < 0) {
        return nullptr;
    }
    void* page = mmap(nullptr, kRegisterWindowSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (page == MAP_FAILED) {
        reason = Reason("cannot map the register page");
        close(fd);
        return nullptr;
    }

    // Everything the child needs is prepared here: between fork and exec only
    // async-signal-safe calls are allowed.
    const std::string fdText = std::to_string(kChildPageFd);
    char* const argv[] = {const_cast<char*>(kSimulatorName), const_cast<char*>("--fd"),
                          const_cast<char*>(fdText.c_str()), nullptr};
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        reason = Reason("cannot start " + program);
        munmap(page, kRegisterWindowSize);
        close(fd);
        return nullptr;
    }
    if (pid == 0) {
        // The simulator ends with the tool; the signal is armed before exec, so a tool that
        // dies before the simulator has started is noticed too.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) {
            _exit(127);
        }
        // dup2 clears close-on-exec on the copy; the page descriptor already sitting on the
        // target number needs it cleared by hand.
        if (fd == kChildPageFd) {
            fcntl(fd, F_SETFD, 0);
        } else {
            dup2(fd, kChildPageFd);
        }
        close_range(kChildPageFd + 1, ~0U, 0);
        execv(program.c_str(), argv);
        _exit(127);
    }
    close(fd);
    m_pid = pid;

    auto* base = static_cast<volatile std::uint8_t*>(page);
    const auto deadline = std::chrono::steady_clock::now() + kPowerOnWait;
    while (!PageHoldsValues(base) && std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            m_pid = -1;
            reason = program + " ended at start" +
                     (WIFEXITED(status) ? " with status " + std::to_string(WEXITSTATUS(status))
                                        : std::string(" by a signal"));
            munmap(page, kRegisterWindowSize);
            return nullptr;
        }
        std::this_thread::sleep_for(kPollInterval);
    }
    return base;
}

SimulatedChip::~SimulatedChip() {
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        int status = 0;
        waitpid(m_pid, &status, 0);
    }
}
