// The remote chip over a real child: tests/support/local_ssh.sh in place of ssh, and this
// program itself as serve on a page file ("remote_link_test serve --device PAGE"), so the
// pipes, the quoting on the bench's shell, ssh's reasons and a killed serve are all real.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>

#include "door/write_door.h"
#include "registers/register_window.h"
#include "remote/remote_chip.h"
#include "remote/remote_protocol.h"
#include "remote/remote_server.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// Set by main as an absolute path before any test runs.
std::string g_self;  // this program, which serves when its first argument is "serve"

// Reads the file afresh on each call and not through the chip, so it shows what really reached the
// page. offset is in bytes, and offset plus 4 must lie within the file. The value is in this
// machine's byte order.
std::uint32_t PageValue(const fs::path& page, std::int16_t offset) {
    const std::string bytes = test_support::ReadBytes(page);
    std::uint32_t value = 0;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

class RemoteLinkTest : public testing::Test {
  protected:
    // Each test gets a page of its own, all zero except 0x5A at 0x028, so an untouched register
    // can be told from one that was stored. The write door is state of the whole program and is
    // reset as well.
    void SetUp() override {
        ResetWriteDoorForTest();
        std::string bytes(kRegisterWindowSize, '\0');
        const std::uint32_t bright = 0x5A;
        std::memcpy(bytes.data() + 0x028, &bright, sizeof bright);
        test_support::WriteBytes(page, bytes);
    }
    remote::RemoteOptions Options(const std::string& device) {
        remote::RemoteOptions options;
        options.ssh = {VARDEX_LOCAL_SSH};
        options.target.host = "bench3";
        options.target.device = device;
        options.program = g_self;
        options.connectTimeoutMs = 10'000;
        options.replyTimeoutMs = 5'000;
        return options;
    }

    // folder must stay declared before page, which is built from it.
    test_support::TempFolder folder;
    fs::path page = folder / "chip page";  // a blank in it, as quoting must carry
};

TEST_F(RemoteLinkTest, ReadsAndStoresReachThePageOnTheBench) {
    remote::RemoteChip chip(Options(page.string()));
    std::string error;
    ASSERT_TRUE(chip.Connect(error)) << error;
    std::uint32_t values[kRegisterCount] = {};
    ASSERT_TRUE(chip.ReadAll(values));
    EXPECT_EQ(values[IndexOfOffset(0x028)], 0x5AU);
    // The result is the number of values stored, so 2 means that both arrived.
    ASSERT_EQ(chip.Store(
                  {
                      {0x028, 0x80    },
                      {0x200, 0xABCDEF}
    },
                  WriteSource::kWrite, "", &error),
              2U)
        << error;
    // The page is checked in the file first and only then read back over the link, so a value
    // merely remembered by the chip would not pass.
    EXPECT_EQ(PageValue(page, 0x028), 0x80U);
    EXPECT_EQ(PageValue(page, 0x200), 0xABCDEFU);
    EXPECT_EQ(chip.Read(0x200), 0xABCDEFU);
    chip.Disconnect();
    EXPECT_FALSE(chip.Connected());
}

struct FailureCase {
    const char* name;
    std::vector<std::string> ssh;  // empty: local_ssh
    const char* program;           // nullptr: this program
    const char* device;            // nullptr: the page
    const char* says;
};

// Takes its parameter through WithParamInterface because RemoteLinkTest is already a
// testing::Test; TestWithParam would bring in a second one.
class ConnectFailureTest : public RemoteLinkTest,
                           public testing::WithParamInterface<FailureCase> {};

TEST_P(ConnectFailureTest, NamesTheHostAndTheReason) {
    const FailureCase& c = GetParam();
    remote::RemoteOptions options = Options(c.device != nullptr ? c.device : page.string());
    if (!c.ssh.empty()) {
        options.ssh = c.ssh;
    }
    if (c.program != nullptr) {
        options.program = c.program;
    }
    remote::RemoteChip chip(options);
    std::string error;
    EXPECT_FALSE(chip.Connect(error));
    EXPECT_TRUE(error.starts_with("bench3: ")) << error;
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
    EXPECT_FALSE(chip.Connected());
}

// The failures lie ever further along the way: ssh cannot be started, ssh gives up with its own
// status 255, the bench's shell finds no program and gives 127, a program runs but only echoes its
// words, and last a real serve starts but cannot open its page and says so in its fatal line.
INSTANTIATE_TEST_SUITE_P(
    Links, ConnectFailureTest,
    testing::Values(
        FailureCase{
            "NoSsh",
            {"vardex-no-such-ssh"},
            nullptr,
            nullptr,
            "cannot run vardex-no-such-ssh: No such file or directory"
},
        FailureCase{"SshRefuses",
                    {"sh", "-c", "echo 'Permission denied (publickey).' >&2; exit 255"},
                    nullptr,
                    nullptr,
                    "Permission denied (publickey). (exit status 255)"},
        FailureCase{
            "NoProgramOnTheBench", {}, "/nonexistent/vardex-regs", nullptr, "(exit status 127)"},
        FailureCase{
            "NotAServe", {}, "/bin/echo", nullptr, "did not answer as vardex-regs serve does"},
        FailureCase{"NoDevice", {}, nullptr, "/nonexistent/page", "/nonexistent/page"}),
    [](const testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

TEST_F(RemoteLinkTest, AKilledServeIsALostLinkAndConnectingAgainBringsItBack) {
    remote::RemoteChip chip(Options(page.string()));
    std::string error;
    ASSERT_TRUE(chip.Connect(error)) << error;
    std::uint32_t values[kRegisterCount] = {};
    ASSERT_TRUE(chip.ReadAll(values));
    // serve writes this file before it answers anything, so after a successful ReadAll it is there
    // and names the running child.
    const std::string pidText = test_support::ReadBytes(page.string() + ".pid");
    ASSERT_FALSE(pidText.empty());
    // The signal goes to serve itself and not to the ssh in between, as when the program dies on
    // the bench while the link's near end is still alive.
    ASSERT_EQ(kill(std::stoi(pidText), SIGKILL), 0);
    EXPECT_FALSE(chip.ReadAll(values));
    EXPECT_FALSE(chip.Connected());
    EXPECT_NE(chip.Failure().find("Killed"), std::string::npos) << chip.Failure();
    // A store on a lost link returns 0 and neither connects again by itself nor is kept for later.
    // The page still holds 0x5A.
    EXPECT_EQ(chip.Store(
                  {
                      {0x028, 1}
    },
                  WriteSource::kField, "", &error),
              0U);
    EXPECT_EQ(PageValue(page, 0x028), 0x5AU);

    // The same chip object starts a new child, so a lost link does not call for a new RemoteChip.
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

// serve for the tests above: maps the page named by --device and writes its pid beside it.
int ServeForTest(int argc, char** argv) {
    // Four words: the program, serve, --device and the page. Refusals go to standard output as
    // fatal lines, since that is the stream the chip reads, and std::endl flushes them before the
    // exit.
    if (argc != 4 || std::strcmp(argv[2], "--device") != 0) {
        std::cout << remote::FatalReply("usage: serve --device PAGE") << std::endl;
        return 2;
    }
    std::string error;
    g_pRegBase = OpenRegisterWindowAt(argv[3], &error);
    if (g_pRegBase == nullptr) {
        std::cout << remote::FatalReply(std::string(argv[3]) + ": " + error) << std::endl;
        return 3;
    }
    // The stream is a temporary, so the file is written and closed at the end of this statement,
    // before Serve begins to answer.
    std::ofstream(std::string(argv[3]) + ".pid") << getpid();
    return remote::Serve(std::cin, std::cout, std::cerr);
}

}  // namespace

int main(int argc, char** argv) {
    g_self = fs::absolute(argv[0]).string();
    // This comes before InitGoogleTest so that nothing but serve's own lines reaches the standard
    // output of the child.
    if (argc > 1 && std::strcmp(argv[1], "serve") == 0) {
        return ServeForTest(argc, argv);
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
