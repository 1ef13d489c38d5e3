// Fuzzes the profile-file reader and writer with arbitrary file bytes, then reads and writes of
// keys. Besides not crashing, every write must keep the rest of the file: a Set into section A
// may change or add one line of A's first block (or append the section), and every other line,
// of other sections, of text before the first section and of A's later duplicates, stays as it
// was, byte for byte and in order. The check works on its own split of the bytes, so that it
// does not share a fault with the module it checks.
//
// Input: the file's bytes, optionally followed by the marker "\0OPS\0" and operations, each a
// kind byte and three strings (section, key, value), each a length byte and that many bytes.
// Without operations a default set runs: the 61 register keys, and a key of each section seen.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "regfile/profile.h"
#include "regfile/register_file.h"

namespace {

constexpr std::string_view kOpsMarker{"\0OPS\0", 5};
// Keeps the checks, which are quadratic in the number of lines, cheap per input.
constexpr std::size_t kMaxOperations = 16;

struct RefLine {
    std::string text;
    std::string end;
    bool operator==(const RefLine&) const = default;
};

std::vector<RefLine> SplitLines(std::string_view text) {
    std::vector<RefLine> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t stop = pos;
        while (stop < text.size() && text[stop] != '\n' && text[stop] != '\r') {
            ++stop;
        }
        std::size_t next = stop;
        if (next < text.size()) {
            next +=
                (text[next] == '\r' && next + 1 < text.size() && text[next + 1] == '\n') ? 2 : 1;
        }
        lines.push_back({std::string(text.substr(pos, stop - pos)),
                         std::string(text.substr(stop, next - stop))});
        pos = next;
    }
    return lines;
}

bool Blank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view Trimmed(std::string_view s) {
    while (!s.empty() && Blank(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && Blank(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

bool SameFolded(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto fold = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
        if (fold(a[i]) != fold(b[i])) {
            return false;
        }
    }
    return true;
}

// A leading UTF-8 byte-order mark is not part of a name.
std::string_view Content(std::string_view line) {
    if (line.substr(0, 3) == "\xEF\xBB\xBF") {
        line.remove_prefix(3);
    }
    return line;
}

std::optional<std::string_view> SectionName(std::string_view line) {
    const std::string_view content = Trimmed(Content(line));
    if (content.empty() || content.front() != '[') {
        return std::nullopt;
    }
    std::string_view name = content.substr(1);
    name = name.substr(0, name.find(']'));
    return Trimmed(name);
}

[[noreturn]] void Fail(const char* what, std::string_view section, std::string_view key) {
    std::fprintf(stderr, "%s (section \"%.*s\", key \"%.*s\")\n", what,
                 static_cast<int>(section.size()), section.data(), static_cast<int>(key.size()),
                 key.data());
    std::abort();
}

// Where section's first block is: its header line and the line after its last one.
struct Block {
    std::size_t begin;
    std::size_t end;
};

std::optional<Block> FirstBlock(const std::vector<RefLine>& lines, std::string_view section) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto name = SectionName(lines[i].text);
        if (name && SameFolded(*name, section)) {
            std::size_t end = i + 1;
            while (end < lines.size() && !SectionName(lines[end].text)) {
                ++end;
            }
            return Block{i, end};
        }
    }
    return std::nullopt;
}

// Lines equal but for a line end that a write may add to a line that had none.
bool SameLine(const RefLine& before, const RefLine& after) {
    return before.text == after.text && (before.end == after.end || before.end.empty());
}

// Checks that after holds before's lines outside section's first block unchanged and in order,
// and that inside it every line but one stays.
void CheckOtherLinesKept(const std::vector<RefLine>& before, const std::vector<RefLine>& after,
                         std::string_view section, std::string_view key) {
    const std::optional<Block> block = FirstBlock(before, section);
    if (!block) {
        // A new section goes at the end, after every old line.
        if (after.size() != before.size() + 2) {
            Fail("a new section did not add exactly two lines", section, key);
        }
        for (std::size_t i = 0; i < before.size(); ++i) {
            if (!SameLine(before[i], after[i])) {
                Fail("a line before the new section changed", section, key);
            }
        }
        return;
    }
    if (after.size() != before.size() && after.size() != before.size() + 1) {
        Fail("a write changed the number of lines by more than one", section, key);
    }
    const std::size_t tail = before.size() - block->end;
    for (std::size_t i = 0; i < block->begin; ++i) {
        if (!(before[i] == after[i])) {
            Fail("a line before the section changed", section, key);
        }
    }
    for (std::size_t i = 0; i < tail; ++i) {
        if (!(before[block->end + i] == after[after.size() - tail + i])) {
            Fail("a line after the section's first block changed", section, key);
        }
    }
    // Inside the block: the old lines in order, with one of them changed or one line added.
    const std::vector<RefLine> old(before.begin() + static_cast<std::ptrdiff_t>(block->begin),
                                   before.begin() + static_cast<std::ptrdiff_t>(block->end));
    const std::vector<RefLine> now(after.begin() + static_cast<std::ptrdiff_t>(block->begin),
                                   after.end() - static_cast<std::ptrdiff_t>(tail));
    std::size_t p = 0;
    while (p < old.size() && SameLine(old[p], now[p])) {
        ++p;
    }
    const std::size_t skip = now.size() > old.size() ? 1 : 0;
    for (std::size_t i = skip == 0 ? p + 1 : p; i < old.size(); ++i) {
        if (!SameLine(old[i], now[i + skip])) {
            Fail("a write changed more than one line of its section", section, key);
        }
    }
}

std::string Take(std::string_view& ops) {
    if (ops.empty()) {
        return {};
    }
    const std::size_t size = static_cast<unsigned char>(ops.front()) % 48U;
    ops.remove_prefix(1);
    const std::string taken(ops.substr(0, size));
    ops.remove_prefix(taken.size());
    return taken;
}

bool Refused(std::string_view section, std::string_view key, std::string_view value) {
    const auto breaks = [](std::string_view s) {
        return s.find_first_of("\r\n") != std::string_view::npos;
    };
    return breaks(section) || breaks(key) || breaks(value) ||
           key.find('=') != std::string_view::npos || section.find(']') != std::string_view::npos;
}

// A key and value that read back as written: no blanks at the ends for the trimming to take,
// no leading ';' or '[' (a comment or a section line), no quotes for the unquoting to take.
bool ReadsBackAsWritten(std::string_view section, std::string_view key, std::string_view value) {
    const bool quoted = value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
                        value.back() == value.front();
    return Trimmed(section) == section && Trimmed(key) == key &&
           (key.empty() || (key.front() != ';' && key.front() != '[')) &&
           key.substr(0, 3) != "\xEF\xBB\xBF" && Trimmed(value) == value && !quoted;
}

void CheckedSet(profile::Document& document, std::string_view section, std::string_view key,
                std::string_view value) {
    const std::string textBefore = document.Text();
    const bool stored = document.Set(section, key, value);
    const std::string textAfter = document.Text();
    if (stored == Refused(section, key, value)) {
        Fail("Set refused a good write or took a bad one", section, key);
    }
    if (!stored) {
        if (textAfter != textBefore) {
            Fail("a refused Set changed the document", section, key);
        }
        return;
    }
    CheckOtherLinesKept(SplitLines(textBefore), SplitLines(textAfter), section, key);
    if (profile::Document::Parse(textAfter).Text() != textAfter) {
        Fail("the written text does not parse back to itself", section, key);
    }
    if (ReadsBackAsWritten(section, key, value) && document.Get(section, key) != value) {
        Fail("a stored value does not read back", section, key);
    }
}

void CheckRegisterValues(profile::Document& document, std::string_view seed) {
    RegisterFileValues values{};
    for (std::size_t i = 0; i < values.size(); ++i) {
        const unsigned char byte =
            seed.empty() ? 0 : static_cast<unsigned char>(seed[i % seed.size()]);
        values[i] = static_cast<std::uint32_t>(byte) * 0x01010101U ^ static_cast<std::uint32_t>(i);
    }
    (void)document.Get(kRegisterFileSection, "Reg0X28");  // reading any bytes must be safe
    const std::vector<RefLine> before = SplitLines(document.Text());
    StoreRegisterValues(document, values);
    const std::vector<RefLine> after = SplitLines(document.Text());
    if (RegisterValuesOf(document) != values) {
        Fail("the 61 register values do not read back", kRegisterFileSection, "");
    }
    // Lines outside the section's first block are kept byte for byte and in order.
    const std::optional<Block> block = FirstBlock(before, kRegisterFileSection);
    const std::size_t head = block ? block->begin : before.size();
    const std::size_t tail = block ? before.size() - block->end : 0;
    for (std::size_t i = 0; i < head; ++i) {
        if (!SameLine(before[i], after[i]) || (block && !(before[i] == after[i]))) {
            Fail("a line before the register section changed", kRegisterFileSection, "");
        }
    }
    for (std::size_t i = 0; i < tail; ++i) {
        if (!(before[block->end + i] == after[after.size() - tail + i])) {
            Fail("a line after the register section changed", kRegisterFileSection, "");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t marker = input.find(kOpsMarker);
    // A run of NUL bytes at the end is the tail an in-place save cut short leaves; a parse
    // drops it, so the bytes a document gives back are those before it.
    const std::string_view text = profile::WithoutNulTail(input.substr(0, marker));
    std::string_view ops = marker == std::string_view::npos
                               ? std::string_view{}
                               : input.substr(marker + kOpsMarker.size());

    profile::Document document = profile::Document::Parse(text);
    if (document.Text() != text) {
        Fail("a parsed file does not give back its bytes", "", "");
    }

    if (ops.empty()) {
        CheckRegisterValues(document, text);
        // A key of each section seen, and a new one, as an engineer's other tools would write.
        std::vector<std::string> sections;
        for (const RefLine& line : SplitLines(text)) {
            if (const auto name = SectionName(line.text);
                name && sections.size() < kMaxOperations) {
                sections.emplace_back(*name);
            }
        }
        for (const std::string& section : sections) {
            CheckedSet(document, section, "Reg0X28", "0X000080");
            CheckedSet(document, section, "Added", "1");
        }
        return 0;
    }
    for (std::size_t n = 0; n < kMaxOperations && !ops.empty(); ++n) {
        const unsigned char kind = static_cast<unsigned char>(ops.front());
        ops.remove_prefix(1);
        const std::string section = Take(ops);
        const std::string key = Take(ops);
        const std::string value = Take(ops);
        switch (kind % 3) {
            case 0:
                (void)document.Get(section, key);
                break;
            case 1:
                CheckedSet(document, section, key, value);
                break;
            default:
                CheckRegisterValues(document, value);
                break;
        }
    }
    return 0;
}
