#include "registers/wide_text_win32.h"

#include <windows.h>

std::wstring WideFromUtf8(std::string_view text) {
    if (text.empty()) {
        return {};
    }
    const int size = static_cast<int>(text.size());
    int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
    if (length <= 0) {
        // As unsigned bytes: a signed char would widen 0xE9 to U+FFE9.
        std::wstring bytes;
        bytes.reserve(text.size());
        for (const char c : text) {
            bytes.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
        }
        return bytes;
    }
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, wide.data(), length);
    return wide;
}

std::string Utf8FromWide(std::wstring_view text) {
    if (text.empty()) {
        return {};
    }
    const int size = static_cast<int>(text.size());
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), size, utf8.data(), length, nullptr, nullptr);
    return utf8;
}

std::wstring WidePath(const std::filesystem::path& path) {
    const std::wstring& wide = path.native();
    std::string bytes;
    bytes.reserve(wide.size());
    for (wchar_t c : wide) {
        if (c > 0xFF) {
            return wide;
        }
        // U+00C3 U+00A9 narrows to the bytes C3 A9, which decode to U+00E9.
        bytes.push_back(static_cast<char>(c));
    }
    return WideFromUtf8(bytes);
}
