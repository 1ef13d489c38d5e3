// The file host contract on the fake the file command tests use; tests/ui runs it on the Qt
// dialog and tests/windows on the Win32 one.
#include "tests/support/file_host_contract.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/fake_file_host.h"
#include "tests/support/temp_folder.h"

namespace {

class FakeFileHostContract : public testing::TestWithParam<test_support::FileHostCheck> {};

TEST_P(FakeFileHostContract, Holds) {
    test_support::TempFolder folder;
    FakeFileHost host;
    test_support::FileHostRig rig{host, folder.path().string(), "/", {}, {}, {}};
    // The fake is scripted with what the platform gives, so the rig types as a platform
    // dialog would take it: the default extension added to a name that has none.
    rig.answerNextFileDialog = [&host](std::optional<std::string> typed, bool* save) {
        host.whileDialogOpen = [&host, typed, save](const FileDialogRequest& request) {
            *save = request.save;
            std::optional<std::string> given = typed;
            if (given && FileDialogChoiceOf(*given).ext.empty() && !request.defaultExt.empty()) {
                *given += "." + request.defaultExt;
            }
            host.answers.push_front(given);
        };
    };
    rig.caption = [&host] { return host.captions.empty() ? std::string() : host.captions.back(); };
    rig.answerNextBox = [&host](test_support::ShownBox* shown) {
        host.whileBoxOpen = [&host, shown] {
            shown->text = host.boxes.back().text;
            shown->caption = host.boxes.back().caption;
        };
    };
    EXPECT_EQ(GetParam().run(rig), "") << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(FileHost, FakeFileHostContract,
                         testing::ValuesIn(test_support::FileHostContract()),
                         [](const testing::TestParamInfo<test_support::FileHostCheck>& info) {
                             return "check" + std::to_string(info.index);
                         });

}  // namespace
