/*
 * Runs the register Save and Load commands against a fake file host, a fake panel and a recorded
 * chip, then checks what each of them saw. A test queues the answer the file dialog is to give,
 * calls the command, and compares dialog requests, captions, message boxes, redraws and chip
 * accesses. The remembered path, name and extension and the register table are globals, so the
 * fixture resets them around each test. Two case tables drive the remembered choices and the
 * refused loads; a last one checks the splitting of a path without any fixture.
 */
#include "regfile/file_commands.h"

#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "panel/register_panel.h"
#include "regfile/register_file.h"
#include "registers/register_window.h"
#include "tests/support/fake_file_host.h"
#include "tests/support/fake_panel_host.h"
#include "tests/support/new_file_text.h"
#include "tests/support/recording_register_access.h"
#include "tests/support/reset_all.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using test_support::Listing;
using test_support::ReadBytes;
using test_support::TempFolder;
using test_support::WriteBytes;

// Positions in g_RegTable, not offsets divided by four: 0x028 / 4 happens to be 10, but 0x104 / 4
// is 65 while that entry sits at 44. An entry inserted earlier in the table shifts them.
constexpr int kBrightIndex = 10;  // offset 0x028, field 2010
constexpr int kMaskIndex = 44;    // offset 0x104, field 2044

// Notes how many chip writes had happened at each redraw.
class OrderedPanelHost : public FakePanelHost {
  public:
    // Entry n of the list belongs to the n-th redraw, since each call appends one count and
    // nothing here clears it.
    void SetFieldText(int fieldId, const char* text) override {
        FakePanelHost::SetFieldText(fieldId, text);
        writesAtRedraw.push_back(fake_registers::Writes().size());
    }
    std::vector<std::size_t> writesAtRedraw;
};

// gtest builds a new fixture for each test, so the folder, the host and the panel start fresh;
// only the globals need an explicit reset.
class RegisterCommandsTest : public testing::Test {
  protected:
    // Resetting on both sides keeps a test independent of what ran before it and leaves nothing
    // for other suites in the same program.
    void SetUp() override { ResetAll(); }
    void TearDown() override { ResetAll(); }
    static void ResetAll() { test_support::ResetAllForTest(); }

    std::string PathOf(const std::string& name) const { return (folder_ / name).string(); }

    // Answers a single dialog: a path is a choice, nullopt a cancel. The answer is queued before
    // the command because the command asks for it while it runs.
    void Save(const std::optional<std::string>& answer) {
        host_.answers.push_back(answer);
        SaveRegisters(host_);
    }
    // Works like Save, but also hands over the panel, as a load redraws the fields.
    void Load(const std::optional<std::string>& answer) {
        host_.answers.push_back(answer);
        LoadRegisters(host_, panel_);
    }

    TempFolder folder_;
    FakeFileHost host_;
    OrderedPanelHost panel_;
};

// Cancelling is enough here: the host records a request even when no file is chosen, and no
// earlier choice exists that could change the proposals.
TEST_F(RegisterCommandsTest, FirstDialogsAskForRegisterFiles) {
    Save(std::nullopt);
    Load(std::nullopt);
    ASSERT_EQ(host_.requests.size(), 2U);
    const FileDialogRequest& save = host_.requests[0];
    EXPECT_TRUE(save.save);
    EXPECT_EQ(save.defaultExt, "rgf");
    EXPECT_EQ(save.initialName, "");
    EXPECT_EQ(save.flags, 0x80006U);
    // Label and pattern alternate between single bars, and the double bar ends the list, so this
    // offers two file types.
    EXPECT_EQ(save.filter, "Vardex Register Files(*.rgf)|*.rgf|All Files (*.*)|*.*||");
    const FileDialogRequest& load = host_.requests[1];
    EXPECT_FALSE(load.save);
    EXPECT_EQ(load.defaultExt, "rgf");
    EXPECT_EQ(load.initialName, "*.rgf");
    EXPECT_EQ(load.flags, 0x80006U);
    EXPECT_EQ(load.filter, save.filter);
}

struct RememberCase {
    const char* name;
    bool save;           // the first command is a Save, otherwise a Load
    // Only the last part of the path; the test puts it into its own folder.
    const char* chosen;  // file name chosen in it
    // Checked as the remembered extension and as the default of both following dialogs. It is what
    // follows the last dot, so a.b.rgf gives rgf, and it is empty for a name without a dot.
    const char* nextExt;
    const char* nextSaveName;
};

// clang-format off
const RememberCase kRememberCases[] = {
    {"SaveBench",    true,  "bench.rgf", "rgf", "bench.rgf"},
    {"SaveTxt",      true,  "snap.txt",  "txt", "snap.txt"},
    {"LoadTxt",      false, "snap.txt",  "txt", "snap.txt"},
    {"SaveNoExt",    true,  "notes",     "",    "notes"},
    {"LoadNoExt",    false, "notes",     "",    "notes"},
    {"SaveTwoDots",  true,  "a.b.rgf",   "rgf", "a.b.rgf"},
};
// clang-format on

class RememberTest : public RegisterCommandsTest,
                     public testing::WithParamInterface<RememberCase> {};

// Whichever command made the choice, both later dialogs must build on it. For LoadTxt, loading
// snap.txt makes the next Save propose snap.txt with txt, while the next Load takes over only the
// txt.
TEST_P(RememberTest, NextDialogsProposeTheChoice) {
    const RememberCase& c = GetParam();
    const std::string path = PathOf(c.chosen);
    // A Load needs a file with the right section to succeed; a Save simply goes over it.
    WriteBytes(path, "[VardexRegisters]\nReg0X28=0X000080\n");
    if (c.save) {
        Save(path);
    } else {
        Load(path);
    }
    EXPECT_EQ(g_strFilePath, path);
    EXPECT_EQ(g_strFileName, c.chosen);
    EXPECT_EQ(g_strFileExt, c.nextExt);
    EXPECT_EQ(host_.captions, std::vector<std::string>{std::string("File: ") + c.chosen});

    // Both are cancelled, so the second still sees the first choice. Request 0 belongs to the
    // command under test, 1 and 2 to these.
    Save(std::nullopt);
    Load(std::nullopt);
    ASSERT_EQ(host_.requests.size(), 3U);
    EXPECT_EQ(host_.requests[1].initialName, c.nextSaveName);
    EXPECT_EQ(host_.requests[1].defaultExt, c.nextExt);
    EXPECT_EQ(host_.requests[2].initialName, "*.rgf");  // Load always proposes this
    EXPECT_EQ(host_.requests[2].defaultExt, c.nextExt);
}

INSTANTIATE_TEST_SUITE_P(Choices, RememberTest, testing::ValuesIn(kRememberCases),
                         [](const testing::TestParamInfo<RememberCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(RegisterCommandsTest, CancelChangesNothing) {
    const std::string path = PathOf("bench.rgf");
    Save(path);
    const std::string before = ReadBytes(path);
    // Table and chip now hold different values, so copying one to the other, or saving the chip's
    // 0x99, would show in the checks below.
    g_RegTable[kBrightIndex].value = 0x42;
    fake_registers::Set(0x028, 0x99);
    // The first Save read the chip, and those reads would otherwise make the empty-log check fail.
    fake_registers::ClearLog();

    Save(std::nullopt);
    Load(std::nullopt);

    EXPECT_EQ(g_strFilePath, path);
    EXPECT_EQ(g_strFileName, "bench.rgf");
    EXPECT_EQ(g_strFileExt, "rgf");
    EXPECT_EQ(host_.captions.size(), 1U);
    EXPECT_TRUE(host_.boxes.empty());
    EXPECT_TRUE(panel_.redraws.empty());
    // The whole log is compared, not just the writes: a cancelled command may not even read the
    // chip.
    EXPECT_TRUE(fake_registers::Log().empty());
    EXPECT_EQ(g_RegTable[kBrightIndex].value, 0x42U);
    EXPECT_EQ(ReadBytes(path), before);
}

TEST_F(RegisterCommandsTest, SaveWritesTheLiveRegisters) {
    // The chip holds 0x80 and the table 0x11, so the saved line tells which of the two was used.
    fake_registers::Set(0x028, 0x80);
    g_RegTable[kBrightIndex].value = 0x11;  // neither the shadow nor a field is saved
    const std::string path = PathOf("bench.rgf");
    Save(path);
    EXPECT_EQ(host_.captions, std::vector<std::string>{"File: bench.rgf"});
    EXPECT_TRUE(host_.boxes.empty());
    // The line ends around the text make it match one whole line, with the value padded to six
    // digits.
    EXPECT_NE(ReadBytes(path).find(test_support::NewFileText("\nReg0X28=0X000080\n")),
              std::string::npos);
    EXPECT_TRUE(fake_registers::Writes().empty());
    // Also shows that no temporary file stays beside the saved one.
    EXPECT_EQ(Listing(folder_.path()), std::vector<std::string>{"bench.rgf"});
}

TEST_F(RegisterCommandsTest, LoadRedrawsEveryFieldThenWritesAll) {
    // The file asks for 0 here, so a write to the mask would be visible as a changed chip value at
    // the end.
    fake_registers::Set(0x104, 0x0000FFFF);
    const std::string path = PathOf("in.rgf");
    WriteBytes(path, "[VardexRegisters]\nReg0X28=0X000080\nReg0X104=00000000\nReg0X114=0X1234\n");
    g_nFocusedField = FieldIdOfIndex(kBrightIndex);  // the focused field is redrawn too
    g_RegTable[20].value = 0x77;                     // a key the file lacks loads as 0

    Load(path);

    EXPECT_EQ(host_.captions, std::vector<std::string>{"File: in.rgf"});
    EXPECT_TRUE(host_.boxes.empty());
    ASSERT_EQ(panel_.redraws.size(), static_cast<std::size_t>(kRegisterCount));
    for (int index = 0; index < kRegisterCount; ++index) {
        EXPECT_EQ(panel_.redraws[static_cast<std::size_t>(index)].first, FieldIdOfIndex(index));
    }
    // The number of hex digits depends on the register: two for these small ones, eight for the
    // mask.
    EXPECT_EQ(panel_.fields[FieldIdOfIndex(kBrightIndex)], "80");
    EXPECT_EQ(panel_.fields[FieldIdOfIndex(kMaskIndex)], "00000000");
    EXPECT_EQ(panel_.fields[FieldIdOfIndex(20)], "00");
    EXPECT_EQ(g_RegTable[20].value, 0U);
    // The number of writes cannot fall during the load, so a zero at the last redraw covers the
    // earlier ones too.
    EXPECT_EQ(panel_.writesAtRedraw.back(), 0U);  // every redraw before the first write

    // Then the bulk write: 58 registers in catalogue order, never the interrupt mask, the
    // software reset or the RISC start address.
    std::vector<RegisterAccess> expected;
    // Built after the load, so the expected values are the ones the load put into the table,
    // including zeros for missing keys.
    for (int index = 0; index < kRegisterCount; ++index) {
        if (!IsBulkWriteExcluded(g_RegTable[index].offset)) {
            expected.push_back(
                {RegisterAccess::Kind::kWrite, g_RegTable[index].offset, g_RegTable[index].value});
        }
    }
    // The list above uses the same exclusion test as the expectation it feeds, so only this fixed
    // count notices a register that is newly excluded or let through.
    EXPECT_EQ(expected.size(), 58U);
    EXPECT_EQ(fake_registers::Writes(), expected);
    // The table holds 0 for the mask by now, yet the chip keeps its own value.
    EXPECT_EQ(fake_registers::Get(0x104), 0x0000FFFFU);
    EXPECT_EQ(fake_registers::Get(0x028), 0x80U);

    // The next tick shows the chip's untouched mask again.
    RefreshRegisters(panel_, false);
    // The load had put 00000000 into this field; the refresh replaces it with the value read from
    // the chip.
    EXPECT_EQ(panel_.fields[FieldIdOfIndex(kMaskIndex)], "0000ffff");
}

TEST_F(RegisterCommandsTest, SaveThatCannotBeWrittenIsReportedAndClaimsNoFile) {
    // Leaves a caption behind, so the failed save can be seen to add none.
    Save(PathOf("first.rgf"));
    ASSERT_EQ(host_.captions.size(), 1U);
    // The parent folder is never created, so the write fails whatever rights the test runs with.
    const std::string path = PathOf("no-such-folder/bench.rgf");

    Save(path);

    ASSERT_EQ(host_.boxes.size(), 1U);
    EXPECT_EQ(host_.boxes[0].text,
              "Could not save the registers to " + path + ".\nNo such file or directory");
    EXPECT_EQ(host_.boxes[0].caption, "Save Registers");
    EXPECT_EQ(host_.boxes[0].type, kMbOk | kMbIconExclamation);
    EXPECT_EQ(host_.captions, std::vector<std::string>{"File: first.rgf"});
    // The choice is remembered, so the next Save proposes the name again.
    EXPECT_EQ(g_strFileName, "bench.rgf");
    Save(std::nullopt);
    EXPECT_EQ(host_.requests.back().initialName, "bench.rgf");
}

TEST_F(RegisterCommandsTest, SaveOverAFileThatCannotBeReadKeepsIt) {
    // A folder takes the file's name, which makes both reading the old content and replacing it
    // impossible.
    fs::create_directory(folder_ / "folder.rgf");
    Save(PathOf("folder.rgf"));
    ASSERT_EQ(host_.boxes.size(), 1U);
    EXPECT_EQ(host_.boxes[0].text,
              "Could not save the registers to " + PathOf("folder.rgf") + ".\nIs a directory");
    EXPECT_TRUE(host_.captions.empty());
    EXPECT_TRUE(fs::is_directory(folder_ / "folder.rgf"));
}

struct UnreadableCase {
    const char* name;
    // Takes precedence over content. With false and a null content nothing is created, which is
    // the missing file case; an empty string creates a file of zero bytes.
    bool folder;          // a folder of that name
    const char* content;  // otherwise a file holding this, or nothing when null
    const char* reason;
};

class UnreadableLoadTest : public RegisterCommandsTest,
                           public testing::WithParamInterface<UnreadableCase> {};

TEST_P(UnreadableLoadTest, ChangesNothingAndTellsTheUser) {
    const UnreadableCase& c = GetParam();
    const std::string path = PathOf("bench.rgf");
    if (c.folder) {
        fs::create_directory(path);
    } else if (c.content != nullptr) {
        WriteBytes(path, c.content);
    }
    // The fields came from an earlier save under another name and extension.
    const std::string earlier = PathOf("earlier.txt");
    // The extension differs from that of the refused file, so a mix-up of the two choices would
    // show in the default extension as well.
    Save(earlier);
    for (int index = 0; index < kRegisterCount; ++index) {
        // The same non-zero value everywhere reveals a single entry that was loaded or zeroed.
        g_RegTable[index].value = 0x5A;
    }
    // Drops the chip reads of the save above, so that the log covers the load alone.
    fake_registers::ClearLog();

    Load(path);

    ASSERT_EQ(host_.boxes.size(), 1U);
    EXPECT_EQ(host_.boxes[0].text, "Could not load the registers from " + path + ".\n" + c.reason);
    EXPECT_EQ(host_.boxes[0].caption, "Load Registers");
    EXPECT_EQ(host_.boxes[0].type, kMbOk | kMbIconExclamation);
    EXPECT_EQ(host_.captions, std::vector<std::string>{"File: earlier.txt"});
    EXPECT_TRUE(panel_.redraws.empty());
    EXPECT_TRUE(fake_registers::Log().empty());
    for (int index = 0; index < kRegisterCount; ++index) {
        EXPECT_EQ(g_RegTable[index].value, 0x5AU);
    }
    // The next Save proposes the file the fields belong to, not the one that was refused.
    EXPECT_EQ(g_strFilePath, earlier);
    EXPECT_EQ(g_strFileName, "earlier.txt");
    EXPECT_EQ(g_strFileExt, "txt");
    Save(std::nullopt);
    EXPECT_EQ(host_.requests.back().initialName, "earlier.txt");
    EXPECT_EQ(host_.requests.back().defaultExt, "txt");
}

// The first two reasons are the system's error texts; the others come from a file that can be read
// but lacks the section.
INSTANTIATE_TEST_SUITE_P(
    Files, UnreadableLoadTest,
    testing::Values(UnreadableCase{"Missing", false, nullptr, "No such file or directory"},
                    UnreadableCase{"Folder", true, nullptr, "Is a directory"},
                    // No register file: loading it would zero 58 chip registers.
                    UnreadableCase{"Empty", false, "", "It holds no [VardexRegisters] section."},
                    UnreadableCase{"OtherSection", false, "[Other]\nReg0X28=0X80\n",
                                   "It holds no [VardexRegisters] section."}),
    [](const testing::TestParamInfo<UnreadableCase>& info) {
        return std::string(info.param.name);
    });

// ---- Pure helpers the dialog uses ------------------------------------------------------------

struct ChoiceCase {
    const char* path;
    const char* name;
    // Without the dot and in the case it was typed. A final dot gives an empty extension but stays
    // in the name, and a dot in a folder, as in /bench.d/notes, does not count.
    const char* ext;
};

// clang-format off
const ChoiceCase kChoiceCases[] = {
    {"/bench/bench.rgf",  "bench.rgf", "rgf"},
    {"/bench/snap.txt",   "snap.txt",  "txt"},
    {"/bench/notes",      "notes",     ""},
    {"/bench/notes.",     "notes.",    ""},
    {"/bench/a.b.RGF",    "a.b.RGF",   "RGF"},
    {"/bench.d/notes",    "notes",     ""},
};
// clang-format on

TEST(RegisterFileChoice, NameAndExtensionOfAChosenPath) {
    for (const ChoiceCase& c : kChoiceCases) {
        const FileDialogChoice choice = FileDialogChoiceOf(c.path);
        EXPECT_EQ(choice.path, c.path);
        EXPECT_EQ(choice.name, c.name) << c.path;
        EXPECT_EQ(choice.ext, c.ext) << c.path;
    }
}

}  // namespace
