// vardex-regs check on Windows, on page files in a temporary folder: the open the tool makes,
// the mapping through the tool's opener, and the register sample.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "registers/register_window.h"
#include "tools/regs/device_check.h"

namespace {

namespace fs = std::filesystem;
using regs::CheckLevel;

// Gives each test its own folder for page files, made in SetUp and removed in TearDown.
class DeviceCheckWin32 : public testing::Test {
  protected:
    void SetUp() override {
        // The process id and test name keep test processes running side by side out of each
        // other's folder.
        folder_ = fs::temp_directory_path() /
                  ("vardex-check-" + std::to_string(GetCurrentProcessId()) + "-" +
                   testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears leftovers of an earlier run under the same name; removing a folder that does not
        // exist is no error.
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override {
        // With an error code the removal does not throw, so a failed cleanup does not fail the
        // test.
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }

    // Writes bytes / 4 copies of the word fill, so a size that is not a multiple of 4 is rounded
    // down. The temporary stream is closed at the end of its statement, before the path is
    // returned to be opened.
    std::string PageFile(const std::string& name, std::size_t bytes, std::uint32_t fill) {
        const fs::path path = folder_ / name;
        std::vector<std::uint32_t> words(bytes / 4, fill);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(words.data()),
                   static_cast<std::streamsize>(words.size() * 4));
        return path.string();
    }

    fs::path folder_;
};

// Matches topic and level in the same finding; a topic reported at another level does not count.
bool Has(const regs::NodeReport& report, const std::string& topic, CheckLevel level) {
    for (const regs::CheckFinding& f : report.findings) {
        if (f.topic == topic && f.level == level) {
            return true;
        }
    }
    return false;
}

TEST_F(DeviceCheckWin32, ALivePagePassesAndAMissingOneFails) {
    const std::string live = PageFile("live.bin", kRegisterWindowSize, 0x00ABCDEF);
    const regs::NodeReport report = regs::CheckRegisterNode(live, "");
    EXPECT_TRUE(report.opens);
    EXPECT_TRUE(Has(report, "map", CheckLevel::kOk));
    EXPECT_TRUE(Has(report, "registers", CheckLevel::kOk));

    // This name is never created in the folder, so the check meets a path with no file.
    const regs::NodeReport missing = regs::CheckRegisterNode((folder_ / "none.bin").string(), "");
    EXPECT_TRUE(missing.missing);
    EXPECT_TRUE(Has(missing, "node", CheckLevel::kFail));
}

TEST_F(DeviceCheckWin32, APageThatDoesNotAnswerOrDoesNotMapFails) {
    const std::string dead = PageFile("dead.bin", kRegisterWindowSize, 0xFFFFFFFF);
    EXPECT_TRUE(Has(regs::CheckRegisterNode(dead, ""), "registers", CheckLevel::kFail));
    // 100 bytes make 25 words, too short for the register window: the file still opens, and the
    // failure must show up at the mapping.
    const std::string shortPage = PageFile("short.bin", 100, 1);
    const regs::NodeReport report = regs::CheckRegisterNode(shortPage, "");
    EXPECT_TRUE(report.opens);
    EXPECT_TRUE(Has(report, "map", CheckLevel::kFail));
}

}  // namespace
