#include "win32/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Action = ParsedCommandLine::Action;

// One command line and the result expected from it.
struct CommandLineCase {
    const char* name;
    std::vector<std::string> arguments;
    Action action;
    std::string devicePath;
    std::string textPart;  // a part of the text; empty when the text is not checked
};

class CommandLineTest : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLineTest, Parses) {
    const CommandLineCase& c = GetParam();
    const ParsedCommandLine parsed = ParseCommandLine(c.arguments);
    EXPECT_EQ(parsed.action, c.action);
    EXPECT_EQ(parsed.options.devicePath, c.devicePath);
    EXPECT_NE(parsed.text.find(c.textPart), std::string::npos) << parsed.text;
}

// Both spellings of the option are covered, and a path with a space stays whole because it arrives
// as one argument. Help after a device still reports the path "x", while a second --device is an
// error, not an override.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineTest,
    ::testing::Values(
        CommandLineCase{
            "none", {},
             Action::kRun, "", ""
},
        CommandLineCase{
            "device", {"--device", "Z:\\tmp\\chip.page"}, Action::kRun, "Z:\\tmp\\chip.page", ""},
        CommandLineCase{
            "deviceEquals", {"--device=C:\\page file"}, Action::kRun, "C:\\page file", ""},
        // The value after --device is a path even when it looks like an option.
        CommandLineCase{
            "deviceNamedLikeOption", {"--device", "--help"}, Action::kRun, "--help", ""},
        CommandLineCase{"help", {"--help"}, Action::kHelp, "", "--device PATH"},
        CommandLineCase{"helpAfterDevice", {"--device", "x", "/?"}, Action::kHelp, "x", "Usage"},
        CommandLineCase{
            "version", {"--version"}, Action::kVersion, "", "vardex-regtool " VARDEX_VERSION},
        CommandLineCase{"deviceWithoutPath", {"--device"}, Action::kError, "", "--device"},
        CommandLineCase{"deviceEmpty", {"--device="}, Action::kError, "", "needs a path"},
        CommandLineCase{
            "deviceTwice", {"--device", "a", "--device", "b"}, Action::kError, "", "only once"},
        CommandLineCase{"simulate", {"--simulate"}, Action::kError, "", "--device PATH"},
        CommandLineCase{"unknownOption", {"--fast"}, Action::kError, "", "'--fast'"},
        CommandLineCase{"stray", {"page"}, Action::kError, "", "'page'"}),
    [](const ::testing::TestParamInfo<CommandLineCase>& info) { return info.param.name; });

// The help comes in a message box: its font is proportional, so blanks line nothing up, and
// it wraps lines itself, so a line break belongs only at the end of a paragraph or an item.
TEST(HelpText, IsLaidOutForAMessageBox) {
    const std::string help = ParseCommandLine({"--help"}).text;
    std::size_t start = 0;
    while (start <= help.size()) {
        std::size_t end = help.find('\n', start);
        if (end == std::string::npos) {
            end = help.size();
        }
        const std::string line = help.substr(start, end - start);
        start = end + 1;
        EXPECT_EQ(line.find("  "), std::string::npos) << "blanks for alignment: " << line;
        if (line.empty() || line.starts_with("Usage: ")) {
            continue;
        }
        EXPECT_TRUE(line.ends_with(".") || line.ends_with(":")) << "broken mid-sentence: " << line;
    }
    EXPECT_NE(help.find("\u2022 --device PATH: "), std::string::npos) << help;
}

}  // namespace
