// The line protocol between the tool and `vardex-regs serve` on the bench: ASCII lines ended
// by LF, one request and one reply at a time, in order. docs/remote.md describes it for a
// reader; this header is its one implementation, used by both ends.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "door/write_door.h"
#include "journal/journal_entry.h"
#include "registers/register_catalogue.h"

namespace remote {

// The first word of the greeting; a new, incompatible protocol gets a new number.
inline constexpr std::string_view kProtocolName = "vardex-remote/1";

// Longest line either end accepts, its LF included. A store of every register with a long
// file path as its detail needs about 1 KiB plus three bytes per byte of the path.
inline constexpr std::size_t kMaxLineBytes = 16384;

// The greeting serve sends before anything else: the protocol and the catalogue it serves,
// as "offset:width" pairs in catalogue order ("vardex-remote/1 catalogue 000:1,004:1,...").
std::string GreetingLine();
// Checks a greeting against this program's catalogue; false, with the reason, when the other
// end speaks another protocol or serves other registers.
bool CheckGreeting(std::string_view line, std::string& error);

// ---- requests (tool to serve) ----

enum class RequestKind { kReadAll, kRead, kStore, kCheck, kJournal, kEnd };

// What a journal request asks of serve's own journal (the one it writes to; the request
// never names a file). The filters are those of vardex-regs journal.
struct JournalQuery {
    bool allWindows = false;              // entries of every register window, not only serve's
    std::optional<std::uint64_t> last;    // the newest N
    std::optional<std::int64_t> sinceMs;  // entries from this UTC time on
    std::optional<std::int64_t> ageMs;    // ... or from this long before serve's clock now
    std::optional<std::uint64_t> seq;     // only this entry, of whichever window
    std::optional<std::uint64_t> before;  // what the registers held before this entry
    bool operator==(const JournalQuery&) const = default;
};

struct Request {
    RequestKind kind = RequestKind::kEnd;
    std::int16_t offset = 0;  // kRead
    WriteSource source = WriteSource::kWrite;
    std::string detail;  // kStore: as the door takes it, decoded
    std::vector<StoreRequest> stores;
    JournalQuery journal;  // kJournal
};

enum class ParseStatus {
    kOk,
    kRefused,    // well formed but names an offset the catalogue lacks: an error line, go on
    kMalformed,  // not a request of this protocol: the session ends
};

struct ParsedRequest {
    ParseStatus status = ParseStatus::kMalformed;
    Request request;
    std::string message;  // why, unless kOk
};

// One request line without its LF. The whole line is checked before anything is returned, so
// a request is either taken whole or not at all.
ParsedRequest ParseRequest(std::string_view line);

std::string ReadAllRequest();                  // "read-all"
std::string ReadRequest(std::int16_t offset);  // "read 028"
std::string CheckRequest();                    // "check"
std::string EndRequest();                      // "end"
// "journal [all] [last N] [since MS] [age MS] [seq N]", the words in this order, or
// "journal before SEQ" alone; MS in decimal milliseconds.
std::string JournalRequest(const JournalQuery& query);
// "store SOURCE DETAIL OFF=VALUE ..."; DETAIL is "-" when empty, otherwise percent-encoded.
std::string StoreRequestLine(WriteSource source, std::string_view detail,
                             const std::vector<StoreRequest>& stores);

// ---- replies (serve to tool) ----

enum class ReplyKind {
    kValues,  // "values V0 ... V60": read-all
    kValue,   // "value V": read
    kStored,  // "stored N" or "stored N REASON": how many of the batch were made
    kError,   // "error REASON": refused, nothing accessed
    kFatal,   // "fatal REASON": serve ends the session
    kBye,     // "bye": the answer to end
};

struct Reply {
    ReplyKind kind = ReplyKind::kFatal;
    std::uint32_t values[kRegisterCount] = {};
    std::uint32_t value = 0;
    std::size_t made = 0;
    std::string message;
};

std::string ValuesReply(const std::uint32_t (&values)[kRegisterCount]);
std::string ValueReply(std::uint32_t value);
std::string StoredReply(std::size_t made, std::string_view reason);
std::string ErrorReply(std::string_view reason);
std::string FatalReply(std::string_view reason);
std::string ByeReply();

// nullopt when the line is no reply of this protocol.
std::optional<Reply> ParseReply(std::string_view line);

// ---- the reply to check ----

// What serve's check found about one register node of its own, as vardex-regs check reports
// it: the node, and each finding with its level ("ok", "warn" or "fail").
struct CheckedNode {
    struct Finding {
        std::string level;
        std::string topic;
        std::string text;
        std::string hint;
        bool operator==(const Finding&) const = default;
    };
    std::string node;
    bool missing = false;
    bool opens = false;
    std::vector<Finding> findings;
    bool operator==(const CheckedNode&) const = default;
};

// The reply to check, several lines: "node NAME MISSING OPENS" for each node (MISSING and
// OPENS 0 or 1), "finding LEVEL TOPIC TEXT HINT" for each finding of the node before, then
// "checked N" (N nodes). Every text is percent-encoded as a store's detail; a text too long
// for one line is cut.
std::vector<std::string> CheckReplyLines(const std::vector<CheckedNode>& nodes);

// Takes the lines of a reply to check, one at a time, as they arrive.
class CheckReplyReader {
  public:
    enum class Took {
        kMore,   // a node or finding line: the reply goes on
        kDone,   // "checked N": Nodes() holds the whole report
        kError,  // "error REASON": serve could not check; Message() says why
        kFatal,  // "fatal REASON": serve ended the session; Message() says why
        kBad,    // no line of this reply, or one out of order; Message() says which
    };
    Took Take(std::string_view line);
    const std::vector<CheckedNode>& Nodes() const { return m_nodes; }
    const std::string& Message() const { return m_message; }

  private:
    std::vector<CheckedNode> m_nodes;
    std::string m_message;
};

// ---- the reply to journal ----

// Bounds of one reply: the newest entries that fit are sent and the reply says it was cut.
inline constexpr std::size_t kMaxJournalReplyEntries = 1000;
inline constexpr std::size_t kMaxJournalReplyBytes = std::size_t{4} * 1024 * 1024;
inline constexpr std::size_t kMaxJournalReplyWarnings = 100;

struct JournalReply {
    std::string path;                     // the journal serve read, a path on its machine
    std::string window;                   // serve's register window, by its stable name
    std::vector<std::string> warnings;    // lines of the journal skipped
    std::vector<journal::Entry> entries;  // oldest first
    std::size_t elsewhere = 0;            // entries passed over because they are of other windows
    bool cut = false;                     // more entries matched than the reply carries
    // journal before SEQ: whether SEQ was found, its window and what each register held
    bool found = false;
    std::string beforeWindow;
    std::array<std::optional<std::uint32_t>, kRegisterCount> before{};
    std::string error;  // reading stopped (another schema, unreadable): the reply ends there
};

// The reply, several lines: "journal PATH WINDOW", "warning TEXT" for each warning, each entry
// as its JSON percent-encoded in "entry+ PART" lines and a last "entry PART", for before
// "state FOUND WINDOW V0 ... V60" (V "-" when unknown), then "journal-end N ELSEWHERE CUT"; or,
// after the warnings, "error REASON". Entries beyond the bounds are left off, oldest first.
std::vector<std::string> JournalReplyLines(JournalReply reply, bool beforeReply);

// Takes the lines of a reply to journal, one at a time, as they arrive.
class JournalReplyReader {
  public:
    using Took = CheckReplyReader::Took;
    Took Take(std::string_view line);
    // The reply so far; whole after kDone. On kError, its error says why.
    const JournalReply& Reply() const { return m_reply; }
    const std::string& Message() const { return m_message; }

  private:
    Took Bad(std::string why);
    JournalReply m_reply;
    bool m_started = false;
    std::string m_pending;  // an entry's parts so far
    std::size_t m_bytes = 0;
    std::string m_message;
};

// ---- lines from a byte stream ----

// Collects bytes as they arrive and hands out whole lines, refusing to hold a line longer
// than kMaxLineBytes, so a peer that never sends LF cannot make the other end grow.
class LineBuffer {
  public:
    enum class Next { kLine, kNeedMore, kOversized };
    void Append(std::string_view bytes) { m_pending.append(bytes); }
    Next TakeLine(std::string& line);
    bool Empty() const { return m_pending.empty(); }

  private:
    std::string m_pending;
};

// Text safe to put in one line: control characters become blanks, at most 1000 bytes.
std::string OneLine(std::string_view text);

}  // namespace remote
