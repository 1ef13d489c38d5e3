// The panel host contract on the fake the panel tests use; tests/ui runs it on the Qt dialog
// and tests/windows on the Win32 one.
#include "tests/support/panel_host_contract.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/fake_panel_host.h"

namespace {

class FakePanelHostContract : public testing::TestWithParam<test_support::PanelHostCheck> {};

TEST_P(FakePanelHostContract, Holds) {
    FakePanelHost host;
    test_support::PanelHostRig rig{host, [&host](test_support::ShownBox* shown) {
                                       host.answerWithDefault = true;
                                       host.whileBoxOpen = [&host, shown] {
                                           shown->text = host.boxes.back().text;
                                           shown->caption = host.boxes.back().caption;
                                       };
                                   }};
    EXPECT_EQ(GetParam().run(rig), "") << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(PanelHost, FakePanelHostContract,
                         testing::ValuesIn(test_support::PanelHostContract()),
                         [](const testing::TestParamInfo<test_support::PanelHostCheck>& info) {
                             return "check" + std::to_string(info.index);
                         });

}  // namespace
