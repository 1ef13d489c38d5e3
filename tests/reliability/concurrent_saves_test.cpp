// A save while another program writes the same file: a teammate's script appending lines, a
// second save of the same file (from the other name of a hard link, or a second window).
// Nothing either of them wrote may be lost, and no file may end up with part of one save and
// part of the other. Each race runs for a bounded number of rounds in child processes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "regfile/profile.h"
#include "tests/reliability/reliability_support.h"
#include "tests/support/recording_register_access.h"
#include "tests/support/reset_all.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using reliability::LiveValue;
using test_support::ReadBytes;
using test_support::TempFolder;
using test_support::WriteBytes;

constexpr const char* kEngineersFile =
    "; bench 3, camera B\n[VardexRegisters]\nReg0X28=0X000011\n[Notes]\n";

void SetChip(std::uint32_t generation) {
    for (int index = 0; index < kRegisterCount; ++index) {
        fake_registers::Set(g_RegTable[index].offset, LiveValue(index) + generation);
    }
}

// The generation whose values the file holds for all 61 registers, or nullopt when it holds
// a mix, misses a key or cannot be loaded.
std::optional<std::uint32_t> GenerationOf(const fs::path& path) {
    const std::optional<RegisterFileValues> values = ReadRegisterFile(path);
    if (!values) {
        return std::nullopt;
    }
    const std::uint32_t generation = (*values)[0] - LiveValue(0);
    for (int index = 0; index < kRegisterCount; ++index) {
        if ((*values)[static_cast<std::size_t>(index)] != LiveValue(index) + generation) {
            return std::nullopt;
        }
    }
    return generation;
}

int KeysIn(const std::string& text) {
    int keys = 0;
    for (int index = 0; index < kRegisterCount; ++index) {
        keys +=
            text.find("\n" + RegisterFileKey(g_RegTable[index].offset) + "=") != std::string::npos
                ? 1
                : 0;
    }
    return keys;
}

// A child that waits for the go byte on a pipe, then runs body; its status is body's.
class Child {
  public:
    explicit Child(const std::function<bool()>& body) {
        int go[2];
        EXPECT_EQ(::pipe(go), 0);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(go[1]);
            char byte = 0;
            ::_exit(::read(go[0], &byte, 1) == 1 && body() ? 0 : 1);
        }
        ::close(go[0]);
        go_ = go[1];
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() {
        if (go_ >= 0) {
            ::close(go_);
        }
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    void Go() {
        const char byte = 'g';
        EXPECT_EQ(::write(go_, &byte, 1), 1);
    }
    bool Succeeded() {
        int status = 0;
        EXPECT_EQ(::waitpid(pid_, &status, 0), pid_);
        pid_ = -1;
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

  private:
    pid_t pid_ = -1;
    int go_ = -1;
};

class ConcurrentSaveTest : public testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        test_support::ResetAllForTest();
        SetChip(0);
        path_ = folder_ / "bench.rgf";
    }
    void TearDown() override { test_support::ResetAllForTest(); }

    // A fresh file for a round; hard-linked (rewritten in place) when the case says so.
    void MakeFile() {
        fs::remove(path_);
        fs::remove(folder_ / "camera-b.rgf");
        WriteBytes(path_, kEngineersFile);
        if (GetParam()) {
            fs::create_hard_link(path_, folder_ / "camera-b.rgf");
        }
    }

    TempFolder folder_;
    fs::path path_;
};

// A teammate's script appends 40 lines, each by its own open, write and close (as `echo >>`
// does), spread over the time a save takes. A save meets the appends by reading and applying
// again; when the file keeps changing it says so and leaves it alone. Either way the appended
// lines are in the file afterwards, and a save that succeeded left its registers. A writer
// that takes no lock can still land a line in the microseconds between the save's last look
// and its write (or, renaming, open the old file just before the rename and write just
// after): that is measured (rounds_that_lost_a_line) and held far below the rounds that lost
// lines before the save looked again (45 to 163 of 200).
TEST_P(ConcurrentSaveTest, LinesAppendedDuringASaveAreKept) {
    constexpr int kRounds = 200;
    constexpr int kLines = 40;
    int lost = 0;
    int saved = 0;
    int refused = 0;
    std::string firstLoss;
    for (int round = 0; round < kRounds; ++round) {
        MakeFile();
        Child appender([&] {
            for (int line = 0; line < kLines; ++line) {
                const int fd = ::open(path_.c_str(), O_WRONLY | O_APPEND);
                const std::string text =
                    "; appended " + std::to_string(round) + "-" + std::to_string(line) + "\n";
                if (fd < 0 ||
                    ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
                    return false;
                }
                ::close(fd);
                ::usleep(25);
            }
            return true;
        });
        appender.Go();
        std::string error;
        const bool ok = SaveRegisterFile(path_, &error);
        ASSERT_TRUE(appender.Succeeded());
        if (ok) {
            ++saved;
        } else {
            ASSERT_TRUE(error.ends_with("changed while it was being saved")) << error;
            ++refused;
        }
        const std::string text = ReadBytes(path_);
        int missing = 0;
        for (int line = 0; line < kLines; ++line) {
            missing += text.find("; appended " + std::to_string(round) + "-" +
                                 std::to_string(line) + "\n") == std::string::npos
                           ? 1
                           : 0;
        }
        if (missing > 0 && lost++ == 0) {
            firstLoss =
                "round " + std::to_string(round) + ": " + std::to_string(missing) + " lines lost";
        }
        EXPECT_TRUE(text.starts_with("; bench 3, camera B\n")) << round;
        if (ok) {
            EXPECT_EQ(GenerationOf(path_), std::optional<std::uint32_t>(0)) << round;
        }
    }
    RecordProperty("saved", saved);
    RecordProperty("refused_as_changed", refused);
    RecordProperty("rounds_that_lost_a_line", lost);
    EXPECT_LE(lost, kRounds / 20) << lost << " of " << kRounds << " rounds lost lines, first "
                                  << firstLoss;
}

// The same append, made at the worst moment: after the save has read the file and before it
// replaces it. Once, and the save reads again and applies its keys to the new text; every
// time, and the save leaves the file to the other program and says so.
TEST_P(ConcurrentSaveTest, AppendBetweenReadAndReplaceIsReadAgain) {
    for (const bool everyTime : {false, true}) {
        MakeFile();
        int reads = 0;
        std::string error;
        const bool saved = profile::UpdateDocument(
            path_,
            [&](profile::Document& document, std::string*) {
                StoreRegisterValues(document, ReadLiveRegisters());
                if (reads++ == 0 || everyTime) {
                    const int fd = ::open(path_.c_str(), O_WRONLY | O_APPEND);
                    const std::string line = "; appended " + std::to_string(reads) + "\n";
                    EXPECT_EQ(::write(fd, line.data(), line.size()),
                              static_cast<ssize_t>(line.size()));
                    ::close(fd);
                }
                return true;
            },
            &error);
        const std::string text = ReadBytes(path_);
        EXPECT_EQ(reads, 2);
        EXPECT_NE(text.find("; appended 1\n"), std::string::npos) << text;
        if (everyTime) {
            EXPECT_FALSE(saved);
            EXPECT_TRUE(error.ends_with("changed while it was being saved")) << error;
            EXPECT_EQ(text, std::string(kEngineersFile) + "; appended 1\n; appended 2\n");
        } else {
            EXPECT_TRUE(saved) << error;
            EXPECT_EQ(GenerationOf(path_), std::optional<std::uint32_t>(0));
        }
    }
}

// The values of the second saver: of fewer digits than LiveValue's, so that the two texts
// differ in length and one save cutting the file to its length would cut the other's.
std::uint32_t ShortValue(int index) {
    return 0x100U + static_cast<std::uint32_t>(index);
}

// Which saver's values the file holds whole: 1 (LiveValue), 2 (ShortValue), or 0.
int SaverOf(const fs::path& path) {
    const std::optional<RegisterFileValues> values = ReadRegisterFile(path);
    if (!values) {
        return 0;
    }
    bool first = true;
    bool second = true;
    for (int index = 0; index < kRegisterCount; ++index) {
        first = first && (*values)[static_cast<std::size_t>(index)] == LiveValue(index);
        second = second && (*values)[static_cast<std::size_t>(index)] == ShortValue(index);
    }
    return first ? 1 : second ? 2 : 0;
}

// Two saves of the same file at once, with texts of different lengths, 100 rounds: the file
// afterwards holds all 61 keys of one of them, whole, and every line that was not a key.
TEST_P(ConcurrentSaveTest, TwoSavesAtOnceLeaveOneWhole) {
    constexpr int kRounds = 100;
    int mixed = 0;
    std::string first;
    for (int round = 0; round < kRounds; ++round) {
        MakeFile();
        std::vector<std::unique_ptr<Child>> savers;
        for (const int saver : {1, 2}) {
            const fs::path name = GetParam() && saver == 2 ? folder_ / "camera-b.rgf" : path_;
            savers.push_back(std::make_unique<Child>([saver, name] {
                for (int index = 0; index < kRegisterCount; ++index) {
                    fake_registers::Set(g_RegTable[index].offset,
                                        saver == 1 ? LiveValue(index) : ShortValue(index));
                }
                std::string error;
                const bool ok = SaveRegisterFile(name, &error);
                // A save that waited for the other and found its file replaced reads it again.
                return ok || error.ends_with("changed while it was being saved");
            }));
        }
        for (const auto& saver : savers) {
            saver->Go();
        }
        for (const auto& saver : savers) {
            EXPECT_TRUE(saver->Succeeded());
        }
        const std::string text = ReadBytes(path_);
        if ((SaverOf(path_) == 0 || KeysIn(text) != 61 ||
             text.find("[Notes]") == std::string::npos) &&
            mixed++ == 0) {
            first =
                "round " + std::to_string(round) + ": " + std::to_string(KeysIn(text)) + " keys";
        }
        if (GetParam()) {
            EXPECT_EQ(ReadBytes(folder_ / "camera-b.rgf"), text);
        }
    }
    EXPECT_EQ(mixed, 0) << mixed << " of " << kRounds << " rounds mixed, first " << first;
}

INSTANTIATE_TEST_SUITE_P(Ways, ConcurrentSaveTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "InPlace" : "Renamed");
                         });

}  // namespace
