#include "regfile/profile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_map>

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
    std::size_t first = line.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
    while (first < line.size() && IsBlank(line[first])) {
        ++first;
    }
    if (first == line.size() || line[first] == ';') {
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

// One line of a text: its bytes are [begin, end), its line end [end, next).
struct LineSpan {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t next = 0;
};

// The first position from pos that is not a line end. Blank lines are neither sections nor
// keys, so a pass steps over them without looking at them one by one.
std::size_t SkipLineEnds(std::string_view text, std::size_t pos) {
    while (pos < text.size() && (text[pos] == '\n' || text[pos] == '\r')) {
        ++pos;
    }
    return pos;
}

// The line that starts at pos, which is inside text.
LineSpan LineAt(std::string_view text, std::size_t pos) {
    const std::size_t size = text.size();
    std::size_t stop = pos;
    while (stop < size && text[stop] != '\n' && text[stop] != '\r') {
        ++stop;
    }
    std::size_t next = stop;
    if (next < size) {
        next += (text[next] == '\r' && next + 1 < size && text[next + 1] == '\n') ? 2 : 1;
    }
    return {pos, stop, next};
}

std::string_view LineText(std::string_view text, const LineSpan& line) {
    return text.substr(line.begin, line.end - line.begin);
}

// The header line of the first section named section; nullopt when there is none.
std::optional<LineSpan> FindSection(std::string_view text, std::string_view section) {
    for (std::size_t pos = SkipLineEnds(text, 0); pos < text.size();
         pos = SkipLineEnds(text, pos)) {
        const LineSpan line = LineAt(text, pos);
        const LineKind kind = Classify(LineText(text, line));
        if (kind.kind == LineKind::kSection && SameName(kind.name, section)) {
            return line;
        }
        pos = line.next;
    }
    return std::nullopt;
}

// Calls visit(line, kind) for each key line of the block that header starts, in order, until
// visit returns false. Returns the last key line seen, or header when the block has none.
template <typename Visit>
LineSpan VisitBlock(std::string_view text, const LineSpan& header, Visit&& visit) {
    LineSpan lastKey = header;
    for (std::size_t pos = SkipLineEnds(text, header.next); pos < text.size();
         pos = SkipLineEnds(text, pos)) {
        const LineSpan line = LineAt(text, pos);
        const LineKind kind = Classify(LineText(text, line));
        if (kind.kind == LineKind::kSection) {
            break;
        }
        if (kind.kind == LineKind::kKey) {
            lastKey = line;
            if (!visit(line, kind)) {
                break;
            }
        }
        pos = line.next;
    }
    return lastKey;
}

bool Refused(std::string_view section, std::string_view key, std::string_view value) {
    return HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value) ||
           key.find('=') != std::string_view::npos || section.find(']') != std::string_view::npos;
}

// Whether the lines a write makes for section and key read back as that section and key.
// Only then can several keys be set in one pass: an odd name ("; k", " k") makes a line that
// a later Set does not find, and the order of such lines depends on setting one at a time.
bool ReadsBackAsNamed(std::string_view section, std::string_view key) {
    return Trim(section).size() == section.size() && Trim(key).size() == key.size() &&
           !key.starts_with(';') && !key.starts_with('[') && !key.starts_with(kByteOrderMark);
}

using Entry = std::pair<std::string_view, std::string_view>;

// The keys of entries, all different as names, found by name in constant time: a pass over a
// block of a million keys compares each with one candidate, not with every key set.
class FoldedNames {
  public:
    explicit FoldedNames(std::span<const Entry> entries) {
        std::string folded;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            Fold(entries[i].first, folded);
            index_.emplace(folded, i);
            shortest_ = std::min(shortest_, folded.size());
            longest_ = std::max(longest_, folded.size());
        }
    }

    // The entry named name; scratch is reused between calls, so a pass allocates nothing.
    std::optional<std::size_t> Find(std::string_view name, std::string& scratch) const {
        if (name.size() < shortest_ || name.size() > longest_) {
            return std::nullopt;
        }
        Fold(name, scratch);
        const auto found = index_.find(scratch);
        return found == index_.end() ? std::nullopt : std::optional(found->second);
    }

  private:
    static void Fold(std::string_view name, std::string& folded) {
        folded.assign(name);
        for (char& c : folded) {
            c = Lower(c);
        }
    }

    std::unordered_map<std::string, std::size_t> index_;
    std::size_t shortest_ = std::string::npos;
    std::size_t longest_ = 0;
};

// Sets entries, whose keys are all different as names, in section of text with one pass and
// one new copy of the text. Keys already in the section's first block are replaced in place;
// the others follow its last key line, in order.
void ApplySets(std::string& text, std::string_view newline, std::string_view section,
               std::span<const Entry> entries) {
    const std::optional<LineSpan> header = FindSection(text, section);
    if (!header) {
        if (!text.empty() && text.back() != '\n' && text.back() != '\r') {
            text += newline;
        }
        text += '[';
        text += section;
        text += ']';
        text += newline;
        for (const auto& [key, value] : entries) {
            text += key;
            text += '=';
            text += value;
            text += newline;
        }
        return;
    }

    // Where each entry's value goes: [from, to) of text, or nothing yet.
    struct Replacement {
        std::size_t from = 0;
        std::size_t to = 0;
        bool found = false;
    };
    std::vector<Replacement> replacements(entries.size());
    std::size_t missing = entries.size();
    const FoldedNames names(entries);
    std::string scratch;
    const LineSpan lastKey =
        VisitBlock(text, *header, [&](const LineSpan& line, const LineKind& kind) {
            if (missing > 0) {
                const std::optional<std::size_t> i = names.Find(kind.name, scratch);
                if (i && !replacements[*i].found) {
                    replacements[*i] = {line.begin + kind.keyEnd, line.end, true};
                    --missing;
                }
            }
            return true;  // the last key line is needed, so the whole block is read
        });

    // The lines of new keys end as the line they follow; one without an end gets the file's.
    const bool lastKeyUnended = lastKey.next == lastKey.end;
    const std::string_view end =
        lastKeyUnended ? newline
                       : std::string_view(text).substr(lastKey.end, lastKey.next - lastKey.end);

    std::vector<std::size_t> order;  // replacements by position in the text
    std::size_t added = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (replacements[i].found) {
            order.push_back(i);
            added += 1 + entries[i].second.size();
        } else {
            added += entries[i].first.size() + 1 + entries[i].second.size() + end.size();
        }
    }
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return replacements[a].from < replacements[b].from;
    });

    std::string out;
    out.reserve(text.size() + added + (lastKeyUnended ? newline.size() : 0));
    std::size_t copied = 0;
    for (const std::size_t i : order) {
        out.append(text, copied, replacements[i].from - copied);
        out += '=';
        out += entries[i].second;
        copied = replacements[i].to;
    }
    // Every replaced line is in the block, at or before its last key line.
    out.append(text, copied, lastKey.next - copied);
    if (lastKeyUnended) {
        out += newline;
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (!replacements[i].found) {
            out += entries[i].first;
            out += '=';
            out += entries[i].second;
            out += end;
        }
    }
    out.append(text, lastKey.next, std::string::npos);
    text.swap(out);
}

}  // namespace

Document Document::Parse(std::string_view text) {
    return Adopt(std::string(text));
}

Document Document::Adopt(std::string text) {
    Document document;
    text.resize(WithoutNulTail(text).size());
    document.text_ = std::move(text);
    const std::size_t stop = document.text_.find_first_of("\r\n");
    if (stop != std::string::npos) {
        const LineSpan first = LineAt(document.text_, 0);
        document.newline_ = document.text_.substr(first.end, first.next - first.end);
    }
    return document;
}

void NoteOutOfMemory(std::string* error) noexcept {
    if (error == nullptr) {
        return;
    }
    try {
        *error = std::strerror(ENOMEM);
    } catch (const std::bad_alloc&) {
        error->clear();  // even the reason does not fit; an empty one is still a failure
    }
}

std::optional<std::string> WideEncodingOf(std::string_view text) {
    const auto starts = [text](std::string_view mark) { return text.starts_with(mark); };
    using namespace std::string_view_literals;
    if (starts("\xFF\xFE\0\0"sv)) {
        return "It is UTF-32 text (little-endian, with a byte-order mark); only 8-bit text "
               "such as UTF-8 is read. It is left as it was.";
    }
    if (starts("\0\0\xFE\xFF"sv)) {
        return "It is UTF-32 text (big-endian, with a byte-order mark); only 8-bit text such "
               "as UTF-8 is read. It is left as it was.";
    }
    const char* order = nullptr;
    const char* mark = "with a byte-order mark";
    if (starts("\xFF\xFE")) {
        order = "little-endian";
    } else if (starts("\xFE\xFF")) {
        order = "big-endian";
    } else {
        // Without a mark: ASCII characters in UTF-16 have a zero byte beside each. Pairs of
        // two zero bytes (the NUL tail of a save cut short) say nothing either way.
        constexpr std::size_t kPairsLooked = 128;
        std::size_t counted = 0;
        std::size_t little = 0;
        std::size_t big = 0;
        for (std::size_t i = 0; i + 1 < text.size() && i / 2 < kPairsLooked; i += 2) {
            const bool lowZero = text[i] == '\0';
            const bool highZero = text[i + 1] == '\0';
            if (lowZero && highZero) {
                continue;
            }
            ++counted;
            little += highZero ? 1 : 0;
            big += lowZero ? 1 : 0;
        }
        mark = "without a byte-order mark";
        if (counted >= 2 && little * 4 >= counted * 3) {
            order = "little-endian";
        } else if (counted >= 2 && big * 4 >= counted * 3) {
            order = "big-endian";
        }
    }
    if (order == nullptr) {
        return std::nullopt;
    }
    return std::string("It is UTF-16 text (") + order + ", " + mark +
           "); only 8-bit text such as UTF-8 is read. It is left as it was: save it as UTF-8 "
           "in an editor to use it.";
}

std::string_view WithoutNulTail(std::string_view text) {
    const std::size_t last = text.find_last_not_of('\0');
    return text.substr(0, last == std::string_view::npos ? 0 : last + 1);
}

namespace {

// The document of a file's text, or nullopt with the reason for text of a wide encoding.
std::optional<Document> DocumentOfText(std::string text, std::string* error) {
    if (std::optional<std::string> wide = WideEncodingOf(text)) {
        if (error != nullptr) {
            *error = std::move(*wide);
        }
        return std::nullopt;
    }
    return Document::Adopt(std::move(text));
}

}  // namespace

std::optional<Document> Document::Read(const std::filesystem::path& path, std::string* error) {
    return OrOutOfMemory(error, [&]() -> std::optional<Document> {
        std::optional<std::string> text = atomic_file::ReadFileText(path, error);
        if (!text) {
            return std::nullopt;
        }
        return DocumentOfText(std::move(*text), error);
    });
}

std::optional<Document> Document::ReadForUpdate(const std::filesystem::path& path,
                                                std::string* error) {
    return OrOutOfMemory(error, [&]() -> std::optional<Document> {
        bool missing = false;
        std::string reason;
        std::optional<std::string> text = atomic_file::ReadFileText(path, &reason, &missing);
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
        return DocumentOfText(std::move(*text), error);
    });
}

std::optional<std::string> Document::Get(std::string_view section, std::string_view key) const {
    std::optional<std::string> value;
    if (const std::optional<LineSpan> header = FindSection(text_, section)) {
        VisitBlock(text_, *header, [&](const LineSpan&, const LineKind& kind) {
            if (SameName(kind.name, key)) {
                value = std::string(Unquote(kind.value));  // the first matching key wins
                return false;
            }
            return true;
        });
    }
    return value;
}

bool Document::HasSection(std::string_view section) const {
    return FindSection(text_, section).has_value();
}

bool Document::ForEachKey(
    std::string_view section,
    const std::function<void(std::string_view name, std::string_view value)>& visit) const {
    const std::optional<LineSpan> header = FindSection(text_, section);
    if (!header) {
        return false;
    }
    VisitBlock(text_, *header, [&](const LineSpan&, const LineKind& kind) {
        visit(kind.name, Unquote(kind.value));
        return true;
    });
    return true;
}

bool Document::Set(std::string_view section, std::string_view key, std::string_view value) {
    if (Refused(section, key, value)) {
        return false;
    }
    const Entry entry{key, value};
    ApplySets(text_, newline_, section, std::span<const Entry>(&entry, 1));
    return true;
}

bool Document::SetMany(std::string_view section, std::span<const Entry> entries) {
    bool ordinary = Trim(section).size() == section.size();
    for (const auto& [key, value] : entries) {
        if (Refused(section, key, value)) {
            return false;
        }
        ordinary = ordinary && ReadsBackAsNamed(section, key);
    }
    if (!ordinary) {
        for (const auto& [key, value] : entries) {
            Set(section, key, value);
        }
        return true;
    }
    // A key given twice is set once, where it first goes, to its last value.
    std::vector<Entry> unique;
    unique.reserve(entries.size());
    for (const Entry& entry : entries) {
        const auto same = std::find_if(unique.begin(), unique.end(), [&](const Entry& u) {
            return SameName(u.first, entry.first);
        });
        if (same == unique.end()) {
            unique.push_back(entry);
        } else {
            same->second = entry.second;
        }
    }
    ApplySets(text_, newline_, section, unique);
    return true;
}

bool Document::Write(const std::filesystem::path& path, std::string* error) const {
    return atomic_file::ReplaceFileAtomically(path, text_, error);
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
    // Memory running out while the new text is made is reported through UpdateFile, which
    // then leaves the file alone; elsewhere in the save, by the outer guard.
    return OrOutOfMemory(error, [&] {
        return atomic_file::UpdateFile(
            path,
            [&change](const std::string* oldText,
                      std::string* reason) -> std::optional<std::string> {
                return OrOutOfMemory(reason, [&]() -> std::optional<std::string> {
                    if (oldText != nullptr) {
                        if (std::optional<std::string> wide = WideEncodingOf(*oldText)) {
                            if (reason != nullptr) {
                                *reason = std::move(*wide);
                            }
                            return std::nullopt;
                        }
                    }
                    Document document = oldText != nullptr ? Document::Parse(*oldText) : Document{};
                    if (!change(document, reason)) {
                        return std::nullopt;
                    }
                    return std::move(document).Text();
                });
            },
            error);
    });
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
