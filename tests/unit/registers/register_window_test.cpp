/*
 * Opens register windows on ordinary files and device nodes, and reads and writes registers
 * through the mapping. The fixture makes page files in a temporary folder; tests pass their paths
 * to OpenRegisterWindowFrom, which takes a list of nodes, or to OpenRegisterWindowAt, which takes
 * one. ReadRegister and WriteRegister work on the global g_pRegBase, so a test stores the opened
 * base there first, and the fixture resets the register state before and after each test. Two
 * suites without the fixture cover the kernel's memory devices and the default node names.
 */
#include "registers/register_window.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// The result includes the descriptor the directory iterator itself holds during the walk. It is
// there in each count, so two counts can be compared, but a single one is not the exact number
// open elsewhere.
int OpenDescriptorCount() {
    int count = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++count;
    }
    return count;
}

// A folder of stand-in device nodes: page files of a chosen size, each word holding a marker.
class RegisterWindowTest : public testing::Test {
  protected:
    void SetUp() override { ResetRegistersForTest(); }
    void TearDown() override { ResetRegistersForTest(); }

    // A file of size bytes whose 32-bit words all hold marker.
    std::string PageFile(const std::string& name, std::size_t size, std::uint32_t marker) {
        const fs::path path = dir_ / name;
        // The size must be a multiple of four: the division rounds down, while the write below
        // takes size bytes from this vector. A size of 0 gives an empty file.
        std::vector<std::uint32_t> words(size / 4, marker);
        const int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
        // The ASSERT macros return without a value and so cannot be used in a function that
        // returns a string.
        EXPECT_GE(fd, 0);
        EXPECT_EQ(::write(fd, words.data(), size), static_cast<ssize_t>(size));
        ::close(fd);
        return path.string();
    }

    // Reads through a descriptor of its own instead of the mapping, so a match shows that a store
    // reached the file.
    std::uint32_t WordInFile(const std::string& path, std::size_t offset) {
        std::uint32_t word = 0;
        const int fd = ::open(path.c_str(), O_RDONLY);
        EXPECT_EQ(::pread(fd, &word, sizeof word, static_cast<off_t>(offset)), 4);
        ::close(fd);
        return word;
    }

    // Loads from the base it is given, so a test can look into a window without setting
    // g_pRegBase.
    static std::uint32_t Word(volatile std::uint8_t* base, std::size_t offset) {
        return *reinterpret_cast<volatile std::uint32_t*>(base + offset);
    }

    // Must stay above dir_, whose initialiser calls it; members are initialised in the order they
    // are declared.
    test_support::TempFolder folder_;
    const fs::path dir_ = folder_.path();
};

TEST_F(RegisterWindowTest, FirstNodeIsUsedWhenItOpens) {
    const std::string first = PageFile("first", kRegisterWindowSize, 0x11111111);
    const std::string second = PageFile("second", kRegisterWindowSize, 0x22222222);
    // The array holds views, so the strings behind them are named variables that outlive the call.
    // A temporary from string() would leave a dangling view.
    const std::array<std::string_view, 2> nodes = {first, second};
    volatile std::uint8_t* base = OpenRegisterWindowFrom(nodes);
    ASSERT_NE(base, nullptr);
    // The two files hold different markers, so the word read tells which of them was mapped.
    EXPECT_EQ(Word(base, 0x28), 0x11111111U);
}

TEST_F(RegisterWindowTest, FallbackIsUsedWhenTheFirstNodeIsMissing) {
    const std::string second = PageFile("second", kRegisterWindowSize, 0x22222222);
    const std::string missing = (dir_ / "missing").string();
    const std::array<std::string_view, 2> nodes = {missing, second};
    volatile std::uint8_t* base = OpenRegisterWindowFrom(nodes);
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(Word(base, 0x200), 0x22222222U);
}

TEST_F(RegisterWindowTest, NoWindowWhenNoNodeOpens) {
    const std::string a = (dir_ / "a").string();
    const std::string b = (dir_ / "b").string();
    const std::array<std::string_view, 2> nodes = {a, b};
    std::string error;
    EXPECT_EQ(OpenRegisterWindowFrom(nodes, &error), nullptr);
    EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
}

TEST_F(RegisterWindowTest, UnmappableFirstNodeGivesNullWithoutTryingTheFallback) {
    const std::string second = PageFile("second", kRegisterWindowSize, 0x22222222);
    // The fallback is for a node that cannot be opened. /dev/null does open, which settles the
    // choice, and since the second file would map without trouble, a null result shows it was not
    // tried.
    const std::array<std::string_view, 2> nodes = {"/dev/null", second};
    std::string error;
    EXPECT_EQ(OpenRegisterWindowFrom(nodes, &error), nullptr);
    EXPECT_NE(error.find("/dev/null"), std::string::npos) << error;
}

TEST_F(RegisterWindowTest, BadNodesGiveNullWithAReason) {
    const std::string shortFile = PageFile("short", 100, 0x33333333);
    // One word below the limit, to catch a length check that is off by a little; the 100-byte file
    // would not.
    const std::string almostPage = PageFile("almost", kRegisterWindowSize - 4, 0x33333333);
    const std::string empty = PageFile("empty", 0, 0);
    const std::string folder = (dir_ / "folder").string();
    fs::create_directory(folder);
    const std::string fifo = (dir_ / "fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {shortFile, almostPage, empty, folder, fifo}) {
        std::string error;
        EXPECT_EQ(OpenRegisterWindowAt(path, &error), nullptr) << path;
        EXPECT_NE(error.find(path), std::string::npos) << error;
    }
}

TEST_F(RegisterWindowTest, MappingReadsAndWritesTheFilePageAfterTheDescriptorIsClosed) {
    const std::string path = PageFile("page", kRegisterWindowSize, 0);
    const int before = OpenDescriptorCount();
    g_pRegBase = OpenRegisterWindowAt(path);
    ASSERT_NE(g_pRegBase, nullptr);
    // A mapping made by mmap stays valid after its descriptor is closed, so the count can return
    // to its old value while the window keeps working.
    EXPECT_EQ(OpenDescriptorCount(), before);

    WriteRegister(0x028, 0x80);
    WriteRegister(0x200, 0xDEADBEEF);
    EXPECT_EQ(WordInFile(path, 0x028), 0x80U);
    EXPECT_EQ(WordInFile(path, 0x200), 0xDEADBEEFU);

    // A change made through the file shows in the mapping: it is shared, not a copy.
    const int fd = ::open(path.c_str(), O_WRONLY);
    const std::uint32_t word = 0x12345678;
    ASSERT_EQ(::pwrite(fd, &word, sizeof word, 0x104), 4);
    ::close(fd);
    EXPECT_EQ(ReadRegister(0x104), 0x12345678U);
}

TEST_F(RegisterWindowTest, NoDescriptorLeaksOnAnyPath) {
    const std::string good = PageFile("good", kRegisterWindowSize, 0);
    const std::string shortFile = PageFile("short", 8, 0);
    const std::string missing = (dir_ / "missing").string();
    const int before = OpenDescriptorCount();
    for (int round = 0; round < 3; ++round) {
        for (const std::string& path : {good, shortFile, missing, std::string("/dev/null")}) {
            volatile std::uint8_t* base = OpenRegisterWindowAt(path);
            // The base is held only in this local variable, so the loop unmaps it itself. The
            // const_cast drops volatile, which the void* parameter of munmap does not accept.
            if (base != nullptr) {
                ::munmap(const_cast<std::uint8_t*>(base), kRegisterWindowSize);
            }
        }
    }
    EXPECT_EQ(OpenDescriptorCount(), before);
}

// A page made by truncate has no blocks; the first store into its mapping on a full disk
// would raise SIGBUS, so the window allocates them before it maps the page.
TEST_F(RegisterWindowTest, SparsePageHasItsBlocksBeforeItIsMapped) {
    const std::string path = PageFile("sparse", 0, 0);
    // Growing an empty file with truncate sets its length without writing data, which is what
    // leaves the hole.
    ASSERT_EQ(::truncate(path.c_str(), kRegisterWindowSize), 0);
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    // A file system that allocates at once leaves nothing to observe, so the test is skipped
    // rather than passed.
    if (before.st_blocks != 0) {
        GTEST_SKIP() << "this file system makes no holes";
    }
    ASSERT_NE(OpenRegisterWindowAt(path), nullptr);
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    // st_blocks counts units of 512 bytes whatever the block size of the file system, so 4096
    // bytes need at least 8. The next two checks make sure that allocating changed neither the
    // length nor the zero contents.
    EXPECT_GE(after.st_blocks * 512, static_cast<blkcnt_t>(kRegisterWindowSize));
    EXPECT_EQ(after.st_size, static_cast<off_t>(kRegisterWindowSize));
    EXPECT_EQ(WordInFile(path, 0x028), 0U);
}

// Every one of them opens read-write, and /dev/zero even maps: reads would give 0 and writes
// vanish while each command reports success.
TEST(RegisterWindowMemoryDevices, AreRefusedAsNoChip) {
    int tried = 0;
    for (const char* node : {"/dev/null", "/dev/zero", "/dev/full", "/dev/random", "/dev/urandom",
                             "/dev/kmsg", "/dev/mem", "/dev/port"}) {
        struct stat st {};
        // stat looks at a node without opening it; one that this system or container lacks is
        // passed over and not counted.
        if (::stat(node, &st) != 0) {
            continue;
        }
        ++tried;
        std::string error;
        // The same reason is expected whether or not the user has the rights to open the node, so
        // a permission error must not take its place.
        EXPECT_EQ(OpenRegisterWindowAt(node, &error), nullptr) << node;
        EXPECT_TRUE(
            error.starts_with(std::string(node) + ": is one of the kernel's memory devices"))
            << error;
        EXPECT_NE(error.find("offset 0 of it is never a chip's register block"), std::string::npos)
            << error;
    }
    if (tried == 0) {
        GTEST_SKIP() << "no memory device node here";
    }
}

// The order is part of the contract, since the first node that opens is the one used.
TEST(RegisterWindowDefaults, TriesTheTwoDeviceNodesInOrder) {
    const auto nodes = DefaultRegisterNodes();
    ASSERT_EQ(nodes.size(), 2U);
    EXPECT_EQ(nodes[0], "/dev/kavendix");
    EXPECT_EQ(nodes[1], "/dev/oramel");
}

}  // namespace
