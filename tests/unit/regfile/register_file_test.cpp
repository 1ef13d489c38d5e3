/*
 * Checks how register values travel between the chip, the shadow table g_RegTable and a register
 * file, with fake registers in place of hardware. Saving reads the chip and merges the values into
 * the file, reading gives one entry or a whole set of values, and applying stores a set in the
 * shadows and writes the bulk part of it to the chip. The fake keeps a log of accesses, which lets
 * tests check their order as well as the results. The fake and the shadow table are global, so the
 * fixture resets both around each test.
 */
#include "regfile/register_file.h"

#include <gtest/gtest.h>

#include <string>

#include "regfile/profile.h"
#include "registers/register_window.h"
#include "tests/support/new_file_text.h"
#include "tests/support/recording_register_access.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using test_support::ReadBytes;
using test_support::TempFolder;
using test_support::WriteBytes;

// Position in g_RegTable and in RegisterFileValues, not an offset: in the new-file text below
// Reg00 is 0, Reg0X4 is 1, and Reg0X28 comes out as 10. Inserting a register ahead of it in the
// catalogue would make this point to another one.
constexpr int kBrightIndex = 10;  // offset 0x028

// Tests that touch the registers derive from this fixture. GoogleTest creates a new object for
// each test, so the folder is new each time as well, while the registers are shared by the whole
// program and need the explicit resets.
class RegisterFileTest : public testing::Test {
  protected:
    void SetUp() override {
        fake_registers::Reset();
        ResetRegistersForTest();
    }
    // Reset again afterwards, so that tests outside this fixture do not start with values or log
    // entries from here.
    void TearDown() override {
        fake_registers::Reset();
        ResetRegistersForTest();
    }

    // A chip with a few distinctive values; every other register reads 0.
    static void SetChip() {
        // The values cover the forms a number can take in the file: 0x12 is padded to 0X000012,
        // 0xFFFF to 0X00FFFF, and 0x12345678 is too long for the padding and is written in full.
        // The registers not set here show the form of zero.
        fake_registers::Set(0x004, 0x12);
        fake_registers::Set(0x028, 0x80);
        fake_registers::Set(0x07C, 0x1);
        fake_registers::Set(0x104, 0x0000FFFF);
        fake_registers::Set(0x200, 0x12345678);
    }

    TempFolder folder_;
};

// The section line, then one line per catalogue entry in catalogue order (not offset order).
const char kNewFileForSetChip[] =
    "[VardexRegisters]\n"
    "Reg00=00000000\n"
    "Reg0X4=0X000012\n"
    "Reg0X8=00000000\n"
    "Reg0XC=00000000\n"
    "Reg0X10=00000000\n"
    "Reg0X14=00000000\n"
    "Reg0X18=00000000\n"
    "Reg0X1C=00000000\n"
    "Reg0X20=00000000\n"
    "Reg0X24=00000000\n"
    "Reg0X28=0X000080\n"
    "Reg0X2C=00000000\n"
    "Reg0X30=00000000\n"
    "Reg0X34=00000000\n"
    "Reg0X38=00000000\n"
    "Reg0X3C=00000000\n"
    "Reg0X40=00000000\n"
    "Reg0X48=00000000\n"
    "Reg0X4C=00000000\n"
    "Reg0X50=00000000\n"
    "Reg0X54=00000000\n"
    "Reg0X60=00000000\n"
    "Reg0X64=00000000\n"
    "Reg0X68=00000000\n"
    "Reg0X6C=00000000\n"
    "Reg0X7C=0X000001\n"
    "Reg0X8C=00000000\n"
    "Reg0X90=00000000\n"
    "Reg0X94=00000000\n"
    "Reg0X98=00000000\n"
    "Reg0X9C=00000000\n"
    "Reg0XA0=00000000\n"
    "Reg0XA4=00000000\n"
    "Reg0XAC=00000000\n"
    "Reg0XC0=00000000\n"
    "Reg0XCC=00000000\n"
    "Reg0XD0=00000000\n"
    "Reg0XEC=00000000\n"
    "Reg0XD4=00000000\n"
    "Reg0XD8=00000000\n"
    "Reg0XDC=00000000\n"
    "Reg0XE0=00000000\n"
    "Reg0XE4=00000000\n"
    "Reg0X100=00000000\n"
    "Reg0X104=0X00FFFF\n"
    "Reg0X10C=00000000\n"
    "Reg0X114=00000000\n"
    "Reg0X118=00000000\n"
    "Reg0X11C=00000000\n"
    "Reg0X200=0X12345678\n"
    "Reg0X110=00000000\n"
    "Reg0X120=00000000\n"
    "Reg0XF0=00000000\n"
    "Reg0XF4=00000000\n"
    "Reg0XF8=00000000\n"
    "Reg0XFC=00000000\n"
    "Reg0X80=00000000\n"
    "Reg0X84=00000000\n"
    "Reg0XE8=00000000\n"
    "Reg0X44=00000000\n"
    "Reg0X78=00000000\n";

// The file does not exist before the save, so its whole content, including order and line ends,
// comes from SaveRegisterFile. NewFileText adapts the expected line ends to the platform.
TEST_F(RegisterFileTest, NewFileHoldsTheSectionAnd61KeysInCatalogueOrder) {
    SetChip();
    const fs::path path = folder_ / "new.rgf";
    std::string error;
    ASSERT_TRUE(SaveRegisterFile(path, &error)) << error;
    EXPECT_EQ(ReadBytes(path), test_support::NewFileText(kNewFileForSetChip));
}

TEST_F(RegisterFileTest, SaveReadsEveryRegisterOnceInCatalogueOrder) {
    g_RegTable[kBrightIndex].value = 0x55;  // the shadow is not what is saved
    // The chip and the shadow now disagree, 0x80 against 0x55, so the value found in the file
    // tells which of them was saved.
    fake_registers::Set(0x028, 0x80);
    ASSERT_TRUE(SaveRegisterFile(folder_ / "a.rgf"));
    const std::vector<RegisterAccess> reads = fake_registers::Reads();
    // The loop indexes the reads by register, so a wrong count has to stop the test here.
    ASSERT_EQ(reads.size(), static_cast<std::size_t>(kRegisterCount));
    for (int index = 0; index < kRegisterCount; ++index) {
        EXPECT_EQ(reads[static_cast<std::size_t>(index)].offset, g_RegTable[index].offset);
    }
    // Saving must only look at the chip: a write during a save could change the state being
    // recorded.
    EXPECT_TRUE(fake_registers::Writes().empty());
    EXPECT_EQ(ReadRegisterEntry(folder_ / "a.rgf", kBrightIndex), 0x80U);
}

struct FormatCase {
    std::uint32_t number;
    // nullptr for numbers that are too large to be a 16-bit offset; only their value text is
    // checked.
    const char* key;    // of the number as an offset
    const char* value;  // of the number as a value
};

// clang-format off
const FormatCase kFormatCases[] = {
    {0x000,      "Reg00",        "00000000"},
    {0x004,      "Reg0X4",       "0X000004"},
    {0x010,      "Reg0X10",      "0X000010"},
    {0x104,      "Reg0X104",     "0X000104"},
    {0x200,      "Reg0X200",     "0X000200"},
    {0x12,       "Reg0X12",      "0X000012"},
    {0x12345678, nullptr,        "0X12345678"},
    {0xFFFFFFFF, nullptr,        "0XFFFFFFFF"},
};
// clang-format on

TEST(RegisterFileFormat, KeysAndValuesFollowTheCLibraryRuleForTheHashFlag) {
    // The hash flag puts 0X before a number other than zero, and the prefix counts towards the
    // width. With a width of 8, 0x12 gives 0X000012, with six digits, while zero gives 00000000,
    // without a prefix. Keys follow the same rule with less padding, hence Reg00 beside Reg0X4.
    // Existing files are matched by these spellings, so a tidier format would no longer find their
    // keys.
    for (const FormatCase& c : kFormatCases) {
        if (c.key != nullptr) {
            // The cast loses nothing for the rows that have a key, the largest of which is 0x200.
            EXPECT_EQ(RegisterFileKey(static_cast<std::int16_t>(c.number)), c.key);
        }
        EXPECT_EQ(RegisterFileValueText(c.number), c.value);
    }
}

struct ReadValueCase {
    const char* name;
    const char* file;
    std::uint32_t expected;  // for the register at offset 0x028
};

// clang-format off
const ReadValueCase kReadValueCases[] = {
    {"Plain",             "[VardexRegisters]\nReg0X28=12\n",                  0x12},
    {"LowerPrefix",       "[VardexRegisters]\nReg0X28=0x12\n",                0x12},
    {"UpperPrefix",       "[VardexRegisters]\nReg0X28=0X12\n",                0x12},
    {"Quoted",            "[VardexRegisters]\nReg0X28=\" 0X12\"\n",           0x12},
    {"LowerCaseFile",     "[vardexregisters]\nreg0x28=0x0000ab\n",            0xAB},
    {"UpperCaseFile",     "[VARDEXREGISTERS]\nREG0X28=0X0000AB\n",            0xAB},
    {"CrlfFile",          "[VardexRegisters]\r\nReg0X28=0X000080\r\n",        0x80},
    {"StopsAtNonDigit",   "[VardexRegisters]\nReg0X28=80h\n",                 0x80},
    {"NotHexIsZero",      "[VardexRegisters]\nReg0X28=zz\n",                  0},
    {"EmptyIsZero",       "[VardexRegisters]\nReg0X28=\n",                    0},
    {"NegativeWraps",     "[VardexRegisters]\nReg0X28=-1\n",                  0xFFFFFFFF},
    // 16 characters: the 16th, F, is cut before the number is read.
    {"CutTo15",           "[VardexRegisters]\nReg0X28=00000000000001F\n",     0x1F},
    {"CutTo15Drops16th",  "[VardexRegisters]\nReg0X28=000000000000001F\n",    0x1},
    {"MissingKeyIsZero",  "[VardexRegisters]\nReg0X2C=5\n",                   0},
    {"KeyFromOffsetOnly", "[VardexRegisters]\nReg0X2C=1\nReg0XA=5\nReg10=6\n", 0},
};
// clang-format on

class RegisterFileReadTest : public RegisterFileTest,
                             public testing::WithParamInterface<ReadValueCase> {};

// The single-entry reader and the whole-file reader must apply the same rules for case, quotes,
// prefixes and length, so each file goes through both.
TEST_P(RegisterFileReadTest, EntryAndWholeFileReadTheSame) {
    const ReadValueCase& c = GetParam();
    const fs::path path = folder_ / "in.rgf";
    WriteBytes(path, c.file);
    EXPECT_EQ(ReadRegisterEntry(path, kBrightIndex), c.expected);
    const std::optional<RegisterFileValues> values = ReadRegisterFile(path);
    // Even the cases that expect 0 must load, so each file in the table has to name at least one
    // register. That is why MissingKeyIsZero contains Reg0X2C.
    ASSERT_TRUE(values);
    // In KeyFromOffsetOnly the keys Reg0XA and Reg10 spell the index 10 in hexadecimal and
    // decimal. Reading 5 or 6 here would mean that the key was built from the index instead of the
    // offset 0x028.
    EXPECT_EQ((*values)[kBrightIndex], c.expected);
}

// One entry of a file that is no register file reads as 0, as the platform call gives; the
// whole file is refused, since loading it would write zeros to 58 registers. One key of the
// 61 is enough to make a register file.
struct NotARegisterFileCase {
    const char* name;
    const char* file;
    // The complete message, not just its beginning, so rewording a refusal means changing the
    // constants below too.
    const char* refusal;  // nullptr: the file loads
};

constexpr const char* kNoSection = "It holds no [VardexRegisters] section.";
constexpr const char* kNoRegisterKey =
    "Its [VardexRegisters] section names none of the 61 registers (keys such as Reg0X28).";

// clang-format off
const NotARegisterFileCase kNotARegisterFileCases[] = {
    {"OtherSectionOnly",    "[Other]\nReg0X28=5\n",                               kNoSection},
    {"SectionLineAlone",    "[vardexregisters]\n",                                 kNoRegisterKey},
    {"TypedKeys",           "[VardexRegisters]\nReg0x028=40\nBRIGHT=80\n=1\n",      kNoRegisterKey},
    // Only the first block of the section is read, so keys in a later one do not count.
    {"KeysInLaterBlock",    "[VardexRegisters]\n[Other]\n[VardexRegisters]\nReg0X28=5\n", kNoRegisterKey},
    {"OneKeyInLowerCase",   "[VardexRegisters]\nreg0x28=5\n",                      nullptr},
    {"OneKeyBesideTypos",   "[VardexRegisters]\nReg0x028=40\nReg0X2C=\n",          nullptr},
};
// clang-format on

class NotARegisterFileTest : public RegisterFileTest,
                             public testing::WithParamInterface<NotARegisterFileCase> {};

// A key counts when it matches a register's key without regard to case: reg0x28 does, Reg0x028
// does not, because of its additional zero. The value plays no part, so the empty Reg0X2C= is
// enough to make the file load.
TEST_P(NotARegisterFileTest, IsRefusedWithTheReason) {
    const NotARegisterFileCase& c = GetParam();
    const fs::path path = folder_ / "in.rgf";
    WriteBytes(path, c.file);
    std::string error;
    const std::optional<RegisterFileValues> values = ReadRegisterFile(path, &error);
    if (c.refusal == nullptr) {
        EXPECT_TRUE(values) << error;
        // The checks below are for refused files only; a file that loads has no reason to compare.
        return;
    }
    EXPECT_FALSE(values);
    EXPECT_EQ(error, c.refusal);
    // Two of the refused files do contain Reg0X28=5, one under [Other] and one in a second block
    // of the section. The 0 shows that neither place is searched for a single entry.
    EXPECT_EQ(ReadRegisterEntry(path, kBrightIndex), 0U);
}

INSTANTIATE_TEST_SUITE_P(Files, NotARegisterFileTest, testing::ValuesIn(kNotARegisterFileCases),
                         [](const testing::TestParamInfo<NotARegisterFileCase>& info) {
                             return std::string(info.param.name);
                         });

// The keys that name no register are reported, as the file spells them and in file order, so
// that a typo can be told apart from a register that is simply left out.
TEST_F(RegisterFileTest, KeysThatNameNoRegisterAreReported) {
    const fs::path path = folder_ / "in.rgf";
    std::string text = "[VardexRegisters]\nReg0x028=40\nReg0X28=80\n bright = 1\nreg0x28=2\n";
    // Twenty more unknown keys take the total beyond the number that is listed, so the count and
    // the list can be told apart.
    for (int i = 0; i < 20; ++i) {
        text += "Extra" + std::to_string(i) + "=0\n";
    }
    WriteBytes(path, text + "[Other]\nStray=1\n");
    RegisterFileReport report;
    // The report is optional and separate from the error: unknown keys do not stop the file from
    // loading.
    const std::optional<RegisterFileValues> values = ReadRegisterFile(path, nullptr, &report);
    ASSERT_TRUE(values);
    // The first of two lines for a register wins, so 80 counts and the later reg0x28=2 does not.
    EXPECT_EQ((*values)[kBrightIndex], 0x80U);
    // A second key of a register names it all the same: it is ignored, not unknown.
    EXPECT_EQ(report.unknownKeyCount, 22U);
    // The list stops at kMaxReportedKeys while the count goes on, so a message can show a few
    // names and still give the true total.
    ASSERT_EQ(report.unknownKeys.size(), kMaxReportedKeys);
    EXPECT_EQ(report.unknownKeys[0], "Reg0x028");
    EXPECT_EQ(report.unknownKeys[1], "bright");
    EXPECT_EQ(report.unknownKeys[2], "Extra0");
}

INSTANTIATE_TEST_SUITE_P(Values, RegisterFileReadTest, testing::ValuesIn(kReadValueCases),
                         [](const testing::TestParamInfo<ReadValueCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(RegisterFileTest, SavedFileReadsBackAsTheChip) {
    for (int index = 0; index < kRegisterCount; ++index) {
        // Each register gets its index repeated in all four bytes, for example 0x0A0A0A0A for
        // index 10, so two swapped registers or a lost upper digit would show. The factor is
        // unsigned, which keeps the product out of signed overflow.
        fake_registers::Set(g_RegTable[index].offset, 0x01010101U * static_cast<unsigned>(index));
    }
    const fs::path path = folder_ / "round.rgf";
    ASSERT_TRUE(SaveRegisterFile(path));
    const std::optional<RegisterFileValues> values = ReadRegisterFile(path);
    ASSERT_TRUE(values);
    for (int index = 0; index < kRegisterCount; ++index) {
        EXPECT_EQ((*values)[static_cast<std::size_t>(index)],
                  0x01010101U * static_cast<unsigned>(index));
        EXPECT_EQ(ReadRegisterEntry(path, index), 0x01010101U * static_cast<unsigned>(index));
    }
}

// The two readers differ on purpose for a missing file: a single entry falls back to 0 without a
// word, while the whole-file read gives no values and a reason, so that zeros are not taken for a
// set to load.
TEST_F(RegisterFileTest, MissingFileReadsAsZeroEntryByEntryButCannotBeLoaded) {
    const fs::path path = folder_ / "missing.rgf";
    for (int index = 0; index < kRegisterCount; ++index) {
        EXPECT_EQ(ReadRegisterEntry(path, index), 0U);
    }
    std::string error;
    EXPECT_FALSE(ReadRegisterFile(path, &error));
    EXPECT_EQ(error, "No such file or directory");
    fs::create_directory(folder_ / "folder.rgf");
    EXPECT_FALSE(ReadRegisterFile(folder_ / "folder.rgf", &error));
    EXPECT_EQ(error, "Is a directory");
}

TEST_F(RegisterFileTest, SavingTwiceKeepsTheEngineersLines) {
    SetChip();
    const fs::path path = folder_ / "bench.rgf";
    ASSERT_TRUE(SaveRegisterFile(path));
    // The engineer annotates the file: a heading, a note among the keys, an own key and an
    // own section.
    std::string text = ReadBytes(path);
    text.insert(0, "; bench set-up, camera 2\n");
    // Searched after the heading went in, since that insertion moved every later position. The
    // equals sign in the search text keeps it from matching a longer key.
    const std::size_t bright = text.find("Reg0X28=");
    text.insert(bright, "; brightness tuned by hand\n");
    text.insert(text.find("Reg0X78="), "Operator=kim\n");
    text += "\n[Notes]\nlens=wide\n";
    WriteBytes(path, text);

    // Only two registers change between the saves, so every other line has to come out byte for
    // byte as it was.
    fake_registers::Set(0x028, 0x9A);
    // Going back to zero also changes the form of the value, from 0X000012 to 00000000, without a
    // prefix.
    fake_registers::Set(0x004, 0);
    ASSERT_TRUE(SaveRegisterFile(path));

    std::string expected = text;
    // The lengths cover the key and the old value: 8 and 8 characters here, 7 and 8 in the next
    // line. The new texts are as long as the old ones, and everything the engineer added stays
    // where it was.
    expected.replace(expected.find("Reg0X28=0X000080"), 16, "Reg0X28=0X00009A");
    expected.replace(expected.find("Reg0X4=0X000012"), 15, "Reg0X4=00000000");
    EXPECT_EQ(ReadBytes(path), expected);
}

TEST_F(RegisterFileTest, FileThatCannotBeReadIsNotSavedOver) {
    fs::create_directory(folder_ / "folder.rgf");
    std::string error;
    EXPECT_FALSE(SaveRegisterFile(folder_ / "folder.rgf", &error));
    EXPECT_EQ(error, "Is a directory");
    // An empty read log shows that the target is examined before the chip, so a save that cannot
    // succeed does not touch the hardware.
    EXPECT_TRUE(fake_registers::Reads().empty());
}

// No value is passed in: the function takes it from the chip. Register 0x02C reads 0 on the fake
// after the reset, yet the file keeps its 0X000002, which shows that only the requested entry is
// updated.
TEST_F(RegisterFileTest, WriteRegisterEntryStoresOneLiveValue) {
    const fs::path path = folder_ / "one.rgf";
    WriteBytes(path, "[VardexRegisters]\nReg0X28=0X000001\nReg0X2C=0X000002\n");
    fake_registers::Set(0x028, 0x80);
    ASSERT_TRUE(WriteRegisterEntry(path, kBrightIndex));
    EXPECT_EQ(ReadBytes(path), "[VardexRegisters]\nReg0X28=0X000080\nReg0X2C=0X000002\n");
}

// The null panel leaves two effects to check: each shadow takes its value, and each register that
// is not excluded from bulk writing is written. Index 10, for instance, gets 0x10A in its shadow.
TEST_F(RegisterFileTest, ApplyWithoutPanelStoresShadowsAndWritesTheBulkSet) {
    RegisterFileValues values{};
    for (int index = 0; index < kRegisterCount; ++index) {
        values[static_cast<std::size_t>(index)] = 0x100U + static_cast<unsigned>(index);
    }
    ApplyRegisterValues(values, nullptr, "test.rgf");
    std::vector<RegisterAccess> expected;
    for (int index = 0; index < kRegisterCount; ++index) {
        EXPECT_EQ(g_RegTable[index].value, 0x100U + static_cast<unsigned>(index));
        // An excluded register still gets its shadow value, as checked just above, but no write is
        // expected for it. The test asks the same function as the rule's owner, so it follows the
        // exclusion list and does not fix its content.
        if (!IsBulkWriteExcluded(g_RegTable[index].offset)) {
            expected.push_back({RegisterAccess::Kind::kWrite, g_RegTable[index].offset,
                                0x100U + static_cast<unsigned>(index)});
        }
    }
    // The logs are compared as sequences, so the writes must come in table order, one for each
    // register, with nothing in between.
    EXPECT_EQ(fake_registers::Log(), expected);
}

}  // namespace
