// The journal where it cannot be written, with the real vardex-regs on a page file: a full
// file system and a read-only folder (mounts in the test program's own mount namespace, which
// hold for root as well). The store is made, the program says so once on stderr with the
// reason, its status is that of the write, and the journal keeps only whole entries.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/reliability/reliability_support.h"
#include "tests/support/temp_folder.h"

#ifndef VARDEX_REGS_BIN
#error "VARDEX_REGS_BIN must name the vardex-regs program"
#endif

namespace {

namespace fs = std::filesystem;
using test_support::ReadBytes;
using test_support::TempFolder;
using test_support::WriteBytes;

struct Result {
    int status = -1;
    std::vector<std::string> errLines;
};

struct FaultCase {
    const char* name;
    const char* reason;  // in the warning
    // Makes the journal's folder fail; "" or why the fault cannot be made here.
    std::function<std::string(const fs::path& folder, reliability::Mount& mount)> make;
    // A file-size limit of this many bytes past the journal's end for the faulty write, so
    // that the entry is cut short by the limit (-1: none).
    long sizeLimitPastEnd = -1;
};

class JournalFault : public testing::TestWithParam<FaultCase> {
  protected:
    void SetUp() override {
        page_ = folder_ / "page.bin";
        WriteBytes(page_, std::string(4096, '\0'));
        journalFolder_ = folder_ / "journal";
        fs::create_directories(journalFolder_);
    }

    Result Regs(const std::vector<std::string>& args, long fileSizeLimit = -1) {
        const fs::path err = folder_ / "err.txt";
        const pid_t pid = ::fork();
        if (pid == 0) {
            if (fileSizeLimit >= 0) {
                // As the programs do: a write past the limit fails with EFBIG, no signal.
                std::signal(SIGXFSZ, SIG_IGN);
                const rlimit limit{static_cast<rlim_t>(fileSizeLimit),
                                   static_cast<rlim_t>(fileSizeLimit)};
                if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
                    ::_exit(126);
                }
            }
            const int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            ::dup2(fd, 2);
            std::vector<std::string> argv = {VARDEX_REGS_BIN, "--device", page_.string(),
                                             "--journal",
                                             (journalFolder_ / "journal.jsonl").string()};
            argv.insert(argv.end(), args.begin(), args.end());
            std::vector<char*> pointers;
            for (std::string& arg : argv) {
                pointers.push_back(arg.data());
            }
            pointers.push_back(nullptr);
            ::execv(VARDEX_REGS_BIN, pointers.data());
            ::_exit(127);
        }
        int status = 0;
        EXPECT_EQ(::waitpid(pid, &status, 0), pid);
        Result result;
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::istringstream in(ReadBytes(err));
        for (std::string line; std::getline(in, line);) {
            result.errLines.push_back(line);
        }
        return result;
    }

    std::uint8_t PageByte(std::size_t offset) {
        return static_cast<std::uint8_t>(ReadBytes(page_)[offset]);
    }

    TempFolder folder_;
    fs::path page_;
    fs::path journalFolder_;
};

TEST_P(JournalFault, TheStoreIsMadeAndTheJournalIsSaidOnce) {
    const FaultCase& c = GetParam();
    // An entry from before the fault, which must stay whole.
    ASSERT_EQ(Regs({"write", "BRIGHT", "11"}).status, 0);
    reliability::Mount mount;
    if (const std::string why = c.make(journalFolder_, mount); !why.empty()) {
        GTEST_SKIP() << why;
    }
    const std::string before = ReadBytes(journalFolder_ / "journal.jsonl");
    ASSERT_FALSE(before.empty());
    const long limit =
        c.sizeLimitPastEnd < 0 ? -1 : static_cast<long>(before.size()) + c.sizeLimitPastEnd;
    const Result r = Regs({"write", "BRIGHT", "5a"}, limit);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(PageByte(0x028), 0x5A) << "the store was not made";
    ASSERT_EQ(r.errLines.size(), 1U);
    EXPECT_NE(
        r.errLines[0].find("warning: the journal " + (journalFolder_ / "journal.jsonl").string() +
                           " cannot be written"),
        std::string::npos)
        << r.errLines[0];
    EXPECT_NE(r.errLines[0].find(c.reason), std::string::npos) << r.errLines[0];
    EXPECT_EQ(ReadBytes(journalFolder_ / "journal.jsonl"), before);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, JournalFault,
    testing::Values(FaultCase{"FullDisk", "No space left on device",
                              [](const fs::path& folder, reliability::Mount& mount) {
                                  // The journal moves onto a small disk that is then filled up.
                                  const std::string entry = ReadBytes(folder / "journal.jsonl");
                                  if (std::string why = mount.Tmpfs(folder, 64 * 1024);
                                      !why.empty()) {
                                      return why;
                                  }
                                  // Up to a whole page with empty lines (which readers pass over),
                                  // so that
                                  // the next entry needs a block the disk no longer has.
                                  WriteBytes(folder / "journal.jsonl",
                                             entry + std::string(4096 - entry.size() % 4096, '\n'));
                                  return reliability::FillUp(folder)
                                             ? std::string()
                                             : std::string("the disk did not fill up");
                              }},
                    FaultCase{"ReadOnlyFolder", "Read-only file system",
                              [](const fs::path& folder, reliability::Mount& mount) {
                                  return mount.ReadOnly(folder);
                              }},
                    // A short write names the limit, not a full disk.
                    FaultCase{"FileSizeLimit", "File too large",
                              [](const fs::path&, reliability::Mount&) { return std::string(); },
                              40}),
    [](const testing::TestParamInfo<FaultCase>& info) { return info.param.name; });

}  // namespace
