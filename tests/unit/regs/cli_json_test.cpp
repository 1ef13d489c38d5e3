// vardex-regs --json on the recording fake: every document read back with a JSON reader and
// checked member by member, and the same accesses, statuses and messages as the text form.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "journal/json_writer.h"
#include "registers/register_catalogue.h"
#include "registers/register_labels.h"
#include "tests/support/json_reader.h"
#include "tests/support/recording_register_access.h"
#include "tests/unit/regs/regs_fixture.h"

namespace {

using namespace regs_test;
using test_support::json::Value;

// Each line of text as one document; a line that is no JSON fails the test.
std::vector<Value> Documents(const std::string& text) {
    std::vector<Value> documents;
    // A line that fails to parse is reported and left out, and the lines after it are still read,
    // so a later size check counts just the lines that parsed.
    for (const std::string& line : Lines(text)) {
        std::string error;
        const std::optional<Value> document = test_support::json::Parse(line, &error);
        EXPECT_TRUE(document.has_value()) << error << " in: " << line;
        if (document) {
            documents.push_back(*document);
        }
    }
    return documents;
}

// The one document a command printed.
Value Document(const std::string& text) {
    // EXPECT rather than ASSERT, since gtest's ASSERT macros return without a value and cannot
    // stand in a function that returns one. An empty result gives a default Value instead of
    // front() on an empty vector, so the caller's checks still run.
    std::vector<Value> documents = Documents(text);
    EXPECT_EQ(documents.size(), 1U) << text;
    return documents.empty() ? Value{} : documents.front();
}

// What every document begins and ends with.
void ExpectEnvelope(const Value& doc, const std::string& command, int status) {
    EXPECT_EQ(doc["schema"].Str(), "vardex-regs/1");
    EXPECT_EQ(doc["command"].Str(), command);
    EXPECT_EQ(doc.keys.front(), "schema");
    if (doc.Has("event") && doc["event"].Str() != "end") {
        return;  // watch's start and change lines carry no status
    }
    EXPECT_EQ(doc["status"].Int(), status);
    EXPECT_EQ(doc["warnings"].type, Value::Type::kArray);
    EXPECT_TRUE(doc["error"].IsNull() || doc["error"].type == Value::Type::kString);
}

// The members that name a register, as the catalogue and the labels have them.
void ExpectNames(const Value& r, int index) {
    const RegisterEntry& entry = g_RegTable[index];
    EXPECT_EQ(r["index"].Int(), index);
    EXPECT_EQ(r["offset"].Str(), regs::OffsetText(entry.offset));
    EXPECT_EQ(r["label"].Str(), RegisterLabel(index));
    // The table gives the width by way of hexadecimal digits, the document in bits, four to a
    // digit: eight digits make the 32 expected of register 46.
    EXPECT_EQ(r["width"].Int(), 4 * WidthDigits(entry.width));
    EXPECT_EQ(r["description"].Str(), entry.description);
}

void ExpectRegister(const Value& r, int index, const std::string& value) {
    // The whole key list is compared, order included, so an added, lost or moved member fails here
    // even when the values are right.
    EXPECT_EQ(r.keys, (std::vector<std::string>{"index", "offset", "label", "width", "value",
                                                "description"}));
    ExpectNames(r, index);
    EXPECT_EQ(r["value"].Str(), value) << "index " << index;
}

// The key list is left unchecked, because load's changes carry a readsBack member that the
// differences of diff lack.
void ExpectChange(const Value& c, int index, const std::string& from, const std::string& to) {
    ExpectNames(c, index);
    EXPECT_EQ(c["from"].Str(), from) << "index " << index;
    EXPECT_EQ(c["to"].Str(), to) << "index " << index;
}

// Builds the expected text with the shared formatter, so a mistake in it would show on both sides
// of a comparison. The literal values in the tests, such as 1ff and 0000001f, guard against that.
std::string ValueText(int index, std::uint32_t value) {
    char text[kRegisterTextSize];
    FormatRegisterValue(value, g_RegTable[index].width, text);
    return text;
}

class RegsJson : public RegsTool {
  protected:
    // Runs args with --json in front.
    int RunJson(Args args) {
        // args is a copy, so a loop can hand the same list to Run and to RunJson. The option lands
        // before the command and before any --device.
        args.insert(args.begin(), "--json");
        return Run(args);
    }
};

TEST_F(RegsJson, DumpGivesEveryRegisterAsTheDialogShowsItWithTheSameReads) {
    fake_registers::Set(0x010, 0x1FF);  // wider than its byte: all digits show
    chip_[4] = 0x1FF;
    ASSERT_EQ(RunJson({"dump"}), regs::kExitOk);
    EXPECT_EQ(fake_registers::Log(), CatalogueReads(chip_));
    const Value doc = Document(out_.str());
    ExpectEnvelope(doc, "dump", 0);
    // The literal count catches a register lost from the catalogue, which the loop, bounded by
    // kRegisterCount, would not. ASSERT stops the test before a shorter array is indexed.
    ASSERT_EQ(doc["registers"].size(), 61U);
    for (int i = 0; i < kRegisterCount; ++i) {
        ExpectRegister(doc["registers"][static_cast<std::size_t>(i)], i,
                       ValueText(i, chip_[static_cast<std::size_t>(i)]));
    }
    // A byte register shows at least two digits but is not cut: 1ff keeps all three. The 32-bit
    // register 46 pads 1f to eight.
    EXPECT_EQ(doc["registers"][4]["value"].Str(), "1ff");
    EXPECT_EQ(doc["registers"][46]["value"].Str(), "0000001f");
    EXPECT_EQ(doc["registers"][46]["label"].Str(), "S ADR");
    EXPECT_EQ(doc["registers"][46]["width"].Int(), 32);
    EXPECT_EQ(doc["registers"][10]["offset"].Str(), "0x028");
    EXPECT_TRUE(doc["error"].IsNull());
    EXPECT_EQ(err_.str(), "");
}

TEST_F(RegsJson, ReadAndWriteNameTheirRegister) {
    ASSERT_EQ(RunJson({"read", "BRIGHT"}), regs::kExitOk);
    ExpectRegister(Document(out_.str())["register"], kBright, "80");

    ASSERT_EQ(RunJson({"write", "BRIGHT", "1ff"}), regs::kExitOk);
    const std::vector<RegisterAccess> one = {
        {RegisterAccess::Kind::kWrite, 0x028, 0x1FF}
    };
    // The read before it has left no entry, and this command makes exactly one access: write
    // neither reads the register first nor reads it back.
    EXPECT_EQ(fake_registers::Log(), one);
    Value doc = Document(out_.str());
    ExpectEnvelope(doc, "write", 0);
    // With no read in the log, this is the value that was asked for, not one fetched from the
    // chip.
    ExpectRegister(doc["register"], kBright, "1ff");
    EXPECT_FALSE(doc["forced"].Bool());

    ASSERT_EQ(RunJson({"write", "--force", "MASK", "ffff"}), regs::kExitOk);
    doc = Document(out_.str());
    ExpectRegister(doc["register"], 44, "0000ffff");
    EXPECT_TRUE(doc["forced"].Bool());
}

TEST_F(RegsJson, SaveGivesTheFileAndTheValuesItNowHolds) {
    const std::string path = File("bench.rgf");
    ASSERT_EQ(RunJson({"save", path}), regs::kExitOk);
    // One pass of reads serves both the file and the document, so the two cannot show different
    // moments of the chip.
    EXPECT_EQ(fake_registers::Log(), CatalogueReads(chip_));
    const Value doc = Document(out_.str());
    ExpectEnvelope(doc, "save", 0);
    EXPECT_EQ(doc["file"].Str(), path);
    ASSERT_EQ(doc["registers"].size(), 61U);
    EXPECT_EQ(doc["registers"][kBright]["value"].Str(), "80");
    EXPECT_EQ(ReadRegisterFile(path), chip_);
}

class RegsJsonLoad : public RegsJson {
  protected:
    // The base set-up runs first, so that file_ starts from the chip's values. Three registers
    // then differ: BRIGHT goes from 80 to 40, register 25 from ba to 01, FCNTR from eb to 1ff.
    // diff reports all three, load the first and the last.
    void SetUp() override {
        RegsJson::SetUp();
        file_ = chip_;
        file_[kBright] = 0x40;
        file_[25] = 0x01;  // SRESET: never loaded
        file_[kFcntr] = 0x1FF;
        path_ = RegisterFile("load.rgf", file_);
    }
    RegisterFileValues file_{};
    std::string path_;
};

TEST_F(RegsJsonLoad, ChangesCarryWhatTheChipReadsBack) {
    fake_registers::SetReadOnly(0x028);  // BRIGHT keeps 80
    ASSERT_EQ(RunJson({"load", path_}), regs::kExitReadBack);
    // 58 of the 61 registers are written although two changes are listed, so load also writes
    // registers that already hold the file's value.
    EXPECT_EQ(fake_registers::Writes().size(), 58U);
    const Value doc = Document(out_.str());
    ExpectEnvelope(doc, "load", regs::kExitReadBack);
    EXPECT_EQ(doc["file"].Str(), path_);
    EXPECT_FALSE(doc["dryRun"].Bool());
    EXPECT_EQ(doc["readBackOtherwise"].Int(), 1);
    ASSERT_EQ(doc["changes"].size(), 2U);
    // The to member is the file's value even where it did not take. What the chip holds afterwards
    // stands in readsBack, which is null when the two agree.
    ExpectChange(doc["changes"][0], kBright, "80", "40");
    EXPECT_EQ(doc["changes"][0]["readsBack"].Str(), "80");
    ExpectChange(doc["changes"][1], kFcntr, "eb", "1ff");
    EXPECT_TRUE(doc["changes"][1]["readsBack"].IsNull());
    EXPECT_EQ(doc["error"].Str(), "1 register reads back other than written");
    EXPECT_EQ(err_.str(), "vardex-regs: 1 register reads back other than written\n");

    // The dry run ends well on the same file: without writes there is nothing to read back, so
    // readsBack is null even for a register that would refuse its value.
    ASSERT_EQ(RunJson({"load", "--dry-run", path_}), regs::kExitOk);
    EXPECT_TRUE(fake_registers::Writes().empty());
    const Value dryRun = Document(out_.str());
    EXPECT_TRUE(dryRun["dryRun"].Bool());
    EXPECT_TRUE(dryRun["changes"][0]["readsBack"].IsNull());
}

// A warning is both in the document and on stderr, for a script and for its log.
TEST_F(RegsJsonLoad, WarningsAreInTheDocumentAndOnStderr) {
    const std::string typos = File("typos.rgf");
    // Two keys but one warning: Reg0X28 with its upper-case X is accepted, while the extra zero in
    // Reg0x028 makes it an unknown key. The temporary stream closes at the end of the statement,
    // so the text is in the file before the tool reads it.
    std::ofstream(typos) << "[VardexRegisters]\nReg0X28=0X40\nReg0x028=40\n";
    ASSERT_EQ(RunJson({"diff", typos}), regs::kExitDifferent);
    const Value doc = Document(out_.str());
    ASSERT_EQ(doc["warnings"].size(), 1U);
    const std::string warning = typos + ": the key 'Reg0x028' names no register and is ignored";
    EXPECT_EQ(doc["warnings"][0].Str(), warning);
    EXPECT_EQ(err_.str(), "vardex-regs: warning: " + warning + "\n");
}

TEST_F(RegsJsonLoad, DiffNamesBothSetsAndTheirDifferences) {
    ASSERT_EQ(RunJson({"diff", path_}), regs::kExitDifferent);
    Value doc = Document(out_.str());
    ExpectEnvelope(doc, "diff", regs::kExitDifferent);
    EXPECT_EQ(doc["first"]["kind"].Str(), "file");
    EXPECT_EQ(doc["first"]["path"].Str(), path_);
    EXPECT_EQ(doc["second"]["kind"].Str(), "chip");
    EXPECT_FALSE(doc["second"].Has("path"));
    // Register 25, which load passes over, is compared like the others. The from member belongs to
    // the first set and to to the second, so the file's 40 stands before the chip's 80.
    ASSERT_EQ(doc["differences"].size(), 3U);
    ExpectChange(doc["differences"][0], kBright, "40", "80");
    ExpectChange(doc["differences"][1], 25, "01", "ba");
    EXPECT_FALSE(doc["differences"][0].Has("readsBack"));

    // Comparing two files must work without the chip. The window is made to refuse, and the list
    // is emptied because the comparison with the chip may have added to it.
    windowOpens_ = false;
    openedDevices_.clear();
    const std::string same = RegisterFile("same.rgf", file_);
    ASSERT_EQ(RunJson({"diff", path_, same}), regs::kExitOk);
    doc = Document(out_.str());
    EXPECT_EQ(doc["second"]["path"].Str(), same);
    EXPECT_EQ(doc["differences"].size(), 0U);
    EXPECT_TRUE(openedDevices_.empty());
}

TEST_F(RegsJson, WatchPrintsItsStartEachChangingPassAndItsEndOneLineEach) {
    // Runs at each wait between passes, counted from 1, and ends the watch by returning false. The
    // first wait changes two registers, the second none, and the third stops.
    waitHook_ = [](std::size_t wait) {
        switch (wait) {
            case 1:
                fake_registers::Set(0x028, 0x40);
                fake_registers::Set(0x104, 0xFFFF);
                return true;
            case 2:
                return true;  // an idle pass prints nothing
            default:
                return false;
        }
    };
    ASSERT_EQ(RunJson({"watch", "--interval", "20"}), regs::kExitOk);
    const std::vector<Value> lines = Documents(out_.str());
    ASSERT_EQ(lines.size(), 3U) << out_.str();
    for (const Value& line : lines) {
        ExpectEnvelope(line, "watch", 0);
    }
    EXPECT_EQ(lines[0]["event"].Str(), "start");
    EXPECT_EQ(lines[0]["intervalMs"].Int(), 20);
    ASSERT_EQ(lines[0]["registers"].size(), 61U);
    ExpectRegister(lines[0]["registers"][kBright], kBright, "80");
    EXPECT_EQ(lines[1]["event"].Str(), "change");
    EXPECT_EQ(lines[1]["time"].Str(), "12:34:56.789");
    ASSERT_EQ(lines[1]["changes"].size(), 2U);
    ExpectChange(lines[1]["changes"][0], kBright, "80", "40");
    ExpectChange(lines[1]["changes"][1], 44, "000000fd", "0000ffff");
    EXPECT_EQ(lines[2]["event"].Str(), "end");
    // The pass for the start line and one after each of the first two waits make 3 * 61 = 183
    // reads; the third wait ends the watch before another pass.
    EXPECT_EQ(fake_registers::Reads().size(), 3U * kRegisterCount);
}

TEST_F(RegsJson, CheckGivesEachNodeWithItsFindings) {
    const std::string missing = File("missing.bin");
    ASSERT_EQ(RunJson({"--device", missing, "check"}), regs::kExitCheckFound);
    const Value doc = Document(out_.str());
    ExpectEnvelope(doc, "check", regs::kExitCheckFound);
    ASSERT_EQ(doc["nodes"].size(), 1U);
    const Value& node = doc["nodes"][0];
    EXPECT_EQ(node["node"].Str(), missing);
    // Null marks a node that was not reached through the failure of an earlier one.
    EXPECT_TRUE(node["triedBecause"].IsNull());
    EXPECT_TRUE(node["missing"].Bool());
    EXPECT_FALSE(node["opens"].Bool());
    ASSERT_GE(node["findings"].size(), 1U);
    EXPECT_EQ(node["findings"][0]["level"].Str(), "fail");
    EXPECT_EQ(node["findings"][0]["topic"].Str(), "node");
    EXPECT_FALSE(node["findings"][0]["hint"].Str().empty());
    EXPECT_EQ(doc["failed"].Int(), 1);
    EXPECT_EQ(doc["warned"].Int(), 0);
    EXPECT_TRUE(fake_registers::Log().empty());
}

// A script reads the failure from the document, and its log from stderr.
TEST_F(RegsJson, ACommandWithoutARegisterWindowGivesOneDocumentWithTheError) {
    const std::string file = RegisterFile("in.rgf", chip_);
    windowOpens_ = false;
    const std::vector<Args> commands = {
        {"dump"   },
        {"save",    File("not-saved.rgf")},
        {"load",         file},
        {"diff",file},
        {"read",    "BRIGHT"},
        {"write",         "BRIGHT", "40"},
        {"watch"},
    };
    const std::string reason =
        "no register window: /dev/kavendix: cannot open: No such file or directory";
    for (const Args& args : commands) {
        SCOPED_TRACE(args.front());
        EXPECT_EQ(RunJson(args), regs::kExitNoWindow);
        // Document also holds each command to a single line, so watch prints no start line when
        // there is no window to watch.
        const Value doc = Document(out_.str());
        ExpectEnvelope(doc, args.front(), regs::kExitNoWindow);
        EXPECT_EQ(doc["error"].Str(), reason);
        EXPECT_EQ(err_.str(), "vardex-regs: " + reason + "\n");
        EXPECT_TRUE(fake_registers::Log().empty());
    }
}

TEST_F(RegsJson, ARefusedCommandLineGivesNoDocument) {
    // clang-format off
    const std::vector<Args> refused = {
        {"frob"},
        {"read", "FOCUS"},
        {"dump", "extra"},
        {"write", "MASK", "1"},
    };
    // clang-format on
    for (const Args& args : refused) {
        // Refusal comes before a document is begun: stdout stays empty although --json was given,
        // and the advice goes to stderr. The four lines are an unknown command, an unknown
        // register, a surplus argument and a write that needs --force.
        EXPECT_EQ(RunJson(args), regs::kExitBadInput) << args.front();
        EXPECT_EQ(out_.str(), "");
        EXPECT_NE(err_.str().find("Try 'vardex-regs --help'"), std::string::npos);
    }
}

// --json changes the form of the output, never what the command does or how it ends.
TEST_F(RegsJson, EveryCommandEndsWithTheSameStatusAsInText) {
    RegisterFileValues other = chip_;
    other[kBright] = 0x40;
    const std::string same = RegisterFile("same.rgf", chip_);
    const std::string differs = RegisterFile("differs.rgf", other);
    fake_registers::SetReadOnly(0x0E8);
    RegisterFileValues stuck = chip_;
    stuck[kFcntr] = 0x01;
    const std::string readsBack = RegisterFile("stuck.rgf", stuck);
    // clang-format off
    const std::vector<Args> commands = {
        {"dump"},
        {"save", File("saved.rgf")},
        {"save", File("missing/saved.rgf")},
        {"load", same},
        {"load", readsBack},
        {"load", File("missing.rgf")},
        {"diff", same},
        {"diff", differs},
        {"diff", same, differs},
        {"read", "BRIGHT"},
        {"write", "BRIGHT", "80"},
        {"watch"},
        {"--device", File("missing.bin"), "check"},
    };
    // clang-format on
    for (const Args& args : commands) {
        const int text = Run(args);
        // Copied now, because the JSON run replaces the log and the captured stderr.
        const std::vector<RegisterAccess> textLog = fake_registers::Log();
        const std::string textErr = err_.str();
        // The remainder keeps the message within bounds: for a lone dump 1 % 1 is 0 and names the
        // command again, for two or more words it is 1 and names the first argument.
        EXPECT_EQ(RunJson(args), text) << args[0] << " " << args[1 % args.size()];
        EXPECT_EQ(fake_registers::Log(), textLog) << args[0];
        EXPECT_EQ(err_.str(), textErr) << args[0];
        EXPECT_FALSE(Documents(out_.str()).empty()) << args[0];
    }
}

struct QuotedCase {
    // std::string and not a C string, because one case holds a NUL byte in its middle, at which a
    // C string would end.
    std::string text;
    std::string read;  // what a reader takes from the writer's string
};

// Each byte that belongs to no valid sequence turns into one replacement character, ef bf bd: the
// overlong pair c0 80 gives two, the surrogate ed a0 80 three, the sequence past the last code
// point four. The cut-off e2 82 gives two, not one for the whole fragment.
TEST(JsonWriter, StringsReadBackAsWrittenAndBadUtf8BecomesTheReplacementCharacter) {
    // clang-format off
    const QuotedCase cases[] = {
        {"plain", "plain"},
        {"a \"quoted\" \\ back", "a \"quoted\" \\ back"},
        {"line\nend\ttab\x01\x1f", "line\nend\ttab\x01\x1f"},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
        {std::string("nul\0byte", 8), std::string("nul\0byte", 8)},
        {"stray \x80 byte", "stray \xef\xbf\xbd byte"},
        {"overlong \xc0\x80", "overlong \xef\xbf\xbd\xef\xbf\xbd"},
        {"surrogate \xed\xa0\x80", "surrogate \xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
        {"cut off \xe2\x82", "cut off \xef\xbf\xbd\xef\xbf\xbd"},
        {"past the end \xf4\x90\x80\x80", "past the end \xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
        {"\x7f", "\x7f"},
    };
    // clang-format on
    for (const QuotedCase& c : cases) {
        std::string error;
        const std::optional<Value> read = test_support::json::Parse(json::Quoted(c.text), &error);
        ASSERT_TRUE(read.has_value()) << error << ": " << json::Quoted(c.text);
        EXPECT_EQ(read->Str(), c.read) << json::Quoted(c.text);
    }
}

TEST(JsonWriter, SeparatesMembersAndElementsAtEveryDepth) {
    json::Writer w;
    // No comma comes before the first item at a depth or between a key and its value, and one
    // comes before each later item. Closing an inner container has to bring back the outer state:
    // the {} after [] and the c after the array both need their comma.
    w.BeginObject().Field("a", 1).Key("b").BeginArray();
    w.BeginArray().EndArray().BeginObject().EndObject().Int(-3).Null().Bool(false);
    w.EndArray().Field("c", "x").EndObject();
    EXPECT_EQ(w.Text(), R"({"a": 1, "b": [[], {}, -3, null, false], "c": "x"})");
}

}  // namespace
