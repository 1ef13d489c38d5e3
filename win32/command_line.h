// The command line of the Windows program: the dialog's option table, parsed the way a
// Windows program is called. No window here, so the parsing is tested alone.
#pragma once

#include <string>
#include <vector>

#include "session/dialog_command_line.h"

struct ParsedCommandLine {
    using Action = CommandLineAction;
    Action action = Action::kRun;
    // What the options chose; without any, the driver.
    DialogOptions options;
    std::string text;  // the help text, the version line or the error message
};

// Parses the arguments after the program name.
ParsedCommandLine ParseCommandLine(const std::vector<std::string>& arguments);
