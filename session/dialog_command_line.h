// The register dialog's command line, for every front end: its options as one table that
// each front end's parser reads, what they set, the exit statuses, and the opening of the
// register window they name with the report of a failure.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "journal/journal.h"

// What the options of a run chose. Paths are UTF-8.
struct DialogOptions {
    enum class Source {
        kDriver,    // the chip's device nodes or driver, as without arguments
        kDevice,    // --device PATH, with no fallback
        kSimulate,  // --simulate: a simulated chip started for this run
        kRemote,    // --remote [USER@]HOST[:DEVICE]: a chip on another machine, over ssh
    };
    Source source = Source::kDriver;
    std::string devicePath;
    std::string remoteTarget;         // --remote, as given
    std::string remoteProgram;        // --remote-program: vardex-regs on that machine
    journal::JournalOptions journal;  // --journal FILE, --no-journal
};

// One option after its two dashes. A new option is one row here and, when it needs new
// state, a member of DialogOptions; both parsers, both help texts and the checks of the
// combinations follow from the row.
struct DialogOption {
    const char* name;
    const char* valueName;  // the value's name in the help ("path"); nullptr for a flag
    const char* help;       // the help line of the Qt program
    // The help item of the Windows program, after "--name VALUE: "; nullptr for an option
    // it does not list.
    const char* windowsHelp;
    // Why the Windows program refuses the option; nullptr where it takes it.
    const char* windowsRefusal;
    // Takes the option (with its value) into options; "" or why the line cannot run.
    std::string (*apply)(DialogOptions& options, std::string_view value);
};

std::span<const DialogOption> DialogOptionTable();
// The row of name (without dashes), nullptr for an unknown one.
const DialogOption* FindDialogOption(std::string_view name);

// What a command line asks the program to do.
enum class CommandLineAction { kRun, kHelp, kVersion, kError };

// Exit status of a run that could not get a register window.
inline constexpr int kExitNoRegisterWindow = 1;
// Exit status of a run with no display to show the dialog on.
inline constexpr int kExitNoDisplay = 1;
// Exit status of a command line that cannot be run.
inline constexpr int kExitUsage = 2;

inline constexpr const char* kDialogProgramName = "vardex-regtool";

// The exit status of a command line that does not run the dialog, once its text is shown: 0
// for the help and the version, kExitUsage for one that cannot run; -1 for kRun.
int ExitStatusOf(CommandLineAction action);
// The exit status of a dialog run that has ended: kExitNoRegisterWindow when there was no
// register window or it was lost on the way, 0 after a close.
int DialogRunExitStatus();

// The lines for standard error when the register window of options did not open for reason:
// the reason, and for the chip's nodes or a path the vardex-regs command that finds out why.
std::string StartFailureReport(const DialogOptions& options, const std::string& reason);

// Opens the register window of the driver or the device path options name; null, with the
// report in *report, when it does not open. The simulated chip is the front end's.
volatile std::uint8_t* OpenDialogRegisterWindow(const DialogOptions& options, std::string* report);

// path as one word of this platform's command interpreter: as it is when it is plain,
// quoted otherwise.
std::string CommandWord(const std::string& path);
