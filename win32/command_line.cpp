#include "win32/command_line.h"

#include <cctype>
#include <set>
#include <string_view>

namespace {

std::string UpperCase(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

// "--device PATH", as the help and the usage line name an option.
std::string Spelling(const DialogOption& option) {
    std::string spelling = std::string("--") + option.name;
    if (option.valueName != nullptr) {
        spelling += " " + UpperCase(option.valueName);
    }
    return spelling;
}

// Written for a message box, whose font is proportional and which wraps long lines itself:
// one paragraph a line, and the options as a list that needs no columns.
std::string HelpText() {
    std::string usage = "Usage: vardex-regtool";
    std::string items;
    for (const DialogOption& option : DialogOptionTable()) {
        if (option.windowsHelp == nullptr) {
            continue;
        }
        usage += " [" + Spelling(option) + "]";
        items += "\u2022 " + Spelling(option) + ": " + option.windowsHelp + "\n";
    }
    return usage +
           "\n"
           "\n"
           "Shows and changes the registers of a Vardex or Vorlan video-capture chip. Without "
           "options it opens the chip's driver, \\\\.\\Kavendix or, failing that, \\\\.\\Oramel.\n"
           "\n"
           "Options:\n" +
           items +
           "\u2022 --help or /?: show this help.\n"
           "\u2022 --version: show the version.\n"
           "\n"
           "Exit status: 0 when the dialog was closed, 1 without a register window, 2 for a "
           "command line that cannot be run.";
}

ParsedCommandLine Error(std::string text) {
    ParsedCommandLine parsed;
    parsed.action = ParsedCommandLine::Action::kError;
    parsed.text = std::move(text);
    return parsed;
}

}  // namespace

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
    ParsedCommandLine parsed;
    std::set<std::string_view> given;
    bool help = false;
    bool version = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        if (argument == "--help" || argument == "-h" || argument == "-?" || argument == "/?") {
            help = true;
            continue;
        }
        if (argument == "--version" || argument == "-v") {
            version = true;
            continue;
        }
        if (!argument.starts_with("-")) {
            return Error("Unexpected argument '" + std::string(argument) + "'.");
        }
        // --name, --name VALUE or --name=VALUE.
        const std::size_t equals = argument.find('=');
        const DialogOption* option =
            argument.starts_with("--") ? FindDialogOption(argument.substr(2, equals - 2)) : nullptr;
        if (option == nullptr || (option->valueName == nullptr && equals != std::string::npos)) {
            return Error("Unknown option '" + std::string(argument) + "'.");
        }
        if (option->windowsRefusal != nullptr) {
            return Error(option->windowsRefusal);
        }
        const std::string name = std::string("--") + option->name;
        std::string_view value;
        if (option->valueName != nullptr) {
            if (equals != std::string::npos) {
                value = argument.substr(equals + 1);
            } else if (i + 1 < arguments.size()) {
                // The value is taken as it is, even when it looks like an option.
                value = arguments[++i];
            } else {
                return Error("Missing value after '" + name + "'.");
            }
            if (!given.insert(option->name).second) {
                return Error(name + " may be given only once.");
            }
            if (value.empty()) {
                return Error(name + " needs a " + option->valueName + ".");
            }
        }
        if (std::string error = option->apply(parsed.options, value); !error.empty()) {
            return Error(std::move(error));
        }
    }
    if (help) {
        parsed.action = ParsedCommandLine::Action::kHelp;
        parsed.text = HelpText();
    } else if (version) {
        parsed.action = ParsedCommandLine::Action::kVersion;
        parsed.text = "vardex-regtool " VARDEX_VERSION;
    }
    return parsed;
}
