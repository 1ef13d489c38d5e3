// The program holds text and paths as UTF-8; the Windows API takes them wide.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// UTF-8 to UTF-16; nullopt-free: bytes that are no UTF-8 are taken one character each.
std::wstring WideFromUtf8(std::string_view text);

// UTF-16 to UTF-8.
std::string Utf8FromWide(std::wstring_view text);

// The wide name of a path made from the program's UTF-8 text. This platform's library widens
// a narrow path one byte per character, so such a path is decoded again as UTF-8 here; a path
// that holds a character above U+00FF did not come from narrow text and is used as it is.
std::wstring WidePath(const std::filesystem::path& path);
