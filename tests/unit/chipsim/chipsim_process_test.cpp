// vardex-chipsim run as a process on a temporary page file, the way the tool and the
// end-to-end tests use it.
#include "tests/support/chipsim_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_folder.h"
#include "tools/chipsim/chip_model.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Generous, for a loaded machine running tests in parallel; every wait ends as soon as its
// condition holds.
constexpr auto kTimeout = std::chrono::seconds(10);
// One page is 4096 bytes as the refusal messages below spell it, so the register window holds 1024
// words of 32 bits.
constexpr std::size_t kPageBytes = kRegisterWindowSize;

using test_support::LineReader;
using test_support::WaitForExit;

// vardex-chipsim of this build.
class Chipsim : public test_support::ChipsimProcess {
  public:
    // Takes just the arguments; the path of the binary comes from the build through
    // VARDEX_CHIPSIM_PATH.
    explicit Chipsim(const std::vector<std::string>& args)
        : ChipsimProcess(VARDEX_CHIPSIM_PATH, args) {}
};

// One shared mapping of a page file, as the tool makes it.
class MappedPage {
  public:
    // Maps a descriptor that stays the caller's: it is neither kept nor closed here.
    explicit MappedPage(int fd) { Map(fd); }
    // Closes its own descriptor straight after mapping, because a mapping keeps the file alive by
    // itself. If the open fails, the mapping fails as well and ok() is false. The checks are
    // EXPECT because gtest's fatal assertions return from the function, which a constructor does
    // not allow.
    explicit MappedPage(const fs::path& path) {
        const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        EXPECT_GE(fd, 0) << path;
        Map(fd);
        ::close(fd);
    }
    ~MappedPage() {
        // Null after a failed mapping, when there is nothing to unmap.
        if (words_ != nullptr) {
            ::munmap(const_cast<std::uint32_t*>(words_), kPageBytes);
        }
    }
    // A copy would unmap the same page a second time when it is destroyed.
    MappedPage(const MappedPage&) = delete;
    MappedPage& operator=(const MappedPage&) = delete;

    // Tests assert this before the first access, since Read and Write use the pointer unchecked.
    bool ok() const { return words_ != nullptr; }
    // Offsets are in bytes and the mapping is indexed in words: 0x028 is 40, so it reads word 10.
    std::uint32_t Read(std::int16_t offset) const { return words_[offset / 4]; }
    void Write(std::int16_t offset, std::uint32_t value) { words_[offset / 4] = value; }

    // Polls until the register holds value; false at the deadline.
    bool WaitFor(std::int16_t offset, std::uint32_t value) const {
        // Fixed once, so that the sleeps and slow polls all count against the same ten seconds.
        const auto deadline = Clock::now() + kTimeout;
        // The register is looked at before the clock, so a value that arrives during the last
        // sleep still counts. A value that is held for less than a poll interval can be missed;
        // wait for values that stay.
        while (Read(offset) != value) {
            if (Clock::now() >= deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

  private:
    void Map(int fd) {
        // MAP_SHARED makes stores here visible to the simulator and its stores visible here. A
        // private mapping would turn each write into a local copy that the other process never
        // sees.
        void* page = ::mmap(nullptr, kPageBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        EXPECT_NE(page, MAP_FAILED);
        // MAP_FAILED is not a null pointer, so it is turned into one here for ok() and the
        // destructor to test.
        words_ = page == MAP_FAILED ? nullptr : static_cast<volatile std::uint32_t*>(page);
    }

    // Volatile because another process changes the words: without it the compiler could load a
    // register once and spin on the old value in WaitFor.
    volatile std::uint32_t* words_ = nullptr;
};

// Builds the line the simulator is expected to print for one write, without the line end.
// TraceLine(0x028, 0x33, 0x44) gives "write 0x028 0x00000033 -> 0x00000044": the offset has at
// least three digits, both values have eight.
std::string TraceLine(std::int16_t offset, std::uint32_t before, std::uint32_t written) {
    char line[64];
    (void)std::snprintf(line, sizeof line, "write 0x%03x 0x%08x -> 0x%08x",
                        static_cast<unsigned>(offset), static_cast<unsigned>(before),
                        static_cast<unsigned>(written));
    return line;
}

// Gives each test its own temporary folder and a page path inside it. SetUp only forms the path;
// no file exists there until the test plants one or the simulator creates it.
class ChipsimProcessTest : public testing::Test {
  protected:
    void SetUp() override { page_ = dir_ / "page"; }

    // Starts a frozen chip with a trace on the page file and waits for its power-on values.
    std::unique_ptr<Chipsim> StartTraced(const std::string& rate = "0") {
        // At rate "0" the registers do not move by themselves, so tests can compare exact values;
        // the tests of live behaviour pass another rate.
        auto sim = std::make_unique<Chipsim>(
            std::vector<std::string>{"--rate", rate, "--trace", page_.string()});
        // Callers map the page after this line has come. Earlier than that the file might not
        // exist yet, or not hold its power-on values.
        EXPECT_EQ(sim->Stdout().Next(), "ready");
        return sim;
    }

    // Must stay above dir_: members are initialised in the order of declaration, and dir_ takes
    // its path from folder_.
    test_support::TempFolder folder_;
    const fs::path dir_ = folder_.path();
    fs::path page_;
};

TEST_F(ChipsimProcessTest, NewFileHoldsThePowerOnValuesWhenReady) {
    auto sim = StartTraced();
    // The path was empty before the start, so both the creation and the size are the simulator's
    // doing.
    EXPECT_EQ(fs::file_size(page_), kPageBytes);
    MappedPage page(page_);
    ASSERT_TRUE(page.ok());
    for (const PowerOnValue& row : PowerOnValues()) {
        EXPECT_EQ(page.Read(row.offset), row.value) << std::hex << "offset 0x" << row.offset;
    }
    EXPECT_EQ(sim->Stop(), 0);
}

// Returns the whole file. A file that cannot be opened is a non-fatal failure and gives an empty
// string, since a fatal assertion cannot return from a function with a result.
std::string ReadBytes(const fs::path& path) {
    std::string bytes;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0) << path;
    char chunk[4096];
    // read may deliver less than a chunk, so the loop goes on until it returns 0 at the end of the
    // file or a negative value on an error.
    for (ssize_t got = 0; (got = ::read(fd, chunk, sizeof chunk)) > 0;) {
        bytes.append(chunk, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return bytes;
}

// Replaces whatever the path held. The assertions return from this helper alone; the calling test
// carries on after a failure. Empty bytes are fine: write then returns 0, which equals the size.
void WriteBytes(const fs::path& path, const std::string& bytes) {
    const int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
}

// An existing page of exactly one page is used: the catalogued words get their power-on
// values and every other word keeps what it had.
TEST_F(ChipsimProcessTest, AnExistingPageKeepsTheWordsOutsideTheCatalogue) {
    // Fills each word with 0x5A5A5A5A, so a word the simulator touched without need stands out.
    WriteBytes(page_, std::string(kPageBytes, '\x5A'));
    auto sim = StartTraced();
    EXPECT_EQ(sim->Stop(), 0);
    // Read through the file after the simulator has ended, which also shows that its values
    // reached the file and not just its own memory.
    const std::string now = ReadBytes(page_);
    ASSERT_EQ(now.size(), kPageBytes);
    for (std::size_t i = 0; i < kPageBytes / 4; ++i) {
        const auto offset = static_cast<std::int16_t>(i * 4);
        std::uint32_t word = 0;
        // Copied rather than read through a cast pointer, which would break the aliasing rules for
        // a char buffer.
        std::memcpy(&word, now.data() + i * 4, sizeof word);
        // A negative index means that the offset is not in the catalogue; such a word must still
        // hold the pattern.
        ASSERT_EQ(word, IndexOfOffset(offset) >= 0 ? PowerOnValueAt(offset) : 0x5A5A5A5AU)
            << "offset " << offset;
    }
}

// What is put at the page path before the simulator starts. A dangling link has no target file at
// all.
enum class Planted { kFile, kLinkToPage, kDanglingLink };

struct RefusedFileCase {
    const char* name;
    Planted kind;
    std::string bytes;   // of the file, or of the link's target
    const char* reason;  // what the message says
};

// gtest calls this to show the parameter in its output; the name is enough there, while the
// contents can be thousands of bytes.
void PrintTo(const RefusedFileCase& c, std::ostream* os) {
    *os << c.name;
}

// Defined above the table on purpose: the table copies it, and objects in one file are initialised
// from top to bottom.
const std::string kRegisterFileText = "[VardexRegisters]\nReg0X28=0X000080\n";

// clang-format off
const RefusedFileCase kRefusedFiles[] = {
    {"Empty",            Planted::kFile,         "",                            "is 0 bytes, not a register page of 4096"},
    {"ShorterThanAPage", Planted::kFile,         std::string(400, 'x'),         "is 400 bytes, not a register page"},
    {"ThreePages",       Planted::kFile,         std::string(3 * kPageBytes, 'x'), "is 12288 bytes, not a register page"},
    {"RegisterFile",     Planted::kFile,         kRegisterFileText,             "not a register page"},
    // Planted in a shared folder, pointing at somebody's file of the right size.
    {"LinkToAPage",      Planted::kLinkToPage,   std::string(kPageBytes, 'y'),  "is a symbolic link, which is not followed"},
    {"DanglingLink",     Planted::kDanglingLink, "",                            "is a symbolic link, which is not followed"},
};
// clang-format on

class ChipsimRefusedFileTest : public ChipsimProcessTest,
                               public testing::WithParamInterface<RefusedFileCase> {};

// Plants the file or link, runs the simulator on it, and then checks both the refusal and that
// nothing on disk has changed.
TEST_P(ChipsimRefusedFileTest, IsLeftAsItWasWithTheReason) {
    const RefusedFileCase& c = GetParam();
    const fs::path target = dir_ / "elsewhere";
    switch (c.kind) {
        case Planted::kFile:
            WriteBytes(page_, c.bytes);
            break;
        case Planted::kLinkToPage:
            WriteBytes(target, c.bytes);
            fs::create_symlink(target, page_);
            break;
        case Planted::kDanglingLink:
            fs::create_symlink(target, page_);
            break;
    }
    // Not started with StartTraced, which expects "ready"; a refused simulator must never print
    // that.
    Chipsim sim({"--rate", "0", "--trace", page_.string()});
    EXPECT_EQ(sim.Exit(), 1);
    const std::string err = sim.Stderr().Rest();
    // The message has to start with the program and the path it was given, so for a link it names
    // the link and not the target.
    EXPECT_TRUE(err.starts_with("vardex-chipsim: " + page_.string() + ": ")) << err;
    EXPECT_NE(err.find(c.reason), std::string::npos) << err;
    EXPECT_EQ(sim.Stdout().Rest(), "");
    // The same three kinds again, now to see that the planted thing survived.
    switch (c.kind) {
        case Planted::kFile:
            EXPECT_EQ(ReadBytes(page_), c.bytes);
            break;
        case Planted::kLinkToPage:
            // is_symlink looks at the link itself, so this fails if the simulator replaced the
            // link with a file of its own.
            EXPECT_TRUE(fs::is_symlink(page_));
            EXPECT_EQ(ReadBytes(target), c.bytes);
            break;
        case Planted::kDanglingLink:
            EXPECT_TRUE(fs::is_symlink(page_));
            // exists follows the link. If the simulator had opened the page path for creation
            // through the link, the target would be there now.
            EXPECT_FALSE(fs::exists(target));
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(Files, ChipsimRefusedFileTest, testing::ValuesIn(kRefusedFiles),
                         [](const testing::TestParamInfo<RefusedFileCase>& info) {
                             // Becomes the last part of the test's name, where gtest takes only
                             // letters, digits and underscores; names in the table have to keep to
                             // that.
                             return std::string(info.param.name);
                         });

// A second simulator on a live page would reset the chip and see the first one's animation
// as writes; it is refused and the first runs on undisturbed.
TEST_F(ChipsimProcessTest, ASecondSimulatorOnTheSamePageIsRefused) {
    auto first = StartTraced();
    MappedPage page(page_);
    ASSERT_TRUE(page.ok());
    // One traced write before the second simulator starts shows that the first is really watching,
    // and takes its line out of the pipe.
    page.Write(0x028, 0x33);
    EXPECT_EQ(first->Stdout().Next(), TraceLine(0x028, PowerOnValueAt(0x028), 0x33));

    Chipsim second({"--rate", "0", "--trace", page_.string()});
    EXPECT_EQ(second.Exit(), 1);
    const std::string err = second.Stderr().Rest();
    EXPECT_NE(err.find("another vardex-chipsim is running on this page"), std::string::npos) << err;
    EXPECT_EQ(second.Stdout().Rest(), "");
    // Still the value written above. A second chip that had reset the page before giving up would
    // have put the power-on value back.
    EXPECT_EQ(page.Read(0x028), 0x33U);

    page.Write(0x028, 0x44);
    // The old value in this line is 0x33, so the first simulator has seen no change in between; a
    // stray trace line would turn up here instead.
    EXPECT_EQ(first->Stdout().Next(), TraceLine(0x028, 0x33, 0x44));
    EXPECT_EQ(first->Stop(), 0);
    EXPECT_EQ(first->Stdout().Rest(), "");

    // Once the first has ended, the page is free again.
    auto third = StartTraced();
    EXPECT_EQ(third->Stop(), 0);
}

// One write to a register and what the register holds once the simulator has applied its rule.
// CutToWidth writes 0x1FF to 0x028 and expects the low eight bits, 0xFF; DecoderStatusRestored
// writes 0 and expects 0x48 to come back.
struct ProcessWriteCase {
    const char* name;
    std::int16_t offset;
    std::uint32_t written;
    std::uint32_t expected;
};

void PrintTo(const ProcessWriteCase& c, std::ostream* os) {
    *os << c.name;
}

// clang-format off
const ProcessWriteCase kProcessWriteCases[] = {
    // name                 offset  written      expected
    {"Plain",               0x028,  0x00000040,  0x00000040},
    {"CutToWidth",          0x028,  0x000001FF,  0x000000FF},
    {"CutToSixteenBits",    0x10C,  0x00012340,  0x00002340},
    {"DecoderStatusRestored",0x000, 0x00000000,  0x00000048},
    {"FieldCounterRestored",0x0E8,  0x00000042,  0x00000000},
    {"RiscCounterRestored", 0x120,  0x00000100,  0x00000000},
    {"InterruptOnesClear",  0x100,  0xFFFFFFFF,  0x00000000},
};
// clang-format on

class ChipsimWriteTest : public ChipsimProcessTest,
                         public testing::WithParamInterface<ProcessWriteCase> {};

TEST_P(ChipsimWriteTest, TracesTheWriteAndAppliesItsRule) {
    const ProcessWriteCase& c = GetParam();
    auto sim = StartTraced();
    MappedPage page(page_);
    ASSERT_TRUE(page.ok());
    // Taken while the chip is frozen, so it is the same old value that the simulator must print in
    // its trace.
    const std::uint32_t before = page.Read(c.offset);
    page.Write(c.offset, c.written);
    // The trace shows the value as it was written, before any cut or restore: 0x000001FF for
    // CutToWidth, although the register ends at 0x000000FF.
    EXPECT_EQ(sim->Stdout().Next(), TraceLine(c.offset, before, c.written));
    // Polled, because the simulator's correction is a separate store that may come after the trace
    // line.
    EXPECT_TRUE(page.WaitFor(c.offset, c.expected)) << std::hex << page.Read(c.offset);
    // Frozen: the live registers have not moved by themselves.
    if (c.offset != kDecoderStatusOffset) {
        EXPECT_EQ(page.Read(kDecoderStatusOffset), PowerOnValueAt(kDecoderStatusOffset));
    }
    EXPECT_EQ(sim->Stop(), 0);
    // The simulator's own corrections must not be traced as further writes, so one write leaves
    // one line.
    EXPECT_EQ(sim->Stdout().Rest(), "");
}

INSTANTIATE_TEST_SUITE_P(Registers, ChipsimWriteTest, testing::ValuesIn(kProcessWriteCases),
                         [](const testing::TestParamInfo<ProcessWriteCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(ChipsimProcessTest, ResetRegisterRestoresThePowerOnValues) {
    auto sim = StartTraced();
    MappedPage page(page_);
    ASSERT_TRUE(page.ok());
    page.Write(0x028, 0x11);
    page.Write(0x104, 0x00FF00FF);
    page.Write(0x200, 0x00000000);
    // Takes the three trace lines off the pipe first. This shows that the writes were seen before
    // the reset, and makes the reset's line the next one.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(sim->Stdout().Next());
    }
    page.Write(kSoftwareResetOffset, 0x01);
    // The old value is 0: the reset register reads as zero until it is written.
    EXPECT_EQ(sim->Stdout().Next(), TraceLine(kSoftwareResetOffset, 0, 1));
    // The simulator restores the registers one store at a time, so a loaded machine may
    // catch it half-way: wait for each one rather than for the first.
    for (const PowerOnValue& row : PowerOnValues()) {
        EXPECT_TRUE(page.WaitFor(row.offset, row.value))
            << std::hex << "offset 0x" << row.offset << " holds 0x" << page.Read(row.offset)
            << ", not 0x" << row.value;
    }
    EXPECT_EQ(sim->Stop(), 0);
}

TEST_F(ChipsimProcessTest, LiveRegistersMoveAtFieldRate) {
    auto sim = StartTraced("200");
    MappedPage page(page_);
    ASSERT_TRUE(page.ok());
    constexpr std::uint32_t kStart = 0x00004000;
    // The start address is stored before DMA and capture are switched on. The loop below expects
    // the program counter to run in the window that begins at this address.
    page.Write(kRiscStartOffset, kStart);
    page.Write(kDmaControlOffset, kDmaEnableBits);
    page.Write(kCaptureControlOffset, 0x01);

    // Each flag stays set once its condition was seen, because the five need not hold in the same
    // poll.
    bool sawEven = false;
    bool sawOdd = false;
    bool counted = false;
    bool ran = false;
    bool interrupted = false;
    const auto deadline = Clock::now() + kTimeout;
    // Ends as soon as all five were seen. At the deadline it just stops, and the checks after it
    // say which one is missing.
    while (!(sawEven && sawOdd && counted && ran && interrupted) && Clock::now() < deadline) {
        const std::uint32_t status = page.Read(kDecoderStatusOffset);
        ((status & kStatusOddField) != 0 ? sawOdd : sawEven) = true;
        // More than 2 asks for several counts, not for a single change.
        counted = counted || page.Read(kFieldCounterOffset) > 2;
        const std::uint32_t pc = page.Read(kRiscCounterOffset);
        // Both bounds are strict: a counter that equals the start address has been loaded but has
        // not moved yet.
        ran = ran || (pc > kStart && pc < kStart + kRiscWindowBytes);
        // Tests the one bit, since other interrupt bits may be set along with it.
        interrupted = interrupted || (page.Read(kInterruptStatusOffset) & kIrqVerticalSync) != 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(sawEven && sawOdd) << "field parity did not toggle";
    EXPECT_TRUE(counted) << "field counter did not count";
    EXPECT_TRUE(ran) << "RISC program counter did not move";
    EXPECT_TRUE(interrupted) << "no vertical-sync interrupt";
    EXPECT_EQ(sim->Stop(), 0);
}

class ChipsimSignalTest : public ChipsimProcessTest, public testing::WithParamInterface<int> {};

// Runs at rate 60, so the signal arrives while the registers are moving. Status 0 needs a normal
// exit; a process killed by the signal's default action has no exit status of its own.
TEST_P(ChipsimSignalTest, StopSignalEndsWithStatusZero) {
    auto sim = StartTraced("60");
    EXPECT_EQ(sim->Stop(GetParam()), 0);
}

INSTANTIATE_TEST_SUITE_P(Signals, ChipsimSignalTest, testing::Values(SIGTERM, SIGINT),
                         [](const testing::TestParamInfo<int>& info) {
                             // Covers just the two signals listed above; a third would also be
                             // named "Int" and clash.
                             return std::string(info.param == SIGTERM ? "Term" : "Int");
                         });

TEST_F(ChipsimProcessTest, DescriptorModeUsesTheHandedOverFile) {
    // No close-on-exec flag, so the descriptor stays open in the simulator under the same number
    // that --fd passes. The file starts empty and the test does not size it: the simulator has to
    // do that before "ready", or the first read through the mapping would raise SIGBUS.
    const int fd = ::memfd_create("vardex-chipsim-test", 0);
    ASSERT_GE(fd, 0);
    {
        Chipsim sim({"--fd", std::to_string(fd), "--rate", "0", "--trace"});
        EXPECT_EQ(sim.Stdout().Next(), "ready");
        // Maps the test's own descriptor. Both processes share the one memory file, so no path is
        // needed.
        MappedPage page(fd);
        ASSERT_TRUE(page.ok());
        EXPECT_EQ(page.Read(0x028), PowerOnValueAt(0x028));
        page.Write(0x028, 0x33);
        EXPECT_EQ(sim.Stdout().Next(), TraceLine(0x028, PowerOnValueAt(0x028), 0x33));
        EXPECT_EQ(sim.Stop(), 0);
    }
    ::close(fd);
}

// The parent that handed over the descriptor dies without a word; the chip must not outlive
// it. This process adopts the orphan so it can see how it ended.
TEST_F(ChipsimProcessTest, DescriptorModeExitsWhenItsParentExits) {
    // Makes this process the new parent of orphaned descendants. Without it the simulator would go
    // to another reaper once its parent dies, and it could not be waited for here.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    const int fd = ::memfd_create("vardex-chipsim-test", 0);
    ASSERT_GE(fd, 0);
    int out[2];
    int pids[2];
    // Close-on-exec keeps the spare pipe ends out of the simulator; the copy that dup2 makes as
    // its standard output does not inherit the flag.
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(pids, O_CLOEXEC), 0);
    std::string path = VARDEX_CHIPSIM_PATH;
    std::string fdText = std::to_string(fd);
    // Built before the fork because allocating is not async-signal-safe. The pointers lead into
    // path and fdText, which must stay alive and unchanged until the exec.
    std::vector<char*> argv = {path.data(),
                               const_cast<char*>("--fd"),
                               fdText.data(),
                               const_cast<char*>("--rate"),
                               const_cast<char*>("0"),
                               const_cast<char*>("--trace"),
                               nullptr};

    // Only async-signal-safe calls between fork and exec.
    const pid_t parent = ::fork();
    ASSERT_GE(parent, 0);
    // The child plays the parent that owns the chip: it forks the simulator, reports its pid
    // through the pipe and then waits to be killed.
    if (parent == 0) {
        const pid_t sim = ::fork();
        if (sim == 0) {
            ::dup2(out[1], 1);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        (void)!::write(pids[1], &sim, sizeof sim);
        // pause returns after a handled signal, hence the loop; only the SIGKILL below is meant to
        // end this process.
        for (;;) {
            ::pause();
        }
    }
    ::close(out[1]);
    ::close(pids[1]);
    pid_t sim = -1;
    // Blocks until the child has sent the pid. The simulator is a grandchild, so fork does not
    // return its pid to this process.
    ASSERT_EQ(::read(pids[0], &sim, sizeof sim), static_cast<ssize_t>(sizeof sim));
    LineReader simOut(out[0]);
    // The chip must be up before its parent is killed, or a failed start could pass for the exit
    // that the test is about.
    EXPECT_EQ(simOut.Next(), "ready");

    ::kill(parent, SIGKILL);
    EXPECT_EQ(WaitForExit(parent), 128 + SIGKILL);
    // Comes back without a value if the simulator has not ended; it is then killed and reaped by
    // hand, so that a failing test leaves no process behind.
    const std::optional<int> code = WaitForExit(sim);
    if (!code) {
        ::kill(sim, SIGKILL);
        ::waitpid(sim, nullptr, 0);
    }
    // An optional without a value is not equal to 0, so this fails for a chip that is still
    // running as well as for one that ended with another status.
    EXPECT_EQ(code, 0) << "the chip outlived its parent";

    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    ::close(out[0]);
    ::close(pids[0]);
    ::close(fd);
}

struct UsageCase {
    const char* name;
    std::vector<std::string> args;
};

void PrintTo(const UsageCase& c, std::ostream* os) {
    *os << c.name;
}

// clang-format off
const UsageCase kUsageCases[] = {
    {"NoArguments",        {}},
    {"EmptyFile",          {""}},
    {"UnknownOption",      {"--frobnicate", "page"}},
    {"TwoFiles",           {"page", "other"}},
    {"FileAndDescriptor",  {"--fd", "3", "page"}},
    {"RateMissing",        {"page", "--rate"}},
    {"RateNotANumber",     {"--rate", "fast", "page"}},
    {"RateNegative",       {"--rate", "-1", "page"}},
    {"RateTooHigh",        {"--rate", "100000", "page"}},
    {"RateNotFinite",      {"--rate=inf", "page"}},
    {"RateTooLow",         {"--rate", "0.001", "page"}},
    {"DescriptorNotANumber",{"--fd", "three"}},
    {"DescriptorNegative", {"--fd", "-3"}},
    {"ValueOnAFlag",       {"--trace=yes", "page"}},
};
// clang-format on

class ChipsimUsageTest : public testing::TestWithParam<UsageCase> {};

TEST_P(ChipsimUsageTest, BadUsageExitsWithStatusTwo) {
    Chipsim sim(GetParam().args);
    // Status 2 is for a wrong command line; refused pages and I/O errors end with 1.
    EXPECT_EQ(sim.Exit(), 2);
    const std::string err = sim.Stderr().Rest();
    EXPECT_NE(err.find("vardex-chipsim: "), std::string::npos) << err;
    EXPECT_NE(err.find("Usage:"), std::string::npos) << err;
    // Help text that was asked for goes to stdout, but the usage text after an error belongs on
    // stderr, where it cannot be taken for the "ready" line.
    EXPECT_EQ(sim.Stdout().Rest(), "");
}

INSTANTIATE_TEST_SUITE_P(Arguments, ChipsimUsageTest, testing::ValuesIn(kUsageCases),
                         [](const testing::TestParamInfo<UsageCase>& info) {
                             return std::string(info.param.name);
                         });

struct IoErrorCase {
    const char* name;
    std::vector<std::string> args;
    const char* reason;  // the strerror text the message must carry
};

void PrintTo(const IoErrorCase& c, std::ostream* os) {
    *os << c.name;
}

// clang-format off
const IoErrorCase kIoErrorCases[] = {
    {"MissingFolder",     {"/nonexistent-vardex-folder/page"}, "No such file or directory"},
    {"Folder",            {"/"},                               "Is a directory"},
    {"DeviceNode",        {"/dev/null"},                       "Invalid argument"},
    {"ClosedDescriptor",  {"--fd", "999"},                     "Bad file descriptor"},
};
// clang-format on

class ChipsimIoErrorTest : public testing::TestWithParam<IoErrorCase> {};

// These arguments are well formed, so the failure has to come from the system call, with its
// strerror text in the message.
TEST_P(ChipsimIoErrorTest, IoErrorExitsWithStatusOneAndTheReason) {
    Chipsim sim(GetParam().args);
    EXPECT_EQ(sim.Exit(), 1);
    const std::string err = sim.Stderr().Rest();
    EXPECT_NE(err.find(GetParam().reason), std::string::npos) << err;
}

INSTANTIATE_TEST_SUITE_P(Files, ChipsimIoErrorTest, testing::ValuesIn(kIoErrorCases),
                         [](const testing::TestParamInfo<IoErrorCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(ChipsimInfoTest, VersionAndHelpGoToStdout) {
    {
        Chipsim sim({"--version"});
        EXPECT_EQ(sim.Exit(), 0);
        // Compared as a whole, line end included: Rest returns the raw remainder, while Next gives
        // a line without its end.
        EXPECT_EQ(sim.Stdout().Rest(), std::string("vardex-chipsim ") + VARDEX_VERSION + "\n");
    }
    {
        Chipsim sim({"--help"});
        EXPECT_EQ(sim.Exit(), 0);
        const std::string help = sim.Stdout().Rest();
        // Looks for the options and the "ready" protocol word only, so the help can be reworded
        // freely.
        for (const char* option : {"Usage:", "--fd N", "--rate HZ", "--trace", "ready"}) {
            EXPECT_NE(help.find(option), std::string::npos) << option;
        }
        EXPECT_EQ(sim.Stderr().Rest(), "");
    }
}

}  // namespace
