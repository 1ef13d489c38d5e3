// vardex-regs.exe end to end: the program on a 4096-byte page file given with --device,
// through the Windows register window, with the same commands and exit statuses as on Linux.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "registers/register_window.h"
#include "registers/wide_text_win32.h"
#include "tests/support/temp_folder.h"

#ifndef VARDEX_REGS_BIN
#error "VARDEX_REGS_BIN must name the vardex-regs program"
#endif

namespace {

namespace fs = std::filesystem;

// The status starts at a value that no test expects, so a run whose exit code could not be fetched
// cannot pass for one that ended with 0.
struct Result {
    DWORD status = 0xFFFFFFFF;
    std::string out;  // line ends as the program wrote them
    std::string err;
};

// The text with each CR LF as LF, to compare with the other platform's expectations.
std::string Unix(std::string text) {
    // Erases only the CR of each pair and searches again from the start, so "a\r\r\n" shrinks in
    // two rounds to "a\n". A CR with no LF after it stays.
    for (std::size_t at; (at = text.find("\r\n")) != std::string::npos;) {
        text.erase(at, 1);
    }
    return text;
}

// The end of the last line opens no further line: "a\r\nb\r\n" gives two entries, not three.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(Unix(text));
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// vardex-regs.exe lies beside this program; by its full name, as the test may run it from
// another folder.
fs::path RegsProgram() {
    std::wstring self(32768, L'\0');
    // The call returns the length without the terminator, so the resize cuts the buffer to exactly
    // the path. Left at full size, the string would carry thousands of nulls into the file name.
    self.resize(GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
    return fs::path(self).parent_path() / VARDEX_REGS_BIN;
}

// Keeps an argument with blanks in one piece. Nothing is escaped, so an argument must hold no
// quote and must not end in a backslash, which would turn the closing quote into a literal one.
std::string Quoted(const std::string& arg) {
    return "\"" + arg + "\"";
}

class RegsPage : public testing::Test {
  protected:
    void SetUp() override {
        page_ = (folder_ / "page.bin").string();
        // The temporary stream closes at the end of the statement, so all 4096 zero bytes are in
        // the file before a program opens it.
        std::ofstream(page_, std::ios::binary) << std::string(4096, '\0');
    }

    void PutWord(std::streamoff offset, std::uint32_t value) {
        // Opened for both reading and writing because output alone would truncate the page to
        // nothing. The word goes out in the machine's byte order: 0x80 becomes 80 00 00 00. The
        // stream closes on return, so a program started next, or already watching, sees the value.
        std::fstream page(page_, std::ios::binary | std::ios::in | std::ios::out);
        page.seekp(offset);
        page.write(reinterpret_cast<const char*>(&value), sizeof value);
    }
    std::uint32_t Word(std::streamoff offset) {
        // Opens the file anew on each call, so the value is what the page holds now and not an
        // earlier buffer.
        std::ifstream page(page_, std::ios::binary);
        page.seekg(offset);
        std::uint32_t value = 0;
        page.read(reinterpret_cast<char*>(&value), sizeof value);
        return value;
    }

    // Starts vardex-regs.exe with args (UTF-8), its output going to files of the test folder;
    // in the test folder when inFolder, else where the test runs.
    PROCESS_INFORMATION Start(const std::vector<std::string>& args, bool inFolder = false) {
        // CreateProcessW gets no separate program name below and takes it from the start of this
        // line, so the path needs its quotes as soon as a folder name has a blank.
        std::string command = Quoted(Utf8FromWide(RegsProgram().wstring()));
        for (const std::string& arg : args) {
            command += " " + Quoted(arg);
        }
        // Wide, as a shell starts it: the code page would lose most names.
        std::wstring wideCommand = WideFromUtf8(command);
        // TRUE marks the two output handles as inheritable. The child receives them only because
        // CreateProcessW is also told to pass handles on; both are needed.
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        const auto open = [&](const fs::path& path) {
            // Sharing lets a test read the output while the program still holds the file, as the
            // watch test does. CREATE_ALWAYS empties what the previous run left, so a Result holds
            // the text of its own run alone.
            return CreateFileW(path.wstring().c_str(), GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        };
        HANDLE out = open(folder_ / "out.txt");
        HANDLE err = open(folder_ / "err.txt");
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = INVALID_HANDLE_VALUE;
        startup.hStdOutput = out;
        startup.hStdError = err;
        PROCESS_INFORMATION process{};
        const std::wstring folder = folder_.path().wstring();
        // The command line is passed as a writable buffer because CreateProcessW may alter it in
        // place. The new process group has the child's process id as its own id, which lets a test
        // send Ctrl+Break to the child without hitting itself. A null folder means the test's
        // current one.
        EXPECT_TRUE(CreateProcessW(nullptr, wideCommand.data(), nullptr, nullptr, TRUE,
                                   CREATE_NEW_PROCESS_GROUP, nullptr,
                                   inFolder ? folder.c_str() : nullptr, &startup, &process))
            << command;
        // The child has its own copies of these handles; ours would only keep the files open after
        // it has ended.
        CloseHandle(out);
        CloseHandle(err);
        return process;
    }
    // Must be called once for each Start, as it closes both process handles. The files are read
    // after the wait, when the output is complete. A program still running after 60 seconds fails
    // the check here. Standard output keeps its line ends, since one test looks at them; the error
    // text is normalised.
    Result Finish(const PROCESS_INFORMATION& process) {
        Result result;
        EXPECT_EQ(WaitForSingleObject(process.hProcess, 60000), WAIT_OBJECT_0);
        GetExitCodeProcess(process.hProcess, &result.status);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        result.out = test_support::ReadBytes(folder_ / "out.txt");
        result.err = Unix(test_support::ReadBytes(folder_ / "err.txt"));
        return result;
    }
    // Runs must follow one another, since they all write the same out.txt and err.txt.
    Result Run(const std::vector<std::string>& args, bool inFolder = false) {
        return Finish(Start(args, inFolder));
    }
    Result OnPage(std::vector<std::string> args) {
        // The option goes in front of the command: {"dump"} becomes --device, the page, dump.
        args.insert(args.begin(), {"--device", page_});
        return Run(args);
    }
    // A file of the test folder by its UTF-8 name, as UTF-8.
    std::string File(const std::string& name) const {
        // Joined as wide text, so that the name does not depend on how a path decodes narrow
        // characters.
        return Utf8FromWide((folder_.path() / WideFromUtf8(name)).wstring());
    }

    test_support::TempFolder folder_;
    std::string page_;
};

TEST_F(RegsPage, DumpShowsThePageInTheConsolesLineEnds) {
    PutWord(0x028, 0x80);
    PutWord(0x104, 0xFFFF);
    const Result r = OnPage({"dump"});
    ASSERT_EQ(r.status, 0U) << r.err;
    const std::vector<std::string> lines = Lines(r.out);
    // Stops the test before lines[44] could reach past the end. There is no heading line, so the
    // index into lines equals the number printed first.
    ASSERT_EQ(lines.size(), 61U);
    EXPECT_EQ(lines[10], "10  0x028  BRIGHT      80        Decoder Brightness");
    EXPECT_EQ(lines[44], "44  0x104  MASK        0000ffff  Interrupt Mask");
    // Looks at the raw text, because Lines has already taken the CRs out.
    EXPECT_NE(r.out.find("Decoder Brightness\r\n"), std::string::npos);
    EXPECT_EQ(r.err, "");
}

TEST_F(RegsPage, WriteAndReadMoveAll32BitsOfAWord) {
    // No byte of this value is zero, so a narrower store would show: 16 bits would leave 0x5678.
    // The words on either side must stay 0, which shows that the write does not spill over.
    ASSERT_EQ(OnPage({"write", "BRIGHT", "12345678"}).status, 0U);
    EXPECT_EQ(Word(0x028), 0x12345678U);
    EXPECT_EQ(Word(0x024), 0U);
    EXPECT_EQ(Word(0x02C), 0U);
    const Result r = OnPage({"read", "0x028"});
    EXPECT_EQ(r.status, 0U);
    EXPECT_EQ(Unix(r.out), "12345678\n");
}

TEST_F(RegsPage, AGuardedRegisterIsWrittenOnlyWithForce) {
    const Result refused = OnPage({"write", "MASK", "1"});
    EXPECT_EQ(refused.status, 2U);
    EXPECT_NE(refused.err.find("is guarded"), std::string::npos) << refused.err;
    // The refusal must come before the store, so the page is still untouched.
    EXPECT_EQ(Word(0x104), 0U);
    EXPECT_EQ(OnPage({"write", "--force", "MASK", "1"}).status, 0U);
    EXPECT_EQ(Word(0x104), 1U);
}

TEST_F(RegsPage, SaveLoadAndDiffRoundTrip) {
    PutWord(0x028, 0x80);
    const std::string saved = File("saved.rgf");
    ASSERT_EQ(OnPage({"save", saved}).status, 0U);
    const std::string text = test_support::ReadBytes(saved);
    // Searching backwards from position 0 can match only at the very start of the text.
    EXPECT_EQ(text.rfind("[VardexRegisters]\r\nReg00=", 0), 0U) << "a new file has CR LF";
    EXPECT_EQ(OnPage({"diff", saved}).status, 0U);

    PutWord(0x028, 0x40);
    const Result diff = OnPage({"diff", saved});
    EXPECT_EQ(diff.status, 1U);
    // The saved value stands on the left and the page's on the right, and status 1 means that a
    // difference was found. The load below prints the page's old value first, hence 40 -> 80.
    EXPECT_EQ(Unix(diff.out), "10  0x028  BRIGHT      80 -> 40\n");

    const Result load = OnPage({"load", saved});
    EXPECT_EQ(load.status, 0U) << load.err;
    EXPECT_EQ(Unix(load.out), "10  0x028  BRIGHT      40 -> 80\n");
    EXPECT_EQ(Word(0x028), 0x80U);
}

TEST_F(RegsPage, FailuresEndWithTheirStatusAndReason) {
    const std::string shortFile = File("short.bin");
    std::ofstream(shortFile, std::ios::binary) << std::string(100, '\0');
    struct Case {
        std::vector<std::string> args;
        DWORD status;
        std::string errHolds;
    };
    // Status 3 stands for a page that cannot be opened, 2 for a bad command or an unreadable
    // register file. The case without --device falls back on the device's own name, which its
    // message must show.
    const Case cases[] = {
        {{"--device", shortFile, "dump"},                  3, "file is shorter than one register page"},
        {{"--device", File("missing.bin"), "dump"},        3, "cannot open: "                         },
        {{"dump"},                                         3, "\\\\.\\Kavendix: cannot open: "        },
        {{"--device", page_, "load", File("missing.rgf")}, 2, "No such file or directory"             },
        {{"--device", page_, "peek"},                      2, "unknown command 'peek'"                },
    };
    for (const Case& c : cases) {
        const Result r = Run(c.args);
        EXPECT_EQ(r.status, c.status) << c.args.back() << ": " << r.err;
        EXPECT_NE(r.err.find(c.errHolds), std::string::npos) << r.err;
    }
    // Mapping a whole page of a writable file would lengthen it to 4096 bytes, so the refusal must
    // leave the size alone.
    EXPECT_EQ(fs::file_size(shortFile), 100U);
}

// A name without a folder is the current folder's file, for a new file and for the replace of
// an existing one alike.
TEST_F(RegsPage, SaveOverAFileNamedWithoutAFolder) {
    PutWord(0x028, 0x80);
    for (const char* round : {"new file", "existing file"}) {
        // Started in the test folder, so the bare name resolves there. The first round creates the
        // file and the second replaces it.
        const Result r = Run({"--device", page_, "save", "bench.rgf"}, true);
        EXPECT_EQ(r.status, 0U) << round << ": " << r.err;
    }
    EXPECT_NE(test_support::ReadBytes(File("bench.rgf")).find("=0X000080\r\n"), std::string::npos);
    EXPECT_EQ(Run({"--device", page_, "diff", "bench.rgf"}, true).status, 0U);
    // Nothing is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_.path()), fs::directory_iterator()), 4)
        << "page.bin, bench.rgf, out.txt and err.txt only";
}

TEST_F(RegsPage, APageAndARegisterFileNamedOutsideTheCodePage) {
    const std::string page = File("Seite-\xCE\xA9-\xE8\xA9\xA6\xE9\xA8\x93.bin");
    const std::string saved = File("\xCE\xA9mega-\xE8\xA9\xA6\xE9\xA8\x93.rgf");
    PutWord(0x028, 0x80);
    ASSERT_TRUE(CopyFileW(WideFromUtf8(page_).c_str(), WideFromUtf8(page).c_str(), TRUE));
    struct Case {
        std::vector<std::string> args;
        std::string outHolds;
    };
    // The order matters: the second save replaces the file made by the first, diff runs while page
    // and file still agree, and the write of 40 gives load something to restore.
    const Case cases[] = {
        {{"check"},                 "the register window opens"},
        {{"read", "BRIGHT"},        "80"                       },
        {{"save", saved},           ""                         },
        {{"save", saved},           ""                         },
        {{"diff", saved},           ""                         },
        {{"write", "BRIGHT", "40"}, ""                         },
        {{"load", saved},           "40 -> 80"                 },
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--device", page};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Result r = Run(args);
        EXPECT_EQ(r.status, 0U) << c.args.front() << ": " << r.err << Unix(r.out);
        EXPECT_NE(Unix(r.out).find(c.outHolds), std::string::npos) << Unix(r.out);
    }
}

// A running register dialog holds the page file mapped, shared for reading and writing; check
// opens it the same way instead of asking for it alone.
TEST_F(RegsPage, CheckBesideARegisterWindowOnTheSamePage) {
    PutWord(0x028, 0x80);
    std::string error;
    volatile std::uint8_t* base = OpenRegisterWindowAt(page_, &error);
    ASSERT_NE(base, nullptr) << error;
    const Result r = OnPage({"check"});
    EXPECT_EQ(r.status, 0U) << Unix(r.out) << r.err;
    EXPECT_NE(Unix(r.out).find("the register window opens"), std::string::npos) << Unix(r.out);
    EXPECT_EQ(Unix(r.out).find("another program"), std::string::npos) << Unix(r.out);
    // Unmapped before the test ends, because Windows does not delete a file that is still mapped.
    // The cast only drops volatile, which the call does not accept.
    UnmapViewOfFile(const_cast<std::uint8_t*>(base));
}

TEST_F(RegsPage, WatchPrintsChangesUntilInterrupted) {
    const PROCESS_INFORMATION process = Start({"--device", page_, "watch", "--interval", "10"});
    const std::regex line(
        R"(\d\d:\d\d:\d\d\.\d\d\d  10  0x028  BRIGHT      [0-9a-f]+ -> [0-9a-f]+)");
    std::string out;
    // The value changes every round, so whenever watch takes its first look, a later store differs
    // from it. The loop ends at the first output, or after 499 rounds of 20 ms, about ten seconds.
    for (std::uint32_t value = 1; value < 500 && out.empty(); ++value) {
        PutWord(0x028, value);
        Sleep(20);
        out = test_support::ReadBytes(folder_ / "out.txt");
    }
    ASSERT_FALSE(out.empty()) << "watch printed nothing";
    // Ctrl+Break to the program's own process group, as the console would send it. Without a
    // console (as under a test runner) no event can be sent, and the program is ended instead.
    const bool sent = GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, process.dwProcessId) != 0;
    // If the event was sent but the program is still running five seconds later, it is ended with
    // 99, and the check for status 0 below then fails. If no event could be sent, that check is
    // skipped and only the printed lines count.
    if (!sent || WaitForSingleObject(process.hProcess, 5000) != WAIT_OBJECT_0) {
        TerminateProcess(process.hProcess, 99);
    }
    const Result r = Finish(process);
    if (sent) {
        EXPECT_EQ(r.status, 0U) << "watch did not end on Ctrl+Break: " << r.err;
    }
    for (const std::string& l : Lines(r.out)) {
        EXPECT_TRUE(std::regex_match(l, line)) << l;
    }
}

}  // namespace
