// vardex-regs end to end: the static program on a 4096-byte page file given with --device,
// through the real register window and access pair.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/chipsim_process.h"
#include "tests/support/json_reader.h"
#include "tests/support/temp_folder.h"

#ifndef VARDEX_REGS_BIN
#error "VARDEX_REGS_BIN must name the vardex-regs program"
#endif

// POSIX leaves this declaration to the program. Start hands it to posix_spawn, which is how the
// setenv and unsetenv calls made in the tests reach the program under test.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Result {
    int status = -1;  // exit status, or -1 when the program did not exit normally
    std::string out;
    std::string err;
};

// Binary mode keeps the bytes as they are, so two reads of a page can be compared exactly. A file
// that cannot be opened gives an empty string, which the polling loops take as "nothing printed
// yet".
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A final newline adds no empty line: "a\nb\n" gives two lines and empty text gives none. A last
// line still without its newline counts, so a count taken while the program is running may include
// a half-written line.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Gives each test its own folder and a page of zeros. The program runs as a separate process,
// while the test sets and inspects the same page from outside with plain file reads and writes, so
// what is checked is what really reached the file.
class PageFile : public testing::Test {
  protected:
    void SetUp() override {
        // The program journals into the test's folder, never into the user's journal.
        ::setenv("VARDEX_JOURNAL", File("journal.jsonl").c_str(), 1);
        page_ = (folder_ / "page.bin").string();
        // Growing the empty file fills it with zeros, so a register that a test has not set reads
        // as 0; several expectations rest on that.
        fs::resize_file(CreateFile(page_), 4096);
    }

    // Returns its argument so that the call can stand inside resize_file, which needs a file that
    // exists. The temporary stream is closed by the end of the statement.
    static const std::string& CreateFile(const std::string& path) {
        std::ofstream(path, std::ios::binary).flush();
        return path;
    }

    // Stores the four bytes in the machine's own order at the byte offset: 0x028 covers bytes 40
    // to 43. A failed ASSERT leaves this helper but not the test that called it.
    void PutWord(std::int16_t offset, std::uint32_t value) {
        const int fd = ::open(page_.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, &value, sizeof value, offset), 4);
        ::close(fd);
    }
    std::uint32_t Word(std::int16_t offset) {
        std::uint32_t value = 0;
        const int fd = ::open(page_.c_str(), O_RDONLY);
        // EXPECT rather than ASSERT, because a failing ASSERT returns without a value and so does
        // not compile in a function that returns one.
        EXPECT_GE(fd, 0);
        EXPECT_EQ(::pread(fd, &value, sizeof value, offset), 4);
        ::close(fd);
        return value;
    }

    // Starts vardex-regs with args, its output going to files of the test folder.
    pid_t Start(const std::vector<std::string>& args, const std::string& stdoutPath = "") {
        std::vector<std::string> argv = {VARDEX_REGS_BIN};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> pointers;
        // The pointers are taken once argv is complete; adding a string afterwards could move the
        // others and leave the pointers dangling. The list must end with a null pointer.
        for (std::string& arg : argv) {
            pointers.push_back(arg.data());
        }
        pointers.push_back(nullptr);
        const std::string out = stdoutPath.empty() ? (folder_ / "out.txt").string() : stdoutPath;
        const std::string err = (folder_ / "err.txt").string();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Standard input is empty, so a program that tried to read from it would get end of file
        // instead of waiting on a terminal.
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        // Truncation makes the files hold the latest run alone. A test that needs an earlier run's
        // output must therefore take its Result before starting the next program.
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        pid_t pid = -1;
        EXPECT_EQ(::posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, pointers.data(), environ),
                  0);
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }
    Result Finish(pid_t pid) {
        Result result;
        int status = 0;
        // The files are read after the exit, when the output is complete. Death by a signal is
        // reported as -1, which matches no status the tests expect. If Start was given another
        // stdoutPath, out.txt does not belong to this run, and such callers look at status and err
        // alone.
        EXPECT_EQ(::waitpid(pid, &status, 0), pid);
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.out = ReadAll(folder_ / "out.txt");
        result.err = ReadAll(folder_ / "err.txt");
        return result;
    }
    Result Run(const std::vector<std::string>& args) { return Finish(Start(args)); }
    Result OnPage(std::vector<std::string> args) {
        // The device goes in front of the command: {"dump"} becomes --device PAGE dump. The vector
        // is taken by value, so the caller's arguments stay as they were.
        args.insert(args.begin(), {"--device", page_});
        return Run(args);
    }

    std::string File(const std::string& name) const { return (folder_ / name).string(); }

    test_support::TempFolder folder_;
    std::string page_;
};

TEST_F(PageFile, DumpShowsThePage) {
    PutWord(0x028, 0x80);
    PutWord(0x104, 0xFFFF);
    const Result r = OnPage({"dump"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> lines = Lines(r.out);
    // One line per register and no heading, so the line number is the register's index: lines[10]
    // is row 10. The value is padded to the register's own number of digits, 80 for BRIGHT but
    // 0000ffff for MASK.
    ASSERT_EQ(lines.size(), 61U);
    EXPECT_EQ(lines[10], "10  0x028  BRIGHT      80        Decoder Brightness");
    EXPECT_EQ(lines[44], "44  0x104  MASK        0000ffff  Interrupt Mask");
    EXPECT_EQ(r.err, "");
}

TEST_F(PageFile, WriteAndReadMoveAll32BitsOfAWord) {
    // dump shows two digits for BRIGHT, yet the whole word is stored and read back: the width does
    // not cut the value. The zero words on either side show that the store touched these four
    // bytes and no others.
    ASSERT_EQ(OnPage({"write", "BRIGHT", "12345678"}).status, 0);
    EXPECT_EQ(Word(0x028), 0x12345678U);
    EXPECT_EQ(Word(0x024), 0U);
    EXPECT_EQ(Word(0x02C), 0U);
    const Result r = OnPage({"read", "0x028"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "12345678\n");
}

TEST_F(PageFile, AGuardedRegisterIsWrittenOnlyWithForce) {
    // The refusal must come before the store, so the page is checked as well as the status: MASK
    // is still 0 here and becomes 1 once --force is given.
    const Result refused = OnPage({"write", "MASK", "1"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("is guarded"), std::string::npos) << refused.err;
    EXPECT_EQ(Word(0x104), 0U);
    EXPECT_EQ(OnPage({"write", "--force", "MASK", "1"}).status, 0);
    EXPECT_EQ(Word(0x104), 1U);
}

TEST_F(PageFile, SaveLoadAndDiffRoundTrip) {
    PutWord(0x028, 0x80);
    PutWord(0x07C, 0x00);
    const std::string saved = File("saved.rgf");
    ASSERT_EQ(OnPage({"save", saved}).status, 0);
    // Nothing has changed since the save, so diff finds no difference and ends with 0; a
    // difference ends with 1, as further down.
    EXPECT_EQ(OnPage({"diff", saved}).status, 0);

    // The engineer edits the file: BRIGHT and SRESET. Only BRIGHT reaches the chip.
    std::string text = ReadAll(saved);
    // A zero is saved without the 0X prefix, as 00000000, while 0x80 is saved as 0X000080. Both
    // fill eight characters, so each replacement keeps the length of its line.
    for (const auto& [from, to] : {
             std::pair{"Reg0X28=0X000080", "Reg0X28=0X000040"},
             std::pair{"Reg0X7C=00000000", "Reg0X7C=0X000001"}
    }) {
        const std::size_t at = text.find(from);
        // Checked before the replace, which throws when given npos as a position.
        ASSERT_NE(at, std::string::npos) << from << " in\n" << text;
        text.replace(at, std::string(from).size(), to);
    }
    const std::string edited = File("edited.rgf");
    std::ofstream(edited, std::ios::binary) << text;

    const Result dryRun = OnPage({"load", "--dry-run", edited});
    EXPECT_EQ(dryRun.status, 0);
    // SRESET also differs in the file but is missing from the list, so the dry run shows what a
    // load would store, not every difference. The page still holds 0x80 afterwards.
    EXPECT_EQ(dryRun.out, "10  0x028  BRIGHT      80 -> 40\n");
    EXPECT_EQ(Word(0x028), 0x80U);

    const Result load = OnPage({"load", edited});
    EXPECT_EQ(load.status, 0) << load.err;
    EXPECT_EQ(load.out, dryRun.out);
    EXPECT_EQ(Word(0x028), 0x40U);
    EXPECT_EQ(Word(0x07C), 0U);

    const Result diff = OnPage({"diff", edited});
    EXPECT_EQ(diff.status, 1);
    // The file comes first and the chip second: 01 is the edited value and 00 what the page still
    // holds, because the load left SRESET out. BRIGHT is not listed, since it was loaded.
    EXPECT_EQ(diff.out, "25  0x07C  SRESET      01 -> 00\n");
    // Two files are compared without a device. Both edits show here, BRIGHT and SRESET, hence two
    // lines.
    const Result files = Run({"diff", saved, edited});
    EXPECT_EQ(files.status, 1);
    EXPECT_EQ(Lines(files.out).size(), 2U);
}

TEST_F(PageFile, AMissingFileLoadsNothing) {
    PutWord(0x028, 0x80);
    const Result r = OnPage({"load", File("missing.rgf")});
    // The missing file is reported as a failed command and the page keeps its value, so no partial
    // load took place.
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("No such file or directory"), std::string::npos) << r.err;
    EXPECT_EQ(Word(0x028), 0x80U);
}

TEST_F(PageFile, NoRegisterWindowEndsWithStatus3AndTheReason) {
    const std::string shortFile = File("short.bin");
    fs::resize_file(CreateFile(shortFile), 100);
    const std::pair<std::string, const char*> cases[] = {
        {shortFile,               "file is shorter than one register page"},
        {File("missing.bin"),     "cannot open: No such file or directory"},
        {folder_.path().string(), "cannot open: Is a directory"           },
    };
    // Each case fails at a different step: the size of the file, a path that does not exist, and a
    // folder that cannot be opened for writing. Standard output stays empty, so a script reading
    // it gets no half dump.
    for (const auto& [device, reason] : cases) {
        const Result r = Run({"--device", device, "dump"});
        EXPECT_EQ(r.status, 3) << device;
        EXPECT_NE(r.err.find(reason), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
    // The program must not lengthen a short file to make it fit a page.
    EXPECT_EQ(fs::file_size(shortFile), 100U);
}

TEST_F(PageFile, CheckPassesALivePageAndLeavesItAsItWas) {
    // Under sudo the check would also judge the invoking user's access to the page.
    ::unsetenv("SUDO_UID");
    // Fills the 128 words from 0x000 to 0x1FC with values that all differ, 0xA5000028 at 0x028 for
    // instance. A word that check changed and did not put back, or put back in the wrong place,
    // then shows up in the comparison of the whole file.
    for (std::int16_t offset = 0; offset < 0x200; offset += 4) {
        PutWord(offset, 0xA5000000U | static_cast<std::uint32_t>(offset));
    }
    const std::string before = ReadAll(page_);
    const Result r = OnPage({"check"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("All checks passed"), std::string::npos) << r.out;
    EXPECT_EQ(ReadAll(page_), before) << "check changed the page";

    // A missing device is a finding of check, printed on standard output with status 1; dump ends
    // with 3 for the same path and prints its reason on standard error.
    const Result missing = Run({"--device", File("missing.bin"), "check"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.out.find("FAIL  node       does not exist"), std::string::npos)
        << missing.out;
}

TEST_F(PageFile, BadUsageEndsWithStatus2) {
    const Result r = OnPage({"peek"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("unknown command 'peek'"), std::string::npos) << r.err;
}

// One fault, one message, with the system's reason; watch stops at the first change it
// cannot print.
TEST_F(PageFile, OutputThatCannotBeWrittenIsAFailure) {
    // On Linux /dev/full accepts an open but fails each write with ENOSPC, whose system text is
    // the "No space left on device" expected below.
    const Result dump = Finish(Start({"--device", page_, "dump"}, "/dev/full"));
    EXPECT_EQ(dump.status, 2);
    EXPECT_EQ(dump.err, "vardex-regs: cannot write the output: No space left on device\n");

    const pid_t watch = Start({"--device", page_, "watch", "--interval", "5"}, "/dev/full");
    // Watch has to see a change before it prints one, so the value differs on each pass. The loop
    // stops at the first error text, or after 1999 passes of 10 ms, about 20 seconds.
    for (std::uint32_t value = 1; value < 2000 && ReadAll(folder_ / "err.txt").empty(); ++value) {
        PutWord(0x028, value);
        std::this_thread::sleep_for(10ms);
    }
    // Without the kill, Finish would wait for ever. With it the status is -1, so the expectation
    // below fails and names the problem.
    if (ReadAll(folder_ / "err.txt").empty()) {
        ::kill(watch, SIGKILL);  // a watch that never ends is a failure too
    }
    const Result r = Finish(watch);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "vardex-regs: cannot write the output: No space left on device\n");
}

// After a load has written the chip, output that cannot be written must not end with the
// status of "nothing done", which would send a script the wrong way.
TEST_F(PageFile, LoadWhoseOutputCannotBeWrittenSaysWhetherTheChipWasWritten) {
    const std::string file = File("bench.rgf");
    std::ofstream(file) << "[VardexRegisters]\nReg0X28=0X000040\n";
    struct Case {
        std::vector<std::string> args;
        int status;
        std::uint32_t bright;  // BRIGHT afterwards
    };
    // The dry run leaves BRIGHT at 0x80 and ends with 2, the status of a command that did nothing.
    // The real load has stored 0x40 by the time its output fails, so it ends with 5.
    const Case cases[] = {
        {{"load", "--dry-run", file}, 2, 0x80},
        {{"load", file},              5, 0x40},
    };
    for (const Case& c : cases) {
        // Set again for each case, so that 0x40 can come from that case's own load and not from an
        // earlier one.
        PutWord(0x028, 0x80);
        std::vector<std::string> args = {"--device", page_};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Result r = Finish(Start(args, "/dev/full"));
        EXPECT_EQ(r.status, c.status) << c.args[1] << ": " << r.err;
        EXPECT_EQ(r.err, "vardex-regs: cannot write the output: No space left on device\n");
        EXPECT_EQ(Word(0x028), c.bright) << c.args[1];
    }
}

TEST_F(PageFile, WatchPrintsChangesUntilTerminated) {
    const pid_t pid = Start({"--device", page_, "watch", "--interval", "10"});
    // Keep changing BRIGHT until watch has seen it: the first value may land before watch
    // has taken its first look, on a slow machine.
    const std::regex line(
        R"(\d\d:\d\d:\d\d\.\d\d\d  10  0x028  BRIGHT      [0-9a-f]+ -> [0-9a-f]+)");
    std::string out;
    // Each pass stores a new value, so watch finds a change however late it starts. The wait is
    // bounded at 499 passes of 20 ms, about 10 seconds.
    for (std::uint32_t value = 1; value < 500 && out.empty(); ++value) {
        PutWord(0x028, value);
        std::this_thread::sleep_for(20ms);
        out = ReadAll(folder_ / "out.txt");
    }
    ASSERT_FALSE(out.empty()) << "watch printed nothing";
    ::kill(pid, SIGTERM);
    const Result r = Finish(pid);
    // Status 0 shows that SIGTERM is handled and leads to a normal exit; a program killed by the
    // signal would give -1.
    EXPECT_EQ(r.status, 0) << r.err;
    for (const std::string& l : Lines(r.out)) {
        // regex_match must cover the whole line, so extra text before or after a change fails too.
        // The values may have any number of digits, since the loop can go past ff.
        EXPECT_TRUE(std::regex_match(l, line)) << l;
    }
}

// ---- --json on the page, and on the simulated chip animating the page ---------------------

namespace json = test_support::json;

// Where the page's values come from: the test alone, or a simulator process that shares the page
// file and changes registers by itself.
enum class Chip { kPlainPage, kSimulated };

// Makes the last part of each test's name, so a failure reads
// On/RegsJson.DumpReadAndWrite/SimulatedChip instead of ending in a number.
std::string ChipName(const testing::TestParamInfo<Chip>& info) {
    return info.param == Chip::kPlainPage ? "PlainPage" : "SimulatedChip";
}

// Runs each JSON test once per kind of chip, on top of the page and the process helpers of
// PageFile. Tests that poll or branch on GetParam do so because a simulated chip answers later and
// changes registers on its own.
class RegsJson : public PageFile, public testing::WithParamInterface<Chip> {
  protected:
    void SetUp() override {
        // First, because both branches need the page file it creates.
        PageFile::SetUp();
        if (GetParam() == Chip::kSimulated) {
#ifdef VARDEX_CHIPSIM_BIN
            chip_ = std::make_unique<test_support::ChipsimProcess>(
                VARDEX_CHIPSIM_BIN, std::vector<std::string>{"--trace", page_});
            // Waiting for this line makes sure the chip has put its starting values in the page
            // before a test reads them.
            ASSERT_EQ(chip_->Stdout().Next(), "ready") << "vardex-chipsim did not power on";
#else
            GTEST_SKIP() << "vardex-chipsim is not built";
#endif
        } else {
            // Gives the plain page the value the tests expect to find in BRIGHT on either chip:
            // dump looks for 80 and the save test for 0X000080.
            PutWord(0x028, 0x80);
        }
    }
    void TearDown() override {
        // There is no process for the plain page, nor when SetUp skipped the test, as googletest
        // still runs TearDown then.
        if (chip_) {
            EXPECT_EQ(chip_->Stop(), 0);
        }
    }

    // Runs vardex-regs --json --device PAGE args; the one document it printed, checked for
    // what every document holds, with the status the program ended with.
    json::Value Document(std::vector<std::string> args, int* status = nullptr) {
        args.insert(args.begin(), "--json");
        const Result r = OnPage(args);
        if (status != nullptr) {
            *status = r.status;
        }
        const std::vector<std::string> lines = Lines(r.out);
        // One line means one document, and nothing else mixed into standard output.
        EXPECT_EQ(lines.size(), 1U) << r.out;
        std::string error;
        const std::optional<json::Value> doc =
            json::Parse(lines.empty() ? "" : lines.front(), &error);
        EXPECT_TRUE(doc.has_value()) << error << " in: " << r.out;
        if (!doc) {
            return {};
        }
        // args[1] is the command, since --json was put in front of it; OnPage adds the device to
        // its own copy. Callers must therefore name the command first: {"load", file} gives
        // "load".
        ExpectEnvelope(*doc, args[1], r.status);
        return *doc;
    }

    static void ExpectEnvelope(const json::Value& doc, const std::string& command, int status) {
        EXPECT_EQ(doc["schema"].Str(), "vardex-regs/1");
        EXPECT_EQ(doc["command"].Str(), command);
        EXPECT_EQ(doc["status"].Int(), status);
        EXPECT_EQ(doc["warnings"].type, json::Value::Type::kArray);
        // Status 1 is an answer, such as differences found, so it carries no error, just like 0.
        // Any other status must come with one, including the 4 of a load that reads back
        // otherwise.
        EXPECT_EQ(doc["error"].IsNull(), status == 0 || status == 1) << command;
    }

    // A register object: its names, and a value of hexadecimal digits, as many as its width
    // gives or more.
    static void ExpectRegister(const json::Value& r, int index) {
        // The keys are compared as a list, so their order counts and an added key fails as well.
        EXPECT_EQ(r.keys, (std::vector<std::string>{"index", "offset", "label", "width", "value",
                                                    "description"}));
        EXPECT_EQ(r["index"].Int(), index);
        const std::string& value = r["value"].Str();
        // Each hexadecimal digit holds four bits: two digits cover a width of 8. A value that does
        // not fit the width may have more.
        EXPECT_GE(value.size() * 4, static_cast<std::size_t>(r["width"].Int())) << value;
        EXPECT_TRUE(std::regex_match(value, std::regex("[0-9a-f]+"))) << value;
        EXPECT_TRUE(std::regex_match(r["offset"].Str(), std::regex("0x[0-9A-F]{3}")));
    }

    std::unique_ptr<test_support::ChipsimProcess> chip_;
};

INSTANTIATE_TEST_SUITE_P(On, RegsJson, testing::Values(Chip::kPlainPage, Chip::kSimulated),
                         ChipName);

TEST_P(RegsJson, DumpReadAndWrite) {
    const json::Value dump = Document({"dump"});
    ASSERT_EQ(dump["registers"].size(), 61U);
    for (std::size_t i = 0; i < 61; ++i) {
        ExpectRegister(dump["registers"][i], static_cast<int>(i));
    }
    EXPECT_EQ(dump["registers"][10]["label"].Str(), "BRIGHT");
    EXPECT_EQ(dump["registers"][10]["value"].Str(), "80");

    const json::Value write = Document({"write", "BRIGHT", "40"});
    ExpectRegister(write["register"], 10);
    // The document of a write reports the value stored, so it is 40 at once, even where the chip
    // has yet to act on it.
    EXPECT_EQ(write["register"]["value"].Str(), "40");
    EXPECT_FALSE(write["forced"].Bool());
    // The simulated chip services a write at its next field.
    json::Value read;
    // Waits up to 100 reads, 10 ms apart. The value is checked again after the loop, so running
    // out of tries fails the test.
    for (int tries = 0; tries < 100; ++tries) {
        read = Document({"read", "0x028"});
        if (read["register"]["value"].Str() == "40") {
            break;
        }
        std::this_thread::sleep_for(10ms);
    }
    ExpectRegister(read["register"], 10);
    EXPECT_EQ(read["register"]["value"].Str(), "40");
}

TEST_P(RegsJson, SaveLoadAndDiff) {
    const std::string saved = File("saved.rgf");
    const json::Value save = Document({"save", saved});
    EXPECT_EQ(save["file"].Str(), saved);
    ASSERT_EQ(save["registers"].size(), 61U);
    EXPECT_TRUE(fs::exists(saved));

    // BRIGHT edited in the file: the load changes it. The simulated chip moves registers of
    // its own between the two commands, and puts back what it keeps read-only: those read back
    // otherwise (status 4), and diff finds them.
    std::string text = ReadAll(saved);
    const std::size_t at = text.find("Reg0X28=0X000080");
    ASSERT_NE(at, std::string::npos) << text;
    // 16 is the length of the text found, and the replacement is just as long.
    text.replace(at, 16, "Reg0X28=0X000040");
    const std::string edited = File("edited.rgf");
    std::ofstream(edited, std::ios::binary) << text;
    const bool simulated = GetParam() == Chip::kSimulated;

    int status = -1;
    const json::Value load = Document({"load", edited}, &status);
    // The plain page holds what was stored, so there anything but 0 is an error; 4 is accepted
    // from the simulated chip alone.
    EXPECT_TRUE(status == 0 || (simulated && status == 4)) << status;
    EXPECT_EQ(load["file"].Str(), edited);
    EXPECT_FALSE(load["dryRun"].Bool());
    bool brightChanged = false;
    int readsBack = 0;
    for (const json::Value& change : load["changes"].array) {
        brightChanged |= change["index"].Int() == 10 && change["to"].Str() == "40";
        // readsBack is null for a register that kept the loaded value, so this counts those that
        // did not. The total must agree with the document's own count, and status 4 must appear
        // exactly when it is above zero.
        readsBack += change["readsBack"].IsNull() ? 0 : 1;
    }
    EXPECT_TRUE(brightChanged);
    EXPECT_EQ(load["readBackOtherwise"].Int(), readsBack);
    EXPECT_EQ(readsBack > 0, status == 4);

    const json::Value diff = Document({"diff", edited}, &status);
    EXPECT_EQ(diff["first"]["path"].Str(), edited);
    EXPECT_EQ(diff["second"]["kind"].Str(), "chip");
    // The simulated chip may or may not differ at this moment, so the status is checked against
    // the number of differences in the same document, not against a fixed value.
    EXPECT_EQ(status, diff["differences"].size() == 0 ? 0 : 1);
    if (!simulated) {
        EXPECT_EQ(status, 0);
    }
    // Compares the files alone, so the result does not depend on the chip: the one edit, BRIGHT
    // from 80 to 40.
    const json::Value files = Document({"diff", saved, edited}, &status);
    EXPECT_EQ(status, 1);
    ASSERT_EQ(files["differences"].size(), 1U);
    EXPECT_EQ(files["differences"][0]["from"].Str(), "80");
    EXPECT_EQ(files["differences"][0]["to"].Str(), "40");
}

TEST_P(RegsJson, CheckPassesThePage) {
    ::unsetenv("SUDO_UID");
    // The page was given by --device, so it is the one node examined. Each finding is checked by
    // itself, and its text is printed if its level is not ok.
    const json::Value check = Document({"check"});
    ASSERT_EQ(check["nodes"].size(), 1U);
    EXPECT_EQ(check["nodes"][0]["node"].Str(), page_);
    EXPECT_TRUE(check["nodes"][0]["opens"].Bool());
    for (const json::Value& finding : check["nodes"][0]["findings"].array) {
        EXPECT_EQ(finding["level"].Str(), "ok") << finding["text"].Str();
    }
    EXPECT_EQ(check["failed"].Int(), 0);
}

TEST_P(RegsJson, WatchPrintsOneDocumentPerLineUntilTerminated) {
    const pid_t pid = Start({"--json", "--device", page_, "watch", "--interval", "10"});
    // The simulated chip changes its status register by itself; the plain page is changed
    // here until watch has printed a change.
    std::vector<std::string> lines;
    // Two lines mean that the start document and a first change are out. Just the number of lines
    // is used here, since the last one may be incomplete; the documents are parsed after the exit.
    for (std::uint32_t value = 1; value < 500 && lines.size() < 2; ++value) {
        if (GetParam() == Chip::kPlainPage) {
            PutWord(0x028, value);
        }
        std::this_thread::sleep_for(20ms);
        lines = Lines(ReadAll(folder_ / "out.txt"));
    }
    ASSERT_GE(lines.size(), 2U) << "watch printed no change";
    ::kill(pid, SIGTERM);
    const Result r = Finish(pid);
    EXPECT_EQ(r.status, 0) << r.err;
    lines = Lines(r.out);
    // Stopping adds the end document, so there are at least three: start, one or more changes,
    // end.
    ASSERT_GE(lines.size(), 3U) << r.out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string error;
        const std::optional<json::Value> doc = json::Parse(lines[i], &error);
        ASSERT_TRUE(doc.has_value()) << error << " in: " << lines[i];
        EXPECT_EQ((*doc)["schema"].Str(), "vardex-regs/1");
        EXPECT_EQ((*doc)["command"].Str(), "watch");
        const std::string& event = (*doc)["event"].Str();
        // The place of a line decides which event it must be, so a second start or a change after
        // the end fails. Document cannot be used here, because it expects a single line.
        if (i == 0) {
            EXPECT_EQ(event, "start");
            EXPECT_EQ((*doc)["registers"].size(), 61U);
        } else if (i + 1 == lines.size()) {
            EXPECT_EQ(event, "end");
            EXPECT_EQ((*doc)["status"].Int(), 0);
        } else {
            EXPECT_EQ(event, "change");
            EXPECT_TRUE(
                std::regex_match((*doc)["time"].Str(), std::regex(R"(\d\d:\d\d:\d\d\.\d\d\d)")));
            EXPECT_GE((*doc)["changes"].size(), 1U);
        }
    }
}

TEST_P(RegsJson, ACommandThatFailsSaysWhyInItsDocument) {
    int status = -1;
    const json::Value load = Document({"load", File("missing.rgf")}, &status);
    EXPECT_EQ(status, 2);
    EXPECT_NE(load["error"].Str().find("No such file or directory"), std::string::npos);
    // Without --json a missing window leaves standard output empty; with it the reason must be
    // there as a document, and the status is 3 in both cases.
    const Result noWindow = Run({"--json", "--device", File("missing.bin"), "dump"});
    EXPECT_EQ(noWindow.status, 3);
    const std::optional<json::Value> doc = json::Parse(Lines(noWindow.out).at(0));
    ASSERT_TRUE(doc.has_value()) << noWindow.out;
    EXPECT_NE((*doc)["error"].Str().find("no register window"), std::string::npos);
}

}  // namespace

namespace {

TEST_F(PageFile, EveryWriteIsJournaledAndRevertTakesALoadBack) {
    PutWord(0x028, 0x80);
    PutWord(0x030, 0x11);
    const std::string rgf = File("bench.rgf");
    {
        std::ofstream out(rgf);
        // The values are shorter than the eight characters save writes, so this also shows that a
        // load takes 0X90 without padding.
        out << "[VardexRegisters]\nReg0X28=0X90\nReg0X30=0X44\n";
    }
    // This is entry 1 and the load after it entry 2. BRIGHT goes from 0x80 to 0x85 and then to
    // 0x90, which lets the revert be told apart from a return to the first value.
    ASSERT_EQ(OnPage({"write", "BRIGHT", "85"}).status, 0);
    Result load = OnPage({"load", rgf});
    ASSERT_EQ(load.status, 0) << load.err;

    const Result listing = OnPage({"journal"});
    ASSERT_EQ(listing.status, 0) << listing.err;
    const std::vector<std::string> lines = Lines(listing.out);
    ASSERT_GE(lines.size(), 4U) << listing.out;
    // The write takes two lines of the listing, its heading and one more, so the heading of the
    // load stands at index 2.
    EXPECT_NE(lines[0].find("vardex-regs  write  1 of 1 changed"), std::string::npos) << lines[0];
    EXPECT_NE(lines[2].find("vardex-regs  load " + rgf), std::string::npos) << lines[2];

    // Takes back the load alone: BRIGHT returns to 0x85, the value just before it, not to 0x80,
    // and 0x030 goes from 0x44 back to 0x11.
    const Result revert = OnPage({"revert", "2"});
    EXPECT_EQ(revert.status, 0) << revert.err;
    EXPECT_EQ(Word(0x028), 0x85U);
    EXPECT_EQ(Word(0x030), 0x11U);
    // The other 56 registers of the load were 0 before and after: only two changed.
    const Result last = OnPage({"journal", "--last", "1"});
    // The revert is journaled as an entry of its own and is now the latest.
    EXPECT_NE(last.out.find("revert 2  2 of 2 changed"), std::string::npos) << last.out;
}

TEST_F(PageFile, AJournalThatCannotBeWrittenNeverStopsAWrite) {
    // A folder cannot be opened for writing whatever the user's rights, so the journal fails even
    // for root. The option also takes precedence over the VARDEX_JOURNAL file that SetUp chose.
    fs::create_directories(File("folder"));
    const Result r = OnPage({"--journal", File("folder"), "write", "BRIGHT", "42"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(Word(0x028), 0x42U);
    // The failure is said in a single line and does not alter the status, as the register was
    // written.
    EXPECT_EQ(Lines(r.err).size(), 1U) << r.err;
    EXPECT_NE(r.err.find("cannot be written"), std::string::npos) << r.err;
    // With the journal off there is nothing to fail, so standard error stays empty.
    const Result off = OnPage({"--no-journal", "write", "BRIGHT", "43"});
    EXPECT_EQ(off.status, 0);
    EXPECT_EQ(off.err, "");
}

}  // namespace
