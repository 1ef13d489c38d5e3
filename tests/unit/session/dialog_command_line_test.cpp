// The dialog's option table and the report of a register window that did not open.
#include "session/dialog_command_line.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "registers/register_catalogue.h"
#include "registers/register_window.h"
#include "tests/support/temp_folder.h"

namespace {

using Source = DialogOptions::Source;

// A name used twice fails the insert check. The address check shows that a lookup by name hands
// back the table's own row rather than a copy.
TEST(DialogOptionTable, EveryRowIsComplete) {
    std::set<std::string> names;
    // The row must be bound by reference, because its address is compared with what
    // FindDialogOption returns; a copy in the loop variable would never match.
    for (const DialogOption& row : DialogOptionTable()) {
        EXPECT_TRUE(names.insert(row.name).second) << row.name << " twice";
        EXPECT_NE(row.help, nullptr) << row.name;
        EXPECT_NE(row.apply, nullptr) << row.name;
        // Windows either lists an option or says why it refuses it.
        EXPECT_NE(row.windowsHelp == nullptr, row.windowsRefusal == nullptr) << row.name;
        EXPECT_EQ(FindDialogOption(row.name), &row);
    }
    // A name outside the table gives null, and ApplyTest relies on that to stop before it calls
    // through the row.
    EXPECT_EQ(FindDialogOption("help"), nullptr);
}

// The options in given are applied in order. When error is not empty, source and devicePath are
// not compared, so the kDriver and the empty path in those rows are only fillers.
struct ApplyCase {
    const char* name;
    std::vector<std::pair<const char*, const char*>> given;  // option, value
    Source source;
    std::string devicePath;
    std::string error;
};

class ApplyTest : public testing::TestWithParam<ApplyCase> {};

TEST_P(ApplyTest, SetsTheOptions) {
    const ApplyCase& c = GetParam();
    DialogOptions options;
    std::string error;
    // One DialogOptions collects the whole sequence, which is how a later option can clash with an
    // earlier one. For device "p" and then simulate, the first apply returns an empty error, the
    // second returns kBoth, and the loop ends there.
    for (const auto& [name, value] : c.given) {
        const DialogOption* row = FindDialogOption(name);
        ASSERT_NE(row, nullptr) << name;
        error = row->apply(options, value);
        if (!error.empty()) {
            break;
        }
    }
    EXPECT_EQ(error, c.error);
    if (c.error.empty()) {
        EXPECT_EQ(options.source, c.source);
        EXPECT_EQ(options.devicePath, c.devicePath);
    }
}

// One text serves both orders of the two options, so the message must not depend on which was
// given first. The same goes for the text on --journal and --remote.
const char* const kBoth = "--device and --simulate cannot be used together.";
const char* const kRemoteAndJournal =
    "--journal cannot be used with --remote: the other machine journals its chip's writes.";

INSTANTIATE_TEST_SUITE_P(
    Options, ApplyTest,
    testing::Values(
        ApplyCase{
            "device", {{"device", "/tmp/page"}},
             Source::kDevice, "/tmp/page", ""
},
        ApplyCase{"simulate", {{"simulate", ""}}, Source::kSimulate, "", ""},
        ApplyCase{
            "deviceThenSimulate", {{"device", "p"}, {"simulate", ""}}, Source::kDriver, "", kBoth},
        ApplyCase{
            "simulateThenDevice", {{"simulate", ""}, {"device", "p"}}, Source::kDriver, "", kBoth},
        ApplyCase{"journalWithDevice",
                  {{"journal", "j.jsonl"}, {"device", "p"}},
                  Source::kDevice,
                  "p",
                  ""},
        ApplyCase{"journalThenRemote",
                  {{"journal", "j.jsonl"}, {"remote", "bench"}},
                  Source::kDriver,
                  "",
                  kRemoteAndJournal},
        ApplyCase{"remoteThenJournal",
                  {{"remote", "bench"}, {"journal", "j.jsonl"}},
                  Source::kDriver,
                  "",
                  kRemoteAndJournal}),
    [](const testing::TestParamInfo<ApplyCase>& info) { return info.param.name; });

struct ReportCase {
    const char* name;
    Source source;
    std::string path;
    std::string report;
};

class ReportTest : public testing::TestWithParam<ReportCase> {};

// The options are filled in directly instead of through the table, so only the wording of the
// report is under test here.
TEST_P(ReportTest, SaysWhyAndWhatToRun) {
    const ReportCase& c = GetParam();
    DialogOptions options;
    options.source = c.source;
    options.devicePath = c.path;
    EXPECT_EQ(StartFailureReport(options, "cannot open"), c.report);
}

// There is no line break at the end, because the device case still appends " --device
// /tmp/chip.page" before closing the line.
const char* const kCheck = "vardex-regtool: to see why and what to do, run: vardex-regs check";

INSTANTIATE_TEST_SUITE_P(
    Sources, ReportTest,
    testing::Values(ReportCase{"driver", Source::kDriver, "",
                               std::string("vardex-regtool: cannot open\n") + kCheck + "\n"},
                    ReportCase{"device", Source::kDevice, "/tmp/chip.page",
                               std::string("vardex-regtool: cannot open\n") + kCheck +
                                   " --device /tmp/chip.page\n"},
                    // The simulator's failure is its own: check has nothing to look at.
                    ReportCase{"simulate", Source::kSimulate, "", "vardex-regtool: cannot open\n"}),
    [](const testing::TestParamInfo<ReportCase>& info) { return info.param.name; });

// A path the user pastes after "vardex-regs check --device" is one word of the platform's
// command interpreter.
struct WordCase {
    const char* name;
    std::string path;
    // Each row carries the expected word for both interpreters, but a build compares only its own
    // platform's; a change to the quoting needs a run on each.
    std::string shellWord;   // POSIX shells
    std::string promptWord;  // the Windows command prompt
};

class CommandWordTest : public testing::TestWithParam<WordCase> {};

TEST_P(CommandWordTest, QuotesWhatTheInterpreterWouldSplit) {
    const WordCase& c = GetParam();
#ifdef _WIN32
    EXPECT_EQ(CommandWord(c.path), c.promptWord);
#else
    EXPECT_EQ(CommandWord(c.path), c.shellWord);
#endif
}

// In a POSIX shell a single quote cannot stand inside single quotes, so it's becomes 'it'\''s':
// close, escaped quote, reopen. The command prompt form doubles an inner double quote instead, so
// a"b becomes "a""b". The backslashes and the dollar sign need quotes only in the shell. An empty
// path still needs a pair of quotes, or the word would vanish from the command.
INSTANTIATE_TEST_SUITE_P(
    Paths, CommandWordTest,
    testing::Values(WordCase{"plain", "/tmp/chip.page", "/tmp/chip.page", "/tmp/chip.page"},
                    WordCase{"windowsPlain", "C:\\pages\\a.page", "'C:\\pages\\a.page'",
                             "C:\\pages\\a.page"},
                    WordCase{"blank", "/tmp/my chip", "'/tmp/my chip'", "\"/tmp/my chip\""},
                    WordCase{"singleQuote", "/tmp/it's", "'/tmp/it'\\''s'", "/tmp/it's"},
                    WordCase{"doubleQuote", "a\"b", "'a\"b'", "\"a\"\"b\""},
                    WordCase{"dollar", "/tmp/$HOME", "'/tmp/$HOME'", "/tmp/$HOME"},
                    WordCase{"empty", "", "''", "\"\""}),
    [](const testing::TestParamInfo<WordCase>& info) { return info.param.name; });

// The statuses scripts tell the outcomes apart by, the same on both platforms.
TEST(ExitStatus, OfEachOutcome) {
    EXPECT_EQ(ExitStatusOf(CommandLineAction::kHelp), 0);
    EXPECT_EQ(ExitStatusOf(CommandLineAction::kVersion), 0);
    EXPECT_EQ(ExitStatusOf(CommandLineAction::kError), 2);
    // For kRun the result is -1, which lies outside the statuses 0, 1 and 2 expected elsewhere in
    // this test, so a caller can tell "go on and run" from a finished outcome.
    EXPECT_EQ(ExitStatusOf(CommandLineAction::kRun), -1);

    // The reset comes first because an earlier test may have left g_pRegBase set, and the next
    // check needs it unset.
    ResetRegistersForTest();
    EXPECT_EQ(DialogRunExitStatus(), 1);  // no register window
    std::uint8_t page[kRegisterWindowSize];
    g_pRegBase = page;
    EXPECT_EQ(DialogRunExitStatus(), 0);
    // The array is local to this test, so g_pRegBase must let go of it before the function
    // returns.
    ResetRegistersForTest();
}

TEST(OpenDialogRegisterWindow, AMissingPathGivesNullAndTheReport) {
    test_support::TempFolder folder;
    DialogOptions options;
    options.source = Source::kDevice;
    // Nothing creates missing.page in the new folder, so opening it has to fail.
    options.devicePath = (folder.path() / "missing.page").string();
    std::string report;
    EXPECT_EQ(OpenDialogRegisterWindow(options, &report), nullptr);
    // Only the program name and the path are pinned down. What follows the second colon is the
    // reason, which may differ between systems.
    EXPECT_NE(report.find("vardex-regtool: " + options.devicePath + ": "), std::string::npos)
        << report;
    EXPECT_NE(report.find("vardex-regs check --device " + options.devicePath + "\n"),
              std::string::npos)
        << report;
}

}  // namespace
