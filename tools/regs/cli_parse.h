// vardex-regs: the command line. The exit statuses, the table of options, and the operands
// that name registers and values. Nothing here touches the chip: every command line is
// understood before a register is read or written.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace regs {

// Exit statuses.
inline constexpr int kExitOk = 0;
inline constexpr int kExitDifferent = 1;   // diff found differences
inline constexpr int kExitCheckFound = 1;  // check found a warning or a failure
inline constexpr int kExitBadInput = 2;    // bad usage, bad input, a file not read or written
inline constexpr int kExitNoWindow = 3;    // no register window could be mapped
// load wrote the chip, but a register reads back other than written (read-only bits, a
// register the chip changes itself); the lines that say so end in ", reads back VALUE".
inline constexpr int kExitReadBack = 4;
// The chip was written, but what was done could not be reported (the output failed, or
// memory ran out): never the status of a command that did nothing.
inline constexpr int kExitUnreported = 5;

// How often watch reads the registers unless told otherwise: the dialog's refresh period.
inline constexpr unsigned kDefaultWatchIntervalMs = 250;
inline constexpr unsigned kMaxWatchIntervalMs = 3'600'000;

// The options and operands of one command line.
struct CommandLine {
    std::string command;
    std::vector<std::string> operands;
    std::vector<std::string> given;  // the options given, by their long names, in order
    std::optional<std::string> device;
    std::optional<std::string> remote;         // --remote [USER@]HOST[:DEVICE]
    std::optional<std::string> remoteProgram;  // --remote-program PATH
    std::optional<std::string> otherChip;      // diff --chip [USER@]HOST[:DEVICE]
    bool json = false;
    bool dryRun = false;
    bool force = false;
    std::optional<unsigned> intervalMs;
    // The journal: which file, or none; and what journal and revert read of it.
    std::optional<std::string> journalFile;
    bool noJournal = false;
    std::optional<std::size_t> last;
    std::optional<std::string> since;
    bool allDevices = false;
    std::optional<std::uint64_t> before;
    std::optional<std::string> rgf;
    bool help = false;
    bool version = false;
};

// One row per option. A new option is a row here and, when it carries state, a member of
// CommandLine.
struct OptionRow {
    std::string_view name;   // "--device"
    std::string_view alias;  // a short name ("-h"), or empty
    bool takesValue;
    // The commands the option applies to, separated by blanks; empty: it applies to all.
    std::string_view commands;
    // Takes the option into line; false, with the reason in error, for a value it refuses.
    bool (*take)(CommandLine& line, const std::string& value, std::string& error);
};

std::span<const OptionRow> Options();

// Splits args into a command line. Options may come before or after the command, as
// "--name value" or "--name=value"; "--" ends the options. nullopt, with the reason in
// error, for an unknown option, one without its value or with a value it refuses.
std::optional<CommandLine> ParseCommandLine(const std::vector<std::string>& args,
                                            std::string& error);

// False, with the reason in error, when an option given does not apply to the command.
bool OptionsApply(const CommandLine& line, std::string& error);

// The catalogue index a REG operand names: a label as the dialog shows it (any case, '_' for
// the blank of "S ADR"), a decimal index 0 to 60, or a catalogued offset with a 0x prefix.
// A label the odd-field column shares with the even one names two registers and is refused.
// -1 with the reason in error.
int ResolveRegister(std::string_view name, std::string& error);

// A VALUE operand: hexadecimal, either case, an optional 0x or 0X prefix, and no more than
// 32 bits. Anything else, also trailing text that the dialog's field would ignore, is bad
// input here: a script that passes a wrong value should hear of it.
std::optional<std::uint32_t> ParseRegisterValue(std::string_view text);

// "0x028": an offset as every output names it.
std::string OffsetText(std::int16_t offset);

// The usage text of --help.
std::string_view HelpText();

}  // namespace regs
