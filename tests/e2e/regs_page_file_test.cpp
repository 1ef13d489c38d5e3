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
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_folder.h"

#ifndef VARDEX_REGS_BIN
#error "VARDEX_REGS_BIN must name the vardex-regs program"
#endif

// Drives the vardex-regs program as a separate process and judges it from outside. A test stores
// words in the page file with PutWord, runs the program, then compares the exit status, the
// captured streams and the words now in the page. Start only launches and Finish waits and
// collects, so a test can change the page while the program runs; Run and OnPage chain the two.
// Runs of one test share err.txt and, by default, out.txt, which Start truncates, so one run must
// be finished before the next starts.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Result {
    int status = -1;  // exit status, or -1 when the program did not exit normally
    std::string out;
    std::string err;
};

// A file that cannot be opened reads as an empty string, just like an empty file. Binary mode
// keeps the bytes exact, which the comparison of whole pages needs.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The newline that ends the last line adds no empty element, so "a\nb\n" gives two lines, while
// blank lines in between are kept.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

class PageFile : public testing::Test {
  protected:
    void SetUp() override {
        page_ = (folder_ / "page.bin").string();
        // resize_file needs an existing file, hence CreateFile first. Growing it fills the page
        // with zeros, which tests rely on for words they never set.
        fs::resize_file(CreateFile(page_), 4096);
    }

    static const std::string& CreateFile(const std::string& path) {
        // The temporary stream closes at the end of this statement, so the empty file exists
        // before its path is handed back. Existing content is dropped.
        std::ofstream(path, std::ios::binary).flush();
        return path;
    }

    // Stores four bytes in host order at a byte offset and leaves the rest of the page alone,
    // since the file is opened without truncation. ASSERT is possible here because the function
    // returns void.
    void PutWord(std::int16_t offset, std::uint32_t value) {
        const int fd = ::open(page_.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, &value, sizeof value, offset), 4);
        ::close(fd);
    }
    // Uses EXPECT because ASSERT cannot stand in a function that returns a value. After a failed
    // read the result is 0 and the test is already marked as failed.
    std::uint32_t Word(std::int16_t offset) {
        std::uint32_t value = 0;
        const int fd = ::open(page_.c_str(), O_RDONLY);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(::pread(fd, &value, sizeof value, offset), 4);
        ::close(fd);
        return value;
    }

    // Starts vardex-regs with args, its output going to files of the test folder.
    pid_t Start(const std::vector<std::string>& args, const std::string& stdoutPath = "") {
        std::vector<std::string> argv = {VARDEX_REGS_BIN};
        argv.insert(argv.end(), args.begin(), args.end());
        // posix_spawn takes mutable char pointers ending in a null one. They point into the
        // strings of argv, so argv must not change once they are collected.
        std::vector<char*> pointers;
        for (std::string& arg : argv) {
            pointers.push_back(arg.data());
        }
        pointers.push_back(nullptr);
        const std::string out = stdoutPath.empty() ? (folder_ / "out.txt").string() : stdoutPath;
        const std::string err = (folder_ / "err.txt").string();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // With standard input at /dev/null the program can never sit waiting for a terminal.
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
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
        // Waiting comes before reading, because the output files are complete only once the
        // program has ended.
        EXPECT_EQ(::waitpid(pid, &status, 0), pid);
        // Death by a signal becomes -1, which matches no status the tests expect.
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        // When Start was given another stdoutPath, out.txt holds nothing from this run, so those
        // tests look only at status and err.
        result.out = ReadAll(folder_ / "out.txt");
        result.err = ReadAll(folder_ / "err.txt");
        return result;
    }
    Result Run(const std::vector<std::string>& args) { return Finish(Start(args)); }
    Result OnPage(std::vector<std::string> args) {
        // The device option goes ahead of the command: {"dump"} becomes --device, the page, dump.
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
    ASSERT_EQ(lines.size(), 61U);
    // A line's index equals the number it starts with. The value is padded per register: 0x80
    // shows as 80 for BRIGHT, 0xFFFF as 0000ffff for MASK.
    EXPECT_EQ(lines[10], "10  0x028  BRIGHT      80        Decoder Brightness");
    EXPECT_EQ(lines[44], "44  0x104  MASK        0000ffff  Interrupt Mask");
    EXPECT_EQ(r.err, "");
}

TEST_F(PageFile, WriteAndReadMoveAll32BitsOfAWord) {
    ASSERT_EQ(OnPage({"write", "BRIGHT", "12345678"}).status, 0);
    EXPECT_EQ(Word(0x028), 0x12345678U);
    // The words directly before and after BRIGHT must stay zero, which shows that the store
    // covered exactly four bytes.
    EXPECT_EQ(Word(0x024), 0U);
    EXPECT_EQ(Word(0x02C), 0U);
    const Result r = OnPage({"read", "0x028"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "12345678\n");
}

TEST_F(PageFile, AGuardedRegisterIsWrittenOnlyWithForce) {
    const Result refused = OnPage({"write", "MASK", "1"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("is guarded"), std::string::npos) << refused.err;
    // The page is checked as well as the status, so a refusal that came after the store would fail
    // here.
    EXPECT_EQ(Word(0x104), 0U);
    EXPECT_EQ(OnPage({"write", "--force", "MASK", "1"}).status, 0);
    EXPECT_EQ(Word(0x104), 1U);
}

TEST_F(PageFile, SaveLoadAndDiffRoundTrip) {
    PutWord(0x028, 0x80);
    PutWord(0x07C, 0x00);
    const std::string saved = File("saved.rgf");
    ASSERT_EQ(OnPage({"save", saved}).status, 0);
    EXPECT_EQ(OnPage({"diff", saved}).status, 0);

    // The engineer edits the file: BRIGHT and SRESET. Only BRIGHT reaches the chip.
    std::string text = ReadAll(saved);
    for (const auto& [from, to] : {
             std::pair{"Reg0X28=0X000080", "Reg0X28=0X000040"},
             std::pair{"Reg0X7C=00000000", "Reg0X7C=0X000001"}
    }) {
        // The search also pins the saved form, where zero has no 0X prefix but 80 has one. The
        // ASSERT is needed because replace throws when given npos.
        const std::size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from << " in\n" << text;
        text.replace(at, std::string(from).size(), to);
    }
    const std::string edited = File("edited.rgf");
    std::ofstream(edited, std::ios::binary) << text;

    const Result dryRun = OnPage({"load", "--dry-run", edited});
    EXPECT_EQ(dryRun.status, 0);
    // The page's value stands first and the file's second. SRESET differs too but is not listed,
    // as load would not write it.
    EXPECT_EQ(dryRun.out, "10  0x028  BRIGHT      80 -> 40\n");
    EXPECT_EQ(Word(0x028), 0x80U);

    const Result load = OnPage({"load", edited});
    EXPECT_EQ(load.status, 0) << load.err;
    EXPECT_EQ(load.out, dryRun.out);
    EXPECT_EQ(Word(0x028), 0x40U);
    EXPECT_EQ(Word(0x07C), 0U);

    const Result diff = OnPage({"diff", edited});
    EXPECT_EQ(diff.status, 1);
    // BRIGHT now agrees at 40, leaving SRESET alone. Here the file's 01 comes first and the page's
    // 00 second, the reverse of load's order.
    EXPECT_EQ(diff.out, "25  0x07C  SRESET      01 -> 00\n");
    const Result files = Run({"diff", saved, edited});
    EXPECT_EQ(files.status, 1);
    // Comparing two files needs no device, and both edits count: BRIGHT and SRESET.
    EXPECT_EQ(Lines(files.out).size(), 2U);
}

TEST_F(PageFile, AMissingFileLoadsNothing) {
    PutWord(0x028, 0x80);
    const Result r = OnPage({"load", File("missing.rgf")});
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
    for (const auto& [device, reason] : cases) {
        const Result r = Run({"--device", device, "dump"});
        EXPECT_EQ(r.status, 3) << device;
        EXPECT_NE(r.err.find(reason), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
    // The short file must keep its 100 bytes; the program may not grow it to a full page.
    EXPECT_EQ(fs::file_size(shortFile), 100U);
}

TEST_F(PageFile, CheckPassesALivePageAndLeavesItAsItWas) {
    // Under sudo the check would also judge the invoking user's access to the page.
    ::unsetenv("SUDO_UID");
    // Fills the first 128 words with distinct values, such as 0xA5000028 at 0x028, so a word left
    // changed or restored to the wrong place shows in the comparison.
    for (std::int16_t offset = 0; offset < 0x200; offset += 4) {
        PutWord(offset, 0xA5000000U | static_cast<std::uint32_t>(offset));
    }
    const std::string before = ReadAll(page_);
    const Result r = OnPage({"check"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("All checks passed"), std::string::npos) << r.out;
    EXPECT_EQ(ReadAll(page_), before) << "check changed the page";

    const Result missing = Run({"--device", File("missing.bin"), "check"});
    // A missing device is a finding for check, reported on standard output with status 1, whereas
    // dump ends with 3.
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
    // /dev/full opens normally but fails each write for lack of space, so the fault appears only
    // when output is written.
    const Result dump = Finish(Start({"--device", page_, "dump"}, "/dev/full"));
    EXPECT_EQ(dump.status, 2);
    EXPECT_EQ(dump.err, "vardex-regs: cannot write the output: No space left on device\n");

    const pid_t watch = Start({"--device", page_, "watch", "--interval", "5"}, "/dev/full");
    // Changes are repeated because the first may land before watch has taken its starting values.
    // The loop gives up after 1999 changes, at least 20 seconds.
    for (std::uint32_t value = 1; value < 2000 && ReadAll(folder_ / "err.txt").empty(); ++value) {
        PutWord(0x028, value);
        std::this_thread::sleep_for(10ms);
    }
    // Without the kill, Finish would block forever on a watch that is still running. A killed one
    // yields -1 and fails the status check.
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
    const Case cases[] = {
        {{"load", "--dry-run", file}, 2, 0x80},
        {{"load", file},              5, 0x40},
    };
    for (const Case& c : cases) {
        // Each case starts again from 0x80, so the file's 0x40 is a real difference and there is a
        // line to print.
        PutWord(0x028, 0x80);
        std::vector<std::string> args = {"--device", page_};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Result r = Finish(Start(args, "/dev/full"));
        // The second argument tells the cases apart in a failure message: it is --dry-run in one
        // and the file path in the other.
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
    for (std::uint32_t value = 1; value < 500 && out.empty(); ++value) {
        PutWord(0x028, value);
        std::this_thread::sleep_for(20ms);
        // A half-written line is enough to end the polling, since Finish reads the file again
        // after the program has exited.
        out = ReadAll(folder_ / "out.txt");
    }
    ASSERT_FALSE(out.empty()) << "watch printed nothing";
    ::kill(pid, SIGTERM);
    const Result r = Finish(pid);
    // Status 0 requires watch to handle SIGTERM and exit normally; being killed by the signal
    // would give -1.
    EXPECT_EQ(r.status, 0) << r.err;
    for (const std::string& l : Lines(r.out)) {
        EXPECT_TRUE(std::regex_match(l, line)) << l;
    }
}

}  // namespace
