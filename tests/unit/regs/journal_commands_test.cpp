// journal and revert, on the recording fake, with the journal each test writes through the
// commands that store.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "journal/journal.h"
#include "journal/journal_file.h"
#include "registers/register_catalogue.h"
#include "remote/remote_protocol.h"
#include "tests/support/json_reader.h"
#include "tests/support/recording_register_access.h"
#include "tests/unit/regs/regs_fixture.h"

namespace {

using namespace regs_test;

// This is an index into g_RegTable, not an offset divided by four. The two agree here (12 * 4 =
// 0x30), but index 53 below has offset 0x104, not 0xd4, so the tests take each offset from
// g_RegTable[index].offset.
constexpr int kContLo = 12;  // offset 0x030
constexpr int kMask = 53;    // offset 0x104, guarded

// Fixture for the tests that make journal entries with real commands and then read them back.
// chip_ stands for what the chip should hold after the loads so far, while ChipValue keeps giving
// the starting value, so a revert is checked against ChipValue and never against chip_.
class RegsJournal : public RegsTool {
  protected:
    // Loads a file that changes the given registers to the given values: one journal entry.
    void LoadChanging(const std::vector<std::pair<int, std::uint32_t>>& changes) {
        // The file holds a full set of values copied from chip_, with only the given registers
        // altered, so the load finds just those to be different as long as the chip agrees with
        // chip_.
        RegisterFileValues values = chip_;
        for (const auto& [index, value] : changes) {
            values[static_cast<std::size_t>(index)] = value;
        }
        // A failed ASSERT here returns from this helper only: the calling test carries on, with
        // chip_ left as it was.
        ASSERT_EQ(Run({"--device", kPage, "load", RegisterFile("changes.rgf", values)}),
                  regs::kExitOk)
            << err_.str();
        // The next load starts from chip_. Without this step a second call would carry the old
        // values of the first call's registers, put them back on the chip and journal them as
        // further changes.
        for (const auto& [index, value] : changes) {
            chip_[static_cast<std::size_t>(index)] = value;
        }
    }

    // The tests' counts take this to cover the latest Run only: the load before a revert writes
    // too, yet only the revert's two writes are expected.
    std::vector<RegisterAccess> Writes() const { return fake_registers::Writes(); }

    // Gives the journal oldest first, so that entries[0] is entry 1 in a fresh journal. The report
    // of bad lines is not looked at, so a skipped line shows only as a lower count.
    std::vector<journal::Entry> Entries() {
        std::vector<journal::Entry> entries;
        journal::ReadReport report;
        journal::VisitNewestFirst(
            File("journal.jsonl"),
            [&](const journal::Entry& entry) {
                // The visit runs from newest to oldest, so each entry goes in at the front: 3, 2,
                // 1 visited becomes 1, 2, 3.
                entries.insert(entries.begin(), entry);
                return true;
            },
            report);
        return entries;
    }

    // The window name that entries are filed under. The tests' second name, /benches/two/page,
    // reaches the same fake chip, so a write through one name changes what the other reads.
    static constexpr const char* kPage = "/benches/one/page";
};

TEST_F(RegsJournal, RevertWritesBackWhatTheEntryChangedAsOneBatchInCatalogueOrder) {
    // CONT LO is given before BRIGHT on purpose: the writes checked below come out with BRIGHT
    // first, so their order comes from the catalogue and not from this list.
    LoadChanging({
        {kContLo, 0x44},
        {kBright, 0x90}
    });
    ASSERT_EQ(Entries().size(), 1U);
    EXPECT_EQ(Entries()[0].source, "load");

    EXPECT_EQ(Run({"--device", kPage, "revert", "1"}), regs::kExitOk) << err_.str();
    const std::vector<RegisterAccess> writes = Writes();
    ASSERT_EQ(writes.size(), 2U);
    EXPECT_EQ(writes[0].offset, g_RegTable[kBright].offset);
    EXPECT_EQ(writes[0].value, ChipValue(kBright));
    EXPECT_EQ(writes[1].offset, g_RegTable[kContLo].offset);
    EXPECT_EQ(writes[1].value, ChipValue(kContLo));
    // It checked what the chip holds before it wrote: reads of the two first.
    ASSERT_GE(fake_registers::Log().size(), 4U);
    EXPECT_EQ(fake_registers::Log()[0].kind, RegisterAccess::Kind::kRead);
    EXPECT_EQ(fake_registers::Log()[1].kind, RegisterAccess::Kind::kRead);

    // The revert is journalled as an entry of its own, with the number of the entry it took back
    // as its detail. Entry 1 stays as it was.
    const std::vector<journal::Entry> entries = Entries();
    ASSERT_EQ(entries.size(), 2U);
    EXPECT_EQ(entries[1].source, "revert");
    EXPECT_EQ(entries[1].detail, "1");
    EXPECT_EQ(entries[1].ChangedCount(), 2);
    EXPECT_EQ(entries[1].window, entries[0].window);
}

TEST_F(RegsJournal, RevertRefusesWhenTheChipChangedSinceUnlessForced) {
    LoadChanging({
        {kBright, 0x90},
        {kContLo, 0x44}
    });
    fake_registers::Set(g_RegTable[kBright].offset, 0x95);  // someone else since

    // Entry 1 took BRIGHT from 80 to 90 and the chip now holds 95, so going back would lose the
    // later value. One mismatch stops the whole revert: CONT LO still matches, but it is not
    // written either.
    EXPECT_EQ(Run({"--device", kPage, "revert", "1"}), regs::kExitDifferent);
    EXPECT_NE(err_.str().find("BRIGHT holds 95, entry 1 wrote 90"), std::string::npos)
        << err_.str();
    EXPECT_TRUE(Writes().empty());

    // With --dry-run the forced revert only prints its plan. The plan starts from the 95 the chip
    // holds now, not from the 90 the entry wrote, and ends at the old value 80.
    EXPECT_EQ(Run({"--device", kPage, "revert", "1", "--dry-run", "--force"}), regs::kExitOk);
    EXPECT_TRUE(Writes().empty());
    EXPECT_NE(out_.str().find("BRIGHT      95 -> 80"), std::string::npos) << out_.str();

    EXPECT_EQ(Run({"--device", kPage, "revert", "1", "--force"}), regs::kExitOk) << err_.str();
    EXPECT_EQ(fake_registers::Get(g_RegTable[kBright].offset), ChipValue(kBright));
    EXPECT_EQ(fake_registers::Get(g_RegTable[kContLo].offset), ChipValue(kContLo));
}

TEST_F(RegsJournal, RevertOfAGuardedRegisterNeedsForce) {
    // The read gives the journal an old value for MASK, which the forced revert at the end needs.
    // A write with no read before it leaves the old value unknown, as the next test shows with
    // BRIGHT.
    ASSERT_EQ(Run({"--device", kPage, "read", "MASK"}), regs::kExitOk);  // known before
    ASSERT_EQ(Run({"--device", kPage, "write", "MASK", "ff", "--force"}), regs::kExitOk);

    // The --force given to the write does not carry over: the revert has to ask for it again. The
    // refusal is kExitBadInput, unlike the kExitDifferent of a chip that has changed.
    EXPECT_EQ(Run({"--device", kPage, "revert", "1"}), regs::kExitBadInput);
    EXPECT_NE(err_.str().find("MASK, which the panel guards; give --force"), std::string::npos)
        << err_.str();
    EXPECT_TRUE(Writes().empty());
    EXPECT_EQ(Run({"--device", kPage, "revert", "1", "--force"}), regs::kExitOk) << err_.str();
    EXPECT_EQ(fake_registers::Get(g_RegTable[kMask].offset), ChipValue(kMask));
}

TEST_F(RegsJournal, RevertRefusesWhatItCannotTakeBack) {
    // A write by a run that had not read the register: its old value is unknown.
    ASSERT_EQ(Run({"--device", kPage, "write", "BRIGHT", "90"}), regs::kExitOk);
    // This is entry 2. The plain write above did not touch chip_, so the file loaded here carries
    // BRIGHT's starting value and not 90.
    LoadChanging({
        {kContLo, 0x44}
    });
    // The cases share one journal holding entries 1 and 2. They can run in a row because each is
    // refused before it writes, which leaves both the chip and the entry numbers as they were.
    const struct {
        Args args;
        int status;
        const char* message;
    } cases[] = {
        {{"--device", kPage, "revert", "1"},                                    regs::kExitDifferent, "does not know what BRIGHT"},
        {{"--device", "/benches/two/page", "revert", "2"},
         regs::kExitBadInput,
         "not to this register window (/benches/two/page)"                                                                       },
        {{"--device", kPage, "revert", "9"},                                    regs::kExitBadInput,  "holds no entry 9"         },
        {{"--device", kPage, "revert", "x1"},                                   regs::kExitBadInput,  "not the number"           },
        {{"--device", kPage, "revert", "2", "--no-journal"},
         regs::kExitBadInput,
         "no journal to read"                                                                                                    },
        {{"--remote", "bench", "--journal", "j.jsonl", "write", "BRIGHT", "1"},
         regs::kExitBadInput,
         "the other machine journals"                                                                                            },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Run(c.args), c.status) << c.args.back();
        EXPECT_NE(err_.str().find(c.message), std::string::npos) << err_.str();
        EXPECT_TRUE(Writes().empty());
    }
}

TEST_F(RegsJournal, ListsTheEntriesOfTheWindowNewestLastWithTheirChanges) {
    LoadChanging({
        {kBright, 0x90}
    });
    ASSERT_EQ(Run({"--device", "/benches/two/page", "write", "HUE", "10"}), regs::kExitOk);
    LoadChanging({
        {kContLo, 0x44},
        {kBright, 0x91}
    });

    // Entries 1 and 3 belong to this window. Each prints a header and one line per changed
    // register, so the count is (1 + 1) + (1 + 2) = 5 lines. Entry 2, of the other window, is left
    // out but keeps its number, which is why the second header starts with 3.
    ASSERT_EQ(Run({"--device", kPage, "journal"}), regs::kExitOk) << err_.str();
    std::vector<std::string> lines = Lines(out_.str());
    ASSERT_EQ(lines.size(), 5U) << out_.str();
    EXPECT_NE(lines[0].find("1  "), std::string::npos);
    EXPECT_NE(lines[0].find("  load "), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("1 of 58 changed"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("BRIGHT      80 -> 90"), std::string::npos) << lines[1];
    // rfind with position 0 matches only at the start of the line, so a 3 further along cannot
    // satisfy it.
    EXPECT_EQ(lines[2].rfind("3  ", 0), 0U) << lines[2];
    EXPECT_NE(lines[2].find("2 of 58 changed"), std::string::npos) << lines[2];

    // The last entry alone gives its header and two changes, so three lines.
    ASSERT_EQ(Run({"--device", kPage, "journal", "--last", "1"}), regs::kExitOk);
    EXPECT_EQ(Lines(out_.str()).size(), 3U) << out_.str();
    // With --all-devices no --device is needed, and the other window's entry takes its place in
    // the middle, at index 1.
    ASSERT_EQ(Run({"journal", "--all-devices", "--json"}), regs::kExitOk);
    const std::optional<test_support::json::Value> parsed = test_support::json::Parse(out_.str());
    ASSERT_TRUE(parsed) << out_.str();
    const test_support::json::Value& document = *parsed;
    ASSERT_EQ(document["entries"].array.size(), 3U);
    EXPECT_EQ(document["entries"][1]["schema"].string, "vardex-journal/1");
    EXPECT_EQ(document["entries"][1]["window"].string, "/benches/two/page");
    EXPECT_EQ(document["entries"][1]["stores"][0]["label"].string, "HUE");
    // A time after every entry leaves none.
    ASSERT_EQ(Run({"--device", kPage, "journal", "--since", "2999-01-01"}), regs::kExitOk);
    // No match is a success with empty output, whereas a time that cannot be parsed, as in the
    // next line, is bad input.
    EXPECT_EQ(out_.str(), "");
    EXPECT_EQ(Run({"journal", "--since", "yesterday"}), regs::kExitBadInput);
}

// The journal is read from its end, where entry 3 is dated a minute before the limit although
// entry 2, further back, is a minute after it. Stopping at the first entry that is too old would
// lose entry 2, so the answer must be 2 and 4.
TEST_F(RegsJournal, SinceLooksPastAnEntryOfAMachineWhoseClockIsALittleBehind) {
    const std::int64_t since = *journal::ParseTime("2027-01-03T12:00");
    std::string text;
    const std::int64_t minute = 60'000;
    // Appended in this order by two machines; the third's clock is two minutes behind.
    for (const auto& [seq, time] : {
             // Naming std::pair here fixes the element type of the list as int and std::int64_t;
             // the braced elements after it convert to that type.
             std::pair{1, since - 60 * minute},
             {2, since + minute     },
             {3, since - minute     },
             {4, since + 2 * minute }
    }) {
        journal::Entry entry;
        entry.seq = static_cast<std::uint64_t>(seq);
        entry.timeMs = time;
        entry.window = kPage;
        entry.source = "write";
        entry.stores = {
            {g_RegTable[kBright].offset, "BRIGHT", 1, 2}
        };
        text += journal::FormatEntry(entry);
    }
    // This writes the journal file directly, since a command would stamp its entries with the
    // current time and could not produce times out of order.
    test_support::WriteBytes(File("journal.jsonl"), text);
    ASSERT_EQ(Run({"--device", kPage, "--json", "journal", "--since", "2027-01-03T12:00"}),
              regs::kExitOk)
        << err_.str();
    const std::optional<test_support::json::Value> document = test_support::json::Parse(out_.str());
    ASSERT_TRUE(document) << out_.str();
    const auto& entries = (*document)["entries"];
    ASSERT_EQ(entries.size(), 2U) << out_.str();
    EXPECT_EQ(entries[0]["seq"].Int(), 2);
    EXPECT_EQ(entries[1]["seq"].Int(), 4);
}

TEST_F(RegsJournal, BadLinesAreSkippedByNumberAndAnotherSchemaIsRefused) {
    LoadChanging({
        {kBright, 0x90}
    });
    {
        // The inner block closes the stream, so the half line is in the file before the command
        // reads it.
        std::ofstream out(File("journal.jsonl"), std::ios::app);
        out << "{\"schema\": \"vardex-journal/1\", \"seq\": 2, \"ti";  // torn by a crash
    }
    // The torn line costs only itself: the command succeeds, prints entry 1's header and change,
    // and names the line on the error stream.
    ASSERT_EQ(Run({"--device", kPage, "journal"}), regs::kExitOk);
    EXPECT_EQ(Lines(out_.str()).size(), 2U);
    EXPECT_NE(err_.str().find("line 2: the last line is torn"), std::string::npos) << err_.str();

    // Here the file is replaced by one well-formed line of another schema. That ends the command
    // with an error, unlike a torn line, which is skipped with a message.
    test_support::WriteBytes(File("journal.jsonl"),
                             "{\"schema\": \"vardex-journal/2\", \"seq\": 1}\n");
    EXPECT_EQ(Run({"--device", kPage, "journal"}), regs::kExitBadInput);
    EXPECT_NE(err_.str().find("schema \"vardex-journal/2\""), std::string::npos) << err_.str();
}

TEST_F(RegsJournal, TheRegisterFileBeforeAnEntryLoadsBackToTheStateBefore) {
    // Copied before the loads, because LoadChanging moves chip_ on to the new values.
    const RegisterFileValues before = chip_;
    LoadChanging({
        {kBright, 0x90},
        {kContLo, 0x44}
    });
    LoadChanging({
        {kBright, 0x91}
    });

    const std::string rgf = File("before.rgf");
    // The state before entry 1 has to look past both loads: BRIGHT went 80, 90, 91 and must come
    // out as 80, and CONT LO must lose its 44. The comparison below covers the whole file,
    // including the three registers named in the warning.
    ASSERT_EQ(Run({"--device", kPage, "journal", "--before", "1", "--rgf", rgf}), regs::kExitOk)
        << err_.str();
    // Load covers all but the three guarded registers, which the journal then does not know.
    EXPECT_NE(err_.str().find("SRESET, MASK, S ADR"), std::string::npos) << err_.str();
    const std::optional<RegisterFileValues> saved = ReadRegisterFile(rgf);
    ASSERT_TRUE(saved);
    EXPECT_EQ(*saved, before);

    ASSERT_EQ(Run({"--device", kPage, "load", rgf}), regs::kExitOk) << err_.str();
    for (int index = 0; index < kRegisterCount; ++index) {
        EXPECT_EQ(fake_registers::Get(g_RegTable[index].offset),
                  before[static_cast<std::size_t>(index)])
            << index;
    }
    // The same question with neither a device nor an output file is refused.
    EXPECT_EQ(Run({"journal", "--before", "1"}), regs::kExitBadInput);
}

TEST_F(RegsJournal, AJournalThatCannotBeWrittenIsSaidOnceAndTheWriteStands) {
    // A directory stands where the journal file should be, so it cannot be opened for writing. The
    // store still succeeds with kExitOk, and the single warning line is the only sign of the
    // failure.
    std::filesystem::create_directories(File("in-the-way"));
    EXPECT_EQ(Run({"--device", kPage, "--journal", File("in-the-way"), "write", "BRIGHT", "90"}),
              regs::kExitOk);
    EXPECT_EQ(fake_registers::Get(g_RegTable[kBright].offset), 0x90U);
    const std::vector<std::string> lines = Lines(err_.str());
    ASSERT_EQ(lines.size(), 1U) << err_.str();
    EXPECT_NE(lines[0].find("warning: the journal " + File("in-the-way") + " cannot be written"),
              std::string::npos)
        << lines[0];
    // A command that stores nothing says nothing of the journal.
    EXPECT_EQ(Run({"--device", kPage, "--journal", File("in-the-way"), "dump"}), regs::kExitOk);
    EXPECT_EQ(err_.str(), "");
}

TEST_F(RegsJournal, ServeJournalsTheStoresOfTheOtherMachineOnThisOne) {
    // One store request and then the end request, each on its own line, as serve reads them.
    // env_.input keeps only a pointer, so the stream must live until Run returns.
    std::istringstream requests(remote::StoreRequestLine(WriteSource::kLoad, "/benches/night.rgf",
                                                         {
                                                             {g_RegTable[kBright].offset, 0x90}
    }) +
                                "\n" + remote::EndRequest() + "\n");
    env_.input = &requests;
    ASSERT_EQ(Run({"--device", kPage, "serve"}), regs::kExitOk) << err_.str();
    EXPECT_EQ(fake_registers::Get(g_RegTable[kBright].offset), 0x90U);
    const std::vector<journal::Entry> entries = Entries();
    ASSERT_EQ(entries.size(), 1U);
    // The program and window are those of the serving side, while the source and detail come from
    // the request, so the entry still tells which file the other machine loaded.
    EXPECT_EQ(entries[0].program, "vardex-regs serve");
    EXPECT_EQ(entries[0].source, "load");
    EXPECT_EQ(entries[0].detail, "/benches/night.rgf");
    EXPECT_EQ(entries[0].window, kPage);
}

// serve's answer to a journal request, from the journal it writes to: what the other machine
// asks for, of which window, and no register read for it.
class ServeJournal : public RegsJournal {
  protected:
    // Leaves three entries for each test: 1 sets BRIGHT to 90 in kPage, 2 sets it to 7 through the
    // other window, and 3 sets CONT LO to 44 and BRIGHT to 91 in kPage. The log is cleared last so
    // that these commands' own reads cannot fail the empty-log check in Ask.
    void SetUp() override {
        RegsJournal::SetUp();
        LoadChanging({
            {kBright, 0x90}
        });
        ASSERT_EQ(Run({"--device", "/benches/two/page", "write", "BRIGHT", "7"}), regs::kExitOk);
        LoadChanging({
            {kContLo, 0x44},
            {kBright, 0x91}
        });
        fake_registers::ClearLog();
    }

    // serve's reply to one request, read as the tool reads it.
    remote::JournalReply Ask(const remote::JournalQuery& query) {
        std::istringstream requests(remote::JournalRequest(query) + "\n" + remote::EndRequest() +
                                    "\n");
        env_.input = &requests;
        EXPECT_EQ(Run({"--device", kPage, "serve"}), regs::kExitOk) << err_.str();
        std::istringstream lines(out_.str());
        std::string line;
        std::getline(lines, line);  // the greeting
        remote::JournalReplyReader reader;
        remote::JournalReplyReader::Took took = remote::JournalReplyReader::Took::kMore;
        // The state is tested before the next line is fetched, so reading stops as soon as the
        // reader is finished or fails. If the output ends early, took stays kMore and the check
        // below fails. These checks are EXPECT because ASSERT cannot be used in a function that
        // returns a value.
        while (took == remote::JournalReplyReader::Took::kMore && std::getline(lines, line)) {
            took = reader.Take(line);
        }
        EXPECT_EQ(took, remote::JournalReplyReader::Took::kDone) << reader.Message();
        EXPECT_TRUE(fake_registers::Log().empty()) << "serve read the chip for the journal";
        return reader.Reply();
    }

    static std::vector<std::uint64_t> Seqs(const remote::JournalReply& reply) {
        std::vector<std::uint64_t> seqs;
        for (const journal::Entry& entry : reply.entries) {
            seqs.push_back(entry.seq);
        }
        return seqs;
    }
};

TEST_F(ServeJournal, AnswersForItsOwnWindowUnlessAllAreAsked) {
    remote::JournalQuery query;
    // Entry 2 is not returned but is counted in elsewhere, so the asker can tell that the journal
    // holds more than it was given.
    remote::JournalReply reply = Ask(query);
    EXPECT_EQ(reply.path, File("journal.jsonl"));
    EXPECT_EQ(reply.window, kPage);
    EXPECT_EQ(Seqs(reply), (std::vector<std::uint64_t>{1, 3}));
    EXPECT_EQ(reply.elsewhere, 1U);
    query.last = 1;
    EXPECT_EQ(Seqs(Ask(query)), (std::vector<std::uint64_t>{3}));
    query.allWindows = true;
    // The query is reused from step to step, so the limit of one has to be taken off, or only the
    // newest of the three entries would come back.
    query.last = std::nullopt;
    EXPECT_EQ(Seqs(Ask(query)), (std::vector<std::uint64_t>{1, 2, 3}));
    // An age is counted on serve's clock: the entries were just made.
    query.ageMs = 60'000;
    EXPECT_EQ(Seqs(Ask(query)), (std::vector<std::uint64_t>{1, 2, 3}));
    query.ageMs = std::nullopt;
    // A limit an hour ahead is later than each entry, so the reply is complete but empty.
    query.sinceMs = journal::NowMs() + 3'600'000;
    EXPECT_TRUE(Ask(query).entries.empty());
}

TEST_F(ServeJournal, GivesOneEntryOfAnyWindowAndTheStateBeforeOne) {
    remote::JournalQuery query;
    // Asking by number reaches entry 2 although it belongs to the other window and allWindows is
    // not set. A number that does not exist gives a complete reply with no entries, not an error.
    query.seq = 2;
    const remote::JournalReply one = Ask(query);
    ASSERT_EQ(Seqs(one), (std::vector<std::uint64_t>{2}));
    EXPECT_EQ(one.entries[0].window, "/benches/two/page");
    query.seq = 9;
    EXPECT_TRUE(Ask(query).entries.empty());

    // Clears seq, so that the next query asks only for the state before entry 3.
    query = {};
    query.before = 3;
    const remote::JournalReply state = Ask(query);
    EXPECT_TRUE(state.found);
    EXPECT_EQ(state.beforeWindow, kPage);
    // One chip behind both names: entry 3's load found what the write to the other left.
    EXPECT_EQ(state.before[static_cast<std::size_t>(kBright)], 7U);
    EXPECT_EQ(state.before[static_cast<std::size_t>(kContLo)], ChipValue(kContLo));
    query.before = 9;
    EXPECT_FALSE(Ask(query).found);
}

TEST_F(ServeJournal, WithItsJournalOffSaysSoInTheReply) {
    // The reply is an error line here, so the test looks at the raw output instead of going
    // through Ask, which requires a finished journal reply. The leading newline in the search
    // makes sure that the line begins with the word, and serve itself still exits with kExitOk.
    std::istringstream requests("journal\nend\n");
    env_.input = &requests;
    ASSERT_EQ(Run({"--device", kPage, "--no-journal", "serve"}), regs::kExitOk) << err_.str();
    EXPECT_NE(out_.str().find("\nerror "), std::string::npos) << out_.str();
}

}  // namespace
