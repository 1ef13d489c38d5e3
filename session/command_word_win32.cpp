#include "session/dialog_command_line.h"

// An argument as the command prompt takes it: in double quotes when it holds a blank or a
// quote, with inner quotes doubled.
std::string CommandWord(const std::string& path) {
    if (!path.empty() && path.find_first_of(" \t\"") == std::string::npos) {
        return path;
    }
    std::string word = "\"";
    for (char c : path) {
        word += c == '"' ? std::string("\"\"") : std::string(1, c);
    }
    return word + "\"";
}
