/*
 * Turns the arguments of the command line into a CommandLine, and the text of single operands into
 * register indices and values. ParseCommandLine separates options from the command and operands,
 * finds each option's row in one constant table and lets that row's function check the value and
 * store it. Which options suit which command is a separate question that OptionsApply answers from
 * the names collected in given, so it has to run after parsing. ResolveRegister and
 * ParseRegisterValue then take operands one at a time. Functions that can refuse input in more
 * than one way put the reason in error, which means something only when they report failure.
 */
#include "tools/regs/cli_parse.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "journal/journal.h"
#include "registers/register_catalogue.h"
#include "registers/register_labels.h"
#include "registers/register_window.h"
#include "remote/ssh_command.h"

namespace regs {

namespace {

// {devices} and {journal} are placeholders that HelpText fills in. Each has to stay in this text,
// spelled exactly so: HelpText replaces at the position find returns, and a missing mark makes
// std::string::replace throw std::out_of_range. The list of commands and options here is plain
// text, not built from kOptions, so a new option has to be described here as well.
constexpr std::string_view kHelp =
    "Usage: vardex-regs [--device PATH | --remote [USER@]HOST[:DEVICE]] [--json] COMMAND\n"
    "                   [ARGUMENTS]\n"
    "\n"
    "The Vardex/Vorlan registers and register files without a window. The register window\n"
    "is found as the dialog finds it: {devices}, or PATH.\n"
    "\n"
    "Commands:\n"
    "  dump                       read the 61 registers once, in catalogue order: index,\n"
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
    "  diff --chip [USER@]HOST[:DEVICE]\n"
    "                             the same between the chip of HOST (reached as --remote\n"
    "                             reaches it) and this command's chip (this machine's,\n"
    "                             --device PATH, or --remote), HOST's value first: two\n"
    "                             benches compared, as in\n"
    "                               vardex-regs --remote bench1 diff --chip bench2\n"
    "  read REG                   print the value of one register\n"
    "  write REG VALUE [--force]  write VALUE to one register; SRESET (0x07C), MASK (0x104)\n"
    "                             and S ADR (0x114), which the panel guards, need --force\n"
    "  watch [--interval MS]      print a line for each register change, until interrupted;\n"
    "                             the registers are read every MS milliseconds (default 250)\n"
    "  journal [--last N] [--since TIME] [--all-devices]\n"
    "                             print the journal's entries for the register window,\n"
    "                             newest last: time, user, program, source, how many\n"
    "                             stores changed a value, then each change, old -> new;\n"
    "                             TIME is UTC, 2027-01-03T14:05 or shorter, or 30m, 2h, 1d\n"
    "  journal --before SEQ --rgf FILE\n"
    "                             save the values the registers held just before entry SEQ\n"
    "                             into the register file FILE, as far as the journal knows\n"
    "                             them; the others are taken from the chip and named\n"
    "  revert SEQ [--dry-run] [--force]\n"
    "                             write back the values entry SEQ changed, in catalogue\n"
    "                             order; refused when the chip no longer holds what SEQ\n"
    "                             wrote, unless --force (also needed for SRESET, MASK and\n"
    "                             S ADR); --dry-run prints what it would write\n"
    "  check                      find out why the register window does or does not work:\n"
    "                             the node, the PCI device behind it, the access rights, the\n"
    "                             mapping and a sample of the registers, each OK, WARN or\n"
    "                             FAIL with what to do; writes no register\n"
    "  serve                      speak the remote protocol (vardex-remote/1) on standard\n"
    "                             input and output, for --remote on another machine; ends\n"
    "                             when the input does\n"
    "\n"
    "REG is a label (BRIGHT), a catalogue index (10) or an offset (0x028); the odd-field\n"
    "registers share their labels with the even ones and are named by index or offset.\n"
    "VALUE is hexadecimal, with or without 0x. Every register access is one 32-bit load or\n"
    "store.\n"
    "\n"
    "Options:\n"
    "  --device PATH   map PATH (a device node, a PCI resource file, a page file)\n"
    "  --remote [USER@]HOST[:DEVICE]\n"
    "                  work on the chip of HOST (an IPv6 address in brackets) through\n"
    "                  ssh and vardex-regs serve there; files stay on this machine.\n"
    "                  VARDEX_SSH_COMMAND replaces ssh. check examines DEVICE (or\n"
    "                  the default nodes) on HOST; journal and revert use the\n"
    "                  journal serve writes on HOST\n"
    "  --remote-program PATH\n"
    "                  vardex-regs on HOST, when it is not on the PATH there\n"
    "  --json          print the result as one JSON document of the schema vardex-regs/1\n"
    "                  (watch: one per line); warnings and errors also go to stderr\n"
    "  --journal FILE  record the register writes in FILE instead of the journal named by\n"
    "                  VARDEX_JOURNAL or the default journal,\n"
    "                  {journal}\n"
    "  --no-journal    record no register writes\n"
    "  --help          show this help and exit\n"
    "  --version       show the version and exit\n"
    "\n"
    "Exit status: 0 done, 1 differences found (diff) or a warning or failure (check), 2 bad\n"
    "usage or input or a file that could not be read or written (nothing done), 3 no\n"
    "register window, 4 written, but a register reads back otherwise (load), 5 written,\n"
    "but the output could not be written.\n";

// Compares plain ASCII ranges, so the answer doesn't depend on the locale, and a negative char is
// simply no digit, where std::isxdigit would be undefined for it.
bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// Accepts digits only: a sign, a blank or a decimal point makes it false. Empty text is refused
// explicitly, because all_of is true for an empty range and Significant needs at least one digit.
bool IsDecimal(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}
// Looks at the first two characters only, so a bare "0x" passes too; callers have to check that
// digits follow.
bool HasHexPrefix(std::string_view text) {
    return text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
}

// The digits of a decimal number without its leading zeros, which count for nothing ("0"
// for zero).
std::string_view Significant(std::string_view digits) {
    // digits must not be empty, or size() - 1 would wrap around. For "0250" the first other digit
    // is at 1 and the result is "250"; for "000" find_first_not_of gives npos, the minimum is 2
    // and the last "0" remains.
    return digits.substr(std::min(digits.find_first_not_of('0'), digits.size() - 1));
}

std::optional<unsigned> ParseInterval(std::string_view text) {
    // Limiting the significant digits to seven, as many as kMaxWatchIntervalMs has, keeps the sum
    // below at 9999999 or less, so it can't overflow before the range is checked. Leading zeros
    // don't count towards the limit.
    if (!IsDecimal(text) || Significant(text).size() > 7) {
        return std::nullopt;
    }
    unsigned value = 0;
    for (char c : Significant(text)) {
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    // Seven digits still allow more than the maximum: 3600000 passes and 3600001 doesn't. Zero is
    // refused here as well.
    if (value == 0 || value > kMaxWatchIntervalMs) {
        return std::nullopt;
    }
    return value;
}

// A decimal count or sequence number; nullopt for anything else or one too large to mean
// anything.
std::optional<std::uint64_t> ParseCount(std::string_view text) {
    // Fifteen digits stay below 10^15, so the loop can't overflow 64 bits, and the result also
    // fits a signed 64-bit integer. Zero is a valid result here; the options that can't use it
    // refuse it themselves.
    if (!IsDecimal(text) || Significant(text).size() > 15) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (char c : Significant(text)) {
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
}

// Labels compare in upper case, with '_' standing for the blank of "S ADR".
std::string LabelKey(std::string_view label) {
    // Applied to both sides of a comparison, so "s adr", "S_ADR" and "S ADR" all become "S_ADR".
    // Only the ASCII letters a to z change; other characters are kept and have to match exactly.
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

// clang-format off
constexpr std::array<OptionRow, 17> kOptions = {{
    {"--help",    "-h", false, "",
     [](CommandLine& l, const std::string&, std::string&) {
         // The functions in this table capture nothing, which is what lets them convert to the
         // plain function pointer of OptionRow and the table be constexpr. Options without a value
         // get an empty string and ignore it.
         l.help = true;
         return true;
     }},
    {"--version", "",   false, "",
     [](CommandLine& l, const std::string&, std::string&) {
         l.version = true;
         return true;
     }},
    {"--json",    "",   false, "",
     [](CommandLine& l, const std::string&, std::string&) {
         l.json = true;
         return true;
     }},
    {"--device",  "",   true,  "",
     [](CommandLine& l, const std::string& value, std::string& error) {
         // An empty value can arrive as "--device=" or as an empty argument. It is refused here,
         // so a device that is set is not empty.
         if (value.empty()) {
             error = "--device needs a path";
             return false;
         }
         l.device = value;
         return true;
     }},
    {"--remote",  "",   true,  "dump save load diff read write watch check journal revert",
     [](CommandLine& l, const std::string& value, std::string& error) {
         // Only emptiness is checked at this point, unlike --chip below: a malformed target still
         // gets through ParseCommandLine.
         if (value.empty()) {
             error = "--remote needs [USER@]HOST[:DEVICE]";
             return false;
         }
         l.remote = value;
         return true;
     }},
    {"--remote-program", "", true, "dump save load diff read write watch check journal revert",
     [](CommandLine& l, const std::string& value, std::string& error) {
         if (value.empty()) {
             error = "--remote-program needs a path";
             return false;
         }
         l.remoteProgram = value;
         return true;
     }},
    {"--chip",    "",   true,  "diff",
     [](CommandLine& l, const std::string& value, std::string& error) {
         // Checked here, so that a host that could become an option of ssh is refused
         // before any chip is reached.
         if (!remote::ParseRemoteTarget(value, error)) {
             // ParseRemoteTarget words its errors for --remote. That prefix is cut off so the user
             // reads the option actually typed: "--remote: X" becomes "--chip: X", and a message
             // without the prefix just gets "--chip: " in front. The parsed target is dropped and
             // the text itself is stored.
             const std::string_view said = "--remote: ";
             error = "--chip: " + (error.starts_with(said) ? error.substr(said.size()) : error);
             return false;
         }
         l.otherChip = value;
         return true;
     }},
    {"--dry-run", "",   false, "load revert",
     [](CommandLine& l, const std::string&, std::string&) {
         l.dryRun = true;
         return true;
     }},
    {"--force",   "",   false, "write revert",
     [](CommandLine& l, const std::string&, std::string&) {
         l.force = true;
         return true;
     }},
    {"--interval", "",  true,  "watch",
     [](CommandLine& l, const std::string& value, std::string& error) {
         // The optional is assigned before it is tested, so a refused value leaves intervalMs
         // empty. That does no harm, as ParseCommandLine then gives up the whole line. An interval
         // that was not given is empty too, which lets the command tell it from an explicit 250.
         l.intervalMs = ParseInterval(value);
         if (!l.intervalMs) {
             error = "--interval needs a number of milliseconds from 1 to " +
                     std::to_string(kMaxWatchIntervalMs) + ", not '" + value + "'";
         }
         return l.intervalMs.has_value();
     }},
    {"--journal", "",   true,  "",
     [](CommandLine& l, const std::string& value, std::string& error) {
         if (value.empty()) {
             error = "--journal needs a file";
             return false;
         }
         l.journalFile = value;
         return true;
     }},
    {"--no-journal", "", false, "",
     [](CommandLine& l, const std::string&, std::string&) {
         l.noJournal = true;
         return true;
     }},
    {"--last",    "",   true,  "journal",
     [](CommandLine& l, const std::string& value, std::string& error) {
         const std::optional<std::uint64_t> count = ParseCount(value);
         // ParseCount accepts zero, but a listing of the last zero entries is refused here, as is
         // text such as "ten" or "-1".
         if (!count || *count == 0) {
             error = "--last needs a number of entries, not '" + value + "'";
             return false;
         }
         l.last = static_cast<std::size_t>(*count);
         return true;
     }},
    {"--since",   "",   true,  "journal",
     [](CommandLine& l, const std::string& value, std::string&) {
         l.since = value;  // read against the clock when the command runs
         return true;
     }},
    {"--all-devices", "", false, "journal",
     [](CommandLine& l, const std::string&, std::string&) {
         l.allDevices = true;
         return true;
     }},
    {"--before",  "",   true,  "journal",
     [](CommandLine& l, const std::string& value, std::string& error) {
         l.before = ParseCount(value);
         // The order of the test matters: the optional is dereferenced only once it is known to
         // hold a number. Zero is no entry's number here, so "--before 0" gets the same message as
         // text that isn't a number.
         if (!l.before || *l.before == 0) {
             error = "--before needs the number of a journal entry, not '" + value + "'";
             return false;
         }
         return true;
     }},
    {"--rgf",     "",   true,  "journal",
     [](CommandLine& l, const std::string& value, std::string& error) {
         if (value.empty()) {
             error = "--rgf needs a file";
             return false;
         }
         l.rgf = value;
         return true;
     }},
}};
// clang-format on

const OptionRow* FindOption(std::string_view name) {
    // Names have to match in full; abbreviations such as "--dev" find nothing. The test for an
    // empty alias keeps an empty name from matching the first row that has no short form.
    const auto row = std::find_if(kOptions.begin(), kOptions.end(), [&](const OptionRow& r) {
        return r.name == name || (!r.alias.empty() && r.alias == name);
    });
    // The pointer refers to an element of the constant table, so it stays valid for the whole run.
    return row == kOptions.end() ? nullptr : &*row;
}

// Compares whole words, so a command that is only part of a listed one doesn't match. With "load
// revert" and "revert", the first word ends at 4 and differs, five characters are dropped, and
// "revert" then matches.
bool NamesCommand(std::string_view commands, std::string_view command) {
    while (!commands.empty()) {
        const std::size_t blank = std::min(commands.find(' '), commands.size());
        if (commands.substr(0, blank) == command) {
            return true;
        }
        // After the last word there is no blank to skip. The minimum keeps the count within the
        // view, since remove_prefix beyond the size is undefined, and leaves it empty, which ends
        // the loop.
        commands.remove_prefix(std::min(blank + 1, commands.size()));
    }
    return false;
}

}  // namespace

std::span<const OptionRow> Options() {
    return kOptions;
}

// The text is put together on the first call and kept in a static string, so the returned view
// stays valid and later calls cost nothing.
std::string_view HelpText() {
    // The help names this platform's two register devices.
    static const std::string text = [] {
        const std::span<const std::string_view> nodes = DefaultRegisterNodes();
        std::string help(kHelp);
        const std::string_view mark = "{devices}";
        // The nodes are views, so they are copied into strings before being joined with the
        // literal. Both nodes[0] and nodes[1] are read without a check: DefaultRegisterNodes has
        // to supply at least two.
        help.replace(help.find(mark), mark.size(),
                     std::string(nodes[0]) + ", failing that " + std::string(nodes[1]));
        const std::string_view journalMark = "{journal}";
        help.replace(help.find(journalMark), journalMark.size(), journal::DefaultJournalPlace());
        return help;
    }();
    return text;
}

std::string OffsetText(std::int16_t offset) {
    // Seven characters and the terminator: the largest offset an int16_t can hold, 0x7FFF, needs
    // six. Offsets are padded to three digits, so 40 gives "0x028", and larger ones simply grow
    // longer.
    char text[8];
    std::snprintf(text, sizeof text, "0x%03X", static_cast<unsigned>(offset));
    return text;
}

std::optional<CommandLine> ParseCommandLine(const std::vector<std::string>& args,
                                            std::string& error) {
    // A line without a command is not an error here: command stays empty and the caller has to
    // deal with it, as with "--help" alone. args must not include the program's own name, which
    // would be taken for the command.
    CommandLine line;
    bool haveCommand = false;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone "-" and an empty argument count as operands, not options. After "--" everything
        // does, so a file named "-x" can be given as "-- -x"; a second "--" is then an operand
        // too.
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
        // Cuts at the first "=" only, so a value may contain more of them: "--rgf=a=b" gives
        // "--rgf" and "a=b". Without "=", equals is npos and substr returns the whole argument.
        const std::string name = arg.substr(0, equals);
        const OptionRow* row = FindOption(name);
        if (row == nullptr) {
            error = "unknown option '" + arg + "'";
            return std::nullopt;
        }
        if (!row->takesValue && equals != std::string::npos) {
            error = "option '" + name + "' takes no value";
            return std::nullopt;
        }
        std::string value;
        if (row->takesValue) {
            if (equals != std::string::npos) {
                value = arg.substr(equals + 1);
            } else if (i + 1 < args.size()) {
                // Takes the next argument whatever it looks like and advances i past it, so it
                // isn't read again as an operand. "--journal --json" therefore names a file
                // "--json" and doesn't switch on JSON.
                value = args[++i];
            } else {
                error = "option '" + name + "' needs a value";
                return std::nullopt;
            }
        }
        if (!row->take(line, value, error)) {
            return std::nullopt;
        }
        // Records the long name even when the alias was typed, so "-h" appears as "--help". An
        // option given twice is listed twice, while its later value replaces the earlier one in
        // line.
        line.given.emplace_back(row->name);
    }
    return line;
}

// Can't be done while parsing, because options may stand before the command they belong to. The
// first misplaced option in the order typed is the one reported: "--interval 100 dump" gives
// "--interval does not apply to dump".
bool OptionsApply(const CommandLine& line, std::string& error) {
    for (const std::string& name : line.given) {
        const OptionRow* row = FindOption(name);
        if (row != nullptr && !row->commands.empty() &&
            !NamesCommand(row->commands, line.command)) {
            error = name + " does not apply to " + line.command;
            return false;
        }
    }
    return true;
}

int ResolveRegister(std::string_view name, std::string& error) {
    const std::string quoted = "'" + std::string(name) + "'";
    // Decimal digits are tried first, so "028" means index 28 and not the offset 0x028, which
    // needs its prefix. Text that is neither decimal nor prefixed, such as "1C", is looked up as a
    // label.
    if (IsDecimal(name)) {
        const std::string_view digits = Significant(name);
        // At most two significant digits reach stoi, so it can't throw for a number too large;
        // longer ones become -1 and fail the range check. "007" gives 7.
        const int index = digits.size() <= 2 ? std::stoi(std::string(digits)) : -1;
        if (index < 0 || index >= kRegisterCount) {
            // The 60 in this message is fixed text, while the check uses kRegisterCount; the two
            // have to be changed together.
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
        // Unlike Significant, this may leave nothing: for "0x000" first equals the size and
        // significant is empty, which is read as offset 0 below, since stoi throws on an empty
        // string. "0x0028" leaves "28", which is 40.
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
    // The loop goes through the whole catalogue instead of stopping at the first hit, because a
    // shared label must be recognised as ambiguous and never settled silently in favour of the
    // lower index.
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
        // The message gives index and offset of the first two matches, so the user can repeat the
        // command with either form.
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
    // Only significant digits count towards the eight that 32 bits hold: "0x00000000FF" has ten
    // digits, eight of them leading zeros, and is accepted, while "100000000" has nine and is
    // refused. For all zeros first equals the size and the count is 0.
    const std::size_t first = std::min(digits.find_first_not_of('0'), digits.size());
    if (digits.size() - first > 8) {
        return std::nullopt;
    }
    // The shape is checked; the conversion is the panel's, as for a typed field.
    return ParseHexValue(text);
}

}  // namespace regs
