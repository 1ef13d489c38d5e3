#include "ui/file_filter.h"

#include <vector>

namespace {

std::vector<std::string_view> Split(std::string_view text, std::string_view separators) {
    std::vector<std::string_view> parts;
    std::size_t pos = 0;
    for (;;) {
        const std::size_t stop = text.find_first_of(separators, pos);
        parts.push_back(text.substr(pos, stop == std::string_view::npos ? stop : stop - pos));
        if (stop == std::string_view::npos) {
            return parts;
        }
        pos = stop + 1;
    }
}

// "*.rgf;*.bak" (or blank-separated) as the toolkit's blank-separated list, "*.rgf *.bak".
std::string PatternList(std::string_view patterns) {
    std::string list;
    for (std::string_view pattern : Split(patterns, "; \t")) {
        if (pattern.empty()) {
            continue;
        }
        if (!list.empty()) {
            list += ' ';
        }
        list += pattern;
    }
    return list;
}

}  // namespace

std::string TranslateFileFilter(std::string_view filter) {
    const std::vector<std::string_view> parts = Split(filter, "|");
    std::string translated;
    // Pairs of description and pattern; an empty description is the "||" that ends the list.
    for (std::size_t i = 0; i + 1 < parts.size() && !parts[i].empty(); i += 2) {
        const std::string patterns = PatternList(parts[i + 1]);
        if (patterns.empty()) {
            continue;
        }
        // A description that already names the pattern in its last group keeps its spelling;
        // any other gets the pattern in a group of its own after whatever it says.
        std::string entry(parts[i]);
        const std::size_t open = entry.rfind('(');
        if (!entry.empty() && entry.back() == ')' && open != std::string::npos &&
            PatternList(std::string_view(entry).substr(open + 1, entry.size() - open - 2)) ==
                patterns) {
            entry.resize(open);
        } else {
            entry += ' ';
        }
        entry += '(' + patterns + ')';
        if (!translated.empty()) {
            translated += ";;";
        }
        translated += entry;
    }
    return translated;
}
