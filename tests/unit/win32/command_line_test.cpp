/*
 * Runs argument lists through ParseCommandLine and checks the action, the device path and a
 * fragment of the text that come back. Each row of the table is one command line and becomes a
 * test of its own. The lists start at the first real argument, without the program name. In the
 * error rows the device path is expected to be empty, even where a valid path came before the
 * mistake.
 */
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
    EXPECT_EQ(parsed.devicePath, c.devicePath);
    // Searching for an empty string succeeds at position 0, so rows with an empty textPart pass
    // here whatever the text is.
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

}  // namespace
