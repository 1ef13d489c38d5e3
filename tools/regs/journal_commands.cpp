#include "tools/regs/journal_commands.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <limits>

#include "door/write_door.h"
#include "journal/device_name.h"
#include "journal/journal.h"
#include "journal/journal_history.h"
#include "regfile/register_file.h"
#include "registers/register_catalogue.h"
#include "registers/register_labels.h"
#include "remote/remote_journal.h"

namespace regs {

namespace {

// How far apart the clocks of machines sharing one journal may be: --since reads on past an
// older entry by this much before it stops.
constexpr std::int64_t kClockSkewMs = std::int64_t{5} * 60 * 1000;

// The recorder of this run, for revert to name its own entry.
const journal::Recorder* g_recorder = nullptr;

journal::JournalChoice ChoiceOf(const CommandLine& line, const Environment& env) {
    journal::JournalOptions options;
    options.file = line.journalFile;
    options.off = line.noJournal;
    return journal::ChooseJournal(options,
                                  env.environment ? env.environment : journal::ProcessEnvironment);
}

// The stable name of the register window the command line names.
std::string WindowOf(const CommandLine& line) {
    return line.device ? journal::StableDeviceName(*line.device) : journal::DefaultDeviceName();
}

std::string Labels(const std::vector<int>& indices) {
    std::string text;
    for (const int index : indices) {
        text += (text.empty() ? "" : ", ") + std::string(RegisterLabel(index));
    }
    return text;
}

std::string ValueText(int index, std::uint32_t value) {
    char text[kRegisterTextSize];
    FormatRegisterValue(value, g_RegTable[index].width, text);
    return text;
}

// --since as an age, "90s", "30m", "2h", "1d", in milliseconds; nullopt for anything else.
std::optional<std::int64_t> AgeMs(std::string_view text) {
    if (text.size() < 2 || text.size() > 9 ||
        !std::all_of(text.begin(), text.end() - 1,
                     [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; })) {
        return std::nullopt;
    }
    const std::int64_t count = std::stoll(std::string(text.substr(0, text.size() - 1)));
    std::int64_t unit = 0;
    switch (text.back()) {
        case 's':
            unit = 1000;
            break;
        case 'm':
            unit = 60'000;
            break;
        case 'h':
            unit = 3'600'000;
            break;
        case 'd':
            unit = 86'400'000;
            break;
        default:
            return std::nullopt;
    }
    return count * unit;
}

// --since: a time of the journal's form (UTC) or an age.
std::optional<std::int64_t> SinceMs(std::string_view text) {
    if (const std::optional<std::int64_t> time = journal::ParseTime(text)) {
        return time;
    }
    const std::optional<std::int64_t> age = AgeMs(text);
    return age ? std::optional<std::int64_t>(journal::NowMs() - *age) : std::nullopt;
}

// The entries of window (every window when empty) from since on, newest last; at most
// limit of them, the newest, and cut set when more matched.
struct Listing {
    std::vector<journal::Entry> entries;
    std::size_t elsewhere = 0;
    bool cut = false;
};
Listing ListEntries(const std::string& path, const std::string& window,
                    std::optional<std::uint64_t> last, std::optional<std::int64_t> since,
                    std::size_t limit, journal::ReadReport& report) {
    Listing listing;
    journal::VisitNewestFirst(
        path,
        [&](const journal::Entry& entry) {
            if (since && entry.timeMs < *since) {
                // Entries come in the order they were appended; machines sharing a journal
                // may disagree on the time by a little, so reading goes on a while past.
                return entry.timeMs >= *since - kClockSkewMs;
            }
            if (window.empty() || entry.window == window) {
                if (listing.entries.size() == limit) {
                    listing.cut = true;
                    return false;
                }
                listing.entries.push_back(entry);
            } else {
                ++listing.elsewhere;
            }
            return !last || listing.entries.size() < *last;
        },
        report);
    std::reverse(listing.entries.begin(), listing.entries.end());
    return listing;
}

bool OpenWindow(const CommandLine& line, Context& ctx, CommandResult& result) {
    std::string error;
    if (!ctx.env.openWindow(line.device, error)) {
        result.Fail(kExitNoWindow, "no register window: " + error);
        return false;
    }
    return true;
}

// The journal a reading command reads; false (with the usage message) when it is off.
bool ReadableJournal(const CommandLine& line, const Context& ctx, CommandResult& result,
                     std::string& path) {
    const journal::JournalChoice choice = ChoiceOf(line, ctx.env);
    if (choice.off) {
        result.Usage(choice.problem.empty() ? "--no-journal leaves no journal to read"
                                            : choice.problem);
        return false;
    }
    path = choice.path.string();
    return true;
}

void TakeReport(const journal::ReadReport& report, CommandResult& result) {
    for (const std::string& warning : report.warnings) {
        result.Warn(warning);
    }
    if (!report.error.empty()) {
        result.Fail(kExitBadInput, report.error);
    }
}

CommandResult Begin(const CommandLine& line) {
    CommandResult result;
    result.command = line.command;
    return result;
}

// What the registers held before --before, written to --rgf; window is the register window
// the chip's values would come from.
CommandResult& SaveStateBefore(const CommandLine& line, Context& ctx, CommandResult& result,
                               const journal::StateBefore& state, const std::string& shownPath,
                               const std::string& window) {
    if (!state.found) {
        return result.Fail(kExitBadInput, "the journal " + shownPath + " holds no entry " +
                                              std::to_string(*line.before));
    }
    JournalStateResult saved;
    saved.path = *line.rgf;
    saved.before = *line.before;
    for (int index = 0; index < kRegisterCount; ++index) {
        if (!state.values[static_cast<std::size_t>(index)]) {
            saved.fromChip.push_back(index);
        }
    }
    if (!saved.fromChip.empty()) {
        // A file without them would load them as 0; the chip's values now are the best the
        // tool has, and the user is told which they are.
        if (window != state.window) {
            return result.Fail(kExitBadInput, "entry " + std::to_string(*line.before) +
                                                  " was written to " + state.window +
                                                  ", not to this register window (" + window +
                                                  "); --device names the other");
        }
        if (!OpenWindow(line, ctx, result)) {
            return result;
        }
    }
    for (int index = 0; index < kRegisterCount; ++index) {
        const auto i = static_cast<std::size_t>(index);
        saved.values[i] =
            state.values[i] ? *state.values[i] : ReadChipRegister(g_RegTable[index].offset);
    }
    if (!saved.fromChip.empty()) {
        result.Warn("the journal does not know what " + std::to_string(saved.fromChip.size()) +
                    " registers held before entry " + std::to_string(*line.before) + "; " +
                    *line.rgf +
                    " has their values as the chip holds them now: " + Labels(saved.fromChip));
    }
    std::string error;
    if (!WriteRegisterFile(*line.rgf, saved.values, &error)) {
        return result.Fail(kExitBadInput,
                           "cannot save the registers to " + *line.rgf + ": " + error);
    }
    result.body = std::move(saved);
    return result;
}

CommandResult StateBeforeCommand(const CommandLine& line, Context& ctx, const std::string& path) {
    CommandResult result = Begin(line);
    journal::ReadReport report;
    const journal::StateBefore state = journal::StateBeforeEntry(path, *line.before, report);
    TakeReport(report, result);
    if (!report.error.empty()) {
        return result;
    }
    return SaveStateBefore(line, ctx, result, state, path, WindowOf(line));
}

// The usage mistakes of journal, found before any journal is read; nullopt when there is
// none. since gets --since as a time or an age.
std::optional<std::string> JournalUsage(const CommandLine& line) {
    if (line.before.has_value() != line.rgf.has_value()) {
        return "--before SEQ and --rgf FILE go together";
    }
    if (line.since && !SinceMs(*line.since)) {
        return "--since needs a UTC time such as 2027-01-03T14:05 or an age "
               "such as 30m, 2h or 1d, not '" +
               *line.since + "'";
    }
    return std::nullopt;
}

// The entry numbered by revert's operand; 0 when it is none.
std::uint64_t RevertSeq(const std::string& operand) {
    const bool decimal = !operand.empty() && operand.size() <= 15 &&
                         std::all_of(operand.begin(), operand.end(), [](char c) {
                             return std::isdigit(static_cast<unsigned char>(c)) != 0;
                         });
    return decimal ? std::stoull(operand) : 0;
}

// revert once its entry is found: window is the register window of the chip written.
CommandResult& RevertEntry(const CommandLine& line, Context& ctx, CommandResult& result,
                           const journal::Entry& entry, const std::string& window, bool remote) {
    const std::string& operand = line.operands[0];
    const std::uint64_t seq = entry.seq;
    if (entry.window != window) {
        return result.Fail(kExitBadInput, "entry " + operand + " was written to " + entry.window +
                                              ", not to this register window (" + window + "); " +
                                              (remote ? "--remote HOST:DEVICE" : "--device") +
                                              " names the other");
    }
    const journal::RevertPlan plan = journal::PlanRevert(entry);
    std::vector<int> guarded;
    for (const journal::RevertStore& store : plan.stores) {
        if (IsBulkWriteExcluded(g_RegTable[store.index].offset)) {
            guarded.push_back(store.index);
        }
    }
    if (!guarded.empty() && !line.force) {
        return result.Usage("entry " + operand + " changed " + Labels(guarded) +
                            ", which the panel guards; give --force to revert " +
                            (guarded.size() == 1 ? "it" : "them"));
    }
    if (!plan.unknown.empty()) {
        const std::string text = "the journal does not know what " + Labels(plan.unknown) +
                                 " held before entry " + operand;
        if (!line.force) {
            return result.Fail(kExitDifferent, text + "; give --force to revert the others");
        }
        result.Warn(text + "; left as they are");
    }
    if (plan.stores.empty()) {
        result.Warn("entry " + operand + " changed no register the journal can take back");
        result.body = RevertResult{seq, line.dryRun, line.force, {}, 0};
        return result;
    }
    if (!OpenWindow(line, ctx, result)) {
        return result;
    }
    RevertResult revert;
    revert.seq = seq;
    revert.dryRun = line.dryRun;
    revert.forced = line.force;
    std::vector<std::string> moved;
    std::vector<StoreRequest> stores;
    for (const journal::RevertStore& store : plan.stores) {
        const std::uint32_t now = ReadChipRegister(g_RegTable[store.index].offset);
        if (now != store.written) {
            moved.push_back(std::string(RegisterLabel(store.index)) + " holds " +
                            ValueText(store.index, now) + ", entry " + operand + " wrote " +
                            ValueText(store.index, store.written));
        }
        revert.changes.push_back({store.index, now, store.before, std::nullopt});
        stores.push_back({g_RegTable[store.index].offset, store.before});
    }
    if (!moved.empty()) {
        std::string text = "the chip no longer holds what entry " + operand + " wrote: ";
        for (std::size_t i = 0; i < moved.size(); ++i) {
            text += (i == 0 ? "" : "; ") + moved[i];
        }
        if (!line.force) {
            return result.Fail(kExitDifferent, text + "; give --force to revert anyway");
        }
        result.Warn(text);
    }
    if (!line.dryRun) {
        MarkChipWritten();
        std::string failure;
        if (!StoreRegisters(WriteSource::kRevert, operand, stores, &failure)) {
            result.body = std::move(revert);
            return result.Fail(kExitNoWindow, failure);
        }
        revert.entry = g_recorder != nullptr ? g_recorder->lastSeq() : 0;
    }
    result.body = std::move(revert);
    return result;
}

}  // namespace

CommandJournal::CommandJournal(const CommandLine& line, const Environment& env) {
    journal::JournalChoice choice = ChoiceOf(line, env);
    if (choice.off) {
        problem_ = choice.problem;
        return;
    }
    // serve's stores come from a user at another machine; the name says so.
    SetWriteOrigin({line.command == "serve" ? "vardex-regs serve" : "vardex-regs", WindowOf(line)});
    recorder_ = std::make_unique<journal::Recorder>(
        std::move(choice), [this](const std::string& problem) { problem_ = problem; });
    AddWriteObserver(recorder_.get());
    g_recorder = recorder_.get();
}

CommandJournal::~CommandJournal() {
    if (recorder_) {
        RemoveWriteObserver(recorder_.get());
        g_recorder = nullptr;
    }
}

void CommandJournal::Report(CommandResult& result) const {
    if (!problem_.empty() && ChipWritten()) {
        result.Warn(problem_);
    }
}

void CommandJournal::Report(std::ostream& err) const {
    // A recorder only has a problem once a store was made.
    if (recorder_ && !problem_.empty()) {
        PrintMessage({Message::Kind::kWarning, problem_}, err);
    }
}

CommandResult JournalCommand(const CommandLine& line, Context& ctx) {
    CommandResult result = Begin(line);
    if (const std::optional<std::string> usage = JournalUsage(line)) {
        return result.Usage(*usage);
    }
    const std::optional<std::int64_t> since =
        line.since ? SinceMs(*line.since) : std::optional<std::int64_t>();
    std::string path;
    if (!ReadableJournal(line, ctx, result, path)) {
        return result;
    }
    if (line.before) {
        return StateBeforeCommand(line, ctx, path);
    }
    JournalResult listing;
    listing.path = path;
    listing.window = line.allDevices ? std::string() : WindowOf(line);
    journal::ReadReport report;
    Listing found = ListEntries(path, listing.window, line.last, since,
                                std::numeric_limits<std::size_t>::max(), report);
    listing.entries = std::move(found.entries);
    TakeReport(report, result);
    if (listing.entries.empty() && found.elsewhere > 0) {
        result.Warn("no entry of " + listing.window + " but " + std::to_string(found.elsewhere) +
                    " of other register windows; --all-devices shows them, --device PATH "
                    "names another window");
    }
    result.body = std::move(listing);
    return result;
}

CommandResult RevertCommand(const CommandLine& line, Context& ctx) {
    CommandResult result = Begin(line);
    const std::string& operand = line.operands[0];
    const std::uint64_t seq = RevertSeq(operand);
    if (seq == 0) {
        return result.Usage("'" + operand + "' is not the number of a journal entry");
    }
    std::string path;
    if (!ReadableJournal(line, ctx, result, path)) {
        return result;
    }
    journal::ReadReport report;
    const std::optional<journal::Entry> entry = journal::FindEntry(path, seq, report);
    TakeReport(report, result);
    if (!report.error.empty()) {
        return result;
    }
    if (!entry) {
        return result.Fail(kExitBadInput, "the journal " + path + " holds no entry " + operand);
    }
    return RevertEntry(line, ctx, result, *entry, WindowOf(line), false);
}

namespace {

// The bench's reply to a journal request, with its warnings and error taken into result;
// nullopt when there is none to go on with.
std::optional<remote::JournalReply> AskBench(const remote::RemoteOptions& options,
                                             const remote::JournalQuery& query,
                                             CommandResult& result) {
    const std::unique_ptr<remote::ChildLink> link = remote::NewChildLink();
    remote::RemoteJournalOutcome outcome = remote::AskRemoteJournal(options, *link, query);
    if (!outcome.reply) {
        result.Fail(kExitNoWindow,
                    outcome.reached ? outcome.error : "no register window: " + outcome.error);
        return std::nullopt;
    }
    for (const std::string& warning : outcome.reply->warnings) {
        result.Warn(warning);
    }
    if (!outcome.reply->error.empty()) {
        result.Fail(kExitBadInput, outcome.reply->error);
        return std::nullopt;
    }
    return std::move(outcome.reply);
}

}  // namespace

CommandResult RemoteJournalCommand(const CommandLine& line, Context& ctx,
                                   const remote::RemoteOptions& options) {
    CommandResult result = Begin(line);
    if (const std::optional<std::string> usage = JournalUsage(line)) {
        return result.Usage(*usage);
    }
    remote::JournalQuery query;
    query.allWindows = line.allDevices;
    query.last = line.last;
    query.before = line.before;
    if (line.since) {
        // An age is counted on the bench's clock, which wrote the entries' times.
        query.sinceMs = journal::ParseTime(*line.since);
        if (!query.sinceMs) {
            query.ageMs = AgeMs(*line.since);
        }
    }
    const std::string host = options.target.Shown();
    const std::optional<remote::JournalReply> reply = AskBench(options, query, result);
    if (!reply) {
        return result;
    }
    if (line.before) {
        journal::StateBefore state;
        state.found = reply->found;
        state.window = reply->beforeWindow;
        state.values = reply->before;
        return SaveStateBefore(line, ctx, result, state, host + ":" + reply->path, reply->window);
    }
    JournalResult listing;
    listing.path = reply->path;
    listing.window = line.allDevices ? std::string() : reply->window;
    listing.entries = reply->entries;
    if (reply->cut) {
        result.Warn("the journal on " + host + " holds more entries than one reply carries; " +
                    "these are its newest " + std::to_string(listing.entries.size()) +
                    ", --last or --since asks for fewer");
    }
    if (listing.entries.empty() && reply->elsewhere > 0) {
        result.Warn("no entry of " + listing.window + " but " + std::to_string(reply->elsewhere) +
                    " of other register windows; --all-devices shows them, --remote "
                    "HOST:DEVICE names another window");
    }
    result.body = std::move(listing);
    return result;
}

CommandResult RemoteRevertCommand(const CommandLine& line, Context& ctx,
                                  const remote::RemoteOptions& options) {
    CommandResult result = Begin(line);
    const std::string& operand = line.operands[0];
    const std::uint64_t seq = RevertSeq(operand);
    if (seq == 0) {
        return result.Usage("'" + operand + "' is not the number of a journal entry");
    }
    remote::JournalQuery query;
    query.seq = seq;
    const std::optional<remote::JournalReply> reply = AskBench(options, query, result);
    if (!reply) {
        return result;
    }
    if (reply->entries.size() != 1 || reply->entries[0].seq != seq) {
        return result.Fail(kExitBadInput, "the journal " + options.target.Shown() + ":" +
                                              reply->path + " holds no entry " + operand);
    }
    return RevertEntry(line, ctx, result, reply->entries[0], reply->window, true);
}

remote::JournalReply AnswerJournalQuery(const CommandLine& line, const Environment& env,
                                        const remote::JournalQuery& query) {
    remote::JournalReply reply;
    reply.window = WindowOf(line);
    const journal::JournalChoice choice = ChoiceOf(line, env);
    if (choice.off) {
        reply.error =
            choice.problem.empty() ? "serve there keeps no journal (--no-journal)" : choice.problem;
        return reply;
    }
    reply.path = choice.path.string();
    journal::ReadReport report;
    if (query.before) {
        const journal::StateBefore state =
            journal::StateBeforeEntry(reply.path, *query.before, report);
        reply.found = state.found;
        reply.beforeWindow = state.window;
        reply.before = state.values;
    } else if (query.seq) {
        if (std::optional<journal::Entry> entry =
                journal::FindEntry(reply.path, *query.seq, report)) {
            reply.entries.push_back(std::move(*entry));
        }
    } else {
        const std::optional<std::int64_t> since =
            query.sinceMs ? query.sinceMs
            : query.ageMs ? std::optional<std::int64_t>(journal::NowMs() - *query.ageMs)
                          : std::nullopt;
        Listing listing = ListEntries(reply.path, query.allWindows ? std::string() : reply.window,
                                      query.last, since, remote::kMaxJournalReplyEntries, report);
        reply.entries = std::move(listing.entries);
        reply.elsewhere = listing.elsewhere;
        reply.cut = listing.cut;
    }
    reply.warnings = std::move(report.warnings);
    reply.error = std::move(report.error);
    return reply;
}

}  // namespace regs
