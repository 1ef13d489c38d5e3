// The text form: the lines vardex-regs has always printed, for people and for the scripts
// written against them.
#include <cstdio>
#include <string>
#include <variant>

#include "registers/register_catalogue.h"
#include "registers/register_labels.h"
#include "tools/regs/cli_render.h"

namespace regs {

namespace {

// The index goes straight into g_RegTable without a range check, so callers must pass a valid
// catalogue index. The register's own catalogue width shapes the text.
std::string ValueText(int index, std::uint32_t value) {
    char text[kRegisterTextSize];
    FormatRegisterValue(value, g_RegTable[index].width, text);
    return text;
}

// "10  0x028  BRIGHT    ": the columns that name a register on every output line.
std::string RegisterColumns(int index) {
    // The buffer bounds the line: snprintf cuts off whatever exceeds 47 characters.
    char text[48];
    const std::string label(RegisterLabel(index));
    std::snprintf(text, sizeof text, "%2d  %s  %-10s", index,
                  OffsetText(g_RegTable[index].offset).c_str(), label.c_str());
    return text;
}

// "10  0x028  BRIGHT      80 -> 40", and ", reads back 80" where the chip kept another.
std::string ChangeLine(const RegisterChange& change) {
    // The label is padded to ten characters and two spaces follow, so BRIGHT, with six letters,
    // stands six spaces before its old value.
    std::string line = RegisterColumns(change.index) + "  " + ValueText(change.index, change.from) +
                       " -> " + ValueText(change.index, change.to);
    // This tests whether a value is present, not whether it is nonzero, so a register that reads
    // back 0 is still reported.
    if (change.readsBack) {
        line += ", reads back " + ValueText(change.index, *change.readsBack);
    }
    return line + "\n";
}

// Results go to out_ and messages to err_, so a script reading standard output need not filter out
// warnings. Nothing is remembered between calls.
class TextRenderer final : public Renderer {
  public:
    TextRenderer(std::ostream& out, std::ostream& err) : out_(out), err_(err) {}

    void Result(const CommandResult& result) override {
        // In the order the tool has always printed them: the warnings of reading a file,
        // the result, then what went wrong with it.
        for (const Message& message : result.messages) {
            if (message.kind == Message::Kind::kWarning) {
                PrintMessage(message, err_);
            }
        }
        // Overload resolution picks the Print for the type the body holds. A new alternative in
        // ResultBody needs its own overload here, even an empty one, or this line does not
        // compile.
        std::visit([this](const auto& body) { Print(body); }, result.body);
        for (const Message& message : result.messages) {
            if (message.kind != Message::Kind::kWarning) {
                PrintMessage(message, err_);
            }
        }
    }

    bool WatchStarted(const WatchStart& /*start*/) override { return true; }

    bool WatchTicked(const WatchTick& tick) override {
        // The time is repeated on every line, so each change can be read or filtered alone.
        for (const RegisterChange& change : tick.changes) {
            out_ << tick.time << "  " << ChangeLine(change);
        }
        // Flushing shows a tick at once even through a pipe, and brings out a write error before
        // the stream is tested, so false means the output can no longer be written.
        out_.flush();
        return static_cast<bool>(out_);
    }

  private:
    // A command that failed early has no result, so its messages are the whole output.
    void Print(std::monostate /*none*/) {}

    void Print(const DumpResult& dump) {
        for (int index = 0; index < kRegisterCount; ++index) {
            char text[16];
            // Padding the value to eight characters keeps the descriptions aligned across
            // registers of different widths.
            std::snprintf(text, sizeof text, "%-8s",
                          ValueText(index, dump.values[static_cast<std::size_t>(index)]).c_str());
            out_ << RegisterColumns(index) << "  " << text << "  " << g_RegTable[index].description
                 << "\n";
        }
    }

    void Print(const SaveResult& /*save*/) {}

    // A dry run prints the same lines as a real load.
    void Print(const LoadResult& load) {
        for (const RegisterChange& change : load.changes) {
            out_ << ChangeLine(change);
        }
    }

    void Print(const DiffResult& diff) {
        for (const RegisterChange& change : diff.differences) {
            out_ << ChangeLine(change);
        }
    }

    void Print(const ReadResult& read) {
        // The bare value, without register columns, can be used by a script as it is.
        out_ << ValueText(read.reg.index, read.reg.value) << "\n";
    }

    void Print(const WriteResult& /*write*/) {}

    void Print(const CheckResult& check) { PrintDeviceCheck(check.reports, out_); }

    // One line per entry, then one per register it changed:
    // "12  2027-01-03T14:05:09.120Z  ana@bench3  vardex-regtool  load /a.rgf  3 of 58 changed"
    void Print(const JournalResult& listing) {
        for (const journal::Entry& entry : listing.entries) {
            out_ << entry.seq << "  " << journal::FormatTime(entry.timeMs) << "  " << entry.user
                 << "@" << entry.host << "  " << entry.program << "  " << entry.source;
            // One space, not the two between columns, makes the detail read on from the source, as
            // in "load /a.rgf".
            if (!entry.detail.empty()) {
                out_ << " " << entry.detail;
            }
            out_ << "  " << entry.ChangedCount() << " of " << entry.stores.size() << " changed";
            // The window is named only when the listing covers all of them; otherwise it would be
            // the same on each line.
            if (listing.window.empty()) {
                out_ << "  " << entry.window;
            }
            if (!entry.complete) {
                out_ << "  (stopped: " << entry.error << ")";
            }
            out_ << "\n";
            for (const journal::StoreEntry& store : entry.stores) {
                const int index = IndexOfOffset(store.offset);
                // A negative index means the catalogue has no such offset. It must be skipped
                // before RegisterColumns indexes the table, though the store still counts in the
                // total above.
                if (!store.Changed() || index < 0) {
                    continue;
                }
                // A store without a recorded old value shows "? -> 40" rather than an invented
                // number.
                out_ << "    " << RegisterColumns(index) << "  "
                     << (store.oldValue ? ValueText(index, *store.oldValue) : std::string("?"))
                     << " -> " << ValueText(index, store.newValue) << "\n";
            }
        }
    }

    void Print(const JournalStateResult& /*state*/) {}

    void Print(const RevertResult& revert) {
        for (const RegisterChange& change : revert.changes) {
            out_ << ChangeLine(change);
        }
    }

    // Both streams are borrowed and must outlive the renderer.
    std::ostream& out_;
    std::ostream& err_;
};

}  // namespace

void PrintMessage(const Message& message, std::ostream& err) {
    err << "vardex-regs: " << (message.kind == Message::Kind::kWarning ? "warning: " : "")
        << message.text << "\n";
    if (message.kind == Message::Kind::kUsage) {
        err << "Try 'vardex-regs --help' for more information.\n";
    }
}

// Messages keep their recorded order here, whereas TextRenderer::Result puts warnings before the
// result and the rest after it.
void PrintMessages(const CommandResult& result, std::ostream& err) {
    for (const Message& message : result.messages) {
        PrintMessage(message, err);
    }
}

std::unique_ptr<Renderer> MakeTextRenderer(std::ostream& out, std::ostream& err) {
    return std::make_unique<TextRenderer>(out, err);
}

}  // namespace regs
