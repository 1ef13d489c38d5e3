/*
 * Runs the vardex-regs command line inside the test process against fake registers that record
 * each load and store. Run takes the arguments, returns the exit status and leaves the text in
 * out_ and err_; these and the access log cover the latest Run only, while openedDevices_ and
 * waits_ add up over several. chip_ holds the register values a test expects, by catalogue index,
 * so a test that sets a fake register and then compares with chip_ has to change both. The usage
 * cases and the two parser tables need no chip, and the tests after them run the commands.
 */
#include "tools/regs/cli_commands.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "panel/register_panel.h"
#include "regfile/register_file.h"
#include "registers/register_catalogue.h"
#include "tests/support/recording_register_access.h"
#include "tests/unit/regs/regs_fixture.h"

namespace {

using namespace regs_test;

struct UsageCase {
    Args args;
    // A fragment to be found in the error text, not the entire message.
    const char* message;

    // Shows a failing case as the command line it stands for.
    friend void PrintTo(const UsageCase& c, std::ostream* os) {
        for (const std::string& arg : c.args) {
            *os << arg << ' ';
        }
    }
};

class RegsUsage : public RegsTool, public testing::WithParamInterface<UsageCase> {};

TEST_P(RegsUsage, IsRefusedWithAMessageBeforeTheChipIsTouched) {
    const UsageCase& c = GetParam();
    EXPECT_EQ(Run(c.args), regs::kExitBadInput);
    EXPECT_NE(err_.str().find(c.message), std::string::npos) << err_.str();
    EXPECT_NE(err_.str().find("vardex-regs --help"), std::string::npos);
    EXPECT_EQ(out_.str(), "");
    // Opening a device and accessing a register are recorded separately, so both must be empty to
    // show that the chip was left alone.
    EXPECT_TRUE(openedDevices_.empty());
    EXPECT_TRUE(fake_registers::Log().empty());
}

// Several rows sit just past a limit: 61 follows the last index, 3600001 the longest interval, and
// 100000000 has one hexadecimal digit more than 32 bits can hold. 0x02A lies between two
// registers. Names, values and the guard on three registers are all judged from the arguments
// alone, so these refusals also come before a device is opened.
INSTANTIATE_TEST_SUITE_P(
    BadCommandLines, RegsUsage,
    testing::Values(
        UsageCase{
            {},
            "no command given"
},
        UsageCase{{"--device", "page"}, "no command given"},
        UsageCase{{"frob"}, "unknown command 'frob'"},
        UsageCase{{"dump", "--frob"}, "unknown option '--frob'"},
        UsageCase{{"dump", "extra"}, "usage: vardex-regs dump"},
        UsageCase{{"dump", "--force"}, "--force does not apply to dump"},
        UsageCase{{"read", "10", "--dry-run"}, "--dry-run does not apply to read"},
        UsageCase{{"save", "f", "--dry-run"}, "--dry-run does not apply to save"},
        UsageCase{{"dump", "--interval", "5"}, "--interval does not apply to dump"},
        UsageCase{{"dump", "--json=yes"}, "option '--json' takes no value"},
        UsageCase{{"dump", "--device"}, "option '--device' needs a value"},
        UsageCase{{"dump", "--device="}, "--device needs a path"},
        UsageCase{{"save"}, "usage: vardex-regs save FILE"},
        UsageCase{{"load"}, "usage: vardex-regs load FILE"},
        UsageCase{{"diff"}, "usage: vardex-regs diff FILE [FILE2]"},
        UsageCase{{"diff", "a", "b", "c"}, "usage: vardex-regs diff FILE [FILE2]"},
        UsageCase{{"diff", "--chip", "bench2", "a.rgf"},
                  "diff --chip compares two chips and takes no FILE"},
        UsageCase{{"diff", "--chip", "-oProxyCommand=x"}, "--chip: a host may not start with '-'"},
        UsageCase{{"diff", "--chip="}, "--chip: "},
        UsageCase{{"read", "BRIGHT", "--chip", "bench2"}, "--chip does not apply to read"},
        UsageCase{{"read"}, "usage: vardex-regs read REG"},
        UsageCase{{"write", "BRIGHT"}, "usage: vardex-regs write REG VALUE"},
        UsageCase{{"check", "extra"}, "usage: vardex-regs check"},
        UsageCase{{"watch", "--interval", "0"}, "--interval needs a number of milliseconds"},
        UsageCase{{"watch", "--interval=25ms"}, "--interval needs a number of milliseconds"},
        UsageCase{{"watch", "--interval", "3600001"}, "--interval needs a number"},
        UsageCase{{"read", "CROP"},
                  "'CROP' labels two registers, index 3 (offset 0x00C) and "
                  "index 26 (offset 0x08C)"},
        UsageCase{{"read", "61"}, "no register has the index 61"},
        UsageCase{{"read", "0x02A"}, "no catalogued register at offset 0x02A"},
        UsageCase{{"read", "FOCUS"}, "no register is labelled 'FOCUS'"},
        UsageCase{{"write", "BRIGHT", "zz"}, "'zz' is not a 32-bit hexadecimal value"},
        UsageCase{{"write", "BRIGHT", "100000000"}, "not a 32-bit hexadecimal value"},
        // The three registers the panel never writes in bulk need --force.
        UsageCase{{"write", "SRESET", "1"}, "SRESET (offset 0x07C) is guarded"},
        UsageCase{{"write", "0x104", "1"}, "MASK (offset 0x104) is guarded"},
        UsageCase{{"write", "46", "1"}, "S ADR (offset 0x114) is guarded"}));

TEST_F(RegsTool, HelpAndVersionGoToTheOutput) {
    EXPECT_EQ(Run({"--help"}), regs::kExitOk);
    EXPECT_EQ(out_.str(), regs::HelpText());
    // Help wins over the command it follows: dump does not run, and no device is opened.
    EXPECT_EQ(Run({"dump", "-h"}), regs::kExitOk);
    EXPECT_EQ(out_.str(), regs::HelpText());
    EXPECT_EQ(Run({"--version"}), regs::kExitOk);
    // Only the start is compared, so a new version number does not break the test.
    EXPECT_EQ(out_.str().rfind("vardex-regs ", 0), 0U);
    EXPECT_EQ(err_.str(), "");
    EXPECT_TRUE(openedDevices_.empty());
}

struct ResolveCase {
    const char* name;
    int index;  // -1: refused
};

// A bare number is a decimal index and a 0x prefix marks an offset: "10" is index 10, while 0x010
// is the offset of index 4. Labels ignore case, and an underscore may stand for the blank in "S
// ADR", but the blank cannot be dropped. A number too long for an integer must be refused instead
// of wrapping round to a valid index.
TEST(ResolveRegister, TakesALabelAnIndexOrAnOffset) {
    // clang-format off
    const ResolveCase cases[] = {
        {"BRIGHT", 10}, {"bright", 10}, {"10", 10}, {"010", 10}, {"0x028", 10}, {"0X28", 10},
        {"0x0028", 10}, {"DSTATUS", 0}, {"0", 0}, {"0x0", 0}, {"0x000", 0}, {"60", 60},
        {"WC_DN", 60}, {"S ADR", 46}, {"s_adr", 46}, {"I2C", 50}, {"0x110", 50},
        {"0x200", 49},
        // Odd-field registers by index or offset; their label names the even twin too.
        {"26", 26}, {"0x08C", 26}, {"CROP", -1}, {"vtc", -1},
        {"61", -1}, {"-1", -1}, {"99999999999999", -1}, {"0x", -1}, {"0x28z", -1},
        {"0x02A", -1}, {"0x1000", -1}, {"0x00000028", 10}, {"", -1}, {" BRIGHT", -1},
        {"BRIGHT ", -1}, {"SADR", -1},
        // Leading zeros count for nothing, in an index as in an offset.
        {"0010", 10}, {"00000000000000010", 10}, {"000", 0}, {"0061", -1}, {"00100", -1},
    };
    // clang-format on
    for (const ResolveCase& c : cases) {
        // New for each case, so the text of one refusal cannot be taken for the next case's.
        std::string error;
        EXPECT_EQ(regs::ResolveRegister(c.name, error), c.index) << "'" << c.name << "'";
        // Callers can rely on the pair: an error text is given exactly when the index is -1.
        EXPECT_EQ(error.empty(), c.index >= 0) << "'" << c.name << "': " << error;
    }
}

struct ValueCase {
    const char* text;
    std::optional<std::uint32_t> value;
};

// Digits without a prefix are hexadecimal here, so "80" means 128. The limit is on the value and
// not the length: twelve digits that come to 1 are accepted, nine that exceed 32 bits are not.
// Signs and blanks are refused, although the strtoul family would take them at the front.
TEST(ParseRegisterValue, TakesOnlyWholeHexadecimal32BitNumbers) {
    // clang-format off
    const ValueCase cases[] = {
        {"80", 0x80}, {"0x80", 0x80}, {"0X80", 0x80}, {"fF", 0xFF}, {"0", 0},
        {"ffffffff", 0xFFFFFFFF}, {"0xFFFFFFFF", 0xFFFFFFFF}, {"000000000001", 1},
        {"1ff", 0x1FF},
        {"100000000", std::nullopt}, {"", std::nullopt}, {"0x", std::nullopt},
        {"zz", std::nullopt}, {"1fzz", std::nullopt}, {" 1f", std::nullopt},
        {"1f ", std::nullopt}, {"-1", std::nullopt}, {"+1", std::nullopt},
        {"0x-1", std::nullopt}, {"0x0x1", std::nullopt},
    };
    // clang-format on
    for (const ValueCase& c : cases) {
        EXPECT_EQ(regs::ParseRegisterValue(c.text), c.value) << "'" << c.text << "'";
    }
}

TEST_F(RegsTool, EveryChipCommandWithoutARegisterWindowEndsWithStatus3AndTouchesNothing) {
    // The file has to be a good one, since load reads its file before it opens the window and
    // would otherwise stop with another status.
    const std::string file = RegisterFile("in.rgf", chip_);
    const std::string notSaved = File("not-saved.rgf");
    windowOpens_ = false;
    const Args commands[] = {
        {"dump"   },
        {"save",    notSaved},
        {"load",         file},
        {"diff",file},
        {"read",    "BRIGHT"},
        {"write",         "BRIGHT", "40"},
        {"watch"}
    };
    for (const Args& args : commands) {
        SCOPED_TRACE(args.front());
        EXPECT_EQ(Run(args), regs::kExitNoWindow);
        EXPECT_EQ(err_.str(),
                  "vardex-regs: no register window: /dev/kavendix: cannot open: No such file "
                  "or directory\n");
        EXPECT_EQ(out_.str(), "");
        EXPECT_TRUE(fake_registers::Log().empty());
    }
    // The window is opened before the target file is created, so a failed save leaves no empty
    // file behind.
    EXPECT_FALSE(fs::exists(notSaved));
}

TEST_F(RegsTool, TheDeviceOptionNamesTheWindowFromAnyPlace) {
    EXPECT_EQ(Run({"dump"}), regs::kExitOk);
    EXPECT_EQ(Run({"--device", "/sys/x/resource2", "dump"}), regs::kExitOk);
    EXPECT_EQ(Run({"read", "BRIGHT", "--device=page.bin"}), regs::kExitOk);
    // nullopt records a run without --device. Both spellings, with a blank and with an equals
    // sign, must give the bare path.
    const std::vector<std::optional<std::string>> expected = {std::nullopt, "/sys/x/resource2",
                                                              "page.bin"};
    EXPECT_EQ(openedDevices_, expected);
}

TEST_F(RegsTool, DumpReadsEachRegisterOnceInCatalogueOrderAndShowsItAsTheDialogDoes) {
    fake_registers::Set(0x010, 0x1FF);  // wider than its byte: all digits show
    // Kept in step with the fake, because the expected reads below are built from chip_.
    chip_[4] = 0x1FF;
    fake_registers::Set(0x114, 0x00ABCDEF);
    chip_[46] = 0x00ABCDEF;
    ASSERT_EQ(Run({"dump"}), regs::kExitOk);
    // Comparing the entire log and not just the reads also rules out a store or a second load of a
    // register.
    EXPECT_EQ(fake_registers::Log(), CatalogueReads(chip_));
    const std::vector<std::string> lines = Lines(out_.str());
    ASSERT_EQ(lines.size(), 61U);
    EXPECT_EQ(lines[0], " 0  0x000  DSTATUS     11        Decoder Status");
    // The value 1ff overflows its two-digit width and still keeps the next column in line. Index
    // 26 further down shows the label CROP that index 3 has as well, and there the description
    // tells the two apart.
    EXPECT_EQ(lines[4],
              " 4  0x010  VDELAY_LO   1ff       Decoder Vertical Delay, Lower Byte - Even Field");
    EXPECT_EQ(lines[10], "10  0x028  BRIGHT      80        Decoder Brightness");
    EXPECT_EQ(lines[26], "26  0x08C  CROP        cb        Decoder MSB Cropping - Odd Field");
    EXPECT_EQ(lines[46], "46  0x114  S ADR       00abcdef  RISC Program Start Address");
    EXPECT_EQ(lines[48], "48  0x11C  REG_INP     000041    GPIO Registered Input Control");
    EXPECT_EQ(lines[50], "50  0x110  I2C         00000063  I2CDataControl");
    EXPECT_EQ(err_.str(), "");
}

TEST_F(RegsTool, ReadIsOneLoadAtTheRegistersOffset) {
    // Label, index and offset of the same register, each of which must lead to the same single
    // load.
    for (const char* name : {"BRIGHT", "10", "0x028"}) {
        ASSERT_EQ(Run({"read", name}), regs::kExitOk) << name;
        EXPECT_EQ(out_.str(), "80\n");
        const std::vector<RegisterAccess> one = {
            {RegisterAccess::Kind::kRead, 0x028, 0x80}
        };
        EXPECT_EQ(fake_registers::Log(), one);
    }
    // This register shows eight digits, so the value comes out padded to 0000ffff, where BRIGHT
    // above gives just two.
    fake_registers::Set(0x104, 0xFFFF);
    ASSERT_EQ(Run({"read", "MASK"}), regs::kExitOk);
    EXPECT_EQ(out_.str(), "0000ffff\n");
}

TEST_F(RegsTool, WriteIsOneStoreOfAll32Bits) {
    // BRIGHT is a two-digit register, yet 1ff is stored as 0x1FF: the width governs how a value is
    // shown and does not cut what is written.
    ASSERT_EQ(Run({"write", "BRIGHT", "1ff"}), regs::kExitOk);
    const std::vector<RegisterAccess> one = {
        {RegisterAccess::Kind::kWrite, 0x028, 0x1FF}
    };
    EXPECT_EQ(fake_registers::Log(), one);
    EXPECT_EQ(out_.str(), "");
    EXPECT_EQ(err_.str(), "");
}

TEST_F(RegsTool, ForceWritesAGuardedRegister) {
    // The option works before or after the operands, and the guard is lifted for a register named
    // by label or by offset.
    for (const Args& args : {
             Args{"write", "--force", "MASK",   "0xffff" },
             Args{"write", "0x104",   "0XFFFF", "--force"}
    }) {
        ASSERT_EQ(Run(args), regs::kExitOk);
        const std::vector<RegisterAccess> one = {
            {RegisterAccess::Kind::kWrite, 0x104, 0xFFFF}
        };
        EXPECT_EQ(fake_registers::Log(), one);
    }
}

TEST_F(RegsTool, SaveWritesTheLiveValuesAsTheDialogDoes) {
    const std::string path = File("bench.rgf");
    ASSERT_EQ(Run({"save", path}), regs::kExitOk);
    EXPECT_EQ(fake_registers::Log(), CatalogueReads(chip_));
    // Reading the file back checks the values it carries and not how its text is laid out.
    EXPECT_EQ(ReadRegisterFile(path), chip_);
    EXPECT_EQ(out_.str(), "");
}

TEST_F(RegsTool, SaveIntoAFolderThatDoesNotExistIsReported) {
    const std::string path = File("missing/bench.rgf");
    EXPECT_EQ(Run({"save", path}), regs::kExitBadInput);
    // The text after the path is the system's own wording, so only the beginning is compared.
    EXPECT_EQ(err_.str().rfind("vardex-regs: cannot save the registers to " + path + ": ", 0), 0U)
        << err_.str();
    // The registers may already have been read by the time the file fails, so only stores are
    // ruled out.
    EXPECT_TRUE(fake_registers::Writes().empty());
    EXPECT_FALSE(fs::exists(path));
}

class RegsLoad : public RegsTool {
  protected:
    void SetUp() override {
        RegsTool::SetUp();
        // The file starts as a copy of the chip and then differs in four places. Two of them,
        // BRIGHT and FCNTR, are loaded; the other two are guarded. That is why load reports two
        // lines and diff reports four.
        file_ = chip_;
        file_[kBright] = 0x40;
        file_[25] = 0x01;    // SRESET: never loaded
        file_[46] = 0x1000;  // S ADR: never loaded
        file_[kFcntr] = 0x1FF;
        path_ = RegisterFile("load.rgf", file_);
    }
    // The 58 stores of a bulk write of the file, in catalogue order.
    std::vector<RegisterAccess> BulkWrites() const {
        // Of the 61 registers 3 are excluded, which leaves 58. Registers whose value already
        // matches are included, because a load stores them too.
        std::vector<RegisterAccess> writes;
        for (int i = 0; i < kRegisterCount; ++i) {
            if (!IsBulkWriteExcluded(g_RegTable[i].offset)) {
                writes.push_back({RegisterAccess::Kind::kWrite, g_RegTable[i].offset,
                                  file_[static_cast<std::size_t>(i)]});
            }
        }
        return writes;
    }

    RegisterFileValues file_{};
    std::string path_;
};

TEST_F(RegsLoad, WritesTheFileAsTheDialogsLoadDoesAndPrintsWhatChanged) {
    fake_registers::Set(0x104, 0x1234);  // the chip's mask differs from the file: not loaded
    ASSERT_EQ(Run({"load", path_}), regs::kExitOk);
    EXPECT_EQ(fake_registers::Writes(), BulkWrites());
    EXPECT_EQ(fake_registers::Writes().size(), 58U);
    // All 58 registers are stored, but only those whose value changed are printed, with the old
    // value first.
    EXPECT_EQ(out_.str(),
              "10  0x028  BRIGHT      80 -> 40\n"
              "58  0x0E8  FCNTR       eb -> 1ff\n");
    EXPECT_EQ(err_.str(), "");
}

TEST_F(RegsLoad, DryRunPrintsTheSameAndWritesNothing) {
    // The dry run has to come first: after a real load the chip holds the file's values, and there
    // would be no difference left to print.
    ASSERT_EQ(Run({"load", "--dry-run", path_}), regs::kExitOk);
    const std::string dryRun = out_.str();
    // Checked before the second Run, which starts the log afresh.
    EXPECT_TRUE(fake_registers::Writes().empty());
    ASSERT_EQ(Run({"load", path_}), regs::kExitOk);
    EXPECT_EQ(out_.str(), dryRun);
    // Without this, two empty outputs would count as the same.
    EXPECT_FALSE(dryRun.empty());
}

TEST_F(RegsLoad, AFileThatCannotBeReadChangesNothing) {
    const std::string noRegister = File("no-register.rgf");
    // The section is right, but the key is not spelled as the format has it: Reg0X28 names the
    // register, Reg0x028 does not. A file that gives no register at all is refused instead of
    // loading nothing.
    std::ofstream(noRegister) << "[VardexRegisters]\nReg0x028=40\n";
    for (const std::string& path : {File("missing.rgf"), folder_->path().string(), noRegister}) {
        EXPECT_EQ(Run({"load", path}), regs::kExitBadInput) << path;
        EXPECT_EQ(err_.str().rfind("vardex-regs: cannot read the register file " + path, 0), 0U)
            << err_.str();
        EXPECT_TRUE(fake_registers::Log().empty());
        // The file is read before the window is opened, so a bad file cannot leave the chip partly
        // loaded.
        EXPECT_TRUE(openedDevices_.empty());
    }
}

// A register that keeps its own value is reported as the chip holds it, not as the file
// asked, and the status tells a script so.
TEST_F(RegsLoad, ARegisterThatReadsBackOtherwiseIsReportedWithItsOwnStatus) {
    // A read-only register drops stores but still logs them, which is why the full list of 58 is
    // expected below. Set still changes it, as the line for 0x0A0 relies on.
    fake_registers::SetReadOnly(0x028);  // BRIGHT keeps 80
    fake_registers::SetReadOnly(0x0A0);  // HSCALE_HI keeps 77, which the file did not hold
    fake_registers::Set(0x0A0, 0x77);
    // A register that refuses its value does not stop the load; the rest are still written and the
    // status is given at the end.
    ASSERT_EQ(Run({"load", path_}), regs::kExitReadBack);
    EXPECT_EQ(fake_registers::Writes(), BulkWrites());
    EXPECT_EQ(out_.str(),
              "10  0x028  BRIGHT      80 -> 40, reads back 80\n"
              "31  0x0A0  HSCALE_HI   77 -> 20, reads back 77\n"
              "58  0x0E8  FCNTR       eb -> 1ff\n");
    // FCNTR took its value, so only two of the three listed registers count.
    EXPECT_EQ(err_.str(), "vardex-regs: 2 registers read back other than written\n");
    EXPECT_TRUE(regs::ChipWritten());

    // A dry run writes nothing, so there is nothing to read back.
    ASSERT_EQ(Run({"load", "--dry-run", path_}), regs::kExitOk);
    // The flag describes the latest Run, so the load before it must not show through.
    EXPECT_FALSE(regs::ChipWritten());
}

// Keys that name no register are warned of, wherever a file is read; the values still load.
TEST_F(RegsLoad, KeysThatNameNoRegisterAreWarnedOf) {
    const std::string typos = File("typos.rgf");
    // The first key is valid and sets BRIGHT to 40. The second is a near miss, and the third
    // contains a tab, which the warning must print as \x09 so that a control character from a file
    // does not reach the terminal.
    std::ofstream(typos) << "[VardexRegisters]\nReg0X28=0X40\nReg0x028=40\nbri\tght=1\n";
    const std::string warnings = "vardex-regs: warning: " + typos +
                                 ": the key 'Reg0x028' names no register and is ignored\n"
                                 "vardex-regs: warning: " +
                                 typos +
                                 ": the key 'bri\\x09ght' names no register and is ignored\n";
    for (const Args& args : {
             Args{"load", "--dry-run", typos},
             Args{"diff",      typos           },
             Args{"diff",      path_, typos},
             Args{"load", typos           }
    }) {
        // The status is not compared, because it differs between these commands; only the warnings
        // have to be the same.
        Run(args);
        EXPECT_EQ(err_.str(), warnings) << args[0];
    }
    // The last command in the list was the real load, so the one valid key has reached the chip.
    EXPECT_EQ(fake_registers::Get(0x028), 0x40U);

    std::string many = "[VardexRegisters]\nReg0X28=1\n";
    // There are 25 unknown keys and the last line counts 15 more, so 10 are warned of one by one
    // and the output has 11 lines.
    for (int i = 0; i < 25; ++i) {
        many += "Typo" + std::to_string(i) + "=1\n";
    }
    const std::string manyPath = File("many.rgf");
    std::ofstream(manyPath) << many;
    Run({"diff", manyPath});
    const std::vector<std::string> lines = Lines(err_.str());
    // Has to be fatal, since back() on an empty list is undefined.
    ASSERT_EQ(lines.size(), kMaxReportedKeys + 1);
    EXPECT_EQ(lines.back(),
              "vardex-regs: warning: " + manyPath + ": 15 more keys name no register");
}

TEST_F(RegsLoad, DiffWithTheChipListsEveryDifferingRegisterGuardedOnesIncluded) {
    EXPECT_EQ(Run({"diff", path_}), regs::kExitDifferent);
    // The file's value is on the left and the chip's on the right, the reverse of load: BRIGHT is
    // 40 -> 80 here and 80 -> 40 there. A diff only reads, so the guarded registers are compared
    // like the others.
    EXPECT_EQ(out_.str(),
              "10  0x028  BRIGHT      40 -> 80\n"
              "25  0x07C  SRESET      01 -> ba\n"
              "46  0x114  S ADR       00001000 -> 0000001f\n"
              "58  0x0E8  FCNTR       1ff -> eb\n");
    EXPECT_EQ(fake_registers::Log(), CatalogueReads(chip_));
    EXPECT_TRUE(fake_registers::Writes().empty());

    const std::string same = RegisterFile("same.rgf", chip_);
    EXPECT_EQ(Run({"diff", same}), regs::kExitOk);
    EXPECT_EQ(out_.str(), "");
}

TEST_F(RegsLoad, DiffOfTwoFilesNeedsNoChip) {
    // With the window unable to open, a diff that tried the chip would fail with its own status.
    windowOpens_ = false;
    const std::string chipFile = RegisterFile("chip.rgf", chip_);
    EXPECT_EQ(Run({"diff", chipFile, path_}), regs::kExitDifferent);
    EXPECT_EQ(Lines(out_.str()).size(), 4U);
    // The first file named is the left side. Here it holds the chip's values, so the arrow runs
    // the other way from a diff against the chip.
    EXPECT_EQ(Lines(out_.str()).front(), "10  0x028  BRIGHT      80 -> 40");
    EXPECT_EQ(Run({"diff", path_, path_}), regs::kExitOk);
    EXPECT_EQ(out_.str(), "");
    EXPECT_TRUE(openedDevices_.empty());
    EXPECT_TRUE(fake_registers::Log().empty());

    EXPECT_EQ(Run({"diff", path_, File("missing.rgf")}), regs::kExitBadInput);
    EXPECT_NE(err_.str().find("missing.rgf"), std::string::npos);
}

TEST_F(RegsTool, WatchPrintsEachChangeAsItHappensUntilTold) {
    // The hook runs in place of each wait, numbered from 1, and returning false ends the watch. A
    // register set in it is seen by the pass that follows.
    waitHook_ = [](std::size_t wait) {
        switch (wait) {
            case 1:
                fake_registers::Set(0x028, 0x40);
                return true;
            case 2:
                return true;  // an idle pass prints nothing
            case 3:
                // Set in the opposite order to the output: both changes fall into the same pass,
                // and a pass prints in catalogue order, so index 44 comes before index 58.
                fake_registers::Set(0x0E8, 0x01);
                fake_registers::Set(0x104, 0xFFFF);
                return true;
            default:
                return false;
        }
    };
    ASSERT_EQ(Run({"watch", "--interval", "20"}), regs::kExitOk);
    EXPECT_EQ(out_.str(),
              "12:34:56.789  10  0x028  BRIGHT      80 -> 40\n"
              "12:34:56.789  44  0x104  MASK        000000fd -> 0000ffff\n"
              "12:34:56.789  58  0x0E8  FCNTR       eb -> 01\n");
    // One pass before the first wait and one after each of waits 1 to 3 make four. The fourth wait
    // ends the watch, so it is counted in waits_ but no pass follows it.
    EXPECT_EQ(fake_registers::Reads().size(), 4U * kRegisterCount);
    EXPECT_TRUE(fake_registers::Writes().empty());
    EXPECT_EQ(waits_, (std::vector<unsigned>{20, 20, 20, 20}));
}

TEST_F(RegsTool, WatchIntervalTakesLeadingZeros) {
    for (const auto& [text, ms] : {
             std::pair{"0000001",          1U        },
             std::pair{"00000001",         1U        },
             std::pair{"0000000003600000", 3'600'000U}
    }) {
        // The list is not emptied by Run, so the wait of the previous round would still be in it.
        waits_.clear();
        ASSERT_EQ(Run({"watch", "--interval", text}), regs::kExitOk) << text << err_.str();
        EXPECT_EQ(waits_, std::vector<unsigned>{ms}) << text;
    }
    // Zero stays refused however many digits it is written with, and 3600000 in the table above is
    // the longest interval allowed.
    EXPECT_EQ(Run({"watch", "--interval", "00000000"}), regs::kExitBadInput);
}

TEST_F(RegsTool, WatchReadsAtTheDialogsRefreshPeriodByDefault) {
    ASSERT_EQ(Run({"watch"}), regs::kExitOk);
    // No hook is set, so the watch ends at its first wait and leaves one entry.
    EXPECT_EQ(waits_, std::vector<unsigned>{regs::kDefaultWatchIntervalMs});
    // Ties the tool's default to the panel's refresh period, so that changing one without the
    // other fails here.
    EXPECT_EQ(regs::kDefaultWatchIntervalMs, kRefreshPeriodMs);
    EXPECT_EQ(out_.str(), "");
}

}  // namespace
