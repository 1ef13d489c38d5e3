// vardex-regs: the process around the commands: the register window, the clock, the signals
// that end watch, and the exit status.
#include <signal.h>
#include <time.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "registers/register_window.h"
#include "tools/regs/regs_commands.h"

namespace {

volatile std::sig_atomic_t g_stopRequested = 0;

void RequestStop(int) {
    g_stopRequested = 1;
}

void InstallStopHandlers() {
    struct sigaction action {};
    action.sa_handler = RequestStop;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: the signal cuts the wait short.
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // A file-size limit then fails the write with EFBIG, which the save reports and cleans up
    // after, instead of ending the program with its temporary left behind.
    std::signal(SIGXFSZ, SIG_IGN);
}

bool OpenWindow(const std::optional<std::string>& device, std::string& error) {
    if (device) {
        g_pRegBase = OpenRegisterWindowAt(*device, &error);
    } else {
        g_pRegBase = OpenRegisterWindowFrom(DefaultRegisterNodes(), &error);
        if (g_pRegBase == nullptr) {
            std::string tried;
            for (std::string_view node : DefaultRegisterNodes()) {
                tried += (tried.empty() ? "" : ", ") + std::string(node);
            }
            error = "tried " + tried + " (--device PATH names another); " + error;
        }
    }
    return g_pRegBase != nullptr;
}

bool Wait(unsigned ms) {
    if (g_stopRequested != 0) {
        return false;
    }
    const timespec period{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1'000'000};
    ::nanosleep(&period, nullptr);
    return g_stopRequested == 0;
}

std::string TimeOfDay() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    ::localtime_r(&now.tv_sec, &local);
    char text[64];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min,
                  local.tm_sec, static_cast<int>(now.tv_nsec / 1'000'000));
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    InstallStopHandlers();
    const std::vector<std::string> args(argv + 1, argv + argc);
    const regs::Environment env{OpenWindow, Wait, TimeOfDay};
    const int status = regs::Run(args, std::cout, std::cerr, env);
    // A result that never reached its reader (a full disk, a closed pipe) is no success.
    std::cout.flush();
    if (!std::cout) {
        const int err = errno;
        std::fprintf(stderr, "vardex-regs: cannot write the output: %s\n",
                     err != 0 ? std::strerror(err) : "write error");
        return status == regs::kExitOk ? regs::kExitBadInput : status;
    }
    return status;
}
