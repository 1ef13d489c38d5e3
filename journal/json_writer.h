// A small JSON writer for documents written in one pass: objects, arrays, strings, integers,
// booleans and null, on one line. It knows nothing of registers or of the tool, and needs only
// the standard library, so any program of the code base may use it.
#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace json {

// Text of a JSON string, quotes included. Control characters, the quote and the backslash are
// escaped; bytes that are no valid UTF-8 become U+FFFD, so that every reader takes the
// document (a file name or a key from a file can hold any byte).
std::string Quoted(std::string_view text);

// Builds one document into a string. The caller keeps the shape right (a key before each
// value in an object); the writer adds the commas.
class Writer {
  public:
    Writer& BeginObject();
    Writer& EndObject();
    Writer& BeginArray();
    Writer& EndArray();
    Writer& Key(std::string_view key);
    Writer& String(std::string_view text);
    Writer& Int(std::int64_t value);
    Writer& Bool(bool value);
    Writer& Null();
    // A value that is JSON text already (a journal entry, which has its own writer).
    Writer& Raw(std::string_view json);

    // Key and value at once, for the common case.
    Writer& Field(std::string_view key, std::string_view text) { return Key(key).String(text); }
    Writer& Field(std::string_view key, const char* text) { return Key(key).String(text); }
    Writer& Field(std::string_view key, bool value) { return Key(key).Bool(value); }
    template <std::integral T>
    requires(!std::same_as<T, bool>) Writer& Field(std::string_view key, T value) {
        return Key(key).Int(static_cast<std::int64_t>(value));
    }

    const std::string& Text() const { return text_; }

  private:
    // Before a value: a comma unless it is the first in its object or array, or follows its key.
    void Separate();

    std::string text_;
    std::vector<bool> first_;  // per open object or array: nothing written in it yet
    bool afterKey_ = false;
};

}  // namespace json
