// The remote chip over a real Windows child, under Wine: this program stands in for ssh.exe
// ("fake-ssh": it skips ssh's options and the host, takes the words after "--" apart as the
// bench's POSIX shell would, and serves the page they name), so the command line of
// CreateProcess, the pipes, a killed bench and a reconnect are all real. ssh.exe itself is
// not there under Wine.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "door/write_door.h"
#include "registers/register_window.h"
#include "remote/remote_chip.h"
#include "remote/remote_protocol.h"
#include "remote/remote_server.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

std::string g_self;

std::uint32_t PageValue(const fs::path& page, std::int16_t offset) {
    const std::string bytes = test_support::ReadBytes(page);
    std::uint32_t value = 0;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

class RemoteLinkWin32Test : public testing::Test {
  protected:
    // The byte at 0x028 is the lowest of its register on a little-endian machine, so the register
    // reads 0x5A.
    void SetUp() override {
        ResetWriteDoorForTest();
        std::string bytes(kRegisterWindowSize, '\0');
        bytes[0x028] = 0x5A;
        test_support::WriteBytes(page, bytes);
    }
    remote::RemoteOptions Options() {
        remote::RemoteOptions options;
        // Two words in place of one: main sees fake-ssh as its first argument and acts as ssh.
        // options.program keeps its default, since FakeSsh does not look at the program's name.
        options.ssh = {g_self, "fake-ssh"};
        options.target.host = "bench3";
        options.target.device = page.string();
        options.connectTimeoutMs = 20'000;
        options.replyTimeoutMs = 10'000;
        return options;
    }

    // page is built from folder, so folder has to be declared first.
    test_support::TempFolder folder;
    fs::path page = folder / "chip page's";  // a blank and a quote the quoting must carry
};

TEST_F(RemoteLinkWin32Test, ReadsAndStoresReachThePage) {
    remote::RemoteChip chip(Options());
    std::string error;
    ASSERT_TRUE(chip.Connect(error)) << error;
    std::uint32_t values[kRegisterCount] = {};
    ASSERT_TRUE(chip.ReadAll(values));
    EXPECT_EQ(values[IndexOfOffset(0x028)], 0x5AU);
    ASSERT_EQ(chip.Store(
                  {
                      {0x028, 0x80}
    },
                  WriteSource::kWrite, "", &error),
              1U)
        << error;
    EXPECT_EQ(PageValue(page, 0x028), 0x80U);
}

TEST_F(RemoteLinkWin32Test, AMissingSshIsNamed) {
    remote::RemoteOptions options = Options();
    options.ssh = {"vardex-no-such-ssh.exe"};
    remote::RemoteChip chip(options);
    std::string error;
    EXPECT_FALSE(chip.Connect(error));
    // The text after the last colon is the system's own wording and is left open.
    EXPECT_TRUE(error.starts_with("bench3: cannot run vardex-no-such-ssh.exe: ")) << error;
}

TEST_F(RemoteLinkWin32Test, AKilledBenchIsALostLinkAndConnectingAgainBringsItBack) {
    remote::RemoteChip chip(Options());
    std::string error;
    ASSERT_TRUE(chip.Connect(error)) << error;
    std::uint32_t values[kRegisterCount] = {};
    ASSERT_TRUE(chip.ReadAll(values));
    // FakeSsh serves in its own process, so this pid is both the ssh and the bench that the chip
    // is linked to.
    const DWORD pid = std::stoul(test_support::ReadBytes(page.string() + ".pid"));
    // The handle needs the right to end the process and, for the wait below, the right to wait on
    // it.
    HANDLE bench = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
    ASSERT_NE(bench, nullptr);
    // The 9 becomes the exit code of the process and is what Failure() must name below.
    TerminateProcess(bench, 9);
    // TerminateProcess only starts the end of the process. Without the wait, ReadAll could still
    // meet a living bench.
    WaitForSingleObject(bench, 5000);
    CloseHandle(bench);
    EXPECT_FALSE(chip.ReadAll(values));
    EXPECT_FALSE(chip.Connected());
    EXPECT_NE(chip.Failure().find("exit status 9"), std::string::npos) << chip.Failure();
    ASSERT_TRUE(chip.Connect(error)) << error;
    ASSERT_EQ(chip.Store(
                  {
                      {0x028, 0x33}
    },
                  WriteSource::kField, "", &error),
              1U)
        << error;
    EXPECT_EQ(PageValue(page, 0x028), 0x33U);
}

// vardex-regs.exe, beside this program, run to its end: its output and exit status.
struct RegsRun {
    std::string out;
    // Why the program could not be started, or how it ended once it ran.
    std::string reason;
};

RegsRun RunRegs(const std::vector<std::string>& args) {
    // The full path is used, so the program tested is the one beside this one and not another of
    // that name on the search path.
    std::vector<std::string> argv{(fs::path(g_self).parent_path() / "vardex-regs.exe").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    const auto link = remote::NewChildLink();
    RegsRun run;
    if (!link->Start(argv, run.reason)) {
        return run;
    }
    // Receive adds each piece to run.out, and the loop goes on while data comes. It stops at a
    // close, after 10 seconds without output, or after 1000 pieces, so a program that hangs cannot
    // hold the test forever.
    for (int i = 0; i < 1000 && link->Receive(10'000, run.out) == remote::ChildLink::Wait::kData;
         ++i) {
    }
    run.reason = link->Reason();
    return run;
}

// vardex-regs.exe --remote as a user runs it: the same output as on the page itself.
TEST_F(RemoteLinkWin32Test, VardexRegsOnTheRemotePageSaysWhatItSaysLocally) {
    // The variable is inherited by the programs RunRegs starts. The path stands in quotes because
    // it may hold blanks, with fake-ssh as a second word after it.
    SetEnvironmentVariableW(L"VARDEX_SSH_COMMAND",
                            (L"\"" + fs::path(g_self).wstring() + L"\" fake-ssh").c_str());
    const std::string remote = "bench3:" + page.string();
    // The value is read as hexadecimal: 77 must arrive in the page as 0x77.
    const RegsRun written = RunRegs({"--no-journal", "--remote", remote, "write", "BRIGHT", "77"});
    EXPECT_EQ(written.reason, "exit status 0") << written.out;
    EXPECT_EQ(PageValue(page, 0x028), 0x77U);
    const RegsRun local = RunRegs({"--no-journal", "--device", page.string(), "dump"});
    const RegsRun overLink = RunRegs({"--no-journal", "--remote", remote, "dump"});
    EXPECT_EQ(overLink.reason, "exit status 0");
    // Two runs that both failed could give equal output, so the local dump is first checked for a
    // register's name.
    EXPECT_NE(local.out.find("BRIGHT"), std::string::npos) << local.out;
    EXPECT_EQ(overLink.out, local.out);
    const RegsRun missing =
        RunRegs({"--no-journal", "--remote", "bench3:" + (folder / "none").string(), "dump"});
    EXPECT_TRUE(missing.reason.starts_with("vardex-regs: no register window: bench3: "))
        << missing.reason;
    EXPECT_TRUE(missing.reason.ends_with("(exit status 3)")) << missing.reason;
    // A null value removes the variable, so later tests in this program do not inherit it. The
    // checks above do not leave the test early, so this line is reached even when one fails.
    SetEnvironmentVariableW(L"VARDEX_SSH_COMMAND", nullptr);
}

// The words of a POSIX shell line with '...' quoting and backslashes, as the bench's shell
// reads what ssh hands it.
std::vector<std::string> ShellWords(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    // Tells an empty quoted word from no word at all: '' gives a word of no letters, while two
    // blanks in a row give nothing.
    bool inWord = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        // Everything up to the next quote is taken as it stands, backslashes of a Windows path
        // included. Pieces that touch join into one word: 'chip page'\''s' is a quoted piece, an
        // escaped quote and a quoted s, and gives chip page's.
        if (c == '\'') {
            const std::size_t close = line.find('\'', i + 1);
            word += line.substr(i + 1, close - i - 1);
            i = close;
            inWord = true;
        } else if (c == '\\' && i + 1 < line.size()) {
            word += line[++i];
            inWord = true;
        } else if (c == ' ') {
            if (inWord) {
                words.push_back(word);
            }
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    // The last word has no blank after it to end it.
    if (inWord) {
        words.push_back(word);
    }
    return words;
}

int FakeSsh(int argc, char** argv) {
    // Skips the program's name and the word fake-ssh.
    int i = 2;
    while (i < argc && std::strcmp(argv[i], "--") != 0) {
        ++i;
    }
    std::string line;
    // Steps over the -- and joins the rest with single blanks, as ssh does. The bounds between the
    // arguments are lost this way, so only proper quoting brings a page name with a blank through
    // as one word.
    for (++i; i < argc; ++i) {
        line += (line.empty() ? "" : " ") + std::string(argv[i]);
    }
    const std::vector<std::string> words = ShellWords(line);
    // The name of the program, words[0], is not checked. 255 is the status ssh itself gives when
    // it fails.
    if (words.size() != 4 || words[1] != "serve" || words[2] != "--device") {
        std::cerr << "fake-ssh: not a serve command: " << line << "\n";
        return 255;
    }
    // This must come before the first line is written or read: in text mode Windows would turn
    // each line end into two bytes.
    remote::UseBinaryStandardStreams();
    std::string error;
    g_pRegBase = OpenRegisterWindowAt(words[3], &error);
    if (g_pRegBase == nullptr) {
        std::cout << remote::FatalReply(words[3] + ": " + error) << std::endl;
        return 3;
    }
    std::ofstream(words[3] + ".pid") << GetCurrentProcessId();
    return remote::Serve(std::cin, std::cout, std::cerr);
}

}  // namespace

int main(int argc, char** argv) {
    g_self = fs::absolute(argv[0]).string();
    // As ssh this program must not run the tests, and InitGoogleTest must not see the command line
    // meant for ssh.
    if (argc > 1 && std::strcmp(argv[1], "fake-ssh") == 0) {
        return FakeSsh(argc, argv);
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
