// The one conversion pair between the program's UTF-8 and the platform's UTF-16.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "registers/wide_text_win32.h"

namespace {

struct RoundTrip {
    std::string utf8;
    std::wstring wide;
};

// Names outside the code page, a character beyond the basic plane (a surrogate pair in
// UTF-16), and an embedded null, which is a character like any other and not the end.
TEST(WideText, TextOutsideTheCodePageSurvivesBothWays) {
    const std::vector<RoundTrip> cases = {
        {"",                                          L""                           },
        {"bench.rgf",                                 L"bench.rgf"                  },
        {"\xCE\xA9mega-\xE8\xA9\xA6\xE9\xA8\x93.rgf", L"\u03A9mega-\u8A66\u9A13.rgf"},
        {"\xF0\x9F\x93\x88",                          L"\xD83D\xDCC8"               },
    };
    for (const RoundTrip& c : cases) {
        EXPECT_EQ(WideFromUtf8(c.utf8), c.wide) << c.utf8;
        EXPECT_EQ(Utf8FromWide(c.wide), c.utf8) << c.utf8;
    }
    const std::string withNull("a\0b", 3);
    const std::wstring wideWithNull(L"a\0b", 3);
    EXPECT_EQ(WideFromUtf8(withNull), wideWithNull);
    EXPECT_EQ(Utf8FromWide(wideWithNull), withNull);
}

TEST(WideText, BytesThatAreNoUtf8AreKeptOneCharacterEach) {
    // Latin-1 text that came from elsewhere is shown, not dropped.
    EXPECT_EQ(WideFromUtf8("caf\xE9"), L"caf\u00E9");
}

TEST(WideText, PathFromNarrowTextIsDecodedAsUtf8) {
    const std::string utf8 = "C:\\bench\\\xCE\xA9mega.rgf";
    EXPECT_EQ(WidePath(std::filesystem::path(utf8)), L"C:\\bench\\\u03A9mega.rgf");
    // A path made wide is already the platform's name.
    EXPECT_EQ(WidePath(std::filesystem::path(L"C:\\\u8A66.rgf")), L"C:\\\u8A66.rgf");
}

}  // namespace
