#include "registers/quoted_text.h"

#include <cstdio>

std::string QuotedText(std::string_view text) {
    std::string quoted = "'";
    quoted.reserve(text.size() + 2);
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || c == '\\' || c == '\'') {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned>(byte));
            quoted += escaped;
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

std::string QuotedPrefix(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) {
        return QuotedText(text);
    }
    return QuotedText(text.substr(0, maxBytes)) + "... (" + std::to_string(text.size()) + " bytes)";
}

std::string ShownName(std::string_view name) {
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            return QuotedText(name);
        }
    }
    return name.empty() ? QuotedText(name) : std::string(name);
}
