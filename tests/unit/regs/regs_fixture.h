// The fixture of the vardex-regs command tests: the commands run on the recording fake, with
// a chip whose every register holds a value of its own, and an environment whose window,
// waits and clock the test decides.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "regfile/register_file.h"
#include "registers/register_catalogue.h"
#include "registers/register_window.h"
#include "tests/support/recording_register_access.h"
#include "tests/support/reset_all.h"
#include "tests/support/temp_folder.h"
#include "tools/regs/cli_commands.h"

namespace regs_test {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

inline constexpr int kBright = 10;  // offset 0x028, width code 1
inline constexpr int kFcntr = 58;   // offset 0x0E8

// A distinct value for every register, inside its width.
inline std::uint32_t ChipValue(int index) {
    return index == kBright ? 0x80 : static_cast<std::uint32_t>(0x11 * (index + 1)) & 0xFF;
}

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Reads and writes expected of a pass over registers in catalogue order.
inline std::vector<RegisterAccess> CatalogueReads(const RegisterFileValues& values) {
    std::vector<RegisterAccess> reads;
    for (int i = 0; i < kRegisterCount; ++i) {
        reads.push_back({RegisterAccess::Kind::kRead, g_RegTable[i].offset,
                         values[static_cast<std::size_t>(i)]});
    }
    return reads;
}

class RegsTool : public testing::Test {
  protected:
    void SetUp() override {
        test_support::ResetAllForTest();
        for (int i = 0; i < kRegisterCount; ++i) {
            chip_[static_cast<std::size_t>(i)] = ChipValue(i);
            fake_registers::Set(g_RegTable[i].offset, ChipValue(i));
        }
        folder_ = std::make_unique<test_support::TempFolder>();
        env_.openWindow = [this](const std::optional<std::string>& device, std::string& error) {
            openedDevices_.push_back(device);
            if (!windowOpens_) {
                error = "/dev/kavendix: cannot open: No such file or directory";
            }
            return windowOpens_;
        };
        env_.wait = [this](unsigned ms) {
            waits_.push_back(ms);
            return waitHook_ ? waitHook_(waits_.size()) : false;
        };
        env_.timeOfDay = [] { return std::string("12:34:56.789"); };
        // Each test journals into its own folder, never into the user's journal.
        env_.environment = [this](const char* name) -> std::optional<std::string> {
            if (std::string_view(name) == "VARDEX_JOURNAL") {
                return File("journal.jsonl");
            }
            return std::nullopt;
        };
    }

    int Run(const Args& args) {
        out_.str("");
        err_.str("");
        fake_registers::ClearLog();
        return regs::Run(args, out_, err_, env_);
    }

    std::string File(const std::string& name) const { return (*folder_ / name).string(); }

    // A register file holding values, written as the dialog's Save writes one.
    std::string RegisterFile(const std::string& name, const RegisterFileValues& values) {
        const std::string path = File(name);
        std::string error;
        EXPECT_TRUE(WriteRegisterFile(path, values, &error)) << error;
        return path;
    }

    RegisterFileValues chip_{};
    std::unique_ptr<test_support::TempFolder> folder_;
    regs::Environment env_;
    bool windowOpens_ = true;
    std::vector<std::optional<std::string>> openedDevices_;
    std::vector<unsigned> waits_;
    std::function<bool(std::size_t)> waitHook_;  // gets the number of the wait, from 1
    std::ostringstream out_;
    std::ostringstream err_;
};

}  // namespace regs_test
