#include <signal.h>
#include <time.h>

#include <csignal>
#include <cstdio>

#include "tools/regs/process.h"

namespace regs_process {

namespace {

volatile std::sig_atomic_t g_stopRequested = 0;

void RequestStop(int) {
    g_stopRequested = 1;
}

}  // namespace

void PrepareStandardStreams() {}

std::vector<std::string> Arguments(int argc, char** argv) {
    return std::vector<std::string>(argv + 1, argv + argc);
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

}  // namespace regs_process
