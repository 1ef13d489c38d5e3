#include "tools/regs/cli_commands.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>

#include "door/write_door.h"
#include "regfile/register_file.h"
#include "registers/register_catalogue.h"
#include "registers/register_labels.h"
#include "registers/register_window.h"
#include "tools/regs/device_check.h"

#ifndef VARDEX_VERSION
#error "VARDEX_VERSION must name the project version"
#endif

namespace regs {

namespace {

constexpr const char* kProgram = "vardex-regs";

constexpr std::string_view kHelp =
    "Usage: vardex-regs [--device PATH] COMMAND [ARGUMENTS]\n"
    "\n"
    "The Vardex/Vorlan registers and register files without a window. The register window\n"
    "is found as the dialog finds it: {devices}, or PATH.\n"
    "\n"
    "Commands:\n"
    "  dump [--json]              read the 61 registers once, in catalogue order: index,\n"
    "                             offset, label, value, description\n"
    "  save FILE                  write the live values into the register file FILE\n"
    "  load FILE [--dry-run]      write FILE's values to the chip, all but SRESET, MASK and\n"
    "                             S ADR, read them back and print each register that\n"
    "                             changes, old -> new, adding \", reads back VALUE\" where\n"
    "                             the chip holds another; --dry-run prints the changes and\n"
    "                             writes nothing. Keys of FILE that name no register are\n"
    "                             listed as warnings (also by diff)\n"
    "  diff FILE [FILE2]          print the registers whose values differ between FILE and\n"
    "                             the chip (or FILE2), FILE's value first\n"
    "  read REG                   print the value of one register\n"
    "  write REG VALUE [--force]  write VALUE to one register; SRESET (0x07C), MASK (0x104)\n"
    "                             and S ADR (0x114), which the panel guards, need --force\n"
    "  watch [--interval MS]      print a line for each register change, until interrupted;\n"
    "                             the registers are read every MS milliseconds (default 250)\n"
    "  check                      find out why the register window does or does not work:\n"
    "                             the node, the PCI device behind it, the access rights, the\n"
    "                             mapping and a sample of the registers, each OK, WARN or\n"
    "                             FAIL with what to do; writes no register\n"
    "\n"
    "REG is a label (BRIGHT), a catalogue index (10) or an offset (0x028); the odd-field\n"
    "registers share their labels with the even ones and are named by index or offset.\n"
    "VALUE is hexadecimal, with or without 0x. Every register access is one 32-bit load or\n"
    "store.\n"
    "\n"
    "Options:\n"
    "  --device PATH   map PATH (a device node, a PCI resource file, a page file)\n"
    "  --help          show this help and exit\n"
    "  --version       show the version and exit\n"
    "\n"
    "Exit status: 0 done, 1 differences found (diff) or a warning or failure (check), 2 bad\n"
    "usage or input or a file that could not be read or written (nothing done), 3 no\n"
    "register window, 4 written, but a register reads back otherwise (load), 5 written,\n"
    "but the output could not be written.\n";

// Options a command accepts beyond --device.
enum OptionBit : unsigned {
    kJson = 1U << 0,
    kDryRun = 1U << 1,
    kForce = 1U << 2,
    kInterval = 1U << 3,
};

struct CommandRow {
    std::string_view name;
    int (*run)(const CommandLine&, Context&);
    unsigned options;
    std::size_t minOperands;
    std::size_t maxOperands;
    std::string_view operands;  // for the message about a wrong count
};

// clang-format off
constexpr std::array<CommandRow, 8> kCommands = {{
    {"dump",  DumpCommand,  kJson,     0, 0, ""},
    {"save",  SaveCommand,  0,         1, 1, " FILE"},
    {"load",  LoadCommand,  kDryRun,   1, 1, " FILE"},
    {"diff",  DiffCommand,  0,         1, 2, " FILE [FILE2]"},
    {"read",  ReadCommand,  0,         1, 1, " REG"},
    {"write", WriteCommand, kForce,    2, 2, " REG VALUE"},
    {"watch", WatchCommand, kInterval, 0, 0, ""},
    {"check", CheckCommand, 0,         0, 0, ""},
}};
// clang-format on

bool g_chipWritten = false;

std::ostream& Error(Context& ctx) {
    return ctx.err << kProgram << ": ";
}

int UsageError(std::ostream& err, std::string_view message) {
    err << kProgram << ": " << message << "\nTry '" << kProgram
        << " --help' for more information.\n";
    return kExitBadInput;
}

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool IsDecimal(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}
bool HasHexPrefix(std::string_view text) {
    return text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
}

// The digits of a decimal number without its leading zeros, which count for nothing ("0"
// for zero).
std::string_view Significant(std::string_view digits) {
    return digits.substr(std::min(digits.find_first_not_of('0'), digits.size() - 1));
}

std::optional<unsigned> ParseInterval(std::string_view text) {
    if (!IsDecimal(text) || Significant(text).size() > 7) {
        return std::nullopt;
    }
    unsigned value = 0;
    for (char c : Significant(text)) {
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value == 0 || value > kMaxWatchIntervalMs) {
        return std::nullopt;
    }
    return value;
}

// Labels compare in upper case, with '_' standing for the blank of "S ADR".
std::string LabelKey(std::string_view label) {
    std::string key(label);
    for (char& c : key) {
        if (c == ' ') {
            c = '_';
        } else if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return key;
}

std::string OffsetText(std::int16_t offset) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%03X", static_cast<unsigned>(offset));
    return text;
}

std::string ValueText(int index, std::uint32_t value) {
    char text[kRegisterTextSize];
    FormatRegisterValue(value, g_RegTable[index].width, text);
    return text;
}

// "10  0x028  BRIGHT    ": the columns that name a register on every output line.
std::string RegisterColumns(int index) {
    char text[48];
    const std::string label(RegisterLabel(index));
    std::snprintf(text, sizeof text, "%2d  %s  %-10s", index,
                  OffsetText(g_RegTable[index].offset).c_str(), label.c_str());
    return text;
}

std::string ChangeLine(int index, std::uint32_t from, std::uint32_t to) {
    return RegisterColumns(index) + "  " + ValueText(index, from) + " -> " + ValueText(index, to) +
           "\n";
}

std::string JsonString(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x",
                                  static_cast<unsigned>(static_cast<unsigned char>(c)));
                    out += escaped;
                } else {
                    out += c;
                }
        }
    }
    return out + "\"";
}

bool OpenWindow(const CommandLine& line, Context& ctx, int& status) {
    std::string error;
    if (!ctx.env.openWindow(line.device, error)) {
        Error(ctx) << "no register window: " << error << "\n";
        status = kExitNoWindow;
        return false;
    }
    return true;
}

// A key as the file spells it, quoted, with bytes that would garble a terminal escaped.
std::string QuotedKey(std::string_view key) {
    std::string quoted = "'";
    for (const char c : key) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || c == '\\' || c == '\'') {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned>(byte));
            quoted += escaped;
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

// Reads a register file, warning of the keys in its section that name no register: each is
// ignored, and a typo in one would otherwise load its register as 0 without a word.
std::optional<RegisterFileValues> ReadFile(const std::string& path, Context& ctx) {
    std::string error;
    RegisterFileReport report;
    std::optional<RegisterFileValues> values = ReadRegisterFile(path, &error, &report);
    if (!values) {
        Error(ctx) << "cannot read the register file " << path << ": " << error << "\n";
        return values;
    }
    for (const std::string& key : report.unknownKeys) {
        Error(ctx) << "warning: " << path << ": the key " << QuotedKey(key)
                   << " names no register and is ignored\n";
    }
    if (report.unknownKeyCount > report.unknownKeys.size()) {
        Error(ctx) << "warning: " << path << ": "
                   << report.unknownKeyCount - report.unknownKeys.size()
                   << " more keys name no register\n";
    }
    return values;
}

}  // namespace

std::string_view HelpText() {
    // The help names this platform's two register devices.
    static const std::string text = [] {
        const std::span<const std::string_view> nodes = DefaultRegisterNodes();
        std::string help(kHelp);
        const std::string_view mark = "{devices}";
        help.replace(help.find(mark), mark.size(),
                     std::string(nodes[0]) + ", failing that " + std::string(nodes[1]));
        return help;
    }();
    return text;
}

bool ChipWritten() {
    return g_chipWritten;
}

std::optional<CommandLine> ParseCommandLine(const std::vector<std::string>& args,
                                            std::string& error) {
    CommandLine line;
    bool haveCommand = false;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            if (haveCommand) {
                line.operands.push_back(arg);
            } else {
                line.command = arg;
                haveCommand = true;
            }
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        const std::size_t equals = arg.find('=');
        const std::string name = arg.substr(0, equals);
        const bool takesValue = name == "--device" || name == "--interval";
        if (!takesValue && equals != std::string::npos) {
            error = "option '" + name + "' takes no value";
            return std::nullopt;
        }
        if (name == "--help" || name == "-h") {
            line.help = true;
        } else if (name == "--version") {
            line.version = true;
        } else if (name == "--json") {
            line.json = true;
        } else if (name == "--dry-run") {
            line.dryRun = true;
        } else if (name == "--force") {
            line.force = true;
        } else if (takesValue) {
            std::string value;
            if (equals != std::string::npos) {
                value = arg.substr(equals + 1);
            } else if (i + 1 < args.size()) {
                value = args[++i];
            } else {
                error = "option '" + name + "' needs a value";
                return std::nullopt;
            }
            if (name == "--device") {
                if (value.empty()) {
                    error = "--device needs a path";
                    return std::nullopt;
                }
                line.device = value;
            } else {
                line.intervalMs = ParseInterval(value);
                if (!line.intervalMs) {
                    error = "--interval needs a number of milliseconds from 1 to " +
                            std::to_string(kMaxWatchIntervalMs) + ", not '" + value + "'";
                    return std::nullopt;
                }
            }
        } else {
            error = "unknown option '" + arg + "'";
            return std::nullopt;
        }
    }
    return line;
}

int ResolveRegister(std::string_view name, std::string& error) {
    const std::string quoted = "'" + std::string(name) + "'";
    if (IsDecimal(name)) {
        const std::string_view digits = Significant(name);
        const int index = digits.size() <= 2 ? std::stoi(std::string(digits)) : -1;
        if (index < 0 || index >= kRegisterCount) {
            error = "no register has the index " + std::string(name) + "; indices run from 0 to 60";
            return -1;
        }
        return index;
    }
    if (HasHexPrefix(name)) {
        const std::string_view digits = name.substr(2);
        if (digits.empty() || !std::all_of(digits.begin(), digits.end(), IsHexDigit)) {
            error = quoted + " is not a hexadecimal offset";
            return -1;
        }
        const std::size_t first = std::min(digits.find_first_not_of('0'), digits.size());
        const std::string_view significant = digits.substr(first);
        // Every catalogued offset has at most three digits.
        const int index =
            significant.size() > 3
                ? -1
                : IndexOfOffset(static_cast<std::int16_t>(
                      significant.empty() ? 0 : std::stoi(std::string(significant), nullptr, 16)));
        if (index < 0) {
            error = "no catalogued register at offset " + std::string(name);
            return -1;
        }
        return index;
    }
    const std::string key = LabelKey(name);
    std::vector<int> matches;
    for (int index = 0; index < kRegisterCount; ++index) {
        if (LabelKey(RegisterLabel(index)) == key) {
            matches.push_back(index);
        }
    }
    if (matches.empty()) {
        error = "no register is labelled " + quoted;
        return -1;
    }
    if (matches.size() > 1) {
        error = quoted + " labels two registers, index " + std::to_string(matches[0]) +
                " (offset " + OffsetText(g_RegTable[matches[0]].offset) + ") and index " +
                std::to_string(matches[1]) + " (offset " +
                OffsetText(g_RegTable[matches[1]].offset) + "); name one by index or offset";
        return -1;
    }
    return matches.front();
}

std::optional<std::uint32_t> ParseRegisterValue(std::string_view text) {
    const std::string_view digits = HasHexPrefix(text) ? text.substr(2) : text;
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), IsHexDigit)) {
        return std::nullopt;
    }
    const std::size_t first = std::min(digits.find_first_not_of('0'), digits.size());
    if (digits.size() - first > 8) {
        return std::nullopt;
    }
    // The shape is checked; the conversion is the panel's, as for a typed field.
    return ParseHexValue(text);
}

int DumpCommand(const CommandLine& line, Context& ctx) {
    int status = kExitOk;
    if (!OpenWindow(line, ctx, status)) {
        return status;
    }
    const RegisterFileValues values = ReadLiveRegisters();
    if (line.json) {
        ctx.out << "[\n";
    }
    for (int index = 0; index < kRegisterCount; ++index) {
        const RegisterEntry& entry = g_RegTable[index];
        const std::uint32_t value = values[static_cast<std::size_t>(index)];
        if (line.json) {
            ctx.out << "  {\"index\": " << index << ", \"offset\": " << entry.offset
                    << ", \"label\": " << JsonString(RegisterLabel(index))
                    << ", \"value\": " << value
                    << ", \"text\": " << JsonString(ValueText(index, value))
                    << ", \"description\": " << JsonString(entry.description) << "}"
                    << (index + 1 < kRegisterCount ? ",\n" : "\n");
        } else {
            char text[16];
            std::snprintf(text, sizeof text, "%-8s", ValueText(index, value).c_str());
            ctx.out << RegisterColumns(index) << "  " << text << "  " << entry.description << "\n";
        }
    }
    if (line.json) {
        ctx.out << "]\n";
    }
    return kExitOk;
}

int SaveCommand(const CommandLine& line, Context& ctx) {
    int status = kExitOk;
    if (!OpenWindow(line, ctx, status)) {
        return status;
    }
    std::string error;
    if (!SaveRegisterFile(line.operands[0], &error)) {
        Error(ctx) << "cannot save the registers to " << line.operands[0] << ": " << error << "\n";
        return kExitBadInput;
    }
    return kExitOk;
}

int LoadCommand(const CommandLine& line, Context& ctx) {
    // The file is read before the chip is touched: a file that cannot be read changes
    // nothing.
    const std::optional<RegisterFileValues> values = ReadFile(line.operands[0], ctx);
    if (!values) {
        return kExitBadInput;
    }
    int status = kExitOk;
    if (!OpenWindow(line, ctx, status)) {
        return status;
    }
    const RegisterFileValues before = ReadLiveRegisters();
    // Without writes, what the chip would hold is what was asked for.
    RegisterFileValues after = *values;
    if (!line.dryRun) {
        g_chipWritten = true;
        std::string failure;
        if (!ApplyRegisterValues(*values, nullptr, line.operands[0], &failure)) {
            Error(ctx) << failure << "\n";
            return kExitNoWindow;
        }
        // What the chip took: a read-only bit, or a register the chip sets itself, keeps
        // its own value, and the report must not claim otherwise.
        after = ReadLiveRegisters();
    }
    int readBackOtherwise = 0;
    for (int index = 0; index < kRegisterCount; ++index) {
        const auto i = static_cast<std::size_t>(index);
        if (IsBulkWriteExcluded(g_RegTable[index].offset)) {
            continue;
        }
        const std::uint32_t written = (*values)[i];
        if (after[i] != written) {
            ++readBackOtherwise;
            std::string change = ChangeLine(index, before[i], written);
            change.insert(change.size() - 1, ", reads back " + ValueText(index, after[i]));
            ctx.out << change;
        } else if (before[i] != written) {
            ctx.out << ChangeLine(index, before[i], written);
        }
    }
    if (readBackOtherwise > 0) {
        Error(ctx) << readBackOtherwise
                   << (readBackOtherwise == 1 ? " register reads" : " registers read")
                   << " back other than written\n";
        return kExitReadBack;
    }
    return kExitOk;
}

int DiffCommand(const CommandLine& line, Context& ctx) {
    const std::optional<RegisterFileValues> first = ReadFile(line.operands[0], ctx);
    if (!first) {
        return kExitBadInput;
    }
    RegisterFileValues second{};
    if (line.operands.size() == 2) {
        const std::optional<RegisterFileValues> other = ReadFile(line.operands[1], ctx);
        if (!other) {
            return kExitBadInput;
        }
        second = *other;
    } else {
        int status = kExitOk;
        if (!OpenWindow(line, ctx, status)) {
            return status;
        }
        second = ReadLiveRegisters();
    }
    bool differ = false;
    for (int index = 0; index < kRegisterCount; ++index) {
        const auto i = static_cast<std::size_t>(index);
        if ((*first)[i] != second[i]) {
            ctx.out << ChangeLine(index, (*first)[i], second[i]);
            differ = true;
        }
    }
    return differ ? kExitDifferent : kExitOk;
}

int ReadCommand(const CommandLine& line, Context& ctx) {
    std::string error;
    const int index = ResolveRegister(line.operands[0], error);
    if (index < 0) {
        return UsageError(ctx.err, error);
    }
    int status = kExitOk;
    if (!OpenWindow(line, ctx, status)) {
        return status;
    }
    ctx.out << ValueText(index, ReadChipRegister(g_RegTable[index].offset)) << "\n";
    return kExitOk;
}

int WriteCommand(const CommandLine& line, Context& ctx) {
    std::string error;
    const int index = ResolveRegister(line.operands[0], error);
    if (index < 0) {
        return UsageError(ctx.err, error);
    }
    const std::optional<std::uint32_t> value = ParseRegisterValue(line.operands[1]);
    if (!value) {
        return UsageError(ctx.err, "'" + line.operands[1] + "' is not a 32-bit hexadecimal value");
    }
    const std::int16_t offset = g_RegTable[index].offset;
    if (IsBulkWriteExcluded(offset) && !line.force) {
        return UsageError(ctx.err, std::string(RegisterLabel(index)) + " (offset " +
                                       OffsetText(offset) +
                                       ") is guarded: the panel never writes it in bulk; "
                                       "give --force to write it");
    }
    int status = kExitOk;
    if (!OpenWindow(line, ctx, status)) {
        return status;
    }
    g_chipWritten = true;
    std::string failure;
    if (!StoreRegisters(WriteSource::kWrite,
                        {
    },
                        {{offset, *value}}, &failure)) {
        Error(ctx) << failure << "\n";
        return kExitNoWindow;
    }
    return kExitOk;
}

int WatchCommand(const CommandLine& line, Context& ctx) {
    int status = kExitOk;
    if (!OpenWindow(line, ctx, status)) {
        return status;
    }
    const unsigned interval = line.intervalMs.value_or(kDefaultWatchIntervalMs);
    RegisterFileValues last = ReadLiveRegisters();
    while (ctx.env.wait(interval)) {
        const RegisterFileValues now = ReadLiveRegisters();
        std::string stamp;
        for (int index = 0; index < kRegisterCount; ++index) {
            const auto i = static_cast<std::size_t>(index);
            if (now[i] != last[i]) {
                if (stamp.empty()) {
                    stamp = ctx.env.timeOfDay();
                }
                ctx.out << stamp << "  " << ChangeLine(index, last[i], now[i]);
            }
        }
        // A reader at the other end of a pipe sees each change as it happens.
        ctx.out.flush();
        // Output that cannot be written ends the watch; main() reports it once, with the
        // system's reason, as for every other command.
        if (!ctx.out) {
            return kExitBadInput;
        }
        last = now;
    }
    return kExitOk;
}

int CheckCommand(const CommandLine& line, Context& ctx) {
    DeviceCheckOptions options;
    if (line.device) {
        options.nodes = {*line.device};
    } else {
        for (std::string_view node : DefaultRegisterNodes()) {
            options.nodes.emplace_back(node);
        }
    }
    return PrintDeviceCheck(CheckRegisterNodes(options), ctx.out) == 0 ? kExitOk : kExitCheckFound;
}

int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
        const Environment& env) {
    g_chipWritten = false;
    std::string error;
    const std::optional<CommandLine> line = ParseCommandLine(args, error);
    if (!line) {
        return UsageError(err, error);
    }
    if (line->help) {
        out << HelpText();
        return kExitOk;
    }
    if (line->version) {
        out << kProgram << " " << VARDEX_VERSION << "\n";
        return kExitOk;
    }
    if (line->command.empty()) {
        return UsageError(err, "no command given");
    }
    const auto row = std::find_if(kCommands.begin(), kCommands.end(),
                                  [&](const CommandRow& r) { return r.name == line->command; });
    if (row == kCommands.end()) {
        return UsageError(err, "unknown command '" + line->command + "'");
    }
    const std::string name(row->name);
    const std::array<std::pair<bool, std::pair<unsigned, const char*>>, 4> given = {
        {
         {line->json, {kJson, "--json"}},
         {line->dryRun, {kDryRun, "--dry-run"}},
         {line->force, {kForce, "--force"}},
         {line->intervalMs.has_value(), {kInterval, "--interval"}},
         }
    };
    for (const auto& [isGiven, option] : given) {
        if (isGiven && (row->options & option.first) == 0) {
            return UsageError(err, std::string(option.second) + " does not apply to " + name);
        }
    }
    if (line->operands.size() < row->minOperands || line->operands.size() > row->maxOperands) {
        return UsageError(
            err, "usage: " + std::string(kProgram) + " " + name + std::string(row->operands));
    }
    Context ctx{out, err, env};
    return row->run(*line, ctx);
}

}  // namespace regs
