// The recorder on the write door, driven by the real core commands on the recording fake.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "journal/journal.h"
#include "panel/message_box_types.h"
#include "regfile/register_file.h"
#include "tests/support/fake_panel_host.h"
#include "tests/support/reset_all.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using journal::Entry;
using test_support::TempFolder;

// Both offsets are preset in SetUp with values the source cases then change: kBright from 0x80 to
// 0x90, kMask from 0x0F to 0xFF.
constexpr std::int16_t kBright = 0x028;
constexpr std::int16_t kMask = 0x104;
// The row of kBright in g_RegTable. Cases that work on the table or on a field need this index,
// those that call StoreRegisters need the offset, so the two must name the same register.
constexpr int kBrightIndex = 10;

// Gives the entries oldest first. The visitor meets the newest first and puts each one at the
// front, so entries met as 3, 2, 1 end up as 1, 2, 3.
std::vector<Entry> EntriesOf(const fs::path& path) {
    std::vector<Entry> entries;
    journal::ReadReport report;
    // EXPECT is used since an ASSERT returns without a value and does not compile in a function
    // that returns one. The caller therefore still gets a list after a failed read and has to
    // check its size.
    EXPECT_TRUE(journal::VisitNewestFirst(
        path,
        [&](const Entry& entry) {
            entries.insert(entries.begin(), entry);
            return true;
        },
        report))
        << report.error;
    // A warning fails the calling test too, even when the entries that could be read are the
    // expected ones.
    EXPECT_TRUE(report.warnings.empty());
    return entries;
}

// Sets the path alone; the other members, off and isDefault among them, keep their defaults.
journal::JournalChoice ChoiceOf(const fs::path& path) {
    journal::JournalChoice choice;
    choice.path = path;
    return choice;
}

// A file of nullopt means that no file was named on the command line, which leaves the choice to
// the environment and then the default.
journal::JournalOptions Options(std::optional<std::string> file, bool off = false) {
    journal::JournalOptions options;
    options.file = std::move(file);
    options.off = off;
    return options;
}

// Finds the first store to that offset, or null when there is none. The pointer leads into
// entry.stores, so it is good only while the entry lives and its stores are not changed.
const journal::StoreEntry* StoreAt(const Entry& entry, std::int16_t offset) {
    for (const journal::StoreEntry& store : entry.stores) {
        if (store.offset == offset) {
            return &store;
        }
    }
    return nullptr;
}

class RecorderTest : public testing::Test {
  protected:
    void SetUp() override {
        test_support::ResetAllForTest();
        // These two strings must come back as the program and window of each entry.
        SetWriteOrigin({"vardex-regtool", "file:/tmp/chip.page inode 7"});
        // The chip gets its values before the refresh below copies them into the table. That order
        // is what makes 0x80 and 0x0F the old values an entry has to show.
        fake_registers::Set(kBright, 0x80);
        fake_registers::Set(kMask, 0x0F);
        // With this set, CommitField goes on to write the chip; otherwise the field case would
        // change the table alone and give no entry.
        host.writeOnEntry = 1;
        RefreshRegisters(host, true);  // what the dialog knows before the write
    }
    void TearDown() override { test_support::ResetAllForTest(); }

    const TempFolder folder;
    // Built from folder, which therefore has to be declared first: members are initialised in the
    // order of their declaration.
    const fs::path path = folder / "journal.jsonl";
    FakePanelHost host;
};

// One way a user or command can cause a write: act performs it, and the other members say what the
// resulting entry must hold.
struct SourceCase {
    const char* name;
    const char* source;
    // A string of its own, as the load case works out its absolute path at run time and a pointer
    // to that text would dangle.
    std::string detail;
    std::int16_t offset;  // the register the action changes
    std::uint32_t newValue;
    std::function<void(FakePanelHost&)> act;
};

class RecorderSource : public RecorderTest, public testing::WithParamInterface<SourceCase> {};

// Runs one action with a recorder listening, reads the journal file back, and holds the entry
// against both the case and the fake chip's own log of writes.
TEST_P(RecorderSource, EachSourceGivesOneEntryWithTheValuesKnownBefore) {
    const SourceCase& c = GetParam();
    std::vector<std::string> problems;
    journal::Recorder recorder(ChoiceOf(path),
                               [&](const std::string& problem) { problems.push_back(problem); });
    // The recorder is a local registered by address, so it has to be removed before it goes out of
    // scope. Observing just this one action also keeps the count of entries at one.
    AddWriteObserver(&recorder);
    c.act(host);
    RemoveWriteObserver(&recorder);

    const std::vector<Entry> entries = EntriesOf(path);
    ASSERT_EQ(entries.size(), 1U);
    const Entry& entry = entries[0];
    EXPECT_EQ(entry.source, c.source);
    EXPECT_EQ(entry.detail, c.detail);
    EXPECT_EQ(entry.program, "vardex-regtool");
    EXPECT_EQ(entry.window, "file:/tmp/chip.page inode 7");
    EXPECT_FALSE(entry.user.empty());
    EXPECT_EQ(entry.seq, recorder.lastSeq());
    // A field commit stores every register of a bulk write, yet the others are sent the value they
    // already had. They belong in the entry but do not count as changed.
    EXPECT_EQ(entry.ChangedCount(), 1) << "only one register changed value";
    const journal::StoreEntry* store = StoreAt(entry, c.offset);
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(store->oldValue, c.offset == kMask ? 0x0FU : 0x80U);
    EXPECT_EQ(store->newValue, c.newValue);
    // Every store the chip saw is in the entry, in the order it saw them.
    const std::vector<RegisterAccess> writes = fake_registers::Writes();
    // The sizes are asserted first because the loop uses one index for both lists.
    ASSERT_EQ(entry.stores.size(), writes.size());
    for (std::size_t i = 0; i < writes.size(); ++i) {
        EXPECT_EQ(entry.stores[i].offset, writes[i].offset);
        EXPECT_EQ(entry.stores[i].newValue, writes[i].value);
    }
    EXPECT_TRUE(problems.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Sources, RecorderSource,
    testing::Values(SourceCase{"Field", "field", "", kBright, 0x90,
                               [](FakePanelHost& host) {
                                   // Follows what a user does: enter the field, type, leave it.
                                   // The text is read as hexadecimal, so "90" becomes 0x90.
                                   const int field = FieldIdOfIndex(kBrightIndex);
                                   NoteFieldFocus(field);
                                   host.fields[field] = "90";
                                   CommitField(host, field);
                               }},
                    SourceCase{"WriteAll", "write-all", "", kBright, 0x90,
                               [](FakePanelHost&) {
                                   // This command sends what the table holds, so the new value is
                                   // put straight into the table and no field is involved.
                                   g_RegTable[kBrightIndex].value = 0x90;
                                   WriteAllRegisters(WriteSource::kWriteAll);
                               }},
                    SourceCase{"WriteMask", "write-mask", "", kMask, 0xFF,
                               [](FakePanelHost& host) {
                                   // The mask is written only after the question is answered with
                                   // yes, and the value comes from the field: "ff" gives 0xFF over
                                   // the known 0x0F.
                                   host.answer = kIdYes;
                                   host.fields[FieldIdOfIndex(IndexOfOffset(kMask))] = "ff";
                                   WriteInterruptMask(host);
                               }},
                    // A file named relative to the working folder is recorded by its absolute path.
                    SourceCase{"Load", "load",
                               fs::absolute("benches/a.rgf").lexically_normal().string(), kBright,
                               0x90,
                               [](FakePanelHost& host) {
                                   // Starts as a copy of the table so that the loaded values
                                   // differ from the known ones in a single register, as
                                   // ChangedCount of 1 demands.
                                   RegisterFileValues values{};
                                   for (int i = 0; i < kRegisterCount; ++i) {
                                       values[static_cast<std::size_t>(i)] = g_RegTable[i].value;
                                   }
                                   values[kBrightIndex] = 0x90;
                                   ApplyRegisterValues(values, &host, "benches/a.rgf");
                               }},
                    SourceCase{"Write", "write", "", kBright, 0x90,
                               [](FakePanelHost&) {
                                   StoreRegisters(WriteSource::kWrite,
                                                  {
                                   },
                                                  {{kBright, 0x90}});
                               }},
                    SourceCase{"Revert", "revert", "12", kBright, 0x90,
                               [](FakePanelHost&) {
                                   // The text passed after the source is what the entry must carry
                                   // as its detail, here "12".
                                   StoreRegisters(WriteSource::kRevert, "12",
                                                  {
                                                      {kBright, 0x90}
                                   });
                               }}),
    [](const testing::TestParamInfo<SourceCase>& info) { return info.param.name; });

TEST_F(RecorderTest, AJournalThatCannotBeWrittenIsToldOnceAndTheStoresStillHappen) {
    const fs::path blocked = folder / "folder-in-the-way";
    // A folder already has the journal's name, so no file can be opened there for writing.
    fs::create_directories(blocked);
    std::vector<std::string> problems;
    journal::Recorder recorder(ChoiceOf(blocked),
                               [&](const std::string& problem) { problems.push_back(problem); });
    AddWriteObserver(&recorder);
    // Two stores are needed to show that the second failure is not told again. Their values differ
    // so that 0x92 on the chip proves the second store arrived as well.
    for (std::uint32_t value : {0x91U, 0x92U}) {
        EXPECT_TRUE(StoreRegisters(WriteSource::kWrite,
                                   {
        },
                                   {{kBright, value}}));
    }
    RemoveWriteObserver(&recorder);
    EXPECT_EQ(fake_registers::Get(kBright), 0x92U);
    // Asserted because the next line reads problems[0].
    ASSERT_EQ(problems.size(), 1U);
    EXPECT_NE(problems[0].find(blocked.string()), std::string::npos) << problems[0];
}

TEST(JournalChoice, TheCommandLineComesBeforeTheEnvironmentAndTheDefault) {
    const auto env = [](std::optional<std::string> value) {
        return [value](const char* name) -> std::optional<std::string> {
            return std::string(name) == journal::kJournalEnvironment ? value : std::nullopt;
        };
    };
    // Each row leaves out or overrules one more source: off beats a named file, a file beats the
    // environment, and an environment value that is empty counts as not set.
    const struct {
        const char* name;
        journal::JournalOptions options;
        std::optional<std::string> environment;
        bool off;
        std::string path;  // empty: the default
    } cases[] = {
        {"off wins",          {.file = "/a.jsonl", .off = true}, "/b.jsonl",   true,  ""        },
        {"option",            {.file = "/a.jsonl"},              "/b.jsonl",   false, "/a.jsonl"},
        {"environment",       {},                                "/b.jsonl",   false, "/b.jsonl"},
        {"empty environment", Options(std::nullopt),             "",           false, ""        },
        {"default",           {},                                std::nullopt, false, ""        },
    };
    for (const auto& c : cases) {
        const journal::JournalChoice choice = journal::ChooseJournal(c.options, env(c.environment));
        EXPECT_EQ(choice.off, c.off) << c.name;
        // When the journal is off, neither path nor isDefault is checked.
        if (!c.off && !c.path.empty()) {
            EXPECT_EQ(choice.path, c.path) << c.name;
            EXPECT_FALSE(choice.isDefault) << c.name;
        } else if (!c.off) {
            EXPECT_TRUE(choice.isDefault) << c.name;
            // Just the last two parts of the default path are compared, since what comes before
            // them depends on the user and machine running the test.
            EXPECT_EQ(choice.path.filename(), "journal.jsonl") << c.name;
            EXPECT_EQ(choice.path.parent_path().filename(), "vardex-regtool") << c.name;
        }
    }
}

}  // namespace
