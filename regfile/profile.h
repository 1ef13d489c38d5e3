// Profile (INI-form) files: our own stand-in for the platform's two profile functions, with
// the platform's reading rules, and a rewrite that keeps every byte it does not change.
//
// Reading rules: section and key names match without regard to case; blanks (spaces, tabs)
// around section names, key names and values are trimmed; one matching pair of single or
// double quotes around a value is removed, blanks inside it kept; a line splits at its first
// '='; a line without '=' and a line whose first non-blank is ';' are not keys; a section
// line starts with '[' and its name ends at the first ']'; the first matching section and
// the first matching key in it win. LF, CRLF and CR-only line ends are all read. A UTF-8
// byte-order mark before a line (an editor's, before the first) is no part of its names.
//
// Writing rules: the first matching key's value is replaced in place, the key keeping its
// spelling; a new key goes right after the last key of its section; a new section goes at the
// end of the file. Everything else (comments, blank lines, stray lines, other sections, text
// before the first section, line ends) stays as it was; a new key takes the line end of the
// line it follows, a new section the file's first line end, LF for a new file. The file is
// replaced as a whole and atomically.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace profile {

// What the lines of a new file end with: the platform's own line end (LF, or CR LF on
// Windows). An existing file keeps its own.
std::string_view NewFileLineEnd();

// Sets error (when given) to the reason for an allocation that failed; never throws itself.
void NoteOutOfMemory(std::string* error) noexcept;

// Runs work and gives its result; when memory runs out on the way, the empty result (false,
// nullopt) with the reason in error instead. A file too large for the memory left is then an
// error to report like any other, not the end of the program.
template <typename Work>
auto OrOutOfMemory(std::string* error, Work&& work) -> decltype(work()) {
    try {
        return work();
    } catch (const std::bad_alloc&) {
        NoteOutOfMemory(error);
        return {};
    }
}

// Why text cannot be read as a profile file: it is UTF-16 (or UTF-32) text, by its
// byte-order mark or, without one, by the zero byte beside every character. Names the
// encoding; nullopt for 8-bit text. Such a file is neither read nor written: its keys would
// not be found, and a line written into it would read as neither encoding.
std::optional<std::string> WideEncodingOf(std::string_view text);

// text without the NUL bytes at its end: the tail that a save rewriting a file in place
// leaves for a moment, and a crash for good, is no part of the text.
std::string_view WithoutNulTail(std::string_view text);

// One profile file held as its bytes, for reading many keys or setting many keys with one
// write. Nothing is kept per line: every lookup is one pass over the text, so a file costs
// its own size in memory and a pass costs time in proportion to it, whatever its lines hold.
class Document {
  public:
    // An empty document: a new file.
    Document() = default;
    static Document Parse(std::string_view text);
    // As Parse, taking over the bytes instead of copying them.
    static Document Adopt(std::string text);

    // The document in the file at path; nullopt when the file cannot be read (missing, a
    // folder, no permission), with the reason in error (when given).
    static std::optional<Document> Read(const std::filesystem::path& path,
                                        std::string* error = nullptr);
    // As Read, but a missing file gives an empty document: the start of a new file.
    static std::optional<Document> ReadForUpdate(const std::filesystem::path& path,
                                                 std::string* error = nullptr);

    // Value of key in section, quotes and blanks removed; nullopt when the section or the
    // key is missing. A key with nothing after '=' gives "".
    std::optional<std::string> Get(std::string_view section, std::string_view key) const;
    // Whether a section of that name is present, named as Get matches it.
    bool HasSection(std::string_view section) const;
    // Calls visit with the name and value (as Get gives it) of every key line of section's
    // first block, in file order, duplicates included: many keys read in one pass. False,
    // and nothing visited, when the section is missing.
    bool ForEachKey(
        std::string_view section,
        const std::function<void(std::string_view name, std::string_view value)>& visit) const;

    // Stores value under key in section, creating the section when missing. False, and the
    // document unchanged, when a name or the value holds a line break (it would make lines
    // of its own), a key holds '=' or a section name holds ']'.
    bool Set(std::string_view section, std::string_view key, std::string_view value);
    // Set of each (key, value) of entries in order, with the same result, in one pass for
    // ordinary names. False, and the document unchanged, when any of them would be refused.
    bool SetMany(std::string_view section,
                 std::span<const std::pair<std::string_view, std::string_view>> entries);

    // The file's bytes.
    const std::string& Text() const& { return text_; }
    std::string Text() && { return std::move(text_); }

    // Replaces the file at path by Text() (see UpdateFile for how).
    bool Write(const std::filesystem::path& path, std::string* error = nullptr) const;

  private:
    std::string text_;
    // The file's first line end: what a new section's lines end with.
    std::string newline_ = std::string(NewFileLineEnd());
};

// Reads the file at path as a document (a missing file, or a link to none, as an empty one),
// lets change set keys in it, and writes it back: one UpdateFile, so the text changed is the
// text of the file replaced. False, with the reason in error, when the file could not be read
// or written, or change returned false (its reason in error).
bool UpdateDocument(const std::filesystem::path& path,
                    const std::function<bool(Document&, std::string* error)>& change,
                    std::string* error = nullptr);

// Value of key in section of the file at path; defaultValue when the file, the section or
// the key is missing. Cut to size - 1 characters, as the platform call does. Trailing blanks
// of the default are removed.
std::string GetString(std::string_view section, std::string_view key, std::string_view defaultValue,
                      std::size_t size, const std::filesystem::path& path);

// Stores value under key in section, creating the file and the section when missing.
// False when the file could not be written, with the reason in error (when given); the old
// file is then untouched.
bool WriteString(std::string_view section, std::string_view key, std::string_view value,
                 const std::filesystem::path& path, std::string* error = nullptr);

}  // namespace profile
