// The command line of the Windows program. No window here, so the parsing is tested alone.
#pragma once

#include <string>
#include <vector>

struct ParsedCommandLine {
    enum class Action { kRun, kHelp, kVersion, kError };
    Action action = Action::kRun;
    // --device PATH (UTF-8): map PATH instead of opening the driver. Empty: the driver.
    std::string devicePath;
    std::string text;  // the help text, the version line or the error message
};

// Parses the arguments after the program name.
ParsedCommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// Exit status of a run that could not get a register window.
inline constexpr int kExitNoRegisterWindow = 1;
// Exit status of a command line that cannot be run.
inline constexpr int kExitUsage = 2;
