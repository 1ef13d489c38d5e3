// The Windows register window on the page of a vardex-chipsim running on the Linux side:
// both map the same file, so each sees the other's stores. chipsim_page.sh starts the
// simulator and names its page in VARDEX_CHIPSIM_PAGE.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>

#include "registers/register_window.h"

namespace {

// The simulator services writes 60 times a second; two seconds is plenty even on a busy box.
bool Eventually(const std::function<bool()>& condition) {
    for (int i = 0; i < 200; ++i) {
        if (condition()) {
            return true;
        }
        Sleep(10);
    }
    return condition();
}

class ChipsimPage : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        const char* page = std::getenv("VARDEX_CHIPSIM_PAGE");
        ASSERT_NE(page, nullptr) << "VARDEX_CHIPSIM_PAGE names no page";
        std::string error;
        g_pRegBase = OpenRegisterWindowAt(page, &error);
        ASSERT_NE(g_pRegBase, nullptr) << error;
    }
    void SetUp() override {
        ASSERT_NE(g_pRegBase, nullptr);
        // Each test starts from the power-on values.
        WriteRegister(0x07C, 1);
        ASSERT_TRUE(Eventually([] { return ReadRegister(0x07C) == 0; }));
    }
};

TEST_F(ChipsimPage, ShowsThePowerOnValues) {
    EXPECT_EQ(ReadRegister(0x028), 0x80U);
    EXPECT_NE(ReadRegister(0x000) & 0x40U, 0U) << "video present";
}

TEST_F(ChipsimPage, ReadOnlyRegisterTakesItsValueBack) {
    const std::uint32_t before = ReadRegister(0x0E8);
    WriteRegister(0x0E8, before ^ 0x55U);
    EXPECT_TRUE(Eventually([&] { return ReadRegister(0x0E8) == before; }));
}

TEST_F(ChipsimPage, CaptureMakesTheFieldCounterCount) {
    const std::uint32_t before = ReadRegister(0x0E8);
    WriteRegister(0x0DC, 0x1);
    EXPECT_TRUE(Eventually([&] { return ReadRegister(0x0E8) != before; }));
    WriteRegister(0x0DC, 0x0);
}

TEST_F(ChipsimPage, SoftwareResetRestoresWhatWasWritten) {
    WriteRegister(0x028, 0x40);
    EXPECT_TRUE(Eventually([] { return ReadRegister(0x028) == 0x40U; }));
    WriteRegister(0x07C, 1);
    EXPECT_TRUE(Eventually([] { return ReadRegister(0x028) == 0x80U; }));
}

}  // namespace
