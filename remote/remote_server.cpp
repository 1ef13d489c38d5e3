#include "remote/remote_server.h"

#include <cstddef>
#include <cstdint>
#include <streambuf>

#include "door/write_door.h"
#include "remote/remote_protocol.h"

namespace remote {

namespace {

// The door says only whether a batch was complete; the reply names how many stores were
// made, which its observers are told.
class MadeCounter final : public WriteObserver {
  public:
    MadeCounter() { AddWriteObserver(this); }
    ~MadeCounter() override { RemoveWriteObserver(this); }
    MadeCounter(const MadeCounter&) = delete;
    MadeCounter& operator=(const MadeCounter&) = delete;
    void OnWriteBatch(const WriteBatch& batch) override { m_made = batch.stores.size(); }
    std::size_t m_made = 0;
};

enum class LineRead { kLine, kEnd, kPartial, kOversized };

// One line from in, never holding more than kMaxLineBytes of it.
LineRead ReadLine(std::istream& in, std::string& line) {
    line.clear();
    std::streambuf* buffer = in.rdbuf();
    while (true) {
        const int c = buffer->sbumpc();
        if (c == std::char_traits<char>::eof()) {
            return line.empty() ? LineRead::kEnd : LineRead::kPartial;
        }
        if (c == '\n') {
            return LineRead::kLine;
        }
        if (line.size() + 1 >= kMaxLineBytes) {
            return LineRead::kOversized;
        }
        line += static_cast<char>(c);
    }
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string reply;
    for (const std::string& line : lines) {
        reply += (reply.empty() ? "" : "\n") + line;
    }
    return reply;
}

}  // namespace

Answer AnswerRequest(std::string_view line, const CheckFunction& check,
                     const JournalFunction& journal) {
    const ParsedRequest parsed = ParseRequest(line);
    Answer answer;
    if (parsed.status == ParseStatus::kMalformed) {
        answer.reply = FatalReply(parsed.message);
        answer.end = answer.fatal = true;
        return answer;
    }
    if (parsed.status == ParseStatus::kRefused) {
        answer.reply = ErrorReply(parsed.message);
        return answer;
    }
    const Request& request = parsed.request;
    switch (request.kind) {
        case RequestKind::kReadAll: {
            std::uint32_t values[kRegisterCount];
            answer.reply = ReadChipRegisters(values) ? ValuesReply(values)
                                                     : ErrorReply("no values from the chip now");
            break;
        }
        case RequestKind::kRead:
            answer.reply = ValueReply(ReadChipRegister(request.offset));
            break;
        case RequestKind::kStore: {
            MadeCounter counter;
            std::string error;
            const bool complete =
                StoreRegisters(request.source, request.detail, request.stores, &error);
            answer.reply = StoredReply(complete ? request.stores.size() : counter.m_made,
                                       complete ? std::string() : error);
            break;
        }
        case RequestKind::kCheck:
            answer.reply =
                check ? Joined(CheckReplyLines(check())) : ErrorReply("no check in this serve");
            break;
        case RequestKind::kJournal:
            answer.reply = journal ? Joined(JournalReplyLines(journal(request.journal),
                                                              request.journal.before.has_value()))
                                   : ErrorReply("no journal in this serve");
            break;
        case RequestKind::kEnd:
            answer.reply = ByeReply();
            answer.end = true;
            break;
    }
    return answer;
}

int Serve(std::istream& in, std::ostream& out, std::ostream& err, const CheckFunction& check,
          const JournalFunction& journal) {
    out << GreetingLine() << '\n' << std::flush;
    std::string line;
    while (true) {
        const LineRead read = ReadLine(in, line);
        if (read == LineRead::kEnd) {
            return 0;
        }
        if (read != LineRead::kLine) {
            const std::string reason =
                read == LineRead::kOversized
                    ? "request longer than " + std::to_string(kMaxLineBytes - 1) + " bytes"
                    : "the input ended inside a request, which was not carried out";
            out << FatalReply(reason) << '\n' << std::flush;
            err << "vardex-regs serve: " << reason << '\n';
            return 2;
        }
        const Answer answer = AnswerRequest(line, check, journal);
        out << answer.reply << '\n' << std::flush;
        if (answer.fatal) {
            err << "vardex-regs serve: " << answer.reply.substr(6) << '\n';
            return 2;
        }
        if (answer.end || !out) {
            return out ? 0 : 2;
        }
    }
}

int ServeWithoutWindow(std::string_view reason, std::istream& in, std::ostream& out,
                       const CheckFunction& check, const JournalFunction& journal) {
    constexpr int kNoWindow = 3;
    out << FatalReply(reason) << '\n' << std::flush;
    std::string line;
    while (ReadLine(in, line) == LineRead::kLine) {
        const ParsedRequest parsed = ParseRequest(line);
        const RequestKind kind = parsed.request.kind;
        if (parsed.status != ParseStatus::kOk ||
            (kind != RequestKind::kCheck && kind != RequestKind::kJournal &&
             kind != RequestKind::kEnd)) {
            // Nothing but the check and the journal can do without a window.
            out << FatalReply("no register window: " + std::string(reason)) << '\n' << std::flush;
            return kNoWindow;
        }
        const Answer answer = AnswerRequest(line, check, journal);
        out << answer.reply << '\n' << std::flush;
        if (answer.end || !out) {
            return kNoWindow;
        }
    }
    return kNoWindow;
}

}  // namespace remote
