// vardex-regs check on fake sysfs trees: a PCI device folder as the kernel lays it out, with a
// regular file standing in for the BAR, and the register nodes beside it.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "registers/register_window.h"
#include "tests/support/temp_folder.h"
#include "tools/regs/device_check.h"

namespace {

namespace fs = std::filesystem;
using regs::CheckLevel;

constexpr const char* kAddress = "0000:03:00.0";

// What the fake kernel says about the device; the defaults are a device ready for the tool.
struct PciDevice {
    std::string vendor = "0x1af4";
    std::string device = "0x1110";
    std::optional<unsigned> command = 0x0002;  // the COMMAND register; nullopt: no config file
    std::string enable = "1";
    std::optional<std::string> powerState = "D0";
    std::optional<std::string> runtimeStatus;
    std::optional<std::string> driver;
    std::string bar = "resource0";
    unsigned long long barStart = 0xfe000000;
    unsigned long long barSize = 0x100000;
    // 0x200 is the kernel's flag for a memory resource and 0x100 the one for I/O ports, which the
    // case with 0x40101 sets instead.
    unsigned long long barFlags = 0x40200;  // memory
    std::uint32_t fill = 0x12345678;        // every word of the BAR's first page
    std::optional<std::string> lockdown;
};

void WriteText(const fs::path& path, const std::string& text) {
    // Makes the folders on the way, so MakeDevice can write the attributes in any order. The
    // stream is a temporary and closes with the statement, so the content is there for the check
    // that follows.
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

std::string Page(std::uint32_t fill, std::size_t bytes = kRegisterWindowSize) {
    std::string page(bytes, '\0');
    // Fills whole words in the machine's byte order and leaves a remainder of one to three bytes
    // zero. 100 bytes take 25 words.
    for (std::size_t i = 0; i + 4 <= bytes; i += 4) {
        std::memcpy(&page[i], &fill, 4);
    }
    return page;
}

// Builds a fake sysfs tree and a dev folder below one temporary folder and runs the check on them.
// MakeDevice is public because the NodeCase lambdas, which stand outside the class, call it on the
// fixture; the paths stay protected and are handed to them as arguments.
class DeviceCheck : public testing::Test {
  public:
    void SetUp() override {
        sysfs_ = folder_ / "sys";
        fs::create_directories(sysfs_);
        fs::create_directories(folder_ / "dev");
        // Under sudo the check also judges the invoking user's access; the tests that want
        // that set it themselves.
        if (const char* sudoUid = std::getenv("SUDO_UID"); sudoUid != nullptr) {
            sudoUid_ = sudoUid;
            ::unsetenv("SUDO_UID");
        }
    }
    void TearDown() override {
        if (sudoUid_) {
            ::setenv("SUDO_UID", sudoUid_->c_str(), 1);
        }
    }

    // Lays out the device folder, the bus's link to it, and a register node linked to the BAR.
    std::string MakeDevice(const PciDevice& d) {
        const fs::path dev = sysfs_ / "devices" / "pci0000:00" / kAddress;
        WriteText(dev / "vendor", d.vendor + "\n");
        WriteText(dev / "device", d.device + "\n");
        WriteText(dev / "enable", d.enable + "\n");
        if (d.command) {
            // The 64 bytes are the standard header of the PCI configuration space, with COMMAND at
            // offset 4 in little-endian order: 0x0400 is stored as 00 04.
            std::string config(64, '\0');
            config[4] = static_cast<char>(*d.command & 0xFF);
            config[5] = static_cast<char>(*d.command >> 8);
            WriteText(dev / "config", config);
        }
        if (d.powerState) {
            WriteText(dev / "power_state", *d.powerState + "\n");
        }
        if (d.runtimeStatus) {
            WriteText(dev / "power" / "runtime_status", *d.runtimeStatus + "\n");
        }
        if (d.driver) {
            // The link's target is made first so that it resolves. The link is relative to the
            // device folder: three steps up from devices/pci0000:00/0000:03:00.0 is the sysfs
            // root.
            fs::create_directories(sysfs_ / "bus" / "pci" / "drivers" / *d.driver);
            fs::create_directory_symlink("../../../bus/pci/drivers/" + *d.driver, dev / "driver");
        }
        // Six BAR lines and the ROM; only the named BAR is assigned.
        const int bar = d.bar[8] - '0';
        std::string lines;
        for (int i = 0; i < 7; ++i) {
            char line[80];
            // bar is the digit after the eight letters of resource, so resource0_wc counts as BAR
            // 0 and resource2 as BAR 2. A size of 0 leaves start and end at zero but keeps the
            // flags, which the check has to report as a BAR without an address.
            const bool assigned = i == bar && d.barSize > 0;
            // The end address is inclusive: 0xfe000000 with size 0x100000 ends at 0xfe0fffff. A
            // line takes 57 characters and its terminator, which fits the buffer of 80.
            std::snprintf(
                line, sizeof line, "0x%016llx 0x%016llx 0x%016llx\n", assigned ? d.barStart : 0ULL,
                assigned ? d.barStart + d.barSize - 1 : 0ULL, i == bar ? d.barFlags : 0ULL);
            lines += line;
        }
        WriteText(dev / "resource", lines);
        // The file is one page whatever barSize says, so the sizes the check reports, 1 MiB or 256
        // bytes, come from the resource lines and not from the file's length.
        WriteText(dev / d.bar, Page(d.fill));
        if (d.lockdown) {
            WriteText(sysfs_ / "kernel" / "security" / "lockdown", *d.lockdown + "\n");
        }
        fs::create_directories(sysfs_ / "bus" / "pci" / "devices");
        fs::create_directory_symlink(fs::path("../../../devices/pci0000:00") / kAddress,
                                     sysfs_ / "bus" / "pci" / "devices" / kAddress);
        const std::string node = Node("kavendix");
        // The node points through the bus's link, so the check has to follow two links to reach
        // the device folder.
        fs::create_symlink(sysfs_ / "bus" / "pci" / "devices" / kAddress / d.bar, node);
        return node;
    }

    std::string Node(const std::string& name) const { return (folder_ / "dev" / name).string(); }
    // Goes by the bus's folder, the form in which the hints print a device. An empty attribute
    // gives the folder with a trailing slash, because the / operator of path adds a separator
    // before an empty name.
    std::string Shown(const std::string& attribute) const {
        return (sysfs_ / "bus" / "pci" / "devices" / kAddress / attribute).string();
    }

  protected:
    std::vector<regs::NodeReport> Check(const std::vector<std::string>& nodes) {
        return regs::CheckRegisterNodes({sysfs_.string(), nodes});
    }
    // Returns the status of the check, 0 for a pass and 1 otherwise. out_ is emptied first, so it
    // holds the text of the last call alone.
    int Print(const std::vector<regs::NodeReport>& reports) {
        out_.str("");
        return regs::PrintDeviceCheck(reports, out_);
    }

    // Reachable by the unprivileged child.
    test_support::TempFolder tempFolder_;
    // Initialised from tempFolder_, so it has to be declared after it: members are initialised in
    // the order of declaration.
    const fs::path folder_ = tempFolder_.path();
    fs::path sysfs_;
    std::ostringstream out_;
    std::optional<std::string> sudoUid_;
};

// Gives the first finding with this topic at this level, or nullptr. The pointer leads into the
// report, so the caller keeps the reports in a variable for as long as it uses the finding.
const regs::CheckFinding* Find(const regs::NodeReport& report, const std::string& topic,
                               CheckLevel level) {
    for (const regs::CheckFinding& f : report.findings) {
        if (f.topic == topic && f.level == level) {
            return &f;
        }
    }
    return nullptr;
}

std::string Describe(const std::vector<regs::NodeReport>& reports) {
    std::ostringstream text;
    regs::PrintDeviceCheck(reports, text);
    return text.str();
}

TEST_F(DeviceCheck, AReadyDevicePassesEveryCheckAndIsNamedByItsAddress) {
    const std::string node = MakeDevice({});
    const auto reports = Check({node, Node("oramel")});
    ASSERT_EQ(reports.size(), 1U) << "the fallback is tried although the first node opens";
    EXPECT_EQ(Print(reports), 0) << out_.str();
    const std::string text = out_.str();
    for (const char* expected :
         {"BAR 0 of the PCI device 0000:03:00.0", "vendor 0x1af4, device 0x1110",
          "memory decoding is on", "awake (D0)", "no driver bound", "1 MiB of memory",
          "may open it read-write", "61 registers read", "All checks passed"}) {
        EXPECT_NE(text.find(expected), std::string::npos) << expected << " in\n" << text;
    }
    EXPECT_EQ(text.find("->"), std::string::npos) << "a hint on a passing check:\n" << text;
}

struct FaultCase {
    const char* name;
    // Alters a device that would pass, so the finding comes from what the case changes. COMMAND
    // 0x0000 with enable 0 asks for enabling, while COMMAND 0x0400 with enable still 1 asks for
    // setpci.
    std::function<void(PciDevice&)> make;
    const char* topic;
    // Part of what is looked up, not a lower bound: a bound driver and a write-combining BAR have
    // to warn, the other cases have to fail.
    CheckLevel level;
    const char* text;  // in the finding's text
    const char* hint;  // in the finding's hint; "<dev>" stands for the device's sysfs folder
};

class DeviceFault : public DeviceCheck, public testing::WithParamInterface<FaultCase> {};

TEST_P(DeviceFault, IsReportedWithWhatToDoAndFailsTheCheck) {
    const FaultCase& c = GetParam();
    PciDevice d;
    c.make(d);
    const auto reports = Check({MakeDevice(d)});
    ASSERT_EQ(reports.size(), 1U);
    const regs::CheckFinding* finding = Find(reports[0], c.topic, c.level);
    ASSERT_NE(finding, nullptr) << Describe(reports);
    EXPECT_NE(finding->text.find(c.text), std::string::npos) << finding->text;
    std::string hint = c.hint;
    // The temporary folder differs from run to run, so a case uses a placeholder of five
    // characters and the real path is put in here. Shown("") ends in a slash, so the attribute's
    // name can follow the placeholder directly.
    if (const std::size_t at = hint.find("<dev>"); at != std::string::npos) {
        hint.replace(at, 5, Shown(""));
    }
    EXPECT_NE(finding->hint.find(hint), std::string::npos) << finding->hint;
    // A warning counts here too: the cases at kWarn end with 1 like those at kFail.
    EXPECT_EQ(Print(reports), 1);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Faults, DeviceFault, testing::Values(
    FaultCase{"DecodingOff", [](PciDevice& d) { d.command = 0x0000; d.enable = "0"; },
              "decoding", CheckLevel::kFail, "memory decoding is off (COMMAND 0x0000)",
              "echo 1 | sudo tee <dev>enable"},
    // Enabling once more only counts another user; the bit needs setting by hand.
    FaultCase{"DecodingOffThoughEnabled", [](PciDevice& d) { d.command = 0x0400; },
              "decoding", CheckLevel::kFail, "although the kernel enabled",
              "setpci -s 0000:03:00.0 COMMAND=0x02:0x02"},
    FaultCase{"NotEnabledAndNoConfig", [](PciDevice& d) { d.command.reset(); d.enable = "0"; },
              "decoding", CheckLevel::kFail, "not enabled", "echo 1 | sudo tee <dev>enable"},
    FaultCase{"AsleepInD3", [](PciDevice& d) { d.powerState = "D3hot"; d.fill = 0xFFFFFFFF; },
              "power", CheckLevel::kFail, "asleep in D3hot", "echo on | sudo tee <dev>power/control"},
    FaultCase{"RuntimeSuspended",
              [](PciDevice& d) { d.powerState.reset(); d.runtimeStatus = "suspended"; },
              "power", CheckLevel::kFail, "runtime power management", "<dev>power/control"},
    FaultCase{"DriverBound", [](PciDevice& d) { d.driver = "vxcap"; },
              "driver", CheckLevel::kWarn, "the driver vxcap runs the chip",
              "echo 0000:03:00.0 | sudo tee <dev>driver/unbind"},
    FaultCase{"BarSmallerThanAPage", [](PciDevice& d) { d.barSize = 256; },
              "bar", CheckLevel::kFail, "BAR 0 holds 256 bytes", "lspci -vv -s 0000:03:00.0"},
    FaultCase{"BarOfIoPorts", [](PciDevice& d) { d.barFlags = 0x40101; },
              "bar", CheckLevel::kFail, "I/O ports", "memory BAR"},
    FaultCase{"BarUnassigned", [](PciDevice& d) { d.barSize = 0; },
              "bar", CheckLevel::kFail, "no address", "rescan"},
    FaultCase{"WriteCombining", [](PciDevice& d) { d.bar = "resource0_wc"; },
              "bar", CheckLevel::kWarn, "write-combining", "resource0 instead"},
    FaultCase{"DeviceLeftTheBus", [](PciDevice& d) { d.vendor = d.device = "0xffff"; },
              "ids", CheckLevel::kFail, "0xffff", "rescan"},
    FaultCase{"LockedDown", [](PciDevice& d) { d.lockdown = "none [integrity] confidentiality"; },
              "lockdown", CheckLevel::kFail, "locked down (integrity)", "Secure Boot"},
    FaultCase{"NoAnswer", [](PciDevice& d) { d.fill = 0xFFFFFFFF; },
              "registers", CheckLevel::kFail, "all 61 registers read ffffffff", "decoding"}),
    [](const testing::TestParamInfo<FaultCase>& info) { return info.param.name; });
// clang-format on

TEST_F(DeviceCheck, WhatAWorkingDeviceMayAlsoShowIsNoFault) {
    // command stays at 0x0002, and that bit decides: enable at 0 matters when decoding is off or
    // there is no config file to read.
    PciDevice d;
    // The firmware switched decoding on and no driver ever enabled the device; a holder
    // that leaves the chip alone; a kernel that is not locked down.
    d.enable = "0";
    // An unknown power state is no proof of sleep and is let pass, unlike D3hot.
    d.powerState = "unknown";
    d.driver = "vfio-pci";
    // The brackets mark the mode in force: here none, in the LockedDown case integrity.
    d.lockdown = "[none] integrity confidentiality";
    const auto reports = Check({MakeDevice(d)});
    EXPECT_EQ(Print(reports), 0) << out_.str();
}

// What the node itself is, for the kinds that stop the check at the first line.
struct NodeCase {
    const char* name;
    // Lays out what the case needs and returns the path to check. It runs inside the test, when
    // SetUp has made the folders.
    std::function<std::string(DeviceCheck&, const fs::path& folder, const fs::path& sysfs)> make;
    const char* text;
};

class DeviceNode : public DeviceCheck, public testing::WithParamInterface<NodeCase> {};

TEST_P(DeviceNode, ThatIsNoRegisterBlockFailsAtTheNodeLine) {
    const NodeCase& c = GetParam();
    const std::string node = c.make(*this, folder_, sysfs_);
    const auto reports = Check({node});
    ASSERT_EQ(reports.size(), 1U);
    const regs::CheckFinding* finding = Find(reports[0], "node", CheckLevel::kFail);
    ASSERT_NE(finding, nullptr) << Describe(reports);
    EXPECT_NE(finding->text.find(c.text), std::string::npos) << finding->text;
    EXPECT_FALSE(finding->hint.empty());
    EXPECT_EQ(Print(reports), 1);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Kinds, DeviceNode, testing::Values(
    NodeCase{"Missing", [](DeviceCheck&, const fs::path& f, const fs::path&) {
                 return (f / "dev" / "kavendix").string(); }, "does not exist"},
    NodeCase{"DanglingLink", [](DeviceCheck&, const fs::path& f, const fs::path&) {
                 fs::create_symlink(f / "sys" / "gone" / "resource0", f / "dev" / "kavendix");
                 return (f / "dev" / "kavendix").string(); }, "which does not exist"},
    NodeCase{"Folder", [](DeviceCheck&, const fs::path& f, const fs::path&) {
                 return (f / "dev").string(); }, "a folder"},
    NodeCase{"ShortPageFile", [](DeviceCheck&, const fs::path& f, const fs::path&) {
                 WriteText(f / "page", Page(1, 100));
                 return (f / "page").string(); }, "shorter than a page"},
    // A text file given by mistake: every program refuses it, so check fails it.
    NodeCase{"TextFileLongerThanAPage", [](DeviceCheck&, const fs::path& f, const fs::path&) {
                 // 11000 bytes are more than the 4096 of a page, so a file that is too long is
                 // refused as well as one that is too short.
                 WriteText(f / "notes.txt", std::string(11000, 'n'));
                 return (f / "notes.txt").string(); }, "not a page file of exactly 4 KiB"},
    // The device is there and has another BAR: what is missing is said, not a moved address.
    NodeCase{"LinkToAMissingBarOfAPresentDevice", [](DeviceCheck& t, const fs::path& f,
                                                     const fs::path& s) {
                 PciDevice d;
                 d.bar = "resource2";
                 t.MakeDevice(d);
                 // This link names the folder under devices directly, not the bus's link, so the
                 // address has to be found from that path as well.
                 fs::create_symlink(s / "devices" / "pci0000:00" / kAddress / "resource0",
                                    f / "dev" / "bench");
                 return (f / "dev" / "bench").string(); },
             "the PCI device 0000:03:00.0 is there, but has no resource0 (it has resource2)"},
    NodeCase{"MemoryDevice", [](DeviceCheck&, const fs::path&, const fs::path&) {
                 return std::string("/dev/zero"); }, "memory devices"},
    NodeCase{"SysfsAttributeNotABar", [](DeviceCheck& t, const fs::path& f, const fs::path& s) {
                 t.MakeDevice({});
                 fs::create_symlink(s / "bus" / "pci" / "devices" / kAddress / "enable",
                                    f / "dev" / "attr");
                 return (f / "dev" / "attr").string(); }, "no PCI resource file"}),
    [](const testing::TestParamInfo<NodeCase>& info) { return info.param.name; });
// clang-format on

// The nodes are checked in the order the tool tries them, the next only when one does not
// open.
TEST_F(DeviceCheck, AMissingFirstNodeIsNoFaultWhenTheFallbackWorks) {
    // 0x0000ABCD is neither all zeros nor all ones, the two patterns that JudgeRegisterSample does
    // not accept as an answer.
    WriteText(folder_ / "dev" / "oramel", Page(0x0000ABCD));
    const auto reports = Check({Node("kavendix"), Node("oramel")});
    ASSERT_EQ(reports.size(), 2U);
    EXPECT_EQ(Print(reports), 0) << out_.str();
    EXPECT_NE(out_.str().find("the tool goes on to " + Node("oramel")), std::string::npos)
        << out_.str();
    EXPECT_NE(out_.str().find("(tried because " + Node("kavendix") + " does not open)"),
              std::string::npos)
        << out_.str();
}

TEST_F(DeviceCheck, ABrokenFirstNodeStaysAFaultBesideAWorkingFallback) {
    // Unlike an absent node, a link whose target is gone counts against the check even though the
    // fallback opens.
    fs::create_symlink(sysfs_ / "gone" / "resource0", Node("kavendix"));
    WriteText(folder_ / "dev" / "oramel", Page(0x0000ABCD));
    const auto reports = Check({Node("kavendix"), Node("oramel")});
    ASSERT_EQ(reports.size(), 2U);
    EXPECT_NE(Find(reports[0], "node", CheckLevel::kFail), nullptr) << Describe(reports);
    EXPECT_EQ(Print(reports), 1);
}

TEST_F(DeviceCheck, TheFallbackIsLeftAloneWhenTheFirstNodeOpens) {
    // The tool stops at a node that opens, even one it then cannot map.
    WriteText(folder_ / "dev" / "kavendix", Page(1, 100));
    // This page would pass if tried, so a second report could come only from going on past a node
    // that opened.
    WriteText(folder_ / "dev" / "oramel", Page(0x0000ABCD));
    const auto reports = Check({Node("kavendix"), Node("oramel")});
    ASSERT_EQ(reports.size(), 1U) << Describe(reports);
    EXPECT_EQ(Print(reports), 1);
}

TEST_F(DeviceCheck, NeitherNodePresentFailsBothWithTheLinkToMake) {
    const auto reports = Check({Node("kavendix"), Node("oramel")});
    ASSERT_EQ(reports.size(), 2U);
    // With no node that opens, both absences are failures, while an absent first node was excused
    // above by a working fallback. Each hint names its own node; ADDRESS is printed as it stands,
    // for the user to fill in.
    for (const auto& report : reports) {
        const regs::CheckFinding* finding = Find(report, "node", CheckLevel::kFail);
        ASSERT_NE(finding, nullptr) << Describe(reports);
        EXPECT_NE(finding->hint.find("sudo ln -s " + (sysfs_ / "bus/pci/devices").string() +
                                     "/ADDRESS/resource0 " + report.node),
                  std::string::npos)
            << finding->hint;
    }
    EXPECT_EQ(Print(reports), 1);
    EXPECT_NE(out_.str().find("2 failed"), std::string::npos) << out_.str();
}

// The sample borrows the register window for its loads through the access pair; a window
// left pointing at the page it unmapped would fault at the next access.
TEST_F(DeviceCheck, TheSampleGivesTheRegisterWindowBack) {
    const std::string node = MakeDevice({});
    ASSERT_EQ(g_pRegBase, nullptr);
    const auto reports = Check({node});
    // Shows that the registers were sampled. Had the check stopped earlier, the pointer would be
    // null without ever having been borrowed.
    ASSERT_NE(Find(reports.back(), "registers", CheckLevel::kOk), nullptr) << Describe(reports);
    EXPECT_EQ(g_pRegBase, nullptr);
}

TEST(RegisterSample, NamesADeviceThatDoesNotAnswer) {
    // A PCI read that nothing answers gives all ones, so 61 such values fail. All zeros draw no
    // more than a warning.
    const std::vector<std::uint32_t> allOnes(61, 0xFFFFFFFF);
    EXPECT_EQ(regs::JudgeRegisterSample(allOnes).level, CheckLevel::kFail);
    const std::vector<std::uint32_t> zeros(61, 0);
    EXPECT_EQ(regs::JudgeRegisterSample(zeros).level, CheckLevel::kWarn);
    // One register that answers is a device that answers.
    std::vector<std::uint32_t> mostlyOnes(61, 0xFFFFFFFF);
    mostlyOnes[10] = 0x80;
    EXPECT_EQ(regs::JudgeRegisterSample(mostlyOnes).level, CheckLevel::kOk);
}

// Runs the check in a child as the unprivileged "nobody" with no supplementary groups (root
// opens anything) and hands its report back.
std::string CheckAsNobody(const std::string& sysfs, const std::string& node) {
    int pipeFds[2];
    EXPECT_EQ(::pipe(pipeFds), 0);
    // The pipe exists before the fork, so both processes hold its two ends. The child writes the
    // report and the parent reads it.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeFds[0]);
        if (::geteuid() == 0) {
            constexpr uid_t kNobody = 65534;
            // The order matters: setuid gives up the right to change groups, so it comes last.
            // Status 3 tells a failed step from the check's own 0 and 1.
            if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
                ::_exit(3);
            }
        }
        std::ostringstream out;
        const int status = regs::PrintDeviceCheck(regs::CheckRegisterNodes({sysfs, {node}}), out);
        const std::string text = out.str();
        // A short write ends the child with 4, so a truncated report is not taken for a whole one.
        // _exit skips the exit handlers and stream buffers inherited from the test program, which
        // would otherwise run in both processes.
        const bool written =
            ::write(pipeFds[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
        ::_exit(written ? status : 4);
    }
    ::close(pipeFds[1]);
    std::string text;
    char buffer[4096];
    // read returns 0 once no process holds the write end. The parent has closed its copy above;
    // with that left open the loop would wait for ever. Reading comes before waitpid, because a
    // child whose report is larger than the pipe's buffer blocks until it is read.
    for (ssize_t got; (got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(pipeFds[0]);
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status << "\n" << text;
    return text;
}

TEST_F(DeviceCheck, AUserWhoMayNotOpenTheNodeIsToldHowAGroupWouldLetThem) {
    const std::string page = (folder_ / "page").string();
    WriteText(page, Page(0x0000ABCD));
    ::chmod(page.c_str(), 0400);
    // Mode 0400 gives the owner reading alone, so a read-write open fails for nobody when the
    // tests run as root, and for the file's own owner when they do not.
    const std::string text = CheckAsNobody(sysfs_.string(), page);
    EXPECT_NE(text.find("may not open it read-write (mode 0400"), std::string::npos) << text;
    EXPECT_NE(text.find("sudo chgrp vardex " + page + " && sudo chmod 0660 " + page),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("registers"), std::string::npos) << "registers read without access";
}

TEST_F(DeviceCheck, AUserOutsideTheGroupThatMayOpenItIsToldToJoinIt) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "giving a file to another group needs root";
    }
    const group* users = ::getgrnam("users");
    if (users == nullptr) {
        GTEST_SKIP() << "no group 'users' on this machine";
    }
    const std::string page = (folder_ / "page").string();
    WriteText(page, Page(0x0000ABCD));
    // The group gets read and write, and the child has dropped its supplementary groups, so
    // membership is all that shuts it out. Joining the group is then the advice, where a mode
    // without group rights calls for chgrp and chmod.
    ASSERT_EQ(::chown(page.c_str(), 0, users->gr_gid), 0);
    ::chmod(page.c_str(), 0660);
    const std::string text = CheckAsNobody(sysfs_.string(), page);
    EXPECT_NE(text.find("group users)"), std::string::npos) << text;
    EXPECT_NE(text.find("sudo usermod -aG users nobody, then log in again"), std::string::npos)
        << text;
}

TEST_F(DeviceCheck, RunThroughSudoItWarnsOfWhatTheUserMayNotOpen) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "the sudo case is root's";
    }
    const std::string page = (folder_ / "page").string();
    WriteText(page, Page(0x0000ABCD));
    ::chmod(page.c_str(), 0600);
    ::setenv("SUDO_UID", "65534", 1);
    // SUDO_UID holds the invoking user's id, here that of nobody. It is set around this call
    // alone, so the last check in the test judges root without sudo.
    const auto reports = Check({page});
    ::unsetenv("SUDO_UID");
    // A warning and not a failure, since root itself can open the file; mode 0600 shuts out the
    // user who ran sudo.
    const regs::CheckFinding* finding = Find(reports[0], "access", CheckLevel::kWarn);
    ASSERT_NE(finding, nullptr) << Describe(reports);
    EXPECT_NE(finding->text.find("who ran sudo, may not"), std::string::npos) << finding->text;
    EXPECT_NE(finding->hint.find("sudo chgrp vardex " + page), std::string::npos) << finding->hint;
    // Without sudo, root's own access is all there is to judge.
    EXPECT_EQ(Print(Check({page})), 0) << out_.str();
}

}  // namespace
