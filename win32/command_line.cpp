#include "win32/command_line.h"

#include <string_view>

namespace {

// Written for a message box, whose font is proportional and which wraps long lines itself:
// one paragraph a line, and the options as a list that needs no columns.
constexpr const char* kHelpText =
    "Usage: vardex-regtool [--device PATH]\n"
    "\n"
    "Shows and changes the registers of a Vardex or Vorlan video-capture chip. Without "
    "options it opens the chip's driver, \\\\.\\Kavendix or, failing that, \\\\.\\Oramel.\n"
    "\n"
    "Options:\n"
    "\u2022 --device PATH: map the register block from PATH (a page file) instead.\n"
    "\u2022 --help or /?: show this help.\n"
    "\u2022 --version: show the version.\n"
    "\n"
    "Exit status: 0 when the dialog was closed, 1 without a register window, 2 for a "
    "command line that cannot be run.";

// The simulated chip's process and page-sharing code is POSIX; on Windows a simulator on
// another machine or under Linux shares its page file instead.
constexpr const char* kNoSimulator =
    "--simulate is not available in the Windows build. Start vardex-chipsim on a page "
    "file and give that file with --device PATH.";

ParsedCommandLine Error(std::string text) {
    ParsedCommandLine parsed;
    parsed.action = ParsedCommandLine::Action::kError;
    parsed.text = std::move(text);
    return parsed;
}

}  // namespace

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
    ParsedCommandLine parsed;
    bool device = false;
    bool help = false;
    bool version = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        std::string_view value;
        if (argument == "--help" || argument == "-h" || argument == "-?" || argument == "/?") {
            help = true;
            continue;
        }
        if (argument == "--version" || argument == "-v") {
            version = true;
            continue;
        }
        if (argument == "--device") {
            if (i + 1 >= arguments.size()) {
                return Error("Missing value after '--device'.");
            }
            value = arguments[++i];
        } else if (argument.starts_with("--device=")) {
            value = argument.substr(9);
        } else if (argument == "--simulate") {
            return Error(kNoSimulator);
        } else if (argument.starts_with("-")) {
            return Error("Unknown option '" + std::string(argument) + "'.");
        } else {
            return Error("Unexpected argument '" + std::string(argument) + "'.");
        }
        if (device) {
            return Error("--device may be given only once.");
        }
        if (value.empty()) {
            return Error("--device needs a path.");
        }
        device = true;
        parsed.devicePath = value;
    }
    if (help) {
        parsed.action = ParsedCommandLine::Action::kHelp;
        parsed.text = kHelpText;
    } else if (version) {
        parsed.action = ParsedCommandLine::Action::kVersion;
        parsed.text = "vardex-regtool " VARDEX_VERSION;
    }
    return parsed;
}
