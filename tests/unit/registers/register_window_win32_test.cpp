// The Windows register window: the driver sequence on a stand-in driver, and --device on page
// files through a real shared file mapping.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "registers/driver_calls_win32.h"
#include "registers/register_window.h"
#include "registers/wide_text_win32.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// ---- The driver sequence -------------------------------------------------------------------

struct FakeDevice {
    // UTF-8, because the fake converts the wide name it receives before comparing the two.
    std::string name;
    // When false, the control call returns FALSE and address is not handed out.
    bool callSucceeds = true;
    DWORD address = 0;
};

// The devices that exist, and every call the code under test made, in order.
struct FakeDriver {
    // A handle encodes a position in this vector, so devices must not be added or removed while a
    // handle is in use.
    std::vector<FakeDevice> devices;
    std::vector<std::string> calls;
};

// The Windows call signatures have no room for a context argument, so the fakes reach their state
// through this global. A test points it at a local FakeDriver just before the call under test and
// clears it just after.
FakeDriver* g_driver = nullptr;

HANDLE WINAPI FakeCreateFile(LPCWSTR wideName, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa,
                             DWORD disposition, DWORD flags, HANDLE templateFile) {
    const std::string name = Utf8FromWide(wideName);
    // Logged before the lookup, so that a failed open is part of the recorded sequence as well.
    g_driver->calls.push_back("open " + name);
    EXPECT_EQ(access, static_cast<DWORD>(GENERIC_READ | GENERIC_WRITE));
    EXPECT_EQ(share, 0U) << "the device is not shared";
    EXPECT_EQ(sa, nullptr);
    EXPECT_EQ(disposition, static_cast<DWORD>(OPEN_EXISTING));
    EXPECT_EQ(flags, static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(templateFile, nullptr);
    for (std::size_t i = 0; i < g_driver->devices.size(); ++i) {
        if (g_driver->devices[i].name == name) {
            // Device 0 gets handle 100, device 1 gets 101, and so on. Starting at 100 keeps a
            // valid handle apart from null, and DeviceOf takes the 100 off again.
            return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(100 + i));
        }
    }
    // The reason for a failed open travels through the thread's last error, and one test below
    // compares the text made from it.
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
}

const FakeDevice& DeviceOf(HANDLE handle) {
    // at() throws for a handle that was never given out. INVALID_HANDLE_VALUE less 100 wraps to a
    // huge index, so using the result of a failed open cannot pass unnoticed.
    return g_driver->devices.at(reinterpret_cast<std::uintptr_t>(handle) - 100);
}

BOOL WINAPI FakeDeviceIoControl(HANDLE handle, DWORD code, LPVOID in, DWORD inSize, LPVOID out,
                                DWORD outSize, LPDWORD returned, LPOVERLAPPED overlapped) {
    const FakeDevice& device = DeviceOf(handle);
    g_driver->calls.push_back("control " + device.name);
    // The request has no input and a 4-byte result, so the address comes back as one DWORD.
    EXPECT_EQ(code, 2U);
    EXPECT_EQ(in, nullptr);
    EXPECT_EQ(inSize, 0U);
    EXPECT_EQ(outSize, 4U);
    EXPECT_NE(returned, nullptr);
    EXPECT_EQ(overlapped, nullptr);
    // A driver can report success without writing anything. Starting from 0 turns that into a null
    // base, where an uninitialised buffer would pass for an address.
    EXPECT_EQ(*static_cast<DWORD*>(out), 0U) << "the result buffer starts at 0";
    if (!device.callSucceeds) {
        // A failing driver may still have scribbled on the buffer.
        *static_cast<DWORD*>(out) = 0xDEAD0000;
        SetLastError(ERROR_INVALID_FUNCTION);
        return FALSE;
    }
    *static_cast<DWORD*>(out) = device.address;
    *returned = 4;
    return TRUE;
}

// Closing goes into the log too, so a handle left open shows as a missing entry in the expected
// calls.
BOOL WINAPI FakeCloseHandle(HANDLE handle) {
    g_driver->calls.push_back("close " + DeviceOf(handle).name);
    return TRUE;
}

// Passing this table to OpenDriverWindow puts the three fakes in place of the system calls, so the
// sequence runs with no driver installed.
constexpr DriverCalls kFakeCalls = {&FakeCreateFile, &FakeDeviceIoControl, &FakeCloseHandle};

// Unescaped, the name starts with \\.\, the Win32 device namespace. These two strings must stay
// above kDriverCases, which copies them while it is built: within one source file, such objects
// are initialised from top to bottom.
const std::string kFirst = "\\\\.\\Kavendix";
const std::string kFallback = "\\\\.\\Oramel";

struct DriverCase {
    const char* name;
    std::vector<FakeDevice> devices;
    // The value 0 stands for an expected null base.
    DWORD expectedBase;
    std::vector<std::string> expectedCalls;
    const char* errorHolds;  // part of the reason given for a null base
};

// GoogleTest prints the parameter of a failing case through this operator.
std::ostream& operator<<(std::ostream& out, const DriverCase& c) {
    return out << c.name;
}

// Only a failed open moves on to the second device. In the failing-call and zero-address cases the
// fallback is present with a good address, so an expected base of 0 and a call list without it
// show that it was left alone.
const DriverCase kDriverCases[] = {
    {"FirstDeviceGivesTheAddress",
     {{kFirst, true, 0x00a40000}, {kFallback, true, 0x00b00000}},
     0x00a40000, {"open " + kFirst, "control " + kFirst, "close " + kFirst},
     ""                                    },
    {"OnlyTheFallbackPresent",
     {{kFallback, true, 0x00b00000}},
     0x00b00000, {"open " + kFirst, "open " + kFallback, "control " + kFallback, "close " + kFallback},
     ""                                    },
    {"FailingCallIsFinalAndStillCloses",
     {{kFirst, false, 0}, {kFallback, true, 0x00b00000}},
     0,          {"open " + kFirst, "control " + kFirst, "close " + kFirst},
     "the driver did not map the registers"},
    {"DriverLeavingZeroGivesNull",
     {{kFirst, true, 0}, {kFallback, true, 0x00b00000}},
     0,          {"open " + kFirst, "control " + kFirst, "close " + kFirst},
     "the driver returned no address"      },
    {"NeitherDeviceOpens",
     {},
     0,          {"open " + kFirst, "open " + kFallback},
     "\\\\.\\Oramel: cannot open: "        },
};

class DriverSequenceTest : public testing::TestWithParam<DriverCase> {};

TEST_P(DriverSequenceTest, OpensCallsAndCloses) {
    const DriverCase& c = GetParam();
    FakeDriver driver{c.devices, {}};
    g_driver = &driver;
    std::string error;
    volatile std::uint8_t* base = OpenDriverWindow(kFakeCalls, DefaultRegisterNodes(), &error);
    // The FakeDriver is a local variable, so the global must not keep pointing at it once the call
    // is over.
    g_driver = nullptr;

    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(base), c.expectedBase);
    // Comparing the complete list checks the order and also rules out an extra open, a repeated
    // control call or a forgotten close.
    EXPECT_EQ(driver.calls, c.expectedCalls);
    // The successful cases carry an empty errorHolds, which would be found in any text, so the
    // reason is looked at only for a null base.
    if (c.expectedBase == 0) {
        EXPECT_NE(error.find(c.errorHolds), std::string::npos) << error;
    }
}

INSTANTIATE_TEST_SUITE_P(Driver, DriverSequenceTest, testing::ValuesIn(kDriverCases),
                         [](const testing::TestParamInfo<DriverCase>& info) {
                             // The name becomes part of the test's name, so it may hold only
                             // letters, digits and underscores and must be unique in the table.
                             return std::string(info.param.name);
                         });

TEST(DriverSequence, NeitherDeviceNamesBothWithTheSystemsReason) {
    FakeDriver driver;
    g_driver = &driver;
    std::string error;
    EXPECT_EQ(OpenDriverWindow(kFakeCalls, DefaultRegisterNodes(), &error), nullptr);
    g_driver = nullptr;
    // Taking the text from the system keeps the expectation independent of the display language.
    // The check for an empty text keeps the comparison below from passing with no reason in it.
    const std::string reason = SystemErrorText(ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(reason.empty());
    EXPECT_EQ(error,
              kFirst + ": cannot open: " + reason + "; " + kFallback + ": cannot open: " + reason);
}

TEST(DriverSequence, DefaultDevicesAreTheTwoDriverNames) {
    const auto nodes = DefaultRegisterNodes();
    ASSERT_EQ(nodes.size(), 2U);
    // Ties the names used by the fakes to the defaults; if they drifted apart, the sequence cases
    // would find no device.
    EXPECT_EQ(nodes[0], kFirst);
    EXPECT_EQ(nodes[1], kFallback);
}

// ---- Page files --------------------------------------------------------------------------

class PageFileWindowTest : public testing::Test {
  protected:
    void SetUp() override { ResetRegistersForTest(); }
    void TearDown() override { ResetRegistersForTest(); }

    std::string PageFile(const std::string& name, std::size_t size, std::uint32_t marker) {
        std::vector<std::uint32_t> words(size / 4, marker);
        const fs::path path = folder_ / name;
        // Without the binary flag Windows would write each 0x0A byte as 0x0D 0x0A and change the
        // file's length. The stream is closed on return, so the data has been flushed before a
        // caller maps the file.
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(words.data()), static_cast<std::streamsize>(size));
        return path.string();
    }

    // Reads through a stream of its own, not the mapping. A failed read leaves the word at 0, so
    // an expected value other than 0 is what proves a store arrived.
    std::uint32_t WordInFile(const std::string& path, std::size_t offset) {
        std::ifstream in(path, std::ios::binary);
        in.seekg(static_cast<std::streamoff>(offset));
        std::uint32_t word = 0;
        in.read(reinterpret_cast<char*>(&word), sizeof word);
        return word;
    }

    test_support::TempFolder folder_;
};

TEST_F(PageFileWindowTest, StoresAndLoadsGoThroughTheFile) {
    const std::string path = PageFile("page.bin", kRegisterWindowSize, 0x11223344);
    std::string error;
    g_pRegBase = OpenRegisterWindowAt(path, &error);
    ASSERT_NE(g_pRegBase, nullptr) << error;
    EXPECT_EQ(ReadRegister(0x028), 0x11223344U);

    WriteRegister(0x028, 0x00000080);
    EXPECT_EQ(WordInFile(path, 0x028), 0x00000080U);

    // A store by another writer of the file shows through the mapping.
    {
        // Asking for in and out together keeps the contents, where out alone would empty the file.
        // The end of the block closes the stream, which flushes the word before the register is
        // read.
        std::fstream other(path, std::ios::binary | std::ios::in | std::ios::out);
        other.seekp(0x0E8);
        const std::uint32_t word = 0x0000002a;
        other.write(reinterpret_cast<const char*>(&word), sizeof word);
    }
    EXPECT_EQ(ReadRegister(0x0E8), 0x0000002aU);
}

TEST_F(PageFileWindowTest, LongerFileMapsItsFirstPage) {
    // Three times the window size: the length is a minimum, and whatever follows the first page is
    // accepted.
    const std::string path = PageFile("big.bin", 3 * kRegisterWindowSize, 0x55555555);
    std::string error;
    g_pRegBase = OpenRegisterWindowAt(path, &error);
    ASSERT_NE(g_pRegBase, nullptr) << error;
    EXPECT_EQ(ReadRegister(0x078), 0x55555555U);
}

struct RefusedCase {
    const char* name;
    std::optional<std::size_t> size;  // nullopt: nothing at the path; 0 bytes and up: a file
    // A folder case must leave size unset, because the test asks for the file size at the end
    // whenever size has a value.
    bool folder;
    const char* reasonHolds;
};

std::ostream& operator<<(std::ostream& out, const RefusedCase& c) {
    return out << c.name;
}

// The base class is already a testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class RefusedPageTest : public PageFileWindowTest,
                        public testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedPageTest, GivesNullWithTheReasonAndLeavesTheFileAlone) {
    const RefusedCase& c = GetParam();
    std::string path = (folder_ / "page.bin").string();
    if (c.folder) {
        fs::create_directory(path);
    } else if (c.size) {
        path = PageFile("page.bin", *c.size, 0x01010101);
    }
    std::string error;
    EXPECT_EQ(OpenRegisterWindowAt(path, &error), nullptr);
    // rfind with position 0 can match only at the start, so this checks that the reason begins
    // with the path.
    EXPECT_EQ(error.rfind(path + ": ", 0), 0U) << error;
    EXPECT_NE(error.find(c.reasonHolds), std::string::npos) << error;
    if (c.size) {
        // Creating a writable file mapping larger than the file makes Windows extend the file, so
        // the length has to be checked before the mapping is created.
        EXPECT_EQ(fs::file_size(path), *c.size) << "a short file must not be grown";
    }
    // Opening returns the base and leaves the global to the caller, so a refusal must not have set
    // it.
    EXPECT_EQ(g_pRegBase, nullptr);
}

// A folder is expected to fail at the open, like a missing file, while the two short files open
// and are refused for their length.
INSTANTIATE_TEST_SUITE_P(
    Files, RefusedPageTest,
    testing::Values(RefusedCase{"Missing", std::nullopt, false, "cannot open: "},
                    RefusedCase{"Empty", 0, false, "file is shorter than one register page: "},
                    RefusedCase{"OneWordShort", kRegisterWindowSize - 4, false,
                                "file is shorter than one register page: "},
                    RefusedCase{"Folder", std::nullopt, true, "cannot open: "}),
    [](const testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

TEST_F(PageFileWindowTest, ShortFileReasonIsTheSystemsText) {
    const std::string path = PageFile("short.bin", 100, 0);
    std::string error;
    EXPECT_EQ(OpenRegisterWindowAt(path, &error), nullptr);
    EXPECT_EQ(error, path + ": file is shorter than one register page: " +
                         SystemErrorText(ERROR_HANDLE_EOF));
}

}  // namespace
