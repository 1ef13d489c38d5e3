// Memory that runs out in the middle of a save or a load: every heap allocation of the
// operation fails in turn, once or from then on, and each time the operation must come back
// with a reported error (or succeed in spite of it), the old file whole and no temporary
// left, and never end the program. This program replaces the global operator new to inject
// the failures.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "regfile/file_commands.h"
#include "regfile/register_file.h"
#include "registers/register_window.h"
#include "tests/support/fake_file_host.h"
#include "tests/support/fake_panel_host.h"
#include "tests/support/recording_register_access.h"
#include "tests/support/temp_folder.h"

namespace {

// Allocations still to succeed before the injected failure; negative when none is injected.
std::atomic<long> g_allocationsLeft{-1};
std::atomic<bool> g_failForGood{false};
std::atomic<bool> g_injected{false};

}  // namespace

void* operator new(std::size_t size) {
    const long left = g_allocationsLeft.load();
    if (left == 0) {
        g_injected = true;
        if (!g_failForGood) {
            g_allocationsLeft = -1;
        }
        throw std::bad_alloc();
    }
    if (left > 0) {
        g_allocationsLeft = left - 1;
    }
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    return block;
}
void operator delete(void* block) noexcept {
    std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}

namespace {

namespace fs = std::filesystem;
using test_support::Listing;
using test_support::ReadBytes;
using test_support::TempFolder;
using test_support::WriteBytes;

constexpr int kBrightIndex = 10;  // offset 0x028
// More than any of these operations allocates; a loop that reaches it never ended.
constexpr long kMaxAllocations = 100000;

const std::string kOldFile =
    "; bench 3\n[Notes]\nwho=lab\n\n[VardexRegisters]\nReg0X28=0X000011\n; end\n";

// Runs work with allocation number n from now failing, and with forGood every one after it.
// True when the failure was injected, false when work made no more than n allocations.
template <typename Work>
bool WithFailingAllocation(long n, bool forGood, Work&& work) {
    g_injected = false;
    g_failForGood = forGood;
    g_allocationsLeft = n;
    try {
        work();
    } catch (const std::bad_alloc&) {
        g_allocationsLeft = -1;
        ADD_FAILURE() << "allocation " << n << " failing escaped as std::bad_alloc";
    }
    g_allocationsLeft = -1;
    return g_injected;
}

class OutOfMemoryTest : public testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        fake_registers::Reset();
        ResetRegistersForTest();
        fake_registers::Set(0x028, 0x80);
    }
    void TearDown() override {
        fake_registers::Reset();
        ResetRegistersForTest();
    }

    bool forGood() const { return GetParam(); }

    // What a failed operation must have said: the reason, unless memory stayed too short
    // even for that.
    void ExpectReason(const std::string& error, long n) const {
        if (forGood()) {
            EXPECT_TRUE(error.empty() || error == "Cannot allocate memory") << n << ": " << error;
        } else {
            EXPECT_EQ(error, "Cannot allocate memory") << "allocation " << n;
        }
    }

    TempFolder folder_;
};

TEST_P(OutOfMemoryTest, SaveOverAFileLeavesItWholeOrSaved) {
    const fs::path path = folder_ / "bench.rgf";
    long n = 0;
    for (; n < kMaxAllocations; ++n) {
        WriteBytes(path, kOldFile);
        bool saved = false;
        std::string error;
        const bool injected =
            WithFailingAllocation(n, forGood(), [&] { saved = SaveRegisterFile(path, &error); });
        EXPECT_EQ(Listing(folder_.path()), std::vector<std::string>{"bench.rgf"}) << n;
        if (saved) {
            EXPECT_EQ(ReadRegisterEntry(path, kBrightIndex), 0x80U) << "allocation " << n;
        } else {
            ExpectReason(error, n);
            EXPECT_EQ(ReadBytes(path), kOldFile) << "allocation " << n;
        }
        if (!injected) {
            EXPECT_TRUE(saved) << error;
            break;
        }
    }
    EXPECT_LT(n, kMaxAllocations);
}

TEST_P(OutOfMemoryTest, SaveToANewFileMakesItWholeOrNotAtAll) {
    const fs::path path = folder_ / "new.rgf";
    long n = 0;
    for (; n < kMaxAllocations; ++n) {
        fs::remove(path);
        bool saved = false;
        std::string error;
        const bool injected =
            WithFailingAllocation(n, forGood(), [&] { saved = SaveRegisterFile(path, &error); });
        if (saved) {
            EXPECT_EQ(ReadRegisterEntry(path, kBrightIndex), 0x80U) << "allocation " << n;
        } else {
            ExpectReason(error, n);
            EXPECT_EQ(Listing(folder_.path()), std::vector<std::string>{}) << "allocation " << n;
        }
        if (!injected) {
            EXPECT_TRUE(saved) << error;
            break;
        }
    }
    EXPECT_LT(n, kMaxAllocations);
}

TEST_P(OutOfMemoryTest, LoadReportsTheFailure) {
    const fs::path path = folder_ / "bench.rgf";
    WriteBytes(path, kOldFile);
    long n = 0;
    for (; n < kMaxAllocations; ++n) {
        std::optional<RegisterFileValues> values;
        std::string error;
        RegisterFileReport report;
        const bool injected = WithFailingAllocation(
            n, forGood(), [&] { values = ReadRegisterFile(path, &error, &report); });
        if (values) {
            EXPECT_EQ((*values)[kBrightIndex], 0x11U) << "allocation " << n;
        } else {
            ExpectReason(error, n);
        }
        if (!injected) {
            EXPECT_TRUE(values) << error;
            break;
        }
    }
    EXPECT_LT(n, kMaxAllocations);
    EXPECT_EQ(ReadBytes(path), kOldFile);
}

INSTANTIATE_TEST_SUITE_P(Failing, OutOfMemoryTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "FromThenOn" : "Once");
                         });

// The commands as the dialog runs them, the host's own allocations included: whatever fails,
// the menu handler gets control back, and a failure is shown in the command's message box.
TEST(OutOfMemoryCommands, SaveAndLoadComeBackToTheDialog) {
    TempFolder folder;
    const fs::path path = folder / "bench.rgf";
    for (const bool save : {true, false}) {
        long n = 0;
        for (; n < kMaxAllocations; ++n) {
            WriteBytes(path, kOldFile);
            fake_registers::Reset();
            ResetRegistersForTest();
            ResetRegisterFilesForTest();
            FakeFileHost host;
            FakePanelHost panel;
            host.answers.push_back(path.string());
            host.boxes.reserve(4);
            const bool injected = WithFailingAllocation(n, false, [&] {
                if (save) {
                    SaveRegisters(host);
                } else {
                    LoadRegisters(host, panel);
                }
            });
            for (const FakeFileHost::Box& box : host.boxes) {
                EXPECT_EQ(box.caption, save ? "Save Registers" : "Load Registers") << n;
            }
            if (!injected) {
                EXPECT_TRUE(host.boxes.empty());
                break;
            }
        }
        EXPECT_LT(n, kMaxAllocations);
    }
}

}  // namespace
