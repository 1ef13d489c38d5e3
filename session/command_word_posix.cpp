#include <algorithm>
#include <cctype>
#include <cstring>

#include "session/dialog_command_line.h"

// A path as a shell word the user can paste: single quotes unless every character is plain.
std::string CommandWord(const std::string& path) {
    const bool plain = !path.empty() && std::all_of(path.begin(), path.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) ||
               (c != '\0' && std::strchr("/._-+:,=@%", c) != nullptr);
    });
    if (plain) {
        return path;
    }
    std::string word = "'";
    for (char c : path) {
        word += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return word + "'";
}
