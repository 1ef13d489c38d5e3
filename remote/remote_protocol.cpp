/*
 * Writes and reads the text lines that both ends exchange, one request or reply to a line with its
 * words parted by single blanks. Free text is percent-encoded where it has to be a single word,
 * and passed through OneLine where it ends a line. LineBuffer cuts the byte stream into lines;
 * ParseRequest and ParseReply take one line each, while CheckReplyReader and JournalReplyReader
 * gather an answer of many lines and keep state from one Take to the next. Each builder has to
 * agree with its parser on word order, number form and size bounds, so the two are changed
 * together.
 */
#include "remote/remote_protocol.h"

#include <algorithm>
#include <cstdio>

#include "journal/journal_file.h"

namespace remote {

namespace {

// Words of a line split at single blanks; an empty word (two blanks, a leading or trailing
// one) makes the line malformed, so every request has one spelling.
bool SplitWords(std::string_view line, std::vector<std::string_view>& words) {
    // The words are views into line and are valid only as long as its text is. After a false
    // return the vector holds the words before the empty one.
    words.clear();
    std::size_t start = 0;
    while (true) {
        const std::size_t blank = line.find(' ', start);
        const std::string_view word = line.substr(start, blank - start);
        if (word.empty()) {
            return false;
        }
        words.push_back(word);
        if (blank == std::string_view::npos) {
            return true;
        }
        start = blank + 1;
    }
}

// Takes both cases, since Hex writes lower case and EncodeDetail upper case. Any other character
// gives -1.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// 1 to 8 hexadecimal digits, nothing else.
std::optional<std::uint32_t> ParseHex32(std::string_view text) {
    if (text.empty() || text.size() > 8) {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    for (char c : text) {
        const int digit = HexDigit(c);
        if (digit < 0) {
            return std::nullopt;
        }
        // Eight digits of four bits fill the 32 bits exactly, so the length check above keeps this
        // shift from losing any. "1f" gives 1, then 1 << 4 | 15 = 31.
        value = value << 4 | static_cast<std::uint32_t>(digit);
    }
    return value;
}

// minDigits pads with zeros and does not cut: 5 with three digits is "005", while 12345
// hexadecimal stays "12345".
std::string Hex(std::uint32_t value, int minDigits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*x", minDigits, static_cast<unsigned>(value));
    return text;
}

// An offset word: hexadecimal. Set *catalogued false for a number the catalogue lacks.
bool ParseOffset(std::string_view word, std::int16_t& offset, bool& catalogued) {
    const std::optional<std::uint32_t> number = ParseHex32(word);
    if (!number) {
        return false;
    }
    // The range is tested before the number is narrowed to 16 bits. Otherwise 10004 hexadecimal
    // would become 4 and could pass for a register it does not name.
    catalogued =
        *number < kRegisterWindowSize && IndexOfOffset(static_cast<std::int16_t>(*number)) >= 0;
    // An uncatalogued number still returns true, with offset 0, because the word itself is well
    // formed. Callers must look at catalogued before they use the offset.
    offset = catalogued ? static_cast<std::int16_t>(*number) : 0;
    return true;
}

// Bytes a detail may carry as they are; everything else, '%' included, is %XX.
bool PlainDetailByte(unsigned char c) {
    // The blank is left out because it parts the words, and so are control bytes and all bytes
    // from 7F up.
    return c > 0x20 && c < 0x7F && c != '%';
}

// Makes one word of any text, as SplitWords would refuse an empty one: no text becomes "-", and "a
// b" becomes "a%20b". A text that is just "-" is sent as "%2D", so that it does not come back
// empty.
std::string EncodeDetail(std::string_view detail) {
    if (detail.empty()) {
        return "-";
    }
    std::string out;
    for (char c : detail) {
        const auto byte = static_cast<unsigned char>(c);
        if (PlainDetailByte(byte) && !(detail.size() == 1 && c == '-')) {
            out += c;
        } else {
            char code[4];
            std::snprintf(code, sizeof code, "%%%02X", byte);
            out += code;
        }
    }
    return out;
}

// The inverse of EncodeDetail. A raw byte that the encoder would have escaped makes the word
// invalid, as does an incomplete escape; the caller gets nullopt and no partial text.
std::optional<std::string> DecodeDetail(std::string_view word) {
    if (word == "-") {
        return std::string();
    }
    std::string out;
    for (std::size_t i = 0; i < word.size(); ++i) {
        const auto byte = static_cast<unsigned char>(word[i]);
        if (byte != '%') {
            if (!PlainDetailByte(byte)) {
                return std::nullopt;
            }
            out += word[i];
            continue;
        }
        // Both digits must lie inside the word: "%4" has size 2 and 0 + 2 >= 2 refuses it, while
        // "%41" has size 3 and passes.
        if (i + 2 >= word.size()) {
            return std::nullopt;
        }
        const int high = HexDigit(word[i + 1]);
        const int low = HexDigit(word[i + 2]);
        // A NUL would cut the detail short wherever it is used as a C string.
        if (high < 0 || low < 0 || (high == 0 && low == 0)) {
            return std::nullopt;
        }
        // "%2D" gives 2 << 4 | 13 = 45, the code of '-'. The step of 2 passes the digits, and the
        // loop's own increment passes the '%'.
        out += static_cast<char>(high << 4 | low);
        i += 2;
    }
    return out;
}

ParsedRequest Malformed(std::string message) {
    ParsedRequest parsed;
    parsed.status = ParseStatus::kMalformed;
    parsed.message = std::move(message);
    return parsed;
}

// A decimal number of 1 to 18 digits without a sign or leading zero ("0" itself allowed).
std::optional<std::uint64_t> ParseDecimal(std::string_view word) {
    // Eighteen digits stay below the limit of a signed 64-bit number, so stoull cannot overflow
    // here, nor can the casts to int64_t in ParseJournalRequest.
    if (word.empty() || word.size() > 18 || (word.size() > 1 && word[0] == '0') ||
        word.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    return std::stoull(std::string(word));
}

// Reads the options in one fixed order with a single position, at, that moves past each option
// found. Whatever is out of order, repeated or unreadable stays unread, and the comparison of at
// with the word count at the end refuses it.
ParsedRequest ParseJournalRequest(const std::vector<std::string_view>& words) {
    ParsedRequest parsed;
    parsed.status = ParseStatus::kOk;
    parsed.request.kind = RequestKind::kJournal;
    JournalQuery& query = parsed.request.journal;
    std::size_t at = 1;
    // Moves at only when both the key and its number are good. For "journal last x" it stays at 1
    // while there are 3 words, so the request ends up malformed.
    const auto number = [&](std::string_view key) -> std::optional<std::uint64_t> {
        if (at + 1 >= words.size() || words[at] != key) {
            return std::nullopt;
        }
        const std::optional<std::uint64_t> value = ParseDecimal(words[at + 1]);
        if (value) {
            at += 2;
        }
        return value;
    };
    // "before N" stands alone. With further words this branch is passed over, no option below
    // matches "before", and the request is refused.
    if (words.size() == 3 && words[1] == "before") {
        query.before = number("before");
        if (!query.before || *query.before == 0) {
            return Malformed("journal before takes the number of an entry");
        }
        return parsed;
    }
    if (at < words.size() && words[at] == "all") {
        query.allWindows = true;
        ++at;
    }
    query.last = number("last");
    // One of the two at most: in "journal since 5 age 6" the position stops at 3 of 5 words, which
    // is malformed.
    if (const std::optional<std::uint64_t> since = number("since")) {
        query.sinceMs = static_cast<std::int64_t>(*since);
    } else if (const std::optional<std::uint64_t> age = number("age")) {
        query.ageMs = static_cast<std::int64_t>(*age);
    }
    query.seq = number("seq");
    if (at != words.size() || (query.last && *query.last == 0) || (query.seq && *query.seq == 0)) {
        return Malformed("journal takes [all] [last N] [since MS | age MS] [seq N] in this order");
    }
    return parsed;
}

// Builds a new ParsedRequest, so stores already gathered from the same line do not travel with the
// refusal.
ParsedRequest Refused(std::string_view word) {
    ParsedRequest parsed;
    parsed.status = ParseStatus::kRefused;
    parsed.message = "offset " + OneLine(word) + " is not a catalogued register";
    return parsed;
}

}  // namespace

// Lists the catalogue as OFFSET:WIDTH in table order. The order matters as much as the contents,
// because a "values" reply carries bare values that are matched to registers by position.
std::string GreetingLine() {
    std::string line(kProtocolName);
    line += " catalogue ";
    for (int index = 0; index < kRegisterCount; ++index) {
        if (index > 0) {
            line += ',';
        }
        // The cast to 16 bits keeps a negative offset from being sign-extended: -4 would print as
        // "fffc", not "fffffffc".
        line += Hex(static_cast<std::uint16_t>(g_RegTable[index].offset), 3);
        line += ':';
        line += std::to_string(g_RegTable[index].width);
    }
    return line;
}

// Compares the name first, so that a different protocol gets its own message and is not reported
// as a different catalogue.
bool CheckGreeting(std::string_view line, std::string& error) {
    const std::string_view name = line.substr(0, line.find(' '));
    if (name != kProtocolName) {
        error = name.starts_with("vardex-remote/")
                    ? "the bench speaks " + OneLine(name) + ", this program " +
                          std::string(kProtocolName)
                    : "the bench did not answer as vardex-regs serve does: \"" +
                          OneLine(line.substr(0, 80)) + "\"";
        return false;
    }
    // The whole line must be equal: the same registers, widths and order. ValuesReply and
    // ParseReply rely on this when they pair values with indexes.
    if (line != GreetingLine()) {
        error = "the bench serves another register catalogue than this program knows";
        return false;
    }
    return true;
}

ParsedRequest ParseRequest(std::string_view line) {
    // The bound counts the newline, which LineBuffer has already taken off, so the longest request
    // has kMaxLineBytes - 1 bytes.
    if (line.size() >= kMaxLineBytes) {
        return Malformed("request longer than " + std::to_string(kMaxLineBytes - 1) + " bytes");
    }
    std::vector<std::string_view> words;
    if (!SplitWords(line, words)) {
        return Malformed(line.empty() ? "empty request" : "request with a stray blank");
    }
    ParsedRequest parsed;
    parsed.status = ParseStatus::kOk;
    // SplitWords succeeds only with at least one word, so words[0] exists.
    const std::string_view verb = words[0];
    if (verb == "read-all" || verb == "check" || verb == "end") {
        if (words.size() != 1) {
            return Malformed(std::string(verb) + " takes nothing after it");
        }
        parsed.request.kind = verb == "end"     ? RequestKind::kEnd
                              : verb == "check" ? RequestKind::kCheck
                                                : RequestKind::kReadAll;
        return parsed;
    }
    if (verb == "journal") {
        return ParseJournalRequest(words);
    }
    if (verb == "read") {
        if (words.size() != 2) {
            return Malformed("read takes one offset");
        }
        bool catalogued = false;
        // An unreadable offset is malformed, while a readable one outside the catalogue is refused
        // below; the two statuses let the caller treat them differently.
        if (!ParseOffset(words[1], parsed.request.offset, catalogued)) {
            return Malformed("read: offset is not 1 to 8 hexadecimal digits");
        }
        if (!catalogued) {
            return Refused(words[1]);
        }
        parsed.request.kind = RequestKind::kRead;
        return parsed;
    }
    if (verb == "store") {
        if (words.size() < 3) {
            return Malformed("store takes a source and a detail");
        }
        const std::optional<WriteSource> source = WriteSourceFromName(words[1]);
        if (!source) {
            return Malformed("store: unknown source \"" + OneLine(words[1].substr(0, 40)) + "\"");
        }
        std::optional<std::string> detail = DecodeDetail(words[2]);
        if (!detail) {
            return Malformed("store: the detail is not percent-encoded text");
        }
        parsed.request.kind = RequestKind::kStore;
        parsed.request.source = *source;
        parsed.request.detail = std::move(*detail);
        // Holds the first uncatalogued offset, the one the refusal will name, while the rest of
        // the line is still being checked.
        std::optional<std::string_view> uncatalogued;
        // With no words after the detail the loop does not run, and the request is a valid store
        // with an empty batch. Stores keep the order of the line, and a register named twice is
        // kept twice.
        for (std::size_t i = 3; i < words.size(); ++i) {
            const std::string_view word = words[i];
            const std::size_t equals = word.find('=');
            StoreRequest store{};
            bool catalogued = false;
            const std::optional<std::uint32_t> value = equals == std::string_view::npos
                                                           ? std::nullopt
                                                           : ParseHex32(word.substr(equals + 1));
            // A word without '=' has no value, and the test stops there. An empty side, as in "=5"
            // or "10=", fails in ParseHex32.
            if (!value || !ParseOffset(word.substr(0, equals), store.offset, catalogued)) {
                return Malformed("store: \"" + OneLine(word.substr(0, 40)) +
                                 "\" is not OFFSET=VALUE in hexadecimal");
            }
            if (!catalogued && !uncatalogued) {
                uncatalogued = word.substr(0, equals);
            }
            store.value = *value;
            // An uncatalogued store is added too, with offset 0, but that batch is dropped: the
            // check after the loop returns Refused.
            parsed.request.stores.push_back(store);
        }
        // Checked after the whole line: a malformed word later in the line ends the session
        // even when an earlier one is merely refused.
        if (uncatalogued) {
            return Refused(*uncatalogued);
        }
        return parsed;
    }
    return Malformed("unknown request \"" + OneLine(verb.substr(0, 40)) + "\"");
}

std::string ReadAllRequest() {
    return "read-all";
}

std::string ReadRequest(std::int16_t offset) {
    return "read " + Hex(static_cast<std::uint16_t>(offset), 3);
}

std::string CheckRequest() {
    return "check";
}

std::string EndRequest() {
    return "end";
}

// Writes the options in the order ParseJournalRequest reads them. A query with before set sends
// that alone and leaves its other members out, since the parser accepts nothing beside it.
std::string JournalRequest(const JournalQuery& query) {
    if (query.before) {
        return "journal before " + std::to_string(*query.before);
    }
    std::string line = "journal";
    if (query.allWindows) {
        line += " all";
    }
    if (query.last) {
        line += " last " + std::to_string(*query.last);
    }
    // A negative time is sent as 0, because the number on the line has no sign. When both are set,
    // sinceMs wins over ageMs.
    if (query.sinceMs) {
        line += " since " + std::to_string(std::max<std::int64_t>(0, *query.sinceMs));
    } else if (query.ageMs) {
        line += " age " + std::to_string(std::max<std::int64_t>(0, *query.ageMs));
    }
    if (query.seq) {
        line += " seq " + std::to_string(*query.seq);
    }
    return line;
}

std::string StoreRequestLine(WriteSource source, std::string_view detail,
                             const std::vector<StoreRequest>& stores) {
    std::string line = "store ";
    line += WriteSourceName(source);
    line += ' ';
    line += EncodeDetail(detail);
    for (const StoreRequest& store : stores) {
        line += ' ';
        line += Hex(static_cast<std::uint16_t>(store.offset), 3);
        line += '=';
        // At least one digit, so that a value of 0 is written as "0"; ParseHex32 refuses an empty
        // value.
        line += Hex(store.value, 1);
    }
    return line;
}

// Writes the values in index order without their offsets. The parameter is a reference to the
// whole array, so an array of another length does not compile.
std::string ValuesReply(const std::uint32_t (&values)[kRegisterCount]) {
    std::string line = "values";
    for (std::uint32_t value : values) {
        line += ' ';
        line += Hex(value, 1);
    }
    return line;
}

std::string ValueReply(std::uint32_t value) {
    return "value " + Hex(value, 1);
}

// Leaves out the blank together with an empty reason: "stored 2" when there is nothing to tell,
// "stored 1 REASON" otherwise.
std::string StoredReply(std::size_t made, std::string_view reason) {
    std::string line = "stored " + std::to_string(made);
    if (!reason.empty()) {
        line += ' ';
        line += OneLine(reason);
    }
    return line;
}

std::string ErrorReply(std::string_view reason) {
    return "error " + OneLine(reason);
}

std::string FatalReply(std::string_view reason) {
    return "fatal " + OneLine(reason);
}

std::string ByeReply() {
    return "bye";
}

// Returns nullopt for a line that is not a well-formed reply; nothing of a partly read "values"
// line reaches the caller.
std::optional<Reply> ParseReply(std::string_view line) {
    const std::size_t blank = line.find(' ');
    const std::string_view verb = line.substr(0, blank);
    const std::string_view rest =
        blank == std::string_view::npos ? std::string_view() : line.substr(blank + 1);
    Reply reply;
    if (verb == "values") {
        std::vector<std::string_view> words;
        // A "values" line must have exactly one word per register, since a missing or an extra one
        // would shift the values that follow it to other registers.
        if (!SplitWords(rest, words) || words.size() != kRegisterCount) {
            return std::nullopt;
        }
        for (int index = 0; index < kRegisterCount; ++index) {
            const std::optional<std::uint32_t> value = ParseHex32(words[index]);
            if (!value) {
                return std::nullopt;
            }
            reply.values[index] = *value;
        }
        reply.kind = ReplyKind::kValues;
        return reply;
    }
    if (verb == "value") {
        const std::optional<std::uint32_t> value = ParseHex32(rest);
        if (!value) {
            return std::nullopt;
        }
        reply.kind = ReplyKind::kValue;
        reply.value = *value;
        return reply;
    }
    if (verb == "stored") {
        const std::size_t end = rest.find(' ');
        const std::string_view count = rest.substr(0, end);
        // Digits alone, six at most, so stoul neither throws nor overflows.
        if (count.empty() || count.size() > 6 ||
            count.find_first_not_of("0123456789") != std::string_view::npos) {
            return std::nullopt;
        }
        reply.kind = ReplyKind::kStored;
        reply.made = std::stoul(std::string(count));
        if (end != std::string_view::npos) {
            // The message is all that follows the blank after the count, further blanks included,
            // so it needs no encoding.
            reply.message = std::string(rest.substr(end + 1));
        }
        return reply;
    }
    if (verb == "error" || verb == "fatal") {
        reply.kind = verb == "error" ? ReplyKind::kError : ReplyKind::kFatal;
        reply.message = std::string(rest);
        return reply;
    }
    // The whole line is compared, so "bye" with anything after it is no reply.
    if (line == "bye") {
        reply.kind = ReplyKind::kBye;
        return reply;
    }
    return std::nullopt;
}

namespace {

// A check's report is a few nodes of about ten findings each; a reply beyond these is no
// check's, and is not held.
constexpr std::size_t kMaxCheckedNodes = 64;
constexpr std::size_t kMaxFindingsPerNode = 64;

// The text encoded in at most budget bytes; cut, and ended with "...", when it is longer
// (a path of thousands of bytes, twice in a hint).
std::string EncodeCut(std::string_view text, std::size_t budget) {
    // The uncut form is tried first, so a text that just fits is not shortened.
    std::string encoded = EncodeDetail(text);
    if (encoded.size() <= budget) {
        return encoded;
    }
    std::string cut;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Encoding one byte at a time puts the cut between escapes, not inside one. The 3 keeps
        // room for the dots: "a b c d e" with a budget of 10 stops before the second "%20", at 5 +
        // 3 + 3 = 11, and gives "a%20b...".
        const std::string one = EncodeDetail(text.substr(i, 1));
        if (cut.size() + one.size() + 3 > budget) {
            break;
        }
        cut += one;
    }
    return cut + "...";
}

bool IsCheckLevel(std::string_view word) {
    return word == "ok" || word == "warn" || word == "fail";
}

}  // namespace

// Writes a "node" line followed by its findings, node after node, and a "checked" line last. The
// order carries the structure: CheckReplyReader adds a finding to the node read most recently.
std::vector<std::string> CheckReplyLines(const std::vector<CheckedNode>& nodes) {
    // Room for the line's fixed words; the rest is shared by its texts.
    constexpr std::size_t kTextBytes = kMaxLineBytes - 128;
    std::vector<std::string> lines;
    for (const CheckedNode& node : nodes) {
        lines.push_back("node " + EncodeCut(node.node, kTextBytes) + (node.missing ? " 1" : " 0") +
                        (node.opens ? " 1" : " 0"));
        for (const CheckedNode::Finding& finding : node.findings) {
            // The reader refuses a level it does not know and the whole report with it, so an
            // unknown one is sent as "fail".
            const std::string level = IsCheckLevel(finding.level) ? finding.level : "fail";
            // Text and hint share kTextBytes, the topic adds up to 64 bytes and the fixed words
            // and blanks up to 15. That is 49 bytes below kMaxLineBytes, which leaves room for the
            // newline.
            lines.push_back("finding " + level + ' ' + EncodeCut(finding.topic, 64) + ' ' +
                            EncodeCut(finding.text, kTextBytes / 2) + ' ' +
                            EncodeCut(finding.hint, kTextBytes / 2));
        }
    }
    // The count lets the reader notice that a node line was lost on the way.
    lines.push_back("checked " + std::to_string(nodes.size()));
    return lines;
}

// Fed one line at a time, it adds to m_nodes until it returns something other than kMore. After
// kBad, kError or kFatal the reason is in m_message.
CheckReplyReader::Took CheckReplyReader::Take(std::string_view line) {
    auto bad = [this](std::string why) {
        m_message = std::move(why);
        return Took::kBad;
    };
    std::vector<std::string_view> words;
    const bool split = SplitWords(line, words);
    // A line that does not split is not bad yet: the text of an "error" or "fatal" line may hold
    // two blanks in a row. It gets an empty verb and goes on to ParseReply below.
    const std::string_view verb = split ? words[0] : std::string_view();
    if (verb == "node") {
        std::optional<std::string> name = words.size() == 4 ? DecodeDetail(words[1]) : std::nullopt;
        const auto flag = [](std::string_view word) { return word == "0" || word == "1"; };
        if (!name || !flag(words[2]) || !flag(words[3])) {
            return bad("a node line of check that cannot be read");
        }
        // Tested before the node is added, so memory stays bounded whatever the other end sends.
        if (m_nodes.size() == kMaxCheckedNodes) {
            return bad("more nodes than a check examines");
        }
        m_nodes.push_back({std::move(*name), words[2] == "1", words[3] == "1", {}});
        return Took::kMore;
    }
    if (verb == "finding") {
        if (m_nodes.empty()) {
            return bad("a finding of check before its node");
        }
        if (m_nodes.back().findings.size() == kMaxFindingsPerNode) {
            return bad("more findings for one node than a check makes");
        }
        std::optional<std::string> topic, text, hint;
        if (words.size() == 5) {
            topic = DecodeDetail(words[2]);
            text = DecodeDetail(words[3]);
            hint = DecodeDetail(words[4]);
        }
        if (!topic || !text || !hint || !IsCheckLevel(words[1])) {
            return bad("a finding line of check that cannot be read");
        }
        m_nodes.back().findings.push_back(
            {std::string(words[1]), std::move(*topic), std::move(*text), std::move(*hint)});
        return Took::kMore;
    }
    if (verb == "checked") {
        // Compared as text, so that "02" does not pass for 2 nodes.
        if (words.size() != 2 || words[1] != std::to_string(m_nodes.size())) {
            return bad("the end of a check that does not match its nodes");
        }
        return Took::kDone;
    }
    const std::optional<Reply> reply = ParseReply(line);
    if (reply && (reply->kind == ReplyKind::kError || reply->kind == ReplyKind::kFatal)) {
        m_message = reply->message;
        return reply->kind == ReplyKind::kError ? Took::kError : Took::kFatal;
    }
    return bad("what is no answer to check: \"" + OneLine(line.substr(0, 60)) + "\"");
}

namespace {

// An entry's encoded JSON goes in parts of at most this many bytes, so that the largest entry
// the journal holds fits the protocol's lines.
constexpr std::size_t kEntryPartBytes = 8192;
// Encoded, the largest entry a journal takes is at most three times its size.
constexpr std::size_t kMaxEncodedEntryBytes = 3 * journal::kMaxEntryBytes + 1024;

}  // namespace

// Writes the header, the warnings, and then one of three endings: an error line, a "state" line
// with "journal-end", or the entries with "journal-end". The reply is taken by value because cut
// may be set on the way.
std::vector<std::string> JournalReplyLines(JournalReply reply, bool beforeReply) {
    std::vector<std::string> lines;
    lines.push_back("journal " + EncodeCut(reply.path, kMaxLineBytes / 2 - 16) + ' ' +
                    EncodeCut(reply.window, kMaxLineBytes / 2 - 16));
    std::size_t warnings = 0;
    for (const std::string& warning : reply.warnings) {
        // The last place allowed goes to a summary of the rest. Were the bound 4, six warnings
        // would give three lines and then "3 more lines", from 6 - 4 + 1.
        if (++warnings == kMaxJournalReplyWarnings) {
            lines.push_back("warning " +
                            EncodeDetail(std::to_string(reply.warnings.size() - warnings + 1) +
                                         " more lines of the journal were skipped"));
            break;
        }
        lines.push_back("warning " + EncodeCut(warning, kMaxLineBytes - 64));
    }
    // The error line itself ends the reply, with no "journal-end" after it; the reader returns
    // kError there.
    if (!reply.error.empty()) {
        lines.push_back(ErrorReply(reply.error));
        return lines;
    }
    if (beforeReply) {
        std::string state = std::string("state ") + (reply.found ? "1 " : "0 ") +
                            EncodeCut(reply.beforeWindow, kMaxLineBytes / 2);
        for (const std::optional<std::uint32_t>& value : reply.before) {
            state += ' ';
            // "-" marks a register without a known value, which is different from a value of 0.
            state += value ? Hex(*value, 1) : "-";
        }
        lines.push_back(std::move(state));
        // The count is 0 because a state reply holds no entries, and the reader compares it with
        // the entries it has read.
        lines.push_back("journal-end 0 0 0");
        return lines;
    }
    // The newest entries that fit the bounds, oldest of them first.
    std::vector<std::string> encoded;
    std::size_t bytes = 0;
    // Walks from the newest entry back and stops at the first that does not fit, so the entries
    // sent have no gap and older ones are the ones left out. A newest entry that is too large
    // leaves none at all, with cut set.
    for (auto entry = reply.entries.rbegin(); entry != reply.entries.rend(); ++entry) {
        std::string json = EncodeDetail(journal::EntryJson(*entry));
        // Sizes are taken after encoding, as the reader counts them; counting the plain JSON would
        // let a reply through that the reader refuses.
        if (encoded.size() == kMaxJournalReplyEntries || json.size() > kMaxEncodedEntryBytes ||
            bytes + json.size() > kMaxJournalReplyBytes) {
            reply.cut = true;
            break;
        }
        bytes += json.size();
        encoded.push_back(std::move(json));
    }
    for (auto json = encoded.rbegin(); json != encoded.rend(); ++json) {
        std::size_t at = 0;
        // Sends full parts as "entry+" and the remainder as "entry", which tells the reader that
        // the entry is complete. 20000 bytes without escapes go as 8192, 8192 and 3616; exactly
        // 8192 go as one "entry".
        while (json->size() - at > kEntryPartBytes) {
            std::size_t end = at + kEntryPartBytes;
            // Never between a '%' and its two digits.
            while ((*json)[end - 1] == '%' || (*json)[end - 2] == '%') {
                // Two steps back at most, since each '%' in the encoded text is followed by two
                // digits.
                --end;
            }
            lines.push_back("entry+ " + json->substr(at, end - at));
            at = end;
        }
        lines.push_back("entry " + json->substr(at));
    }
    lines.push_back("journal-end " + std::to_string(encoded.size()) + ' ' +
                    std::to_string(reply.elsewhere) + (reply.cut ? " 1" : " 0"));
    return lines;
}

JournalReplyReader::Took JournalReplyReader::Bad(std::string why) {
    m_message = std::move(why);
    return Took::kBad;
}

// Goes from header to warnings to entries or state to "journal-end", with m_pending holding the
// parts of an unfinished entry. A line that no branch settles reaches ParseReply at the end, so an
// "error" or "fatal" is understood at any point, also in place of the header.
JournalReplyReader::Took JournalReplyReader::Take(std::string_view line) {
    std::vector<std::string_view> words;
    const bool split = SplitWords(line, words);
    const std::string_view verb = split ? words[0] : std::string_view();
    if (!m_started) {
        std::optional<std::string> path, window;
        if (verb == "journal" && words.size() == 3) {
            path = DecodeDetail(words[1]);
            window = DecodeDetail(words[2]);
        }
        if (path && window) {
            m_started = true;
            m_reply.path = std::move(*path);
            m_reply.window = std::move(*window);
            return Took::kMore;
        }
    } else if (verb == "warning") {
        std::optional<std::string> text = words.size() == 2 ? DecodeDetail(words[1]) : std::nullopt;
        // A non-empty m_pending means an entry was begun and not finished, and no other kind of
        // line may come in between.
        if (!text || !m_pending.empty()) {
            return Bad("a warning line of journal that cannot be read");
        }
        if (m_reply.warnings.size() == kMaxJournalReplyWarnings || !m_reply.entries.empty()) {
            return Bad("more warnings than one reply to journal carries, or out of order");
        }
        m_reply.warnings.push_back(std::move(*text));
        return Took::kMore;
    } else if (verb == "entry+" || verb == "entry") {
        if (words.size() != 2) {
            return Bad("an entry line of journal that cannot be read");
        }
        // m_bytes runs over all entries of the reply, while m_pending holds the current one. Both
        // bounds are tested before the part is appended, so an oversized part is not stored.
        m_bytes += words[1].size();
        if (m_pending.size() + words[1].size() > kMaxEncodedEntryBytes ||
            m_bytes > kMaxJournalReplyBytes) {
            return Bad("an entry or a reply to journal larger than one reply carries");
        }
        m_pending += words[1];
        if (verb == "entry+") {
            return Took::kMore;
        }
        // Decoded only once the parts are joined, as a part alone is not a complete JSON text.
        const std::optional<std::string> json = DecodeDetail(m_pending);
        m_pending.clear();
        journal::Entry entry;
        std::string why;
        // When the decoding fails, ParseEntry is not called and why stays empty, so the message
        // then has no reason attached.
        if (!json || journal::ParseEntry(*json, entry, &why) != journal::ParseStatus::kOk) {
            return Bad("an entry of the bench's journal that cannot be read" +
                       (why.empty() ? std::string() : ": " + OneLine(why.substr(0, 200))));
        }
        if (m_reply.entries.size() == kMaxJournalReplyEntries) {
            return Bad("more entries than one reply to journal carries");
        }
        m_reply.entries.push_back(std::move(entry));
        return Took::kMore;
    } else if (verb == "state") {
        // The verb, the found flag and the window make three words, and one word per register
        // follows.
        std::optional<std::string> window =
            words.size() == 3 + kRegisterCount ? DecodeDetail(words[2]) : std::nullopt;
        if (!window || (words[1] != "0" && words[1] != "1") || !m_pending.empty()) {
            return Bad("a state line of journal that cannot be read");
        }
        m_reply.found = words[1] == "1";
        m_reply.beforeWindow = std::move(*window);
        for (int index = 0; index < kRegisterCount; ++index) {
            const std::string_view word = words[3 + static_cast<std::size_t>(index)];
            if (word == "-") {
                continue;
            }
            const std::optional<std::uint32_t> value = ParseHex32(word);
            if (!value) {
                return Bad("a state line of journal that cannot be read");
            }
            m_reply.before[static_cast<std::size_t>(index)] = *value;
        }
        return Took::kMore;
    } else if (verb == "journal-end") {
        const std::optional<std::uint64_t> count =
            words.size() == 4 ? ParseDecimal(words[1]) : std::nullopt;
        const std::optional<std::uint64_t> elsewhere =
            words.size() == 4 ? ParseDecimal(words[2]) : std::nullopt;
        // Guards against a reply with a piece missing: "journal-end 3" after two entries is bad,
        // and so is an end that comes while an entry is unfinished.
        if (!count || !elsewhere || *count != m_reply.entries.size() || !m_pending.empty() ||
            (words[3] != "0" && words[3] != "1")) {
            return Bad("the end of a reply to journal that does not match its entries");
        }
        m_reply.elsewhere = static_cast<std::size_t>(*elsewhere);
        m_reply.cut = words[3] == "1";
        return Took::kDone;
    }
    // The type needs its namespace here because the reader has a member function called Reply,
    // which hides the name.
    const std::optional<remote::Reply> reply = ParseReply(line);
    if (reply && (reply->kind == ReplyKind::kError || reply->kind == ReplyKind::kFatal)) {
        m_message = reply->message;
        // Kept in the reply as well as in m_message, since AskRemoteJournal passes on the reply
        // after kError, together with the warnings read before it.
        m_reply.error = reply->message;
        return reply->kind == ReplyKind::kError ? Took::kError : Took::kFatal;
    }
    return Bad("what is no answer to journal: \"" + OneLine(line.substr(0, 60)) + "\"");
}

// Takes the first complete line out of the buffer, without its newline, and leaves the bytes after
// it for the next call. kOversized removes nothing, so later calls report it again.
LineBuffer::Next LineBuffer::TakeLine(std::string& line) {
    const std::size_t end = m_pending.find('\n');
    if (end == std::string::npos) {
        // Without this a sender that leaves out the newline could make the buffer grow without
        // end. The bound includes the newline, so kMaxLineBytes bytes without one are already too
        // many.
        return m_pending.size() >= kMaxLineBytes ? Next::kOversized : Next::kNeedMore;
    }
    if (end + 1 > kMaxLineBytes) {
        return Next::kOversized;
    }
    line.assign(m_pending, 0, end);
    m_pending.erase(0, end + 1);
    return Next::kLine;
}

std::string OneLine(std::string_view text) {
    // Cuts the text to 1000 bytes and turns control bytes into blanks, newlines among them, since
    // a newline inside a reason would end the protocol line early and its remainder would be read
    // as another reply.
    std::string out(text.substr(0, 1000));
    for (char& c : out) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            c = ' ';
        }
    }
    return out;
}

}  // namespace remote
