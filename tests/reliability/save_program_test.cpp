// vardex-regs save run the way a script runs it: under a file-size limit (`ulimit -f`), and
// handed a /proc/self/fd link of a file that has been deleted. The program reports and exits;
// the old file is intact and nothing is left beside it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <vector>

#include "tests/support/temp_folder.h"

#ifndef VARDEX_REGS_BIN
#error "VARDEX_REGS_BIN must name the vardex-regs program"
#endif

namespace {

namespace fs = std::filesystem;
using test_support::Listing;
using test_support::ReadBytes;
using test_support::TempFolder;
using test_support::WriteBytes;

constexpr const char* kEngineersFile = "; bench 3\n[VardexRegisters]\nReg0X28=0X000011\n";

struct Result {
    bool exited = false;
    int status = -1;  // exit status, or the signal that ended it
    std::string err;
};

class SaveProgramTest : public testing::Test {
  protected:
    void SetUp() override {
        page_ = folder_ / "page.bin";
        WriteBytes(page_, std::string(4096, '\0'));
    }

    // vardex-regs --device PAGE save FILE, with the size limit in bytes when one is given.
    Result Save(const std::string& file, long sizeLimit = -1) {
        const fs::path err = folder_ / "err.txt";
        const pid_t pid = ::fork();
        if (pid == 0) {
            // The test program's own disposition must not hide what the program does.
            std::signal(SIGXFSZ, SIG_DFL);
            if (sizeLimit >= 0) {
                const rlimit limit{static_cast<rlim_t>(sizeLimit), static_cast<rlim_t>(sizeLimit)};
                if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
                    ::_exit(120);
                }
            }
            const int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            ::dup2(fd, 2);
            ::execl(VARDEX_REGS_BIN, VARDEX_REGS_BIN, "--device", page_.c_str(), "save",
                    file.c_str(), static_cast<char*>(nullptr));
            ::_exit(121);
        }
        int status = 0;
        EXPECT_EQ(::waitpid(pid, &status, 0), pid);
        Result result;
        result.exited = WIFEXITED(status);
        result.status = result.exited ? WEXITSTATUS(status) : WTERMSIG(status);
        result.err = ReadBytes(err);
        fs::remove(err);
        return result;
    }

    // vardex-regs --device PAGE with args, stdout to /dev/null.
    Result Run(const std::vector<std::string>& args) {
        const fs::path err = folder_ / "err.txt";
        const pid_t pid = ::fork();
        if (pid == 0) {
            std::vector<std::string> all = {VARDEX_REGS_BIN, "--device", page_.string()};
            all.insert(all.end(), args.begin(), args.end());
            std::vector<char*> argv;
            for (std::string& arg : all) {
                argv.push_back(arg.data());
            }
            argv.push_back(nullptr);
            const int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            const int out = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
            ::dup2(fd, 2);
            ::dup2(out, 1);
            ::execv(VARDEX_REGS_BIN, argv.data());
            ::_exit(121);
        }
        int status = 0;
        EXPECT_EQ(::waitpid(pid, &status, 0), pid);
        Result result;
        result.exited = WIFEXITED(status);
        result.status = result.exited ? WEXITSTATUS(status) : WTERMSIG(status);
        result.err = ReadBytes(err);
        fs::remove(err);
        return result;
    }

    TempFolder folder_;
    fs::path page_;
};

struct LimitCase {
    const char* name;
    bool hardLinked;  // another name of the file makes the save rewrite it in place
};

class SizeLimitTest : public SaveProgramTest, public testing::WithParamInterface<LimitCase> {};

TEST_P(SizeLimitTest, IsAWriteErrorThatKeepsTheOldFile) {
    const fs::path dir = folder_ / "bench";
    fs::create_directory(dir);
    const fs::path path = dir / "bench.rgf";
    WriteBytes(path, kEngineersFile);
    if (GetParam().hardLinked) {
        fs::create_hard_link(path, dir / "other.rgf");
    }
    const std::vector<std::string> names = Listing(dir);

    // Room for the old file, not for the 61 registers.
    const Result r = Save(path.string(), 512);
    ASSERT_TRUE(r.exited) << "ended by signal " << r.status;
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("File too large"), std::string::npos) << r.err;
    EXPECT_EQ(ReadBytes(path), kEngineersFile);
    EXPECT_EQ(Listing(dir), names);
}

INSTANTIATE_TEST_SUITE_P(Cases, SizeLimitTest,
                         testing::Values(LimitCase{"Renamed", false}, LimitCase{"InPlace", true}),
                         [](const testing::TestParamInfo<LimitCase>& info) {
                             return std::string(info.param.name);
                         });

// The link of a deleted file reads "… (deleted)": following it as a name would make a new
// file of that name. It names no file to save to, and the program says so.
TEST_F(SaveProgramTest, DeletedFilesDescriptorLinkIsRefused) {
    const fs::path dir = folder_ / "bench";
    fs::create_directory(dir);
    const fs::path path = dir / "bench.rgf";
    WriteBytes(path, kEngineersFile);
    // Open in the child too: not close-on-exec.
    const int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    fs::remove(path);

    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const Result r = Save(link);
    ::close(fd);
    ASSERT_TRUE(r.exited) << "ended by signal " << r.status;
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(link + " is the link of an open file"), std::string::npos) << r.err;
    EXPECT_TRUE(Listing(dir).empty());
}

// ---- What the messages say about names ------------------------------------------------------

// An empty FILE (a script's unset variable) is a usage error for every command that takes one,
// not "Is a directory" or "No such file or directory".
TEST_F(SaveProgramTest, EmptyFileIsAUsageError) {
    const std::vector<std::string> before = Listing(folder_.path());
    // The command and its operands; the empty one is the FILE.
    std::vector<std::vector<std::string>> commands;
    commands.push_back({"save", ""});
    commands.push_back({"load", ""});
    commands.push_back({"diff", ""});
    commands.push_back({"diff", "x.rgf", ""});
    for (const std::vector<std::string>& args : commands) {
        const Result r = Run(args);
        ASSERT_TRUE(r.exited);
        EXPECT_EQ(r.status, 2) << args[0];
        EXPECT_NE(r.err.find(args[0] + ": FILE is empty; name the register file"),
                  std::string::npos)
            << r.err;
    }
    EXPECT_EQ(Listing(folder_.path()), before);
}

// A file name holding a line break and a terminal's escape sequence cannot forge a message
// line or recolour the terminal: it is shown quoted, those bytes escaped.
TEST_F(SaveProgramTest, NameWithControlBytesIsShownEscaped) {
    const std::string name = (folder_ / "x\nvardex-regs: all registers saved\x1B[32m.rgf").string();
    for (const char* command : {"load", "save"}) {
        const Result r = Run({command, name + (std::string(command) == "save" ? "/" : "")});
        ASSERT_TRUE(r.exited);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err.find('\x1B'), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_NE(r.err.find("x\\x0Avardex-regs: all registers saved\\x1B[32m.rgf"),
                  std::string::npos)
            << r.err;
    }
}

// A key of a megabyte that names no register is quoted by its first 40 bytes and its length,
// not whole.
TEST_F(SaveProgramTest, HugeUnknownKeyIsQuotedInPart) {
    const fs::path file = folder_ / "long.rgf";
    WriteBytes(file, "[VardexRegisters]\nReg0X28=0X000011\n" + std::string(1 << 20, 'K') + "=1\n");
    const Result r = Run({"diff", file.string(), file.string()});
    ASSERT_TRUE(r.exited);
    EXPECT_LT(r.err.size(), 1000U) << r.err.size() << " bytes of messages";
    EXPECT_NE(r.err.find("the key '" + std::string(40, 'K') +
                         "'... (1048576 bytes) names no "
                         "register"),
              std::string::npos)
        << r.err.substr(0, 300);
}

}  // namespace
