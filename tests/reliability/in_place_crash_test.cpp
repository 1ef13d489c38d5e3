// What a crash or a power cut leaves of a file that a save rewrites in place (a file with a
// second hard link). The writes of the save are recorded, each system call that changes the
// file (fallocate, ftruncate, pwrite, fsync) as it is made, and replayed on the old bytes:
// every prefix of them (a process killed after that call), and for each prefix every subset
// of what came after its last fsync (a power cut: the disk may have kept any of those,
// a write torn into its 4 KiB blocks and the length it gave the file separately). Each state
// is loaded as Load loads a file, and must give the old registers or the new ones, whole.
//
// The program defines the four calls itself, so that the library's calls reach these; each
// passes its call on to the C library's.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "regfile/register_file.h"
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

struct Call {
    enum Kind { kReserve, kTruncate, kWrite, kSync } kind;
    off_t offset = 0;  // kWrite
    std::string data;  // kWrite
    off_t length = 0;  // kTruncate
};

// The calls recorded on the file of this inode; 0 records nothing.
ino_t g_watched = 0;
std::vector<Call>* g_calls = nullptr;

bool Watched(int fd) {
    struct stat info {};
    return g_watched != 0 && g_calls != nullptr && ::fstat(fd, &info) == 0 &&
           info.st_ino == g_watched;
}

template <typename F>
F Real(const char* name) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset) {
    static const auto real = Real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
    const ssize_t written = real(fd, buffer, count, offset);
    if (written > 0 && Watched(fd)) {
        g_calls->push_back(
            {Call::kWrite, offset,
             std::string(static_cast<const char*>(buffer), static_cast<std::size_t>(written)), 0});
    }
    return written;
}

int ftruncate(int fd, off_t length) {
    static const auto real = Real<int (*)(int, off_t)>("ftruncate");
    const int result = real(fd, length);
    if (result == 0 && Watched(fd)) {
        g_calls->push_back({Call::kTruncate, 0, {}, length});
    }
    return result;
}

int fsync(int fd) {
    static const auto real = Real<int (*)(int)>("fsync");
    const int result = real(fd);
    if (result == 0 && Watched(fd)) {
        g_calls->push_back({Call::kSync, 0, {}, 0});
    }
    return result;
}

int fallocate(int fd, int mode, off_t offset, off_t length) {
    static const auto real = Real<int (*)(int, int, off_t, off_t)>("fallocate");
    const int result = real(fd, mode, offset, length);
    if (result == 0 && Watched(fd)) {
        // Only growing without KEEP_SIZE changes what a reader sees.
        if ((mode & FALLOC_FL_KEEP_SIZE) == 0) {
            g_calls->push_back({Call::kReserve, 0, {}, offset + length});
        }
    }
    return result;
}

}  // extern "C"

namespace {

constexpr std::size_t kBlock = 4096;

// One piece of what the disk may or may not have kept: a block of a write's data, or a
// length the file was given.
struct Piece {
    bool isLength;
    off_t offset;
    std::string data;  // data pieces
    off_t length;      // length pieces
    bool grows;        // a length piece that only ever grows the file (from a write)
};

std::vector<Piece> PiecesOf(const Call& call) {
    std::vector<Piece> pieces;
    switch (call.kind) {
        case Call::kWrite: {
            // The length first: data past the length the disk kept is not seen.
            pieces.push_back(
                {true, 0, {}, call.offset + static_cast<off_t>(call.data.size()), true});
            for (std::size_t at = 0; at < call.data.size();) {
                const auto offset = static_cast<std::size_t>(call.offset) + at;
                const std::size_t stop = std::min(call.data.size(), at + kBlock - offset % kBlock);
                pieces.push_back(
                    {false, static_cast<off_t>(offset), call.data.substr(at, stop - at), 0, false});
                at = stop;
            }
            break;
        }
        case Call::kTruncate:
        case Call::kReserve:
            pieces.push_back({true, 0, {}, call.length, call.kind == Call::kReserve});
            break;
        case Call::kSync:
            break;
    }
    return pieces;
}

// The file's bytes after applying pieces to bytes.
void Apply(std::string& bytes, const Piece& piece) {
    if (piece.isLength) {
        const auto length = static_cast<std::size_t>(piece.length);
        if (!piece.grows || length > bytes.size()) {
            bytes.resize(length, '\0');
        }
        return;
    }
    // Data beyond the length the disk kept is not seen; within it, it replaces what was.
    const auto offset = static_cast<std::size_t>(piece.offset);
    for (std::size_t i = 0; i < piece.data.size() && offset + i < bytes.size(); ++i) {
        bytes[offset + i] = piece.data[i];
    }
}

struct CrashCase {
    const char* name;
    std::string oldText;
};

std::string WithValues(const char* value) {
    std::string text = "; bench 3\n[VardexRegisters]\n";
    for (int index = 0; index < kRegisterCount; ++index) {
        text += RegisterFileKey(g_RegTable[index].offset) + "=" + value + "\n";
    }
    return text + "; end\n";
}

const CrashCase kCrashCases[] = {
  // Keys to add: the new text is longer.
    {"Growing",    "; bench 3\n[VardexRegisters]\nReg0X28=0X000011\n; end\n"},
 // Values of more digits than the tool writes: the new text is shorter.
    {"Shrinking",  WithValues("0000000000000012")                           },
    {"SameLength", WithValues("0X000013")                                   },
};

class InPlaceCrashTest : public testing::TestWithParam<CrashCase> {
  protected:
    void SetUp() override {
        test_support::ResetAllForTest();
        for (int index = 0; index < kRegisterCount; ++index) {
            fake_registers::Set(g_RegTable[index].offset, LiveValue(index));
        }
    }
    void TearDown() override {
        g_watched = 0;
        g_calls = nullptr;
        test_support::ResetAllForTest();
    }

    // What Load makes of bytes: the 61 values, or nullopt when it refuses them.
    std::optional<RegisterFileValues> Loaded(const std::string& bytes) {
        const fs::path scratch = folder_ / "state.rgf";
        WriteBytes(scratch, bytes);
        return ReadRegisterFile(scratch);
    }

    TempFolder folder_;
};

TEST_P(InPlaceCrashTest, EveryCrashStateLoadsAsTheOldRegistersOrTheNew) {
    const std::string& oldText = GetParam().oldText;
    const fs::path path = folder_ / "bench.rgf";
    WriteBytes(path, oldText);
    fs::create_hard_link(path, folder_ / "camera-b.rgf");  // so the save rewrites in place
    const std::optional<RegisterFileValues> oldValues = Loaded(oldText);
    ASSERT_TRUE(oldValues);

    std::vector<Call> calls;
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    g_calls = &calls;
    g_watched = info.st_ino;
    std::string error;
    ASSERT_TRUE(SaveRegisterFile(path, &error)) << error;
    g_watched = 0;
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    ASSERT_EQ(info.st_nlink, 2U) << "the save did not rewrite in place";
    const std::string newText = ReadBytes(path);
    const std::optional<RegisterFileValues> newValues = Loaded(newText);
    ASSERT_TRUE(newValues);
    ASSERT_NE(*newValues, *oldValues);

    int states = 0;
    int bad = 0;
    std::string first;
    std::string durable = oldText;
    std::vector<Piece> pending;
    for (std::size_t cut = 0; cut <= calls.size(); ++cut) {
        // The disk holds durable and any subset of pending; pending pieces are few.
        ASSERT_LE(pending.size(), 16U);
        for (std::uint32_t subset = 0; subset < (1U << pending.size()); ++subset) {
            std::string bytes = durable;
            for (std::size_t i = 0; i < pending.size(); ++i) {
                if ((subset & (1U << i)) != 0) {
                    Apply(bytes, pending[i]);
                }
            }
            ++states;
            const std::optional<RegisterFileValues> values = Loaded(bytes);
            if (!values || (*values != *oldValues && *values != *newValues)) {
                if (bad++ == 0) {
                    first = "after call " + std::to_string(cut) + ", subset " +
                            std::to_string(subset) + ": " + std::to_string(bytes.size()) + " bytes";
                }
            }
        }
        if (cut == calls.size()) {
            break;
        }
        const Call& call = calls[cut];
        if (call.kind == Call::kSync) {
            for (const Piece& piece : pending) {
                Apply(durable, piece);
            }
            pending.clear();
        } else {
            for (Piece& piece : PiecesOf(call)) {
                pending.push_back(std::move(piece));
            }
        }
    }
    RecordProperty("crash_states", states);
    RecordProperty("calls", static_cast<int>(calls.size()));
    EXPECT_EQ(bad, 0) << bad << " of " << states << " crash states load as neither, first "
                      << first;
}

INSTANTIATE_TEST_SUITE_P(Cases, InPlaceCrashTest, testing::ValuesIn(kCrashCases),
                         [](const testing::TestParamInfo<CrashCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
