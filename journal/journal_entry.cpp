#include "journal/journal_entry.h"

#include <charconv>
#include <cstdio>
#include <map>
#include <memory>
#include <variant>

#include "journal/json_writer.h"
#include "registers/register_catalogue.h"

namespace journal {

namespace {

// Civil dates to and from days since 1970-01-01 in the proleptic Gregorian calendar, so that
// times are the same on every platform without the C library's time zone state.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2 ? 1 : 0;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void CivilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2 ? 1 : 0);
}

// The writer's quoting, which also turns bytes that are no valid UTF-8 (a file name can hold
// any) into U+FFFD, so that every JSON reader takes the line.
void AppendString(std::string& out, std::string_view text) {
    out += json::Quoted(text);
}

// The little JSON an entry is made of. Numbers are kept as integers: an entry holds no other.
struct Value;
using Object = std::map<std::string, Value, std::less<>>;
using Array = std::vector<Value>;
struct Value {
    std::variant<std::nullptr_t, bool, std::int64_t, std::string, std::shared_ptr<Array>,
                 std::shared_ptr<Object>>
        data;
};

// Nesting an entry never needs; deeper input is refused rather than recursed into.
constexpr int kMaxDepth = 8;

class Parser {
  public:
    explicit Parser(std::string_view text) : text_(text) {}

    bool ParseDocument(Value& value) {
        if (!ParseValue(value, 0)) {
            return false;
        }
        SkipBlanks();
        return pos_ == text_.size();
    }

  private:
    void SkipBlanks() {
        while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' ||
                                       text_[pos_] == '\r' || text_[pos_] == '\n')) {
            ++pos_;
        }
    }
    bool Take(char c) {
        SkipBlanks();
        if (pos_ < text_.size() && text_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }
    bool TakeWord(std::string_view word) {
        if (text_.substr(pos_, word.size()) == word) {
            pos_ += word.size();
            return true;
        }
        return false;
    }

    bool ParseValue(Value& value, int depth) {
        if (depth > kMaxDepth) {
            return false;
        }
        SkipBlanks();
        if (pos_ >= text_.size()) {
            return false;
        }
        const char c = text_[pos_];
        if (c == '{') {
            return ParseObject(value, depth);
        }
        if (c == '[') {
            return ParseArray(value, depth);
        }
        if (c == '"') {
            std::string text;
            if (!ParseString(text)) {
                return false;
            }
            value.data = std::move(text);
            return true;
        }
        if (TakeWord("null")) {
            value.data = nullptr;
            return true;
        }
        if (TakeWord("true")) {
            value.data = true;
            return true;
        }
        if (TakeWord("false")) {
            value.data = false;
            return true;
        }
        std::int64_t number = 0;
        const auto [end, ec] =
            std::from_chars(text_.data() + pos_, text_.data() + text_.size(), number);
        if (ec != std::errc() || end == text_.data() + pos_) {
            return false;
        }
        pos_ = static_cast<std::size_t>(end - text_.data());
        value.data = number;
        return true;
    }

    bool ParseObject(Value& value, int depth) {
        auto object = std::make_shared<Object>();
        ++pos_;
        if (!Take('}')) {
            do {
                SkipBlanks();
                std::string key;
                if (!ParseString(key) || !Take(':')) {
                    return false;
                }
                Value member;
                if (!ParseValue(member, depth + 1)) {
                    return false;
                }
                (*object)[key] = std::move(member);
            } while (Take(','));
            if (!Take('}')) {
                return false;
            }
        }
        value.data = std::move(object);
        return true;
    }

    bool ParseArray(Value& value, int depth) {
        auto array = std::make_shared<Array>();
        ++pos_;
        if (!Take(']')) {
            do {
                Value element;
                if (!ParseValue(element, depth + 1)) {
                    return false;
                }
                array->push_back(std::move(element));
            } while (Take(','));
            if (!Take(']')) {
                return false;
            }
        }
        value.data = std::move(array);
        return true;
    }

    static void AppendUtf8(std::string& out, unsigned code) {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    bool ParseString(std::string& out) {
        if (pos_ >= text_.size() || text_[pos_] != '"') {
            return false;
        }
        ++pos_;
        while (pos_ < text_.size()) {
            const char c = text_[pos_++];
            if (c == '"') {
                return true;
            }
            if (static_cast<unsigned char>(c) < 0x20) {
                return false;
            }
            if (c != '\\') {
                out += c;
                continue;
            }
            if (pos_ >= text_.size()) {
                return false;
            }
            const char e = text_[pos_++];
            switch (e) {
                case '"':
                case '\\':
                case '/':
                    out += e;
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'u': {
                    unsigned code = 0;
                    if (pos_ + 4 > text_.size()) {
                        return false;
                    }
                    const auto [end, ec] =
                        std::from_chars(text_.data() + pos_, text_.data() + pos_ + 4, code, 16);
                    if (ec != std::errc() || end != text_.data() + pos_ + 4) {
                        return false;
                    }
                    pos_ += 4;
                    AppendUtf8(out, code);
                    break;
                }
                default:
                    return false;
            }
        }
        return false;
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

// A value as the dialog shows it: lower-case hexadecimal digits of the register's width.
std::string ValueText(std::int16_t offset, std::uint32_t value) {
    const int index = IndexOfOffset(offset);
    char text[kRegisterTextSize];
    FormatRegisterValue(value, index >= 0 ? g_RegTable[index].width : 0, text);
    return text;
}

// Hexadecimal digits, with or without 0x, of at most 32 bits.
std::optional<std::uint32_t> HexOf(std::string_view text) {
    if (text.starts_with("0x") || text.starts_with("0X")) {
        text.remove_prefix(2);
    }
    std::uint32_t value = 0;
    if (text.empty() || text.size() > 8) {
        return std::nullopt;
    }
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    if (ec != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

const Value* Member(const Object& object, std::string_view key) {
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &it->second;
}

bool GetString(const Object& object, std::string_view key, std::string& out) {
    const Value* value = Member(object, key);
    if (value == nullptr || !std::holds_alternative<std::string>(value->data)) {
        return false;
    }
    out = std::get<std::string>(value->data);
    return true;
}

bool GetInteger(const Object& object, std::string_view key, std::int64_t& out) {
    const Value* value = Member(object, key);
    if (value == nullptr || !std::holds_alternative<std::int64_t>(value->data)) {
        return false;
    }
    out = std::get<std::int64_t>(value->data);
    return true;
}

bool Fail(std::string* why, const std::string& text) {
    if (why != nullptr) {
        *why = text;
    }
    return false;
}

bool ReadStore(const Value& value, StoreEntry& store, std::string* why) {
    if (!std::holds_alternative<std::shared_ptr<Object>>(value.data)) {
        return Fail(why, "a store is not an object");
    }
    const Object& object = *std::get<std::shared_ptr<Object>>(value.data);
    std::string text;
    std::optional<std::uint32_t> offset;
    std::optional<std::uint32_t> newValue;
    if (GetString(object, "offset", text)) {
        offset = HexOf(text);
    }
    if (GetString(object, "new", text)) {
        newValue = HexOf(text);
    }
    if (!offset || *offset > 0x7FFF || !newValue) {
        return Fail(why, "a store lacks its offset or its new value");
    }
    store.offset = static_cast<std::int16_t>(*offset);
    store.newValue = *newValue;
    GetString(object, "label", store.label);
    const Value* old = Member(object, "old");
    if (old == nullptr || std::holds_alternative<std::nullptr_t>(old->data)) {
        store.oldValue.reset();
        return true;
    }
    if (!std::holds_alternative<std::string>(old->data)) {
        return Fail(why, "a store's old value is not a 32-bit hexadecimal value");
    }
    store.oldValue = HexOf(std::get<std::string>(old->data));
    if (!store.oldValue) {
        return Fail(why, "a store's old value is not a 32-bit hexadecimal value");
    }
    return true;
}

}  // namespace

int Entry::ChangedCount() const {
    int count = 0;
    for (const StoreEntry& store : stores) {
        count += store.Changed() ? 1 : 0;
    }
    return count;
}

std::string FormatTime(std::int64_t timeMs) {
    std::int64_t days = timeMs / 86'400'000;
    std::int64_t rest = timeMs % 86'400'000;
    if (rest < 0) {
        rest += 86'400'000;
        --days;
    }
    std::int64_t year = 0;
    unsigned month = 0;
    unsigned day = 0;
    CivilFromDays(days, year, month, day);
    char text[40];
    std::snprintf(text, sizeof text, "%04lld-%02u-%02uT%02d:%02d:%02d.%03dZ",
                  static_cast<long long>(year), month, day, static_cast<int>(rest / 3'600'000),
                  static_cast<int>(rest / 60'000 % 60), static_cast<int>(rest / 1000 % 60),
                  static_cast<int>(rest % 1000));
    return text;
}

std::optional<std::int64_t> ParseTime(std::string_view text) {
    if (!text.empty() && (text.back() == 'Z' || text.back() == 'z')) {
        text.remove_suffix(1);
    }
    // Digits of fixed count at pos, or -1.
    const auto digits = [&](std::size_t pos, std::size_t count) -> int {
        if (pos + count > text.size()) {
            return -1;
        }
        int value = 0;
        for (std::size_t i = pos; i < pos + count; ++i) {
            if (text[i] < '0' || text[i] > '9') {
                return -1;
            }
            value = value * 10 + (text[i] - '0');
        }
        return value;
    };
    const int year = digits(0, 4);
    const int month = digits(5, 2);
    const int day = digits(8, 2);
    if (year < 0 || month < 1 || month > 12 || day < 1 || day > 31 || text.size() < 10 ||
        text[4] != '-' || text[7] != '-') {
        return std::nullopt;
    }
    int hour = 0;
    int minute = 0;
    int second = 0;
    int milli = 0;
    if (text.size() > 10) {
        if ((text[10] != 'T' && text[10] != 't' && text[10] != ' ') || text.size() < 16 ||
            text[13] != ':') {
            return std::nullopt;
        }
        hour = digits(11, 2);
        minute = digits(14, 2);
        if (text.size() > 16) {
            if (text[16] != ':' || text.size() < 19) {
                return std::nullopt;
            }
            second = digits(17, 2);
            if (text.size() > 19) {
                if (text[19] != '.' || text.size() != 23) {
                    return std::nullopt;
                }
                milli = digits(20, 3);
            }
        }
        if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 60 ||
            milli < 0) {
            return std::nullopt;
        }
    }
    const std::int64_t days =
        DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    return ((days * 24 + hour) * 60 + minute) * 60'000 + second * 1000 + milli;
}

std::string EntryJson(const Entry& entry) {
    std::string out;
    out.reserve(256 + entry.stores.size() * 72 + entry.detail.size());
    out += "{\"schema\": ";
    AppendString(out, kSchema);
    out += ", \"seq\": " + std::to_string(entry.seq) + ", \"time\": ";
    AppendString(out, FormatTime(entry.timeMs));
    out += ", \"user\": ";
    AppendString(out, entry.user);
    out += ", \"host\": ";
    AppendString(out, entry.host);
    out += ", \"program\": ";
    AppendString(out, entry.program);
    out += ", \"pid\": " + std::to_string(entry.pid) + ", \"window\": ";
    AppendString(out, entry.window);
    out += ", \"source\": ";
    AppendString(out, entry.source);
    out += ", \"detail\": ";
    AppendString(out, entry.detail);
    out += ", \"complete\": ";
    out += entry.complete ? "true" : "false";
    if (!entry.complete) {
        out += ", \"error\": ";
        AppendString(out, entry.error);
    }
    out += ", \"changed\": " + std::to_string(entry.ChangedCount()) + ", \"stores\": [";
    bool first = true;
    for (const StoreEntry& store : entry.stores) {
        out += first ? "{\"label\": " : ", {\"label\": ";
        first = false;
        AppendString(out, store.label);
        char offset[16];
        std::snprintf(offset, sizeof offset, "0x%03X", static_cast<unsigned>(store.offset));
        out += ", \"offset\": ";
        AppendString(out, offset);
        out += ", \"old\": ";
        if (store.oldValue) {
            AppendString(out, ValueText(store.offset, *store.oldValue));
        } else {
            out += "null";
        }
        out += ", \"new\": ";
        AppendString(out, ValueText(store.offset, store.newValue));
        out += "}";
    }
    out += "]}";
    return out;
}

std::string FormatEntry(const Entry& entry) {
    return EntryJson(entry) + "\n";
}

ParseStatus ParseEntry(std::string_view line, Entry& entry, std::string* why) {
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    Value document;
    if (!Parser(line).ParseDocument(document)) {
        Fail(why, "not a whole line of JSON");
        return ParseStatus::kBad;
    }
    if (!std::holds_alternative<std::shared_ptr<Object>>(document.data)) {
        Fail(why, "not a JSON object");
        return ParseStatus::kBad;
    }
    const Object& object = *std::get<std::shared_ptr<Object>>(document.data);
    std::string schema;
    if (!GetString(object, "schema", schema)) {
        Fail(why, "no schema named");
        return ParseStatus::kBad;
    }
    if (schema != kSchema) {
        Fail(why, schema);
        return ParseStatus::kOtherSchema;
    }
    Entry parsed;
    std::int64_t seq = 0;
    std::int64_t pid = 0;
    std::string time;
    if (!GetInteger(object, "seq", seq) || seq <= 0 || !GetString(object, "time", time) ||
        !GetString(object, "source", parsed.source)) {
        Fail(why, "no sequence number, time or source");
        return ParseStatus::kBad;
    }
    const std::optional<std::int64_t> timeMs = ParseTime(time);
    if (!timeMs) {
        Fail(why, "a time that is none: " + time);
        return ParseStatus::kBad;
    }
    parsed.seq = static_cast<std::uint64_t>(seq);
    parsed.timeMs = *timeMs;
    GetString(object, "user", parsed.user);
    GetString(object, "host", parsed.host);
    GetString(object, "program", parsed.program);
    GetInteger(object, "pid", pid);
    parsed.pid = static_cast<long>(pid);
    GetString(object, "window", parsed.window);
    GetString(object, "detail", parsed.detail);
    GetString(object, "error", parsed.error);
    const Value* complete = Member(object, "complete");
    parsed.complete = complete == nullptr || !std::holds_alternative<bool>(complete->data) ||
                      std::get<bool>(complete->data);
    const Value* stores = Member(object, "stores");
    if (stores == nullptr || !std::holds_alternative<std::shared_ptr<Array>>(stores->data)) {
        Fail(why, "no list of stores");
        return ParseStatus::kBad;
    }
    for (const Value& value : *std::get<std::shared_ptr<Array>>(stores->data)) {
        StoreEntry store;
        if (!ReadStore(value, store, why)) {
            return ParseStatus::kBad;
        }
        parsed.stores.push_back(std::move(store));
    }
    entry = std::move(parsed);
    return ParseStatus::kOk;
}

}  // namespace journal
