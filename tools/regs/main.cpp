// vardex-regs: the process around the commands: the register window, the clock, the requests
// that end watch, and the exit status.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "journal/journal.h"
#include "registers/register_window.h"
#include "tools/regs/cli_commands.h"
#include "tools/regs/process.h"

namespace {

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

}  // namespace

int main(int argc, char** argv) {
    regs_process::PrepareStandardStreams();
    regs_process::InstallStopHandlers();
    const std::vector<std::string> args = regs_process::Arguments(argc, argv);
    const regs::Environment env{OpenWindow, regs_process::Wait, regs_process::TimeOfDay, &std::cin,
                                journal::ProcessEnvironment};
    int status = regs::kExitOk;
    try {
        status = regs::Run(args, std::cout, std::cerr, env);
    } catch (const std::bad_alloc&) {
        std::fputs("vardex-regs: out of memory\n", stderr);
        return regs::ChipWritten() ? regs::kExitUnreported : regs::kExitBadInput;
    }
    // A register window that went away under a command: whatever it printed since came from
    // no chip. Said once, with the no-window status.
    if (RegisterWindowLost() && status != regs::kExitNoWindow) {
        std::cout.flush();
        std::fprintf(stderr, "vardex-regs: %s\n", RegisterWindowLostMessage().c_str());
        return regs::kExitNoWindow;
    }
    // A result that never reached its reader (a full disk, a closed pipe) is no success; but
    // once the chip was written, "nothing done" would be a lie as well.
    std::cout.flush();
    if (!std::cout) {
        const int err = errno;
        std::fprintf(stderr, "vardex-regs: cannot write the output: %s\n",
                     err != 0 ? std::strerror(err) : "write error");
        if (status != regs::kExitOk) {
            return status;
        }
        return regs::ChipWritten() ? regs::kExitUnreported : regs::kExitBadInput;
    }
    return status;
}
