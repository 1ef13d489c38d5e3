// The JSON form: one document per command, on one line, of the schema docs/json.md
// describes. A register is always the same object; values are text of the register's width,
// as the dialog shows them, so that no reader has to know the width rule.
#include <bit>
#include <string>
#include <variant>

#include "journal/json_writer.h"
#include "registers/register_catalogue.h"
#include "registers/register_labels.h"
#include "tools/regs/cli_render.h"

namespace regs {

namespace {

// index selects the width by which the value is formatted, so it has to be a valid catalogue
// index; the same number can give different text for two registers.
std::string ValueText(int index, std::uint32_t value) {
    char text[kRegisterTextSize];
    FormatRegisterValue(value, g_RegTable[index].width, text);
    return text;
}

// The members that name a register: every register object starts with them, then has its
// value or values, then its description.
void RegisterMembers(json::Writer& w, int index) {
    const RegisterEntry& entry = g_RegTable[index];
    // width is given in bits, counted from the mask: a mask of 0xFFFF yields 16. The object must
    // already be open, and the caller closes it after adding its own members.
    w.Field("index", index)
        .Field("offset", OffsetText(entry.offset))
        .Field("label", RegisterLabel(index))
        .Field("width", std::popcount(WidthMask(entry.width)));
}

// Writes a complete object where a value is due, so the caller has either opened an array or just
// written a key.
void Register(json::Writer& w, int index, std::uint32_t value) {
    w.BeginObject();
    RegisterMembers(w, index);
    w.Field("value", ValueText(index, value))
        .Field("description", g_RegTable[index].description)
        .EndObject();
}

// Writes every register in catalogue order, so an element's position in the array equals its index
// member.
void Registers(json::Writer& w, std::string_view key, const RegisterFileValues& values) {
    w.Key(key).BeginArray();
    for (int index = 0; index < kRegisterCount; ++index) {
        Register(w, index, values[static_cast<std::size_t>(index)]);
    }
    w.EndArray();
}

// readsBack decides whether the objects carry a readsBack member at all. Only load asks for it;
// differences, reverts and watch ticks leave it out.
void Changes(json::Writer& w, std::string_view key, const std::vector<RegisterChange>& changes,
             bool readsBack) {
    w.Key(key).BeginArray();
    for (const RegisterChange& change : changes) {
        w.BeginObject();
        RegisterMembers(w, change.index);
        w.Field("from", ValueText(change.index, change.from))
            .Field("to", ValueText(change.index, change.to));
        if (readsBack) {
            w.Key("readsBack");
            // A change without a value read back gets null instead of losing the member, so the
            // objects of one array all have the same shape.
            if (change.readsBack) {
                w.String(ValueText(change.index, *change.readsBack));
            } else {
                w.Null();
            }
        }
        w.Field("description", g_RegTable[change.index].description).EndObject();
    }
    w.EndArray();
}

// Where a set came from; its values are in the differences.
void Source(json::Writer& w, std::string_view key, const RegisterSet& set) {
    w.Key(key).BeginObject().Field("kind", set.kind);
    // A file has its path written even if that is empty; another kind of source has its name only
    // when there is one, so readers can't count on the name member.
    if (set.kind == "file") {
        w.Field("path", set.name);
    } else if (!set.name.empty()) {
        w.Field("name", set.name);
    }
    w.EndObject();
}

const char* LevelName(CheckLevel level) {
    switch (level) {
        case CheckLevel::kOk:
            return "ok";
        case CheckLevel::kWarn:
            return "warn";
        case CheckLevel::kFail:
            return "fail";
    }
    // Reached only for a value outside the enumeration, which is then reported as the worst level.
    // The switch has no default, so compilers can warn when a new level lacks a case.
    return "fail";
}

// The Body overloads are chosen by std::visit in Result, which compiles only if there is one for
// each alternative of the result's body. This one serves a command that ended without a result:
// its document has just the opening members and the outcome.
void Body(json::Writer& /*w*/, std::monostate /*none*/) {}

void Body(json::Writer& w, const DumpResult& dump) {
    Registers(w, "registers", dump.values);
}

void Body(json::Writer& w, const SaveResult& save) {
    w.Field("file", save.path);
    Registers(w, "registers", save.values);
}

void Body(json::Writer& w, const LoadResult& load) {
    w.Field("file", load.path).Field("dryRun", load.dryRun);
    Changes(w, "changes", load.changes, true);
    w.Field("readBackOtherwise", load.readBackOtherwise);
}

void Body(json::Writer& w, const DiffResult& diff) {
    Source(w, "first", diff.first);
    Source(w, "second", diff.second);
    Changes(w, "differences", diff.differences, false);
}

void Body(json::Writer& w, const ReadResult& read) {
    w.Key("register");
    Register(w, read.reg.index, read.reg.value);
}

void Body(json::Writer& w, const WriteResult& write) {
    w.Key("register");
    Register(w, write.reg.index, write.reg.value);
    w.Field("forced", write.forced);
}

void Body(json::Writer& w, const CheckResult& check) {
    // Both totals run over the findings of all nodes, so they are written after the array, once
    // the loops are done.
    int failed = 0;
    int warned = 0;
    w.Key("nodes").BeginArray();
    for (std::size_t i = 0; i < check.reports.size(); ++i) {
        const NodeReport& report = check.reports[i];
        w.BeginObject().Field("node", report.node).Key("triedBecause");
        // A node after the first is there because the one before it didn't open, so the reason is
        // built from the preceding report. The first has no such reason and gets null.
        if (i > 0) {
            w.String(check.reports[i - 1].node + " does not open");
        } else {
            w.Null();
        }
        w.Field("missing", report.missing).Field("opens", report.opens);
        w.Key("findings").BeginArray();
        for (const CheckFinding& finding : report.findings) {
            w.BeginObject()
                .Field("level", LevelName(finding.level))
                .Field("topic", finding.topic)
                .Field("text", finding.text)
                .Field("hint", finding.hint)
                .EndObject();
            failed += finding.level == CheckLevel::kFail ? 1 : 0;
            warned += finding.level == CheckLevel::kWarn ? 1 : 0;
        }
        w.EndArray().EndObject();
    }
    w.EndArray().Field("failed", failed).Field("warned", warned);
}

void Body(json::Writer& w, const JournalResult& listing) {
    w.Field("journal", listing.path).Key("window");
    if (listing.window.empty()) {
        w.Null();
    } else {
        w.String(listing.window);
    }
    // Each entry exactly as the journal holds it, schema vardex-journal/1.
    w.Key("entries").BeginArray();
    for (const journal::Entry& entry : listing.entries) {
        // Raw puts the text in as it stands, without quoting it, so the entry becomes a nested
        // object and not a string.
        w.Raw(journal::EntryJson(entry));
    }
    w.EndArray();
}

void Body(json::Writer& w, const JournalStateResult& state) {
    w.Field("file", state.path).Field("before", state.before);
    Registers(w, "registers", state.values);
    // These registers already have their values in the array above; here they are only named, so a
    // reader can tell which ones the journal couldn't supply.
    w.Key("fromChip").BeginArray();
    for (const int index : state.fromChip) {
        w.BeginObject();
        RegisterMembers(w, index);
        w.EndObject();
    }
    w.EndArray();
}

void Body(json::Writer& w, const RevertResult& revert) {
    w.Field("seq", revert.seq).Field("dryRun", revert.dryRun).Field("forced", revert.forced);
    Changes(w, "changes", revert.changes, false);
    w.Key("entry");
    // Entry 0 means that no journal entry was written for this revert, and is shown as null so
    // that it can't be mistaken for a number.
    if (revert.entry == 0) {
        w.Null();
    } else {
        w.Int(static_cast<std::int64_t>(revert.entry));
    }
}

// Every document starts so.
json::Writer Start(std::string_view command) {
    // The writer is returned with its outermost object still open: the caller adds the remaining
    // members and has to call EndObject before using the text.
    json::Writer w;
    w.BeginObject().Field("schema", kJsonSchema).Field("command", command);
    return w;
}

// The status, the warnings and the error: the last members of every result document.
void Outcome(json::Writer& w, const CommandResult& result) {
    w.Field("status", result.status).Key("warnings").BeginArray();
    std::string error;
    for (const Message& message : result.messages) {
        if (message.kind == Message::Kind::kWarning) {
            w.String(message.text);
        } else {
            // Several errors share one member, joined in order: "a" and "b" become "a; b".
            // Warnings stay separate elements of their array.
            error += (error.empty() ? "" : "; ") + message.text;
        }
    }
    w.EndArray().Key("error");
    if (error.empty()) {
        w.Null();
    } else {
        w.String(error);
    }
}

class JsonRenderer final : public Renderer {
  public:
    JsonRenderer(std::ostream& out, std::ostream& err) : out_(out), err_(err) {}

    // Messages go to stderr before anything else, so a refused command line still tells the user
    // why, although nothing is written to out_.
    void Result(const CommandResult& result) override {
        PrintMessages(result, err_);
        // A command line that was refused gets no document: nothing ran.
        for (const Message& message : result.messages) {
            if (message.kind == Message::Kind::kUsage) {
                return;
            }
        }
        json::Writer w = Start(result.command);
        // The last line of a watch needs an event of its own, since its start and change lines
        // carry the same command name.
        if (result.command == "watch") {
            w.Field("event", "end");
        }
        std::visit([&w](const auto& body) { Body(w, body); }, result.body);
        // The outcome has to follow the body, as the warnings and the error close the document.
        // The stream is neither flushed nor checked here; that is left to the caller.
        Outcome(w, result);
        w.EndObject();
        out_ << w.Text() << "\n";
    }

    bool WatchStarted(const WatchStart& start) override {
        json::Writer w = Start("watch");
        w.Field("event", "start").Field("intervalMs", start.intervalMs);
        Registers(w, "registers", start.values);
        w.EndObject();
        return Line(w);
    }

    // Each tick is a document of its own that holds only the registers that changed, with the time
    // of the pass. A reader gets the full state by applying them to the values of the start line.
    bool WatchTicked(const WatchTick& tick) override {
        json::Writer w = Start("watch");
        w.Field("event", "change").Field("time", tick.time);
        Changes(w, "changes", tick.changes, false);
        w.EndObject();
        return Line(w);
    }

  private:
    // Flushing before the test matters: a failed write to a buffered stream may show only when the
    // buffer is emptied. False tells the caller that the output is gone.
    bool Line(const json::Writer& w) {
        out_ << w.Text() << "\n";
        out_.flush();
        return static_cast<bool>(out_);
    }

    // Held by reference, so both streams must outlive the renderer.
    std::ostream& out_;
    std::ostream& err_;
};

}  // namespace

std::unique_ptr<Renderer> MakeJsonRenderer(std::ostream& out, std::ostream& err) {
    return std::make_unique<JsonRenderer>(out, err);
}

}  // namespace regs
