/*
 * Turns the dialog's options into a DialogOptions and that into a register window, a failure
 * report or an exit status. Each table row points to an Apply function, which checks its option
 * against what earlier ones left in the shared DialogOptions and returns an empty string or the
 * refusal. The source they settle on then steers OpenDialogRegisterWindow, which opens the
 * driver's nodes or the given path and passes a failure to StartFailureReport. The options must
 * therefore all be applied before the window is opened.
 */
#include "session/dialog_command_line.h"

#include <iterator>

#include "registers/register_window.h"

namespace {

constexpr const char* kDeviceAndSimulate = "--device and --simulate cannot be used together.";
// One text serves both orders of the options, so it names no option as the one that came first.
constexpr const char* kRemoteAndLocal =
    "--remote cannot be used with --device or --simulate; give the other machine's device as "
    "--remote HOST:DEVICE.";

// Whichever of two conflicting options is applied second finds the first in source and refuses:
// "--simulate --device X" fails here, "--device X --simulate" in ApplySimulate. A refusal returns
// before options is changed. A repeated --device is accepted, and the last path stands.
std::string ApplyDevice(DialogOptions& options, std::string_view value) {
    if (options.source == DialogOptions::Source::kSimulate) {
        return kDeviceAndSimulate;
    }
    if (options.source == DialogOptions::Source::kRemote) {
        return kRemoteAndLocal;
    }
    options.source = DialogOptions::Source::kDevice;
    options.devicePath = value;
    return {};
}

// The table calls every option through one function type, so a flag takes a value too and ignores
// it.
std::string ApplySimulate(DialogOptions& options, std::string_view /*value*/) {
    if (options.source == DialogOptions::Source::kDevice) {
        return kDeviceAndSimulate;
    }
    if (options.source == DialogOptions::Source::kRemote) {
        return kRemoteAndLocal;
    }
    options.source = DialogOptions::Source::kSimulate;
    return {};
}

// A remote chip's stores are journaled on its bench; a journal named here would stay empty.
constexpr const char* kRemoteAndJournal =
    "--journal cannot be used with --remote: the other machine journals its chip's writes.";

// kDriver is the source as long as no option has chosen another, so this one test covers both
// --device and --simulate.
std::string ApplyRemote(DialogOptions& options, std::string_view value) {
    if (options.source != DialogOptions::Source::kDriver) {
        return kRemoteAndLocal;
    }
    // Catches --journal given before --remote; ApplyJournal catches the opposite order.
    if (options.journal.file) {
        return kRemoteAndJournal;
    }
    options.source = DialogOptions::Source::kRemote;
    options.remoteTarget = value;
    return {};
}

// Leaves source alone, so the program's path may come before or after --remote and does not select
// a remote chip by itself.
std::string ApplyRemoteProgram(DialogOptions& options, std::string_view value) {
    options.remoteProgram = value;
    return {};
}

std::string ApplyJournal(DialogOptions& options, std::string_view value) {
    // An empty name is refused here because storing it would still set journal.file, which
    // ApplyRemote takes as a journal having been named.
    if (value.empty()) {
        return "--journal needs a file.";
    }
    if (options.source == DialogOptions::Source::kRemote) {
        return kRemoteAndJournal;
    }
    options.journal.file = std::string(value);
    return {};
}

// Sets only the off flag and keeps any file already named. It checks no source, so it is accepted
// together with --remote, which --journal is not.
std::string ApplyNoJournal(DialogOptions& options, std::string_view /*value*/) {
    options.journal.off = true;
    return {};
}

// In the order the help lists them. The Windows items follow "--name VALUE: " in a list, so
// they start in lower case.
// clang-format off
constexpr DialogOption kOptions[] = {
    {
        .name = "device",
        .valueName = "path",
        .help = "Map the register block from <path> (a device node, a PCI resource0 file or a "
                "page file) instead of the chip's device nodes.",
        .windowsHelp = "map the register block from PATH (a page file) instead.",
        .windowsRefusal = nullptr,
        .apply = &ApplyDevice,
    },
    {
        .name = "simulate",
        .valueName = nullptr,
        .help = "Start the simulated chip (vardex-chipsim) and work on it.",
        .windowsHelp = nullptr,
        // The simulated chip's process and page-sharing code is POSIX; on Windows a
        // simulator on another machine or under Linux shares its page file instead.
        .windowsRefusal = "--simulate is not available in the Windows build. Start "
                          "vardex-chipsim on a page file and give that file with --device PATH.",
        .apply = &ApplySimulate,
    },
    {
        .name = "remote",
        .valueName = "[user@]host[:device]",
        .help = "Work on the chip of another machine, through ssh and vardex-regs serve there (an "
                "IPv6 address in brackets); register files stay on this machine. "
                "VARDEX_SSH_COMMAND replaces ssh.",
        .windowsHelp = "work on the chip of another machine through the system's ssh.exe and "
                       "vardex-regs serve there.",
        .windowsRefusal = nullptr,
        .apply = &ApplyRemote,
    },
    {
        .name = "remote-program",
        .valueName = "path",
        .help = "vardex-regs on the other machine, when it is not on the PATH there.",
        .windowsHelp = "vardex-regs on the other machine, when it is not on the PATH there.",
        .windowsRefusal = nullptr,
        .apply = &ApplyRemoteProgram,
    },
    {
        .name = "journal",
        .valueName = "file",
        .help = "Record every register write in <file> instead of the journal VARDEX_JOURNAL "
                "names or the default, $XDG_STATE_HOME/vardex-regtool/journal.jsonl "
                "(~/.local/state/... when unset).",
        .windowsHelp = "record every register write in FILE instead of the journal "
                       "VARDEX_JOURNAL names or %LOCALAPPDATA%\\vardex-regtool\\journal.jsonl.",
        .windowsRefusal = nullptr,
        .apply = &ApplyJournal,
    },
    {
        .name = "no-journal",
        .valueName = nullptr,
        .help = "Record no register writes.",
        .windowsHelp = "record no register writes.",
        .windowsRefusal = nullptr,
        .apply = &ApplyNoJournal,
    },
};
// clang-format on

}  // namespace

// The span views a constant table with static storage, so it and the row pointers from
// FindDialogOption stay valid for the whole run.
std::span<const DialogOption> DialogOptionTable() {
    return kOptions;
}

// The comparison is by content, exact and case-sensitive: "journal" finds its row, while "jour" or
// "--journal" gives nullptr.
const DialogOption* FindDialogOption(std::string_view name) {
    for (const DialogOption& option : kOptions) {
        if (name == option.name) {
            return &option;
        }
    }
    return nullptr;
}

// The switch has no default, so that a compiler can warn when a new action is added without a
// status.
int ExitStatusOf(CommandLineAction action) {
    switch (action) {
        case CommandLineAction::kHelp:
        case CommandLineAction::kVersion:
            return 0;
        case CommandLineAction::kError:
            return kExitUsage;
        case CommandLineAction::kRun:
            break;
    }
    // -1 is no exit status: it tells the caller to go on and run the dialog, whose status comes
    // from DialogRunExitStatus.
    return -1;
}

// The condition groups as (null or lost) ? kExitNoRegisterWindow : 0. RegisterWindowLost is asked
// only when there is a base, so a run that never had a window is settled by the null test alone.
int DialogRunExitStatus() {
    return g_pRegBase == nullptr || RegisterWindowLost() ? kExitNoRegisterWindow : 0;
}

// Each line gets the program's name in front and a line end, so reason should bring neither. A
// device path "/dev/my node" ends the second line with: vardex-regs check --device '/dev/my node'
// under a POSIX shell.
std::string StartFailureReport(const DialogOptions& options, const std::string& reason) {
    const std::string prefix = std::string(kDialogProgramName) + ": ";
    std::string report = prefix + reason + "\n";
    std::string checkArguments;
    switch (options.source) {
        case DialogOptions::Source::kDriver:
            break;
        case DialogOptions::Source::kDevice:
            // CommandWord quotes the path where needed, so that the pasted command passes it as
            // one argument even with a blank in it.
            checkArguments = " --device " + CommandWord(options.devicePath);
            break;
        case DialogOptions::Source::kSimulate:
        case DialogOptions::Source::kRemote:
            // The simulator's or ssh's own failure; vardex-regs check has nothing to look
            // at on this machine.
            return report;
    }
    return report + prefix + "to see why and what to do, run: vardex-regs check" + checkArguments +
           "\n";
}

// base starts as null and only a successful open changes it, so every other way through the switch
// ends in the report below.
volatile std::uint8_t* OpenDialogRegisterWindow(const DialogOptions& options, std::string* report) {
    std::string reason;
    volatile std::uint8_t* base = nullptr;
    switch (options.source) {
        case DialogOptions::Source::kDriver:
            base = OpenRegisterWindowFrom(DefaultRegisterNodes(), &reason);
            break;
        case DialogOptions::Source::kDevice:
            base = OpenRegisterWindowAt(options.devicePath, &reason);
            break;
        // Nothing is opened for this source or for kRemote. A call with either still returns null
        // with a reason, and its report is that one line without the check command.
        case DialogOptions::Source::kSimulate:
            reason = "the simulated chip is started by the front end";
            break;
        case DialogOptions::Source::kRemote:
            reason = "a remote chip is connected by the front end";
            break;
    }
    // report may be null when the caller wants only the pointer. After a successful open *report
    // is left as it was, so the returned pointer, not the text, tells success.
    if (base == nullptr && report != nullptr) {
        *report = StartFailureReport(options, reason);
    }
    return base;
}
