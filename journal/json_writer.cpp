/*
 * Builds JSON text by appending to one string, with no tree in between. Strings and keys pass
 * through the quoting code, which checks UTF-8 byte by byte and escapes what JSON forbids. Values
 * and keys first settle the comma, using a stack with one flag per open container and a marker for
 * a key awaiting its value. Calls must therefore come in document order, with each begin matched
 * by its end.
 */
#include "journal/json_writer.h"

#include <cstdio>

namespace json {

namespace {

// Length of the valid UTF-8 sequence at text[at], or 0 when none starts there (a stray
// continuation byte, an overlong form, a surrogate, past U+10FFFF, or a cut-off sequence).
std::size_t Utf8Length(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    // The second byte's range rules out bad values early: E0 80 would be overlong, ED A0 a
    // surrogate, F4 90 past U+10FFFF.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // Must come before the continuation bytes are read, since they may lie past the end of the
    // view.
    if (at + length > text.size()) {
        return 0;
    }
    // The second byte has the narrowed range; the others any continuation byte.
    if (byte(at + 1) < low || byte(at + 1) > high) {
        return 0;
    }
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) {
            return 0;
        }
    }
    return length;
}

}  // namespace

std::string Quoted(std::string_view text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            const std::size_t length = Utf8Length(text, i);
            if (length == 0) {
                out += "\\ufffd";
                // Only one byte is skipped, so valid text after a broken sequence survives: E2 82
                // 41 gives two replacements, then A.
                ++i;
            } else {
                out.append(text.substr(i, length));
                i += length;
            }
            continue;
        }
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
                    out += escaped;
                } else {
                    out += static_cast<char>(c);
                }
        }
        ++i;
    }
    return out + "\"";
}

// Key takes the comma for its pair and clears the container's flag, so the value after it returns
// early. Outside any container the stack is empty and no comma is added.
void Writer::Separate() {
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (!first_.empty()) {
        if (!first_.back()) {
            text_ += ", ";
        }
        first_.back() = false;
    }
}

Writer& Writer::BeginObject() {
    Separate();
    text_ += '{';
    first_.push_back(true);
    return *this;
}

Writer& Writer::EndObject() {
    text_ += '}';
    // The enclosing container's flag was cleared when this object began, so a following sibling
    // gets its comma.
    first_.pop_back();
    return *this;
}

Writer& Writer::BeginArray() {
    Separate();
    text_ += '[';
    first_.push_back(true);
    return *this;
}

Writer& Writer::EndArray() {
    text_ += ']';
    first_.pop_back();
    return *this;
}

Writer& Writer::Key(std::string_view key) {
    Separate();
    text_ += Quoted(key);
    text_ += ": ";
    afterKey_ = true;
    return *this;
}

Writer& Writer::String(std::string_view text) {
    Separate();
    text_ += Quoted(text);
    return *this;
}

Writer& Writer::Int(std::int64_t value) {
    Separate();
    text_ += std::to_string(value);
    return *this;
}

Writer& Writer::Bool(bool value) {
    Separate();
    text_ += value ? "true" : "false";
    return *this;
}

Writer& Writer::Null() {
    Separate();
    text_ += "null";
    return *this;
}

Writer& Writer::Raw(std::string_view json) {
    Separate();
    // Appended unchecked and unescaped, so the caller must pass one complete JSON value.
    text_ += json;
    return *this;
}

}  // namespace json
