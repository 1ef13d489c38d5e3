#include "regfile/profile.h"

#include "regfile/atomic_file.h"

namespace profile {

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

char Lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Names are 8-bit text; only ASCII letters fold, as in the platform's comparison.
bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (Lower(a[i]) != Lower(b[i])) {
            return false;
        }
    }
    return true;
}

bool HasLineBreak(std::string_view text) {
    return text.find_first_of("\r\n") != std::string_view::npos;
}

// What one line of a profile file is.
struct LineKind {
    enum Kind { kOther, kSection, kKey } kind = kOther;
    std::string_view name;   // section or key name, trimmed
    std::string_view value;  // key value, trimmed, quotes not yet removed
    std::size_t keyEnd = 0;  // where the key's own spelling ends in the line
};

// A UTF-8 byte-order mark, which editors put before the first line; it is no part of a name.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

LineKind Classify(std::string_view line) {
    LineKind result;
    const std::size_t start = line.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
    const std::size_t first = line.find_first_not_of(" \t", start);
    if (first == std::string_view::npos || line[first] == ';') {
        return result;
    }
    if (line[first] == '[') {
        std::string_view name = line.substr(first + 1);
        const std::size_t close = name.find(']');
        if (close != std::string_view::npos) {
            name = name.substr(0, close);
        }
        result.kind = LineKind::kSection;
        result.name = Trim(name);
        return result;
    }
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
        return result;
    }
    result.kind = LineKind::kKey;
    result.name = Trim(line.substr(first, equals - first));
    result.value = Trim(line.substr(equals + 1));
    result.keyEnd = result.name.empty() ? first : first + result.name.size();
    return result;
}

std::string_view Unquote(std::string_view value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

}  // namespace

Document Document::Parse(std::string_view text) {
    Document document;
    bool newlineSeen = false;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t stop = text.find_first_of("\r\n", pos);
        Line line;
        if (stop == std::string_view::npos) {
            line.text = text.substr(pos);
            pos = text.size();
        } else {
            line.text = text.substr(pos, stop - pos);
            const bool crlf =
                text[stop] == '\r' && stop + 1 < text.size() && text[stop + 1] == '\n';
            line.end = text.substr(stop, crlf ? 2 : 1);
            pos = stop + line.end.size();
            if (!newlineSeen) {
                document.newline_ = line.end;
                newlineSeen = true;
            }
        }
        document.lines_.push_back(std::move(line));
    }
    return document;
}

std::optional<Document> Document::Read(const std::filesystem::path& path, std::string* error) {
    const std::optional<std::string> text = ReadFileText(path, error);
    if (!text) {
        return std::nullopt;
    }
    return Parse(*text);
}

std::optional<Document> Document::ReadForUpdate(const std::filesystem::path& path,
                                                std::string* error) {
    bool missing = false;
    std::string reason;
    const std::optional<std::string> text = ReadFileText(path, &reason, &missing);
    if (!text) {
        // A dangling symbolic link is missing too: a new file at the link's target.
        if (missing) {
            return Document{};
        }
        if (error != nullptr) {
            *error = reason;
        }
        return std::nullopt;
    }
    return Parse(*text);
}

std::optional<std::string> Document::Get(std::string_view section, std::string_view key) const {
    bool inSection = false;
    for (const Line& line : lines_) {
        const LineKind kind = Classify(line.text);
        if (kind.kind == LineKind::kSection) {
            if (inSection) {
                break;  // only the first matching section counts
            }
            inSection = SameName(kind.name, section);
        } else if (inSection && kind.kind == LineKind::kKey && SameName(kind.name, key)) {
            return std::string(Unquote(kind.value));
        }
    }
    return std::nullopt;
}

bool Document::HasSection(std::string_view section) const {
    for (const Line& line : lines_) {
        const LineKind kind = Classify(line.text);
        if (kind.kind == LineKind::kSection && SameName(kind.name, section)) {
            return true;
        }
    }
    return false;
}

bool Document::Set(std::string_view section, std::string_view key, std::string_view value) {
    if (HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value) ||
        key.find('=') != std::string_view::npos || section.find(']') != std::string_view::npos) {
        return false;
    }
    std::size_t header = lines_.size();
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const LineKind kind = Classify(lines_[i].text);
        if (kind.kind == LineKind::kSection && SameName(kind.name, section)) {
            header = i;
            break;
        }
    }
    const std::string entry = std::string(key) + "=" + std::string(value);
    if (header == lines_.size()) {
        if (!lines_.empty() && lines_.back().end.empty()) {
            lines_.back().end = newline_;
        }
        lines_.push_back({"[" + std::string(section) + "]", newline_});
        lines_.push_back({entry, newline_});
        return true;
    }
    std::size_t lastKey = header;
    for (std::size_t i = header + 1; i < lines_.size(); ++i) {
        const LineKind kind = Classify(lines_[i].text);
        if (kind.kind == LineKind::kSection) {
            break;
        }
        if (kind.kind != LineKind::kKey) {
            continue;
        }
        if (SameName(kind.name, key)) {
            std::string& text = lines_[i].text;
            text = text.substr(0, kind.keyEnd) + "=" + std::string(value);
            return true;
        }
        lastKey = i;
    }
    if (lines_[lastKey].end.empty()) {
        lines_[lastKey].end = newline_;
    }
    // The end of the line before it, not the file's first: in a file of mixed ends a CR before
    // a blank LF line would make one CRLF of the two, and the blank line would be lost.
    const std::string end = lines_[lastKey].end;
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(lastKey + 1), {entry, end});
    return true;
}

std::string Document::Text() const {
    std::string text;
    for (const Line& line : lines_) {
        text += line.text;
        text += line.end;
    }
    return text;
}

bool Document::Write(const std::filesystem::path& path, std::string* error) const {
    return ReplaceFileAtomically(path, Text(), error);
}

std::string GetString(std::string_view section, std::string_view key, std::string_view defaultValue,
                      std::size_t size, const std::filesystem::path& path) {
    std::optional<std::string> value;
    if (const std::optional<Document> document = Document::Read(path)) {
        value = document->Get(section, key);
    }
    if (!value) {
        while (!defaultValue.empty() && IsBlank(defaultValue.back())) {
            defaultValue.remove_suffix(1);
        }
        value = std::string(defaultValue);
    }
    // The platform's buffer holds size characters with the terminator.
    if (size == 0) {
        return {};
    }
    if (value->size() > size - 1) {
        value->resize(size - 1);
    }
    return *value;
}

bool UpdateDocument(const std::filesystem::path& path,
                    const std::function<bool(Document&, std::string* error)>& change,
                    std::string* error) {
    return UpdateFile(
        path,
        [&change](const std::string* oldText, std::string* reason) -> std::optional<std::string> {
            Document document = oldText != nullptr ? Document::Parse(*oldText) : Document{};
            if (!change(document, reason)) {
                return std::nullopt;
            }
            return document.Text();
        },
        error);
}

bool WriteString(std::string_view section, std::string_view key, std::string_view value,
                 const std::filesystem::path& path, std::string* error) {
    return UpdateDocument(
        path,
        [&](Document& document, std::string* reason) {
            if (document.Set(section, key, value)) {
                return true;
            }
            if (reason != nullptr) {
                *reason = "The name or the value contains a line break or a separator.";
            }
            return false;
        },
        error);
}

}  // namespace profile
