// Register files that are damaged, odd or hostile, each loaded through the real Load command
// (file dialog, caption, shadow table, fields, the bulk write to the chip) and each saved over
// again, which must keep every line the tool does not own.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "regfile/atomic_file.h"
#include "tests/reliability/reliability_support.h"
#include "tests/support/recording_register_access.h"
#include "tests/support/reset_all.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using reliability::KeepsOtherLines;
using reliability::LiveValue;
using test_support::Listing;
using test_support::ReadBytes;
using test_support::TempFolder;
using test_support::WriteBytes;

const fs::path kFixtures = VARDEX_REGFILE_FIXTURES;

// Catalogue indices of the keys the fixtures use.
constexpr int kReg28 = 10;  // BRIGHT
constexpr int kReg2C = 11;
constexpr int kReg30 = 12;
constexpr int kReg34 = 13;
constexpr int kReg38 = 14;
constexpr int kReg3C = 15;
constexpr int kReg40 = 16;
constexpr int kReg48 = 17;

struct BadFileCase {
    const char* name;
    const char* fixture;
    // What the registers load as; every register not named loads as 0.
    std::vector<std::pair<int, std::uint32_t>> loaded;
    // No register file at all: Load refuses it with this reason and changes nothing.
    const char* refusal = nullptr;
};

constexpr const char* kNoSection = "It holds no [VardexRegisters] section.";
constexpr const char* kNoRegisterKey =
    "Its [VardexRegisters] section names none of the 61 registers (keys such as Reg0X28).";

// clang-format off
const BadFileCase kBadFiles[] = {
    // name              fixture                 registers that load as other than 0
    {"Empty",            "empty.rgf",            {}, kNoSection},
    {"BinaryJunk",       "binary-junk.rgf",      {}, kNoSection},
    // The section, but not one key the tool writes: hand-made typos, or the section alone.
    {"TypoKeys",         "typo-keys.rgf",        {}, kNoRegisterKey},
    {"SectionOnly",      "section-only.rgf",     {}, kNoRegisterKey},
    // A NUL is an ordinary byte: it spoils the name or the number it sits in, nothing else.
    {"NulBytes",         "nul-bytes.rgf",        {{kReg28, 0x80}, {kReg38, 0x44}}},
    // A value is read from its first 15 characters; a 100 kB comment is just a comment.
    {"LongLine",         "long-line.rgf",        {{kReg28, 0x1234}, {kReg2C, 0x55}}},
    {"Crlf",             "crlf.rgf",             {{kReg28, 0x80}, {kReg2C, 0x55}}},
    {"NoFinalNewline",   "no-final-newline.rgf", {{kReg28, 0x80}, {kReg2C, 0x55}}},
    {"ByteOrderMark",    "bom.rgf",              {{kReg28, 0x80}, {kReg2C, 0x55}}},
    {"MixedLineEnds",    "mixed-line-ends.rgf",  {{kReg28, 0x80}}},
    // The first section and the first key win, as the reading rules say.
    {"SectionTwice",     "section-twice.rgf",    {{kReg28, 0x11}}},
    {"KeyTwice",         "key-twice.rgf",        {{kReg28, 0x11}, {kReg2C, 0x55}}},
    // 15 characters are read whole; the 16th is cut off before the number is read.
    {"Values15And16",    "value-15-16.rgf",      {{kReg28, 0x80}, {kReg2C, 0x8}, {kReg30, 0x12}, {kReg34, 0x1}}},
    {"NonHex",           "non-hex.rgf",          {{kReg2C, 0x12}, {kReg3C, 0x1F}, {kReg40, 0x80}, {kReg48, 0x1}}},
    // A sign is taken as the C library takes it: negated modulo 2^32.
    {"Negative",         "negative.rgf",         {{kReg28, 0xFFFFFFFF}, {kReg2C, 0xFFFFFF80}, {kReg34, 0x5}}},
};
// clang-format on

void PrintTo(const BadFileCase& c, std::ostream* out) {
    *out << c.fixture;
}

class BadRegisterFileTest : public testing::TestWithParam<BadFileCase> {
  protected:
    void SetUp() override { ResetAll(); }
    void TearDown() override { ResetAll(); }
    static void ResetAll() { test_support::ResetAllForTest(); }

    // A copy of the fixture in the test's own folder, so that a save cannot touch the original.
    fs::path CopyOfFixture() {
        const fs::path path = folder_ / GetParam().fixture;
        fs::copy_file(kFixtures / GetParam().fixture, path);
        return path;
    }

    TempFolder folder_;
    FakeFileHost host_;
    FakePanelHost panel_;
};

TEST_P(BadRegisterFileTest, LoadsWhatItCanOrRefusesAFileThatIsNone) {
    const BadFileCase& c = GetParam();
    const fs::path path = CopyOfFixture();
    std::vector<std::uint32_t> expected(kRegisterCount, 0);
    for (const auto& [index, value] : c.loaded) {
        expected[static_cast<std::size_t>(index)] = value;
    }

    host_.answers.push_back(path.string());
    LoadRegisters(host_, panel_);

    if (c.refusal != nullptr) {
        ASSERT_EQ(host_.boxes.size(), 1U);
        EXPECT_EQ(host_.boxes[0].text,
                  "Could not load the registers from " + path.string() + ".\n" + c.refusal);
        EXPECT_TRUE(host_.captions.empty());
        EXPECT_TRUE(panel_.redraws.empty());
        EXPECT_TRUE(fake_registers::Log().empty());
        return;
    }
    EXPECT_TRUE(host_.boxes.empty()) << host_.boxes.front().text;
    EXPECT_EQ(host_.captions, std::vector<std::string>{std::string("File: ") + c.fixture});
    for (int index = 0; index < kRegisterCount; ++index) {
        const std::size_t i = static_cast<std::size_t>(index);
        EXPECT_EQ(g_RegTable[index].value, expected[i]) << "index " << index;
        char shown[kRegisterTextSize];
        FormatRegisterValue(expected[i], g_RegTable[index].width, shown);
        EXPECT_EQ(panel_.fields[FieldIdOfIndex(index)], shown) << "index " << index;
    }
    // The bulk write carries the loaded values to the chip, the 58 it covers.
    const std::vector<RegisterAccess> writes = fake_registers::Writes();
    ASSERT_EQ(writes.size(), 58U);
    for (const RegisterAccess& write : writes) {
        EXPECT_EQ(write.value, expected[static_cast<std::size_t>(IndexOfOffset(write.offset))])
            << "offset " << write.offset;
    }
    EXPECT_EQ(ReadBytes(path), ReadBytes(kFixtures / c.fixture)) << "a load changed the file";
}

TEST_P(BadRegisterFileTest, SavingOverItKeepsEveryOtherLine) {
    const fs::path path = CopyOfFixture();
    const std::string before = ReadBytes(path);
    for (int index = 0; index < kRegisterCount; ++index) {
        fake_registers::Set(g_RegTable[index].offset, LiveValue(index));
    }

    host_.answers.push_back(path.string());
    SaveRegisters(host_);

    EXPECT_TRUE(host_.boxes.empty()) << host_.boxes.front().text;
    const std::string after = ReadBytes(path);
    std::string why;
    EXPECT_TRUE(KeepsOtherLines(before, after, &why)) << why;
    std::string error;
    const std::optional<RegisterFileValues> saved = ReadRegisterFile(path, &error);
    ASSERT_TRUE(saved) << error;
    for (int index = 0; index < kRegisterCount; ++index) {
        EXPECT_EQ((*saved)[static_cast<std::size_t>(index)], LiveValue(index)) << "index " << index;
    }
    EXPECT_EQ(Listing(folder_.path()), std::vector<std::string>{GetParam().fixture});
}

INSTANTIATE_TEST_SUITE_P(Fixtures, BadRegisterFileTest, testing::ValuesIn(kBadFiles),
                         [](const testing::TestParamInfo<BadFileCase>& info) {
                             return std::string(info.param.name);
                         });

// Lines a save adds follow the file's own form: a CRLF file stays CRLF throughout, and a
// byte-order mark stays in front of the section it belongs to.
TEST(BadRegisterFileForm, SaveKeepsLineEndsAndByteOrderMark) {
    fake_registers::Reset();
    TempFolder folder;
    const fs::path path = folder / "crlf.rgf";
    fs::copy_file(kFixtures / "crlf.rgf", path);
    FakeFileHost host;
    host.answers.push_back(path.string());
    SaveRegisters(host);
    const std::string after = ReadBytes(path);
    std::size_t lineFeeds = 0;
    for (std::size_t i = 0; i < after.size(); ++i) {
        if (after[i] == '\n') {
            ++lineFeeds;
            EXPECT_TRUE(i > 0 && after[i - 1] == '\r') << "bare LF at byte " << i;
        }
    }
    EXPECT_EQ(lineFeeds, 2U + kRegisterCount);  // the comment, the section, the 61 keys
    const fs::path bom = folder / "bom.rgf";
    fs::copy_file(kFixtures / "bom.rgf", bom);
    host.answers.push_back(bom.string());
    SaveRegisters(host);
    const std::string saved = ReadBytes(bom);
    EXPECT_TRUE(saved.starts_with("\xEF\xBB\xBF[VardexRegisters]\r\n"));
    EXPECT_EQ(saved.find("[VardexRegisters]", 4), std::string::npos);
}

// A file far larger than any register file, about 50 MB (a valid section, then comment
// lines, as a capture file or a log chosen by mistake might be), is refused at once by Load
// and by Save with "File too large", and left as it was.
TEST(BadRegisterFileHuge, FiftyMegabytesIsRefusedAndKept) {
    fake_registers::Reset();
    ResetRegistersForTest();
    ResetRegisterFilesForTest();
    TempFolder folder;
    const fs::path path = folder / "huge.rgf";
    {
        std::ofstream out(path, std::ios::binary);
        out << "[VardexRegisters]\nReg0X28=0X000080\n";
        const std::string comment = ";" + std::string(98, '#') + "\n";
        for (int i = 0; i < 500000; ++i) {
            out << comment;
        }
    }
    ASSERT_GE(fs::file_size(path), 50'000'000U);
    const std::string before = ReadBytes(path);
    for (int index = 0; index < kRegisterCount; ++index) {
        fake_registers::Set(g_RegTable[index].offset, LiveValue(index));
    }

    FakeFileHost host;
    FakePanelHost panel;
    host.answers.push_back(path.string());
    LoadRegisters(host, panel);
    ASSERT_EQ(host.boxes.size(), 1U);
    EXPECT_EQ(host.boxes[0].text,
              "Could not load the registers from " + path.string() + ".\nFile too large");
    EXPECT_TRUE(fake_registers::Writes().empty());
    EXPECT_TRUE(panel.redraws.empty());
    EXPECT_EQ(g_RegTable[kReg28].value, 0U);

    host.answers.push_back(path.string());
    SaveRegisters(host);
    ASSERT_EQ(host.boxes.size(), 2U);
    EXPECT_EQ(host.boxes[1].text,
              "Could not save the registers to " + path.string() + ".\nFile too large");
    EXPECT_TRUE(host.captions.empty());
    EXPECT_TRUE(ReadBytes(path) == before) << "the large file was changed";
    EXPECT_EQ(Listing(folder.path()), std::vector<std::string>{"huge.rgf"});
}

// The limit is exact: a file of the largest size is read (a section and a key, then zeros), one
// byte more is refused. Sparse files, so the test writes nothing to the disk.
TEST(BadRegisterFileHuge, LimitIsExact) {
    TempFolder folder;
    const fs::path largest = folder / "largest.rgf";
    const fs::path over = folder / "over.rgf";
    WriteBytes(largest, "[VardexRegisters]\nReg0X28=80\n");
    WriteBytes(over, "[VardexRegisters]\nReg0X28=80\n");
    fs::resize_file(largest, atomic_file::kMaxFileTextBytes);
    fs::resize_file(over, atomic_file::kMaxFileTextBytes + 1);
    std::string error;
    EXPECT_TRUE(ReadRegisterFile(largest, &error)) << error;
    EXPECT_FALSE(ReadRegisterFile(over, &error));
    EXPECT_EQ(error, "File too large");
}

// ---- Text in a wide encoding ------------------------------------------------------------------

// A register file an editor saved as UTF-16 (or UTF-32) reads as 8-bit text with a zero byte
// beside every character: no key would be found, and a save would append 8-bit lines that
// read as neither. Load and Save both refuse it, naming the encoding, and leave it as it was.
std::string Utf16(std::string_view text, bool little) {
    std::string wide;
    for (const char c : text) {
        wide += little ? std::string{c, '\0'} : std::string{'\0', c};
    }
    return wide;
}

struct WideCase {
    const char* name;
    std::string bytes;
    const char* named;  // what the refusal says the encoding is
};

const std::string kWideText = "[VardexRegisters]\r\nReg0X28=0X000080\r\n";

const WideCase kWideCases[] = {
    {"Utf16LittleEndianMarked",   "\xFF\xFE" + Utf16(kWideText, true),
     "UTF-16 text (little-endian, with a byte-order mark)"   },
    {"Utf16BigEndianMarked",      "\xFE\xFF" + Utf16(kWideText, false),
     "UTF-16 text (big-endian, with a byte-order mark)"      },
    {"Utf16LittleEndianUnmarked", Utf16(kWideText,              true),
     "UTF-16 text (little-endian, without a byte-order mark)"},
    {"Utf16BigEndianUnmarked",    Utf16(kWideText,              false),
     "UTF-16 text (big-endian, without a byte-order mark)"   },
    {"Utf32LittleEndianMarked",   std::string("\xFF\xFE\0\0",   4) + "[\0\0\0V\0\0\0"s,
     "UTF-32 text (little-endian, with a byte-order mark)"   },
};

class WideEncodingTest : public testing::TestWithParam<WideCase> {};

TEST_P(WideEncodingTest, LoadAndSaveRefuseItByNameAndLeaveIt) {
    test_support::ResetAllForTest();
    TempFolder folder;
    const fs::path path = folder / "wide.rgf";
    WriteBytes(path, GetParam().bytes);
    FakeFileHost host;
    FakePanelHost panel;
    host.answers.push_back(path.string());
    LoadRegisters(host, panel);
    host.answers.push_back(path.string());
    SaveRegisters(host);
    ASSERT_EQ(host.boxes.size(), 2U);
    for (const auto& box : host.boxes) {
        EXPECT_NE(box.text.find("It is " + std::string(GetParam().named) + ";"), std::string::npos)
            << box.text;
    }
    EXPECT_TRUE(fake_registers::Writes().empty());
    EXPECT_TRUE(host.captions.empty());
    EXPECT_EQ(ReadBytes(path), GetParam().bytes);
    EXPECT_EQ(Listing(folder.path()), std::vector<std::string>{"wide.rgf"});
}

INSTANTIATE_TEST_SUITE_P(Cases, WideEncodingTest, testing::ValuesIn(kWideCases),
                         [](const testing::TestParamInfo<WideCase>& info) {
                             return std::string(info.param.name);
                         });

// A file that a cut-short save left with a NUL tail is 8-bit text all the same: it loads,
// and a save takes the tail away.
TEST(BadRegisterFileForm, NulTailIsNoPartOfTheText) {
    test_support::ResetAllForTest();
    TempFolder folder;
    const fs::path path = folder / "tail.rgf";
    WriteBytes(path, "[VardexRegisters]\nReg0X28=0X000080\n" + std::string(900, '\0'));
    std::string error;
    const std::optional<RegisterFileValues> values = ReadRegisterFile(path, &error);
    ASSERT_TRUE(values) << error;
    EXPECT_EQ((*values)[kReg28], 0x80U);
    ASSERT_TRUE(SaveRegisterFile(path, &error)) << error;
    EXPECT_EQ(ReadBytes(path).find('\0'), std::string::npos);
}

// ---- Names that are no register file ----------------------------------------------------------

// An empty name (a script's unset variable) is not the current folder, and a socket is said to
// be one rather than "No such device or address".
TEST(BadRegisterFileName, EmptyNameAndSocketAreRefusedByWhatTheyAre) {
    TempFolder folder;
    const fs::path socketPath = folder / "bench.rgf";
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(socketPath.string().size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socketPath.c_str());
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    for (const auto& [path, reason] : {
             std::pair<fs::path, std::string>{"",         "No file name was given"            },
             {socketPath, "Not a regular file: it is a socket"}
    }) {
        std::string error;
        EXPECT_FALSE(ReadRegisterFile(path, &error)) << path;
        EXPECT_EQ(error, reason);
        EXPECT_FALSE(SaveRegisterFile(path, &error)) << path;
        EXPECT_EQ(error, reason);
    }
    ::close(sock);
    EXPECT_EQ(Listing(folder.path()), std::vector<std::string>{"bench.rgf"});
}

// A save whose text would pass the size limit is refused before anything is written: Load
// and every later Save would refuse the file it made. The file lacks the 61 keys and is a
// few bytes under the limit, so the keys push it over.
TEST(BadRegisterFileHuge, SaveThatWouldPassTheLimitIsRefused) {
    test_support::ResetAllForTest();
    TempFolder folder;
    const fs::path path = folder / "near.rgf";
    std::string text = "[VardexRegisters]\nReg0X28=0X000080\n;";
    text += std::string(atomic_file::kMaxFileTextBytes - text.size() - 100, '#');
    text += "\n";
    WriteBytes(path, text);
    std::string error;
    EXPECT_FALSE(SaveRegisterFile(path, &error));
    EXPECT_TRUE(error.starts_with("File too large: it would hold ")) << error;
    EXPECT_TRUE(ReadBytes(path) == text) << "the file was changed";
    EXPECT_EQ(Listing(folder.path()), std::vector<std::string>{"near.rgf"});
}

}  // namespace
