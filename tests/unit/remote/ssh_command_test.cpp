// The --remote target and the ssh command line: nothing a user types can become an ssh option
// or a word of the bench's shell.
#include "remote/ssh_command.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// Follows a --remote text from ParseRemoteTarget, which splits it into user, host and device, to
// SshArguments, which builds the argument list for ssh. User and host are checked strictly, since
// they become ssh arguments; the device is kept as typed and quoted later for the shell at the far
// end. One test runs the quoted words through a real shell to see that they arrive unchanged.
// SplitCommandWords, which cuts a user's own ssh command into words, is tested last.
struct TargetCase {
    const char* text;
    const char* user;
    const char* host;
    const char* device;  // nullptr: none
};

class TargetTest : public testing::TestWithParam<TargetCase> {};

TEST_P(TargetTest, SplitsUserHostAndDevice) {
    const TargetCase& c = GetParam();
    std::string error;
    const std::optional<remote::RemoteTarget> target = remote::ParseRemoteTarget(c.text, error);
    ASSERT_TRUE(target) << c.text << ": " << error;
    EXPECT_EQ(target->user, c.user);
    EXPECT_EQ(target->host, c.host);
    EXPECT_EQ(target->device.has_value(), c.device != nullptr);
    // The check above does not stop the test, so the device is looked at again here before it is
    // dereferenced; an empty optional must not be read.
    if (c.device != nullptr && target->device) {
        EXPECT_EQ(*target->device, c.device);
    }
}

// The first colon outside brackets ends the host, and everything after it is the device, later
// colons included: "b:$(reboot)`id`:x" gives host b and device "$(reboot)`id`:x". An IPv6 address
// needs its brackets because of its own colons, and they are dropped from the host.
INSTANTIATE_TEST_SUITE_P(
    Targets, TargetTest,
    testing::Values(TargetCase{"bench3", "", "bench3", nullptr},
                    TargetCase{"lab@bench3.example.org", "lab", "bench3.example.org", nullptr},
                    TargetCase{"bench3:/dev/oramel", "", "bench3", "/dev/oramel"},
                    TargetCase{"[::1]", "", "::1", nullptr},
                    TargetCase{"me@[fe80::1%eth0]:/srv/page", "me", "fe80::1%eth0", "/srv/page"},
                    // Devices are taken literally; the quoting carries them (below).
                    TargetCase{"b:/tmp/a page", "", "b", "/tmp/a page"},
                    TargetCase{"b:/tmp/x;rm -rf ~", "", "b", "/tmp/x;rm -rf ~"},
                    TargetCase{"b:/tmp/it's \"here\"", "", "b", "/tmp/it's \"here\""},
                    TargetCase{"b:$(reboot)`id`:x", "", "b", "$(reboot)`id`:x"}));

struct RefusedCase {
    const char* text;
    const char* says;
};

class RefusedTargetTest : public testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedTargetTest, IsRefusedWithItsReason) {
    const RefusedCase& c = GetParam();
    std::string error;
    EXPECT_FALSE(remote::ParseRemoteTarget(c.text, error)) << c.text;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.text << ": " << error;
}

// A leading '-' is refused in the user, in the host and inside brackets, because ssh would read
// such a word as an option. "bench3:" is refused too and not taken as a target without a device.
// The message has to point at the part at fault, so "-x@bench3" speaks of the user.
INSTANTIATE_TEST_SUITE_P(
    Targets, RefusedTargetTest,
    testing::Values(
        RefusedCase{"-oProxyCommand=touch /tmp/x", "may not start with '-'"},
        RefusedCase{"-lroot", "may not start with '-'"},
        RefusedCase{"-x@bench3", "user may not start with '-'"}, RefusedCase{"", "host is empty"},
        RefusedCase{"@bench3", "user is empty"}, RefusedCase{"a@b@c", "letters, digits"},
        RefusedCase{"bench 3", "letters, digits"}, RefusedCase{"bench;id", "letters, digits"},
        RefusedCase{"bench3:", "without a device"},
        RefusedCase{"b:/dev/x\nid", "control character"}, RefusedCase{"[::1", "without its ']'"},
        RefusedCase{"[-oProxyCommand=x]", "no IPv6 address"},
        RefusedCase{"[bench3]", "no IPv6 address"}, RefusedCase{"[::1]x", "only \":DEVICE\""}));

TEST(SshArgumentsTest, HostBeforeTheEndOfOptionsAndEveryRemoteWordQuoted) {
    std::string error;
    const auto target = remote::ParseRemoteTarget("lab@[::1]:/tmp/a b", error);
    ASSERT_TRUE(target) << error;
    const std::vector<std::string> args =
        remote::SshArguments({"ssh", "-F", "my config"}, *target, "/opt/vardex/bin/vardex-regs");
    // The words before "--" go to ssh as separate arguments with no shell between, so "my config"
    // stays bare. The words after it are read by the remote shell, so the program and the device
    // carry quotes. -T asks for no terminal, which could alter the protocol's bytes, and BatchMode
    // makes ssh fail instead of waiting for a password that nobody is there to type.
    const std::vector<std::string> expected{"ssh",
                                            "-F",
                                            "my config",
                                            "-T",
                                            "-a",
                                            "-x",
                                            "-o",
                                            "BatchMode=yes",
                                            "-o",
                                            "ClearAllForwardings=yes",
                                            "-o",
                                            "ConnectTimeout=10",
                                            "-o",
                                            "ServerAliveInterval=15",
                                            "-l",
                                            "lab",
                                            "::1",
                                            "--",
                                            "'/opt/vardex/bin/vardex-regs'",
                                            "serve",
                                            "--device",
                                            "'/tmp/a b'"};
    EXPECT_EQ(args, expected);
}

// ssh joins the words after "--" with blanks and gives them to the bench's shell: that shell
// must see the program and the device exactly as typed.
TEST(SshArgumentsTest, TheBenchShellGetsTheDeviceLiterally) {
#ifdef _WIN32
    GTEST_SKIP() << "no POSIX shell here; the bench's shell is tested on Linux";
#endif
    for (const char* device : {"/tmp/a page", "/tmp/x;touch /tmp/vardex-pwned", "/tmp/it's",
                               "/tmp/\"q\"", "/tmp/$(id)`id`$HOME", "/tmp/a\\b", "-rf", "~/x*"}) {
        remote::RemoteTarget target;
        target.host = "bench3";
        target.device = device;
        // The program is called echo only to give its quoted form a known length; it is never run.
        const std::vector<std::string> args = remote::SshArguments({"ssh"}, target, "echo");
        std::string remoteLine;
        for (std::size_t i = 0; i < args.size(); ++i) {
            if (args[i] == "--") {
                for (std::size_t j = i + 1; j < args.size(); ++j) {
                    remoteLine += (j > i + 1 ? " " : "") + args[j];
                }
                break;
            }
        }
        // printf one word a line, so the words the shell made are seen one by one.
        const std::string command =
            "sh -c " + remote::ShellQuote("printf '%s\\n' " + remoteLine.substr(7));
        // Two shells read this command. The one popen starts takes off the outer quotes, and the
        // sh it runs plays the bench's shell and sees the inner ones. substr(7) has dropped
        // "'echo' ", six characters and a blank, so printf gets serve, --device and the device as
        // its words.
        FILE* shell = popen(command.c_str(), "r");
        ASSERT_NE(shell, nullptr);
        std::string output;
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, shell) != nullptr) {
            output += buffer;
        }
        ASSERT_EQ(pclose(shell), 0) << remoteLine;
        // One word a line: a device split at its blank would give an additional line, and an
        // expanded $HOME or a command that was run would change the text.
        EXPECT_EQ(output, std::string("serve\n--device\n") + device + "\n") << remoteLine;
    }
}

TEST(SshCommandWordsTest, SplitsAsAShellSplitsPlainWords) {
    using Words = std::vector<std::string>;
    EXPECT_EQ(remote::SplitCommandWords("ssh"), (Words{"ssh"}));
    // Runs of blanks and tabs count as one separator, and quotes of either kind hold a word
    // together without becoming part of it. The parentheses around Words keep the macro from
    // splitting its argument at the commas.
    EXPECT_EQ(remote::SplitCommandWords("  ssh  -p 2222\t-i '/k/my key' -o \"A=b c\" "),
              (Words{"ssh", "-p", "2222", "-i", "/k/my key", "-o", "A=b c"}));
    // Quotes do not end a word, so a''b is the single word ab, while '' standing alone is an empty
    // word and is kept.
    EXPECT_EQ(remote::SplitCommandWords("a''b ''"), (Words{"ab", ""}));
    EXPECT_FALSE(remote::SplitCommandWords("ssh -i 'open"));
    // Blanks alone give no value instead of an empty list, so a caller that gets a list has at
    // least a program to start.
    EXPECT_FALSE(remote::SplitCommandWords("   "));
}

}  // namespace
