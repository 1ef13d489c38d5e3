#include "tools/regs/cli_commands.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <iostream>

#include "door/write_door.h"
#include "regfile/register_file.h"
#include "registers/quoted_text.h"
#include "registers/register_catalogue.h"
#include "registers/register_labels.h"
#include "registers/register_window.h"
#include "remote/remote_check.h"
#include "remote/remote_chip.h"
#include "remote/remote_server.h"
#include "tools/regs/device_check.h"
#include "tools/regs/journal_commands.h"

#ifndef VARDEX_VERSION
#error "VARDEX_VERSION must name the project version"
#endif

namespace regs {

namespace {

struct CommandRow {
    std::string_view name;
    CommandResult (*run)(const CommandLine&, Context&);
    std::size_t minOperands;
    std::size_t maxOperands;
    std::string_view operands;  // for the message about a wrong count
};

// clang-format off
// serve has no result to render: it speaks the remote protocol on the process's own streams.
constexpr std::array<CommandRow, 11> kCommands = {{
    {"dump",  DumpCommand,  0, 0, ""},
    {"save",  SaveCommand,  1, 1, " FILE"},
    {"load",  LoadCommand,  1, 1, " FILE"},
    {"diff",  DiffCommand,  0, 2, " FILE [FILE2] | diff --chip [USER@]HOST[:DEVICE]"},
    {"read",  ReadCommand,  1, 1, " REG"},
    {"write", WriteCommand, 2, 2, " REG VALUE"},
    {"watch", WatchCommand, 0, 0, ""},
    {"check", CheckCommand, 0, 0, ""},
    {"serve", nullptr,      0, 0, ""},
    {"journal", JournalCommand, 0, 0, ""},
    {"revert", RevertCommand, 1, 1, " SEQ"},
}};
// clang-format on

bool g_chipWritten = false;

// The 61 registers in catalogue order, each read once, through the door, so that whichever
// chip the door reaches is the one read. False when it had no values to give (a chip on
// another machine that did not answer).
bool ReadChip(RegisterFileValues& values) {
    std::uint32_t read[kRegisterCount];
    if (!ReadChipRegisters(read)) {
        return false;
    }
    std::copy(std::begin(read), std::end(read), values.begin());
    return true;
}

// ReadChip for a command that cannot go on without the values.
bool ReadChip(RegisterFileValues& values, CommandResult& result) {
    if (!ReadChip(values)) {
        result.Fail(kExitNoWindow, RegisterWindowLost() ? RegisterWindowLostMessage()
                                                        : "the chip gave no register values");
        return false;
    }
    return true;
}

bool OpenWindow(const CommandLine& line, Context& ctx, CommandResult& result) {
    std::string error;
    if (!ctx.env.openWindow(line.device, error)) {
        result.Fail(kExitNoWindow, "no register window: " + error);
        return false;
    }
    return true;
}

// How much of a key a warning quotes.
constexpr std::size_t kQuotedKeyBytes = 40;

// The commands whose operands are register files.
bool NamesFiles(const std::string& command) {
    return command == "save" || command == "load" || command == "diff";
}

// Reads a register file, warning of the keys in its section that name no register: each is
// ignored, and a typo in one would otherwise load its register as 0 without a word.
std::optional<RegisterFileValues> ReadFile(const std::string& path, CommandResult& result) {
    std::string error;
    RegisterFileReport report;
    std::optional<RegisterFileValues> values = ReadRegisterFile(path, &error, &report);
    if (!values) {
        result.Fail(kExitBadInput,
                    "cannot read the register file " + ShownName(path) + ": " + error);
        return values;
    }
    for (const std::string& key : report.unknownKeys) {
        // A key is quoted in part: a runaway line of a megabyte would make a megabyte warning.
        result.Warn(ShownName(path) + ": the key " + QuotedPrefix(key, kQuotedKeyBytes) +
                    " names no register and is ignored");
    }
    if (report.unknownKeyCount > report.unknownKeys.size()) {
        result.Warn(ShownName(path) + ": " +
                    std::to_string(report.unknownKeyCount - report.unknownKeys.size()) +
                    " more keys name no register");
    }
    return values;
}

CommandResult Begin(const CommandLine& line) {
    CommandResult result;
    result.command = line.command;
    return result;
}

// The nodes check examines: the device given, or those the tool tries.
DeviceCheckOptions CheckOptionsOf(const CommandLine& line) {
    DeviceCheckOptions options;
    if (line.device) {
        options.nodes = {*line.device};
    } else {
        for (std::string_view node : DefaultRegisterNodes()) {
            options.nodes.emplace_back(node);
        }
    }
    return options;
}

const char* LevelWord(CheckLevel level) {
    switch (level) {
        case CheckLevel::kOk:
            return "ok";
        case CheckLevel::kWarn:
            return "warn";
        case CheckLevel::kFail:
            return "fail";
    }
    return "fail";
}

CheckLevel LevelOfWord(const std::string& word) {
    return word == "ok" ? CheckLevel::kOk : word == "warn" ? CheckLevel::kWarn : CheckLevel::kFail;
}

std::vector<remote::CheckedNode> ToProtocol(const std::vector<NodeReport>& reports) {
    std::vector<remote::CheckedNode> nodes;
    for (const NodeReport& report : reports) {
        remote::CheckedNode node{report.node, report.missing, report.opens, {}};
        for (const CheckFinding& finding : report.findings) {
            node.findings.push_back(
                {LevelWord(finding.level), finding.topic, finding.text, finding.hint});
        }
        nodes.push_back(std::move(node));
    }
    return nodes;
}

std::vector<NodeReport> FromProtocol(const std::vector<remote::CheckedNode>& nodes) {
    std::vector<NodeReport> reports;
    for (const remote::CheckedNode& node : nodes) {
        NodeReport report;
        report.node = node.node;
        report.missing = node.missing;
        report.opens = node.opens;
        for (const remote::CheckedNode::Finding& finding : node.findings) {
            report.findings.push_back(
                {LevelOfWord(finding.level), finding.topic, finding.text, finding.hint});
        }
        reports.push_back(std::move(report));
    }
    return reports;
}

// A check's result and its status: 1 unless every finding is OK.
CommandResult& SetCheckResult(CommandResult& result, std::vector<NodeReport> reports) {
    const bool allOk =
        !reports.empty() && std::all_of(reports.begin(), reports.end(), [](const NodeReport& r) {
            return std::all_of(r.findings.begin(), r.findings.end(),
                               [](const CheckFinding& f) { return f.level == CheckLevel::kOk; });
        });
    result.status = allOk ? kExitOk : kExitCheckFound;
    result.body = CheckResult{std::move(reports)};
    return result;
}

// check --remote: the bench's serve checks the window it serves and sends the report, which is
// rendered as a local check's.
CommandResult RemoteCheckCommand(const CommandLine& line, const remote::RemoteOptions& options) {
    CommandResult result = Begin(line);
    const std::unique_ptr<remote::ChildLink> link = remote::NewChildLink();
    const remote::RemoteCheckOutcome outcome = remote::CheckRemoteWindow(options, *link);
    if (!outcome.nodes) {
        return result.Fail(kExitNoWindow, outcome.reached ? outcome.error
                                                          : "no register window: " + outcome.error);
    }
    return SetCheckResult(result, FromProtocol(*outcome.nodes));
}

// serve: the window mapped as every command maps it, then the protocol until the input ends.
// A window that does not map is told to the other end in the protocol, as its first line;
// check is answered all the same, as vardex-regs check would answer it here.
int Serve(const CommandLine& line, const Environment& env, std::ostream& out, std::ostream& err) {
    if (env.input == nullptr) {
        err << "vardex-regs serve: no input to serve\n";
        return kExitBadInput;
    }
    if (env.input == &std::cin) {
        remote::UseBinaryStandardStreams();
    }
    const remote::CheckFunction check = [&line] {
        return ToProtocol(CheckRegisterNodes(CheckOptionsOf(line)));
    };
    const remote::JournalFunction journal = [&line, &env](const remote::JournalQuery& query) {
        return AnswerJournalQuery(line, env, query);
    };
    std::string error;
    if (!env.openWindow(line.device, error)) {
        err << "vardex-regs serve: no register window: " << error << '\n';
        return remote::ServeWithoutWindow(error, *env.input, out, check, journal);
    }
    return remote::Serve(*env.input, out, err, check, journal);
}

// --remote: the target and the ssh command, understood before anything is started.
std::optional<remote::RemoteOptions> RemoteOptionsOf(const CommandLine& line, std::string& error) {
    if (line.device) {
        error = "--device names a device here; give the bench's as --remote HOST:DEVICE";
        return std::nullopt;
    }
    remote::RemoteOptions options;
    std::optional<remote::RemoteTarget> target = remote::ParseRemoteTarget(*line.remote, error);
    std::optional<std::vector<std::string>> ssh = remote::SshCommandFromEnvironment(error);
    if (!target || !ssh) {
        return std::nullopt;
    }
    options.target = std::move(*target);
    options.ssh = std::move(*ssh);
    if (line.remoteProgram) {
        options.program = *line.remoteProgram;
    }
    return options;
}

}  // namespace

// Tells whether the latest Run() got as far as writing registers. The flag is raised just before
// the first store, so it means that a write was begun, not that the chip kept the value.
bool ChipWritten() {
    return g_chipWritten;
}

std::vector<RegisterChange> Differences(const RegisterSet& first, const RegisterSet& second) {
    std::vector<RegisterChange> differences;
    for (int index = 0; index < kRegisterCount; ++index) {
        const auto i = static_cast<std::size_t>(index);
        if (first.values[i] != second.values[i]) {
            differences.push_back({index, first.values[i], second.values[i], std::nullopt});
        }
    }
    return differences;
}

void MarkChipWritten() {
    g_chipWritten = true;
}

CommandResult DumpCommand(const CommandLine& line, Context& ctx) {
    CommandResult result = Begin(line);
    if (!OpenWindow(line, ctx, result)) {
        return result;
    }
    DumpResult dump;
    if (!ReadChip(dump.values, result)) {
        return result;
    }
    result.body = dump;
    return result;
}

CommandResult SaveCommand(const CommandLine& line, Context& ctx) {
    CommandResult result = Begin(line);
    if (!OpenWindow(line, ctx, result)) {
        return result;
    }
    const std::string& path = line.operands[0];
    std::string error;
    SaveResult saved;
    saved.path = path;
    if (!SaveRegisterFile(path, &error, &saved.values)) {
        return result.Fail(kExitBadInput,
                           "cannot save the registers to " + ShownName(path) + ": " + error);
    }
    result.body = std::move(saved);
    return result;
}

CommandResult LoadCommand(const CommandLine& line, Context& ctx) {
    CommandResult result = Begin(line);
    const std::string& path = line.operands[0];
    // The file is read before the chip is touched: a file that cannot be read changes
    // nothing.
    const std::optional<RegisterFileValues> values = ReadFile(path, result);
    if (!values || !OpenWindow(line, ctx, result)) {
        return result;
    }
    RegisterFileValues before{};
    if (!ReadChip(before, result)) {
        return result;
    }
    // Without writes, what the chip would hold is what was asked for.
    RegisterFileValues after = *values;
    if (!line.dryRun) {
        g_chipWritten = true;
        std::string failure;
        if (!ApplyRegisterValues(*values, nullptr, path, &failure)) {
            return result.Fail(kExitNoWindow, failure);
        }
        // What the chip took: a read-only bit, or a register the chip sets itself, keeps
        // its own value, and the report must not claim otherwise.
        if (!ReadChip(after)) {
            return result.Fail(kExitUnreported,
                               "the chip was written, but gave no register values to read back");
        }
    }
    LoadResult load;
    load.path = path;
    load.dryRun = line.dryRun;
    for (int index = 0; index < kRegisterCount; ++index) {
        const auto i = static_cast<std::size_t>(index);
        if (IsBulkWriteExcluded(g_RegTable[index].offset)) {
            continue;
        }
        const std::uint32_t written = (*values)[i];
        if (after[i] != written) {
            ++load.readBackOtherwise;
            load.changes.push_back({index, before[i], written, after[i]});
        } else if (before[i] != written) {
            load.changes.push_back({index, before[i], written, std::nullopt});
        }
    }
    if (load.readBackOtherwise > 0) {
        result.Fail(kExitReadBack,
                    std::to_string(load.readBackOtherwise) +
                        (load.readBackOtherwise == 1 ? " register reads" : " registers read") +
                        " back other than written");
    }
    result.body = std::move(load);
    return result;
}

namespace {

// The 61 registers of the chip diff --chip names, read in one request over its own ssh link,
// which ends before the command's own chip is opened.
bool ReadOtherChip(const CommandLine& line, RegisterFileValues& values, CommandResult& result) {
    std::string error;
    remote::RemoteOptions options;
    std::optional<remote::RemoteTarget> target = remote::ParseRemoteTarget(*line.otherChip, error);
    std::optional<std::vector<std::string>> ssh = remote::SshCommandFromEnvironment(error);
    if (!target || !ssh) {
        result.Usage(error);
        return false;
    }
    options.target = std::move(*target);
    options.ssh = std::move(*ssh);
    if (line.remoteProgram) {
        options.program = *line.remoteProgram;
    }
    remote::RemoteChip chip(std::move(options));
    if (!chip.Connect(error)) {
        result.Fail(kExitNoWindow, "no register window: " + error);
        return false;
    }
    if (!chip.ReadAll(values.data())) {
        result.Fail(kExitNoWindow, chip.LostLinkMessage());
        return false;
    }
    chip.Disconnect();
    return true;
}

}  // namespace

CommandResult DiffCommand(const CommandLine& line, Context& ctx) {
    CommandResult result = Begin(line);
    if (line.otherChip) {
        if (!line.operands.empty()) {
            return result.Usage("diff --chip compares two chips and takes no FILE");
        }
        DiffResult diff;
        diff.first = {"chip", *line.otherChip, {}};
        if (!ReadOtherChip(line, diff.first.values, result)) {
            return result;
        }
        diff.second.kind = "chip";
        if (!OpenWindow(line, ctx, result) || !ReadChip(diff.second.values, result)) {
            return result;
        }
        diff.differences = Differences(diff.first, diff.second);
        result.status = diff.differences.empty() ? kExitOk : kExitDifferent;
        result.body = std::move(diff);
        return result;
    }
    if (line.operands.empty()) {
        return result.Usage(
            "usage: vardex-regs diff FILE [FILE2] | diff --chip [USER@]HOST[:DEVICE]");
    }
    const std::optional<RegisterFileValues> first = ReadFile(line.operands[0], result);
    if (!first) {
        return result;
    }
    DiffResult diff;
    diff.first = {"file", line.operands[0], *first};
    if (line.operands.size() == 2) {
        const std::optional<RegisterFileValues> second = ReadFile(line.operands[1], result);
        if (!second) {
            return result;
        }
        diff.second = {"file", line.operands[1], *second};
    } else {
        diff.second.kind = "chip";
        if (!OpenWindow(line, ctx, result) || !ReadChip(diff.second.values, result)) {
            return result;
        }
    }
    diff.differences = Differences(diff.first, diff.second);
    result.status = diff.differences.empty() ? kExitOk : kExitDifferent;
    result.body = std::move(diff);
    return result;
}

CommandResult ReadCommand(const CommandLine& line, Context& ctx) {
    CommandResult result = Begin(line);
    std::string error;
    const int index = ResolveRegister(line.operands[0], error);
    if (index < 0) {
        return result.Usage(error);
    }
    if (!OpenWindow(line, ctx, result)) {
        return result;
    }
    result.body = ReadResult{
        {index, ReadChipRegister(g_RegTable[index].offset)}
    };
    return result;
}

CommandResult WriteCommand(const CommandLine& line, Context& ctx) {
    CommandResult result = Begin(line);
    std::string error;
    const int index = ResolveRegister(line.operands[0], error);
    if (index < 0) {
        return result.Usage(error);
    }
    const std::optional<std::uint32_t> value = ParseRegisterValue(line.operands[1]);
    if (!value) {
        return result.Usage("'" + line.operands[1] + "' is not a 32-bit hexadecimal value");
    }
    const std::int16_t offset = g_RegTable[index].offset;
    const bool guarded = IsBulkWriteExcluded(offset);
    if (guarded && !line.force) {
        return result.Usage(std::string(RegisterLabel(index)) + " (offset " + OffsetText(offset) +
                            ") is guarded: the panel never writes it in bulk; give --force to "
                            "write it");
    }
    if (!OpenWindow(line, ctx, result)) {
        return result;
    }
    g_chipWritten = true;
    std::string failure;
    if (!StoreRegisters(WriteSource::kWrite,
                        {
    },
                        {{offset, *value}}, &failure)) {
        return result.Fail(kExitNoWindow, failure);
    }
    result.body = WriteResult{
        {index, *value},
        guarded
    };
    return result;
}

CommandResult WatchCommand(const CommandLine& line, Context& ctx) {
    CommandResult result = Begin(line);
    if (!OpenWindow(line, ctx, result)) {
        return result;
    }
    const unsigned interval = line.intervalMs.value_or(kDefaultWatchIntervalMs);
    RegisterFileValues last{};
    if (!ReadChip(last, result)) {
        return result;
    }
    // Output that cannot be written ends the watch; main() reports it once, with the
    // system's reason, as for every other command.
    if (!ctx.renderer.WatchStarted({interval, last})) {
        result.status = kExitBadInput;
        return result;
    }
    while (ctx.env.wait(interval)) {
        RegisterFileValues now{};
        // A pass without fresh values is skipped, as the dialog's refresh skips its tick; a
        // window that went away ends the watch.
        if (!ReadChip(now)) {
            if (RegisterWindowLost()) {
                result.Fail(kExitNoWindow, RegisterWindowLostMessage());
                return result;
            }
            continue;
        }
        WatchTick tick;
        for (int index = 0; index < kRegisterCount; ++index) {
            const auto i = static_cast<std::size_t>(index);
            if (now[i] != last[i]) {
                tick.changes.push_back({index, last[i], now[i], std::nullopt});
            }
        }
        if (!tick.changes.empty()) {
            tick.time = ctx.env.timeOfDay();
            if (!ctx.renderer.WatchTicked(tick)) {
                result.status = kExitBadInput;
                return result;
            }
        }
        last = now;
    }
    return result;
}

CommandResult CheckCommand(const CommandLine& line, Context& /*ctx*/) {
    CommandResult result = Begin(line);
    return SetCheckResult(result, CheckRegisterNodes(CheckOptionsOf(line)));
}

int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
        const Environment& env) {
    g_chipWritten = false;
    CommandResult refused;
    std::string error;
    const std::optional<CommandLine> line = ParseCommandLine(args, error);
    if (!line) {
        PrintMessages(refused.Usage(error), err);
        return kExitBadInput;
    }
    if (line->help) {
        out << HelpText();
        return kExitOk;
    }
    if (line->version) {
        out << "vardex-regs " << VARDEX_VERSION << "\n";
        return kExitOk;
    }
    const auto row = std::find_if(kCommands.begin(), kCommands.end(),
                                  [&](const CommandRow& r) { return r.name == line->command; });
    if (line->command.empty()) {
        refused.Usage("no command given");
    } else if (row == kCommands.end()) {
        refused.Usage("unknown command '" + line->command + "'");
    } else if (!OptionsApply(*line, error)) {
        refused.Usage(error);
    } else if (line->operands.size() < row->minOperands ||
               line->operands.size() > row->maxOperands) {
        refused.Usage("usage: vardex-regs " + line->command + std::string(row->operands));
    } else if (NamesFiles(line->command) && std::find(line->operands.begin(), line->operands.end(),
                                                      "") != line->operands.end()) {
        // An unset variable in a script, not the current folder or a file to make.
        refused.Usage(line->command + ": FILE is empty; name the register file");
    }
    if (!refused.messages.empty()) {
        PrintMessages(refused, err);
        return refused.status;
    }
    if (row->run == nullptr) {
        const CommandJournal journal(*line, env);
        const int status = Serve(*line, env, out, err);
        journal.Report(err);
        return status;
    }
    std::optional<remote::RemoteOptions> remoteOptions;
    if (line->remote && line->journalFile) {
        PrintMessages(refused.Usage("--journal cannot be used with --remote: the other machine "
                                    "journals its chip's writes"),
                      err);
        return refused.status;
    }
    if (line->remote) {
        remoteOptions = RemoteOptionsOf(*line, error);
        if (!remoteOptions) {
            PrintMessages(refused.Usage(error), err);
            return refused.status;
        }
    }
    const std::unique_ptr<Renderer> renderer =
        line->json ? MakeJsonRenderer(out, err) : MakeTextRenderer(out, err);
    if (remoteOptions && line->command == "check") {
        CommandResult result = RemoteCheckCommand(*line, *remoteOptions);
        renderer->Result(result);
        return result.status;
    }
    if (!remoteOptions) {
        Context ctx{env, *renderer};
        const CommandJournal journal(*line, env);
        CommandResult result = row->run(*line, ctx);
        journal.Report(result);
        renderer->Result(result);
        return result.status;
    }
    // The bench journals what its serve stores, with the user ssh logged in; a second record
    // here would name this machine's window for the bench's chip.
    // A remote chip: the command's window is the ssh link, and every read and store goes
    // through it; files are read and written here.
    const remote::RemoteOptions options = *remoteOptions;
    remote::RemoteChip chip(std::move(*remoteOptions));
    Environment remoteEnv = env;
    remoteEnv.openWindow = [&chip](const std::optional<std::string>&, std::string& why) {
        if (!chip.Connect(why)) {
            return false;
        }
        SetChipBackend(&chip);
        return true;
    };
    remoteEnv.wait = [&chip, &env](unsigned ms) { return chip.Connected() && env.wait(ms); };
    Context ctx{remoteEnv, *renderer};
    // journal and revert take their entries from the bench's journal.
    CommandResult result = line->command == "journal"  ? RemoteJournalCommand(*line, ctx, options)
                           : line->command == "revert" ? RemoteRevertCommand(*line, ctx, options)
                                                       : row->run(*line, ctx);
    // A link lost part way leaves values that are only the last known ones: the command
    // fails as one without a window would, naming what was sent and not confirmed.
    if (!chip.Failure().empty() && result.status != kExitNoWindow) {
        result.Fail(kExitNoWindow, chip.LostLinkMessage());
    }
    SetChipBackend(nullptr);
    chip.Disconnect();
    renderer->Result(result);
    return result.status;
}

}  // namespace regs
