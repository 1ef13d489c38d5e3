// The panel host contract on the fake the panel tests use; tests/ui runs it on the dialog.
#include "tests/support/panel_host_contract.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/fake_panel_host.h"

namespace {

class FakePanelHostContract : public testing::TestWithParam<test_support::PanelHostCheck> {};

TEST_P(FakePanelHostContract, Holds) {
    FakePanelHost host;
    EXPECT_EQ(GetParam().run(host), "") << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(PanelHost, FakePanelHostContract,
                         testing::ValuesIn(test_support::PanelHostContract()),
                         [](const testing::TestParamInfo<test_support::PanelHostCheck>& info) {
                             return "check" + std::to_string(info.index);
                         });

}  // namespace
