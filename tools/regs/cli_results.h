// vardex-regs: what each command found or did, as plain values. The commands compute these
// and print nothing; a renderer (text or JSON) prints them, so every form of output shows the
// same facts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "journal/journal_entry.h"
#include "regfile/register_file.h"
#include "tools/regs/cli_parse.h"
#include "tools/regs/device_check.h"

namespace regs {

// One register, by catalogue index, and a value of it.
struct RegisterValue {
    int index = 0;
    std::uint32_t value = 0;
};

// A register whose value moves (load, watch) or differs (diff) from one set to the other.
struct RegisterChange {
    int index = 0;
    std::uint32_t from = 0;
    std::uint32_t to = 0;
    // load: what the chip holds after the store, when it is not what was written.
    std::optional<std::uint32_t> readsBack;
};

// A set of the 61 register values and where it came from: the chip behind the register
// window, or a register file. Kept general, so that a set may come from another chip too.
struct RegisterSet {
    std::string kind;  // "chip" or "file"
    std::string name;  // the file's path; for the chip behind the register window, empty
    RegisterFileValues values{};
};

struct DumpResult {
    RegisterFileValues values{};
};
struct SaveResult {
    std::string path;
    RegisterFileValues values{};  // what the file now holds
};
struct LoadResult {
    std::string path;
    bool dryRun = false;
    std::vector<RegisterChange> changes;  // from: the chip before; to: the file's value
    int readBackOtherwise = 0;            // changes with a readsBack
};
struct DiffResult {
    RegisterSet first;
    RegisterSet second;
    std::vector<RegisterChange> differences;  // from: first's value; to: second's
};

// The registers whose values differ between two sets, in catalogue order.
std::vector<RegisterChange> Differences(const RegisterSet& first, const RegisterSet& second);
struct ReadResult {
    RegisterValue reg;
};
struct WriteResult {
    RegisterValue reg;
    bool forced = false;  // a guarded register, written with --force
};
// watch: its start, before the first wait, and then one tick per pass that saw a change.
struct WatchStart {
    unsigned intervalMs = 0;
    RegisterFileValues values{};
};
struct WatchTick {
    std::string time;  // "HH:MM:SS.mmm", local
    std::vector<RegisterChange> changes;
};
struct CheckResult {
    std::vector<NodeReport> reports;
};

// journal: the entries asked for, oldest first.
struct JournalResult {
    std::string path;    // the journal read
    std::string window;  // whose entries these are; empty for every register window
    std::vector<journal::Entry> entries;
};
// journal --before SEQ --rgf FILE.
struct JournalStateResult {
    std::string path;  // the register file written
    std::uint64_t before = 0;
    RegisterFileValues values{};  // what the file now holds
    std::vector<int> fromChip;    // registers the journal does not know: the chip's values now
};
// revert SEQ.
struct RevertResult {
    std::uint64_t seq = 0;
    bool dryRun = false;
    bool forced = false;
    std::vector<RegisterChange> changes;  // from: what the chip held; to: what it held before SEQ
    std::uint64_t entry = 0;              // the revert's own journal entry; 0 when none
};

using ResultBody =
    std::variant<std::monostate, DumpResult, SaveResult, LoadResult, DiffResult, ReadResult,
                 WriteResult, CheckResult, JournalResult, JournalStateResult, RevertResult>;

// What a command tells its user beside its result; each goes to stderr, and into the JSON
// document.
struct Message {
    enum class Kind {
        kWarning,  // the command went on
        kError,    // why the command failed, or what went wrong with what it did
        kUsage,    // the command line was wrong: nothing was touched
    };
    Kind kind = Kind::kError;
    std::string text;
};

struct CommandResult {
    std::string command;
    int status = kExitOk;
    std::vector<Message> messages;
    ResultBody body;  // monostate when the command failed before it had a result

    void Warn(std::string text) { messages.push_back({Message::Kind::kWarning, std::move(text)}); }
    // Sets the status, and returns this result for a command to hand back at once.
    CommandResult& Fail(int exitStatus, std::string text) {
        status = exitStatus;
        messages.push_back({Message::Kind::kError, std::move(text)});
        return *this;
    }
    CommandResult& Usage(std::string text) {
        status = kExitBadInput;
        messages.push_back({Message::Kind::kUsage, std::move(text)});
        return *this;
    }
};

}  // namespace regs
