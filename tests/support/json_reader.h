// A strict JSON reader for tests that check what a program printed: RFC 8259 text, UTF-8
// strings, no trailing commas, nothing after the document. Written apart from the tool's
// writer, so that the two do not share a mistake. Needs only the standard library.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace test_support::json {

// One JSON value with everything below it, held by value, so a parsed tree stays usable after the
// Reader and its text are gone. type says which member counts; the others keep their defaults.
// Str, Int and Bool throw std::logic_error on another type instead of converting, so a test can't
// mistake the string "1" for the number 1.
struct Value {
    enum class Type { kNull, kBool, kNumber, kString, kArray, kObject };
    Type type = Type::kNull;
    bool boolean = false;
    double number = 0;
    std::string string;
    std::vector<Value> array;
    std::map<std::string, Value> object;
    // Kept beside object because the map sorts its keys: {"b":1,"a":2} gives b, a here but
    // iterates as a, b there.
    std::vector<std::string> keys;  // of an object, in the order written

    bool IsNull() const { return type == Type::kNull; }
    bool Has(const std::string& key) const { return object.count(key) != 0; }
    // A member or an element; throws when there is none, so a test fails with a message
    // instead of reading past the end.
    const Value& operator[](const std::string& key) const {
        const auto it = object.find(key);
        if (type != Type::kObject || it == object.end()) {
            throw std::out_of_range("no member '" + key + "'");
        }
        return it->second;
    }
    const Value& operator[](std::size_t i) const {
        if (type != Type::kArray || i >= array.size()) {
            throw std::out_of_range("no element " + std::to_string(i));
        }
        return array[i];
    }
    // Anything but an array falls to the object map, which is empty for null, booleans, numbers
    // and strings, so those have size 0.
    std::size_t size() const { return type == Type::kArray ? array.size() : object.size(); }
    const std::string& Str() const {
        if (type != Type::kString) {
            throw std::logic_error("not a string");
        }
        return string;
    }
    long long Int() const {
        if (type != Type::kNumber) {
            throw std::logic_error("not a number");
        }
        // The cast drops a fraction: 2.9 gives 2, and -2.9 gives -2.
        return static_cast<long long>(number);
    }
    bool Bool() const {
        if (type != Type::kBool) {
            throw std::logic_error("not a boolean");
        }
        return boolean;
    }
};

// Recursive descent over one cursor, at_, that only moves forward and never passes the end of the
// text. Peek skips blanks and looks without consuming, Parse picks the rule by that character, and
// each rule leaves at_ just past what it took. The cursor is not reset, so a Reader serves for one
// document.
class Reader {
  public:
    explicit Reader(std::string_view text) : text_(text) {}

    std::optional<Value> Document(std::string* error) {
        try {
            Value value = Parse(0);
            // Blanks after the value, such as a final newline, are allowed; anything else left
            // over fails the whole document.
            Blank();
            if (at_ != text_.size()) {
                Fail("text after the document");
            }
            return value;
        } catch (const std::runtime_error& e) {
            if (error != nullptr) {
                *error = std::string(e.what()) + " at byte " + std::to_string(at_);
            }
            return std::nullopt;
        }
    }

  private:
    [[noreturn]] void Fail(const std::string& what) { throw std::runtime_error(what); }

    // The four characters JSON counts as white space; isspace would also accept form feed and
    // vertical tab.
    void Blank() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' ||
                                      text_[at_] == '\n' || text_[at_] == '\r')) {
            ++at_;
        }
    }
    char Peek() {
        Blank();
        if (at_ >= text_.size()) {
            Fail("the text ends early");
        }
        return text_[at_];
    }
    void Expect(std::string_view word) {
        // substr shortens itself at the end of the text, so a cut-off "tru" compares unequal
        // without a length check. Blanks are not skipped here, and a longer word such as "truex"
        // passes, to be refused by whoever reads the x next.
        if (text_.substr(at_, word.size()) != word) {
            Fail("expected '" + std::string(word) + "'");
        }
        at_ += word.size();
    }

    Value Parse(int depth) {
        // Bounds the recursion, so that deep input gives an error and not a stack overflow. The
        // outermost value has depth 0: 65 empty arrays inside one another pass, a 66th fails.
        if (depth > 64) {
            Fail("nested too deeply");
        }
        Value value;
        switch (Peek()) {
            case '{':
                value.type = Value::Type::kObject;
                ++at_;
                if (Peek() == '}') {
                    ++at_;
                    return value;
                }
                // Each round needs a key first, so {"a":1,} fails at the brace with "expected a
                // key".
                for (;;) {
                    if (Peek() != '"') {
                        Fail("expected a key");
                    }
                    std::string key = String();
                    if (Peek() != ':') {
                        Fail("expected ':'");
                    }
                    ++at_;
                    if (value.object.count(key) != 0) {
                        Fail("the key '" + key + "' twice");
                    }
                    value.keys.push_back(key);
                    value.object[key] = Parse(depth + 1);
                    const char next = Peek();
                    ++at_;
                    if (next == '}') {
                        return value;
                    }
                    if (next != ',') {
                        Fail("expected ',' or '}'");
                    }
                }
            case '[':
                value.type = Value::Type::kArray;
                ++at_;
                if (Peek() == ']') {
                    ++at_;
                    return value;
                }
                for (;;) {
                    // After a comma another value must follow: in [1,] the bracket reaches Number,
                    // which fails for want of a digit.
                    value.array.push_back(Parse(depth + 1));
                    const char next = Peek();
                    ++at_;
                    if (next == ']') {
                        return value;
                    }
                    if (next != ',') {
                        Fail("expected ',' or ']'");
                    }
                }
            case '"':
                value.type = Value::Type::kString;
                value.string = String();
                return value;
            case 't':
                Expect("true");
                value.type = Value::Type::kBool;
                value.boolean = true;
                return value;
            case 'f':
                Expect("false");
                value.type = Value::Type::kBool;
                return value;
            case 'n':
                Expect("null");
                return value;
            // Any other character is tried as a number, so a stray one is reported as "expected a
            // digit".
            default:
                value.type = Value::Type::kNumber;
                value.number = Number();
                return value;
        }
    }

    double Number() {
        // Checks the JSON grammar by hand first, because strtod alone would also take "+1", ".5",
        // "0x10" or "inf".
        const std::size_t start = at_;
        auto digits = [&] {
            const std::size_t from = at_;
            while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') {
                ++at_;
            }
            if (at_ == from) {
                Fail("expected a digit");
            }
        };
        // Parse has already peeked a character here, so only the reads after this one need a
        // bounds check.
        if (text_[at_] == '-') {
            ++at_;
        }
        // A leading zero stands alone: "01" ends after the 0, and the caller then refuses the 1.
        if (at_ < text_.size() && text_[at_] == '0') {
            ++at_;
        } else {
            digits();
        }
        if (at_ < text_.size() && text_[at_] == '.') {
            ++at_;
            digits();
        }
        if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
            ++at_;
            if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) {
                ++at_;
            }
            digits();
        }
        // strtod needs a terminated string and a view has no terminator, hence the copy. A number
        // too large, such as 1e999, becomes infinity and is not refused.
        return std::strtod(std::string(text_.substr(start, at_ - start)).c_str(), nullptr);
    }

    // Exactly four hex digits in either case, highest first: 00e9 gives 0xE9.
    unsigned Hex4() {
        if (at_ + 4 > text_.size()) {
            Fail("a short \\u escape");
        }
        unsigned code = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = text_[at_++];
            code <<= 4;
            if (c >= '0' && c <= '9') {
                code |= static_cast<unsigned>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                code |= static_cast<unsigned>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                code |= static_cast<unsigned>(c - 'A' + 10);
            } else {
                Fail("a bad \\u escape");
            }
        }
        return code;
    }

    // Encodes a code point as UTF-8, six bits to each byte after the first: 0xE9 becomes C3 A9.
    // Only a surrogate pair reaches the four-byte branch, as a single escape ends at 0xFFFF.
    static void Append(std::string& out, unsigned code) {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    // One UTF-8 character of the raw text, checked: the document must be valid UTF-8.
    void Utf8(std::string& out) {
        const auto lead = static_cast<unsigned char>(text_[at_]);
        int more = 0;
        unsigned code = 0;
        // C0 and C1 could only begin overlong forms of ASCII, and F5 upwards lies past 0x10FFFF,
        // so neither is a valid lead byte.
        if (lead >= 0xC2 && lead <= 0xDF) {
            more = 1;
            code = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            more = 2;
            code = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            more = 3;
            code = lead & 0x07;
        } else {
            Fail("a byte that is no UTF-8");
        }
        const std::size_t start = at_++;
        for (int i = 0; i < more; ++i) {
            if (at_ >= text_.size() || (static_cast<unsigned char>(text_[at_]) & 0xC0) != 0x80) {
                Fail("a cut-off UTF-8 sequence");
            }
            code = (code << 6) | (static_cast<unsigned char>(text_[at_++]) & 0x3F);
        }
        // Indexed by the number of continuation bytes. E0 80 80 decodes to 0, below 0x800, and is
        // refused as overlong; F4 90 80 80 gives 0x110000 and is too large.
        const unsigned smallest[] = {0, 0x80, 0x800, 0x10000};
        if (code < smallest[more] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            Fail("an overlong or impossible UTF-8 sequence");
        }
        // The checked bytes are copied as they stood; code served only for the check.
        out.append(text_.substr(start, at_ - start));
    }

    std::string String() {
        ++at_;  // the opening quote
        std::string out;
        for (;;) {
            if (at_ >= text_.size()) {
                Fail("a string without its end");
            }
            // Unsigned, because with a signed char the bytes from 0x80 up would be negative and
            // pass for control characters.
            const auto c = static_cast<unsigned char>(text_[at_]);
            if (c == '"') {
                ++at_;
                return out;
            }
            if (c < 0x20) {
                Fail("a control character in a string");
            }
            if (c >= 0x80) {
                Utf8(out);
                continue;
            }
            ++at_;
            if (c != '\\') {
                out += static_cast<char>(c);
                continue;
            }
            if (at_ >= text_.size()) {
                Fail("a string without its end");
            }
            const char e = text_[at_++];
            switch (e) {
                case '"':
                case '\\':
                case '/':
                    out += e;
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'u': {
                    unsigned code = Hex4();
                    if (code >= 0xD800 && code <= 0xDBFF) {
                        // A high surrogate means nothing alone, so the low one must follow at once
                        // as a second escape.
                        Expect("\\u");
                        const unsigned low = Hex4();
                        if (low < 0xDC00 || low > 0xDFFF) {
                            Fail("a lone surrogate");
                        }
                        // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200
                        // = 0x1F600.
                        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                    } else if (code >= 0xDC00 && code <= 0xDFFF) {
                        Fail("a lone surrogate");
                    }
                    Append(out, code);
                    break;
                }
                default:
                    Fail("a bad escape");
            }
        }
    }

    // A view, not a copy: the caller's text must outlive the Reader.
    std::string_view text_;
    std::size_t at_ = 0;
};

// The document text holds, or nullopt with the reason in error.
inline std::optional<Value> Parse(std::string_view text, std::string* error = nullptr) {
    return Reader(text).Document(error);
}

}  // namespace test_support::json
