// vardex-regs check on Linux: a register node is a device node, a page file or, mostly, a PCI
// resource file in sysfs, whose device folder tells why a mapped BAR would not answer.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

#include "registers/register_catalogue.h"
#include "registers/register_node_posix.h"
#include "registers/register_window.h"
#include "tools/regs/device_check.h"

namespace regs {

namespace {

namespace fs = std::filesystem;

// The bits of a PCI device's COMMAND register (config offset 4) and of a sysfs resource
// line's flags that the check reads.
constexpr unsigned kCommandMemorySpace = 0x0002;
// A resource line ends in a flags word; 0x40200, for instance, has the memory bit 0x200 and not
// the I/O bit 0x100, so it counts as a memory range.
constexpr unsigned long long kResourceIo = 0x100;
constexpr unsigned long long kResourceMem = 0x200;

// The three makers take their strings by value and move them into the finding, so temporaries cost
// no copy. Ok has no hint parameter because the report prints a hint only under a warning or a
// failure.
CheckFinding Ok(std::string topic, std::string text) {
    return {CheckLevel::kOk, std::move(topic), std::move(text), ""};
}
CheckFinding Warn(std::string topic, std::string text, std::string hint) {
    return {CheckLevel::kWarn, std::move(topic), std::move(text), std::move(hint)};
}
CheckFinding Fail(std::string topic, std::string text, std::string hint) {
    return {CheckLevel::kFail, std::move(topic), std::move(text), std::move(hint)};
}

// digits is a minimum width, padded with zeros: Hex(0x1b, 4) gives 0x001b, and a longer value is
// printed whole. The widest 64-bit value takes 2 + 16 characters and the terminator, which fits
// the buffer as long as digits stays at 21 or less.
std::string Hex(unsigned long long value, int digits) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%0*llx", digits, value);
    return text;
}

// The mask drops the file type bits of st_mode and keeps the permissions with the set-id and
// sticky bits, so 0100660 prints as 0660.
std::string Octal(unsigned mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", mode & 07777U);
    return text;
}

// A unit is used only when it divides the size exactly, so no figure is rounded: 4096 gives 4 KiB,
// 1572864 gives 1536 KiB, and 4097 stays 4097 bytes.
std::string Bytes(unsigned long long size) {
    if (size >= (1ULL << 20) && size % (1ULL << 20) == 0) {
        return std::to_string(size >> 20) + " MiB";
    }
    if (size >= (1ULL << 10) && size % (1ULL << 10) == 0) {
        return std::to_string(size >> 10) + " KiB";
    }
    return std::to_string(size) + " bytes";
}

// The first line of a small sysfs attribute, without its line end; nullopt when it cannot
// be read.
std::optional<std::string> ReadAttribute(const fs::path& path) {
    // getline fails on an empty file, which therefore gives nullopt, while a file with only a line
    // end gives an empty string. ParseNumber turns both into nullopt.
    std::ifstream in(path);
    std::string line;
    if (!in || !std::getline(in, line)) {
        return std::nullopt;
    }
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) {
        line.pop_back();
    }
    return line;
}

std::optional<unsigned long long> ParseNumber(const std::optional<std::string>& text) {
    if (!text || text->empty()) {
        return std::nullopt;
    }
    char* end = nullptr;
    errno = 0;
    // Base 0 lets the prefix choose: 0x1b is hexadecimal, 27 decimal, 010 octal. errno is cleared
    // first because strtoull sets it on overflow but does not reset it on success, and *end must
    // be the terminator so that trailing text, as in 12abc, is refused.
    const unsigned long long value = std::strtoull(text->c_str(), &end, 0);
    if (errno != 0 || end == text->c_str() || *end != '\0') {
        return std::nullopt;
    }
    return value;
}

// "0000:03:00.0": domain, bus, device and function, as sysfs names a PCI device's folder.
bool IsPciAddress(const std::string& name) {
    // An h in the shape stands for one lower-case hex digit and the other characters for
    // themselves. The length is compared first, which keeps the index within both strings in the
    // loop.
    static constexpr std::string_view kShape = "hhhh:hh:hh.h";
    if (name.size() != kShape.size()) {
        return false;
    }
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
        if (kShape[i] == 'h' ? !hex : c != kShape[i]) {
            return false;
        }
    }
    return true;
}

// The BAR number of "resourceN" or "resourceN_wc", or -1 for any other name.
int ResourceIndex(const std::string& name, bool& writeCombined) {
    static constexpr std::string_view kPrefix = "resource";
    // For resource0_wc the stem is resource0, nine characters, and the last one gives BAR 0. The
    // file named plain resource, without a digit, and resource6 both give -1. writeCombined is set
    // from the suffix alone, so it means something only when the result is not -1.
    writeCombined = name.size() > 3 && name.ends_with("_wc");
    const std::string stem = writeCombined ? name.substr(0, name.size() - 3) : name;
    if (stem.size() != kPrefix.size() + 1 || !stem.starts_with(kPrefix)) {
        return -1;
    }
    const char digit = stem.back();
    return digit >= '0' && digit <= '5' ? digit - '0' : -1;
}

// Compares whole path elements, so /sys/devices lies inside /sys while /system does not. A folder
// counts as inside itself. Links and ".." are not resolved here: the caller passes both paths in
// canonical form.
bool IsInside(const fs::path& path, const fs::path& folder) {
    const auto [end, unused] =
        std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    (void)unused;
    return end == folder.end();
}

// The bracketed mode of the kernel's lockdown attribute, "none" when it reads so; nullopt
// where the kernel has no such attribute (or securityfs is not mounted).
std::optional<std::string> LockdownMode(const fs::path& sysfsRoot) {
    const std::optional<std::string> line =
        ReadAttribute(sysfsRoot / "kernel" / "security" / "lockdown");
    if (!line) {
        return std::nullopt;
    }
    // For "none [integrity] confidentiality" open is 5 and close is 15, so substr(6, 9) gives
    // integrity. Without an opening bracket the second find starts at npos and returns npos too,
    // and the whole line stands as the mode.
    const std::size_t open = line->find('[');
    const std::size_t close = line->find(']', open);
    if (open == std::string::npos || close == std::string::npos) {
        return *line;
    }
    return line->substr(open + 1, close - open - 1);
}

// The fields of the line of an account file (/etc/passwd, /etc/group) whose field number
// keyField is key. The files are read directly: the static program cannot use the name
// service of another C library than its own.
std::optional<std::vector<std::string>> AccountEntry(const char* file, std::size_t keyField,
                                                     const std::string& key) {
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        // getline yields empty fields in the middle of a line but none after a final colon, so a
        // group without members, as in bench:x:990:, gives three fields, not four. Callers must
        // check the size before they use a field beyond keyField.
        std::vector<std::string> fields;
        std::istringstream split(line);
        for (std::string field; std::getline(split, field, ':');) {
            fields.push_back(field);
        }
        if (fields.size() > keyField && fields[keyField] == key) {
            return fields;
        }
    }
    return std::nullopt;
}

std::string UserNameOf(uid_t uid) {
    // Field 2 is the numeric id, so a match has at least three fields and (*entry)[0] exists. A
    // user whom the file does not list is shown by number, as uid 1000.
    const auto entry = AccountEntry("/etc/passwd", 2, std::to_string(uid));
    return entry ? (*entry)[0] : "uid " + std::to_string(uid);
}

std::string UserName() {
    // The effective id, not the real one, because it is what counts when a file is opened.
    return UserNameOf(::geteuid());
}

std::string GroupName(gid_t gid) {
    const auto entry = AccountEntry("/etc/group", 2, std::to_string(gid));
    return entry ? (*entry)[0] : "gid " + std::to_string(gid);
}

bool ProcessHasGroup(gid_t gid) {
    // The effective group is tested by itself because getgroups need not include it in its list.
    if (::getegid() == gid) {
        return true;
    }
    // The first call, with size 0, only returns the count; the second fills the vector, and resize
    // trims it to what was delivered. max turns an error return of -1 into an empty list, which
    // reads as not being in the group.
    std::vector<gid_t> groups(static_cast<std::size_t>(std::max(::getgroups(0, nullptr), 0)));
    groups.resize(static_cast<std::size_t>(
        std::max(::getgroups(static_cast<int>(groups.size()), groups.data()), 0)));
    return std::find(groups.begin(), groups.end(), gid) != groups.end();
}

// Whether the account files list the user uid in gid: then only a new login is missing.
bool UserListedInGroup(uid_t uid, gid_t gid) {
    // ProcessHasGroup tells what this process holds now, this function what a new login would
    // bring. Field 3 of /etc/passwd is the primary group, whose member list in /etc/group need not
    // name the user, so it is tested first.
    const auto user = AccountEntry("/etc/passwd", 2, std::to_string(uid));
    if (!user || user->size() < 4) {
        return false;
    }
    if ((*user)[3] == std::to_string(gid)) {
        return true;
    }
    const auto group = AccountEntry("/etc/group", 2, std::to_string(gid));
    if (!group || group->size() < 4) {
        return false;
    }
    std::istringstream members((*group)[3]);
    for (std::string member; std::getline(members, member, ',');) {
        if (member == (*user)[0]) {
            return true;
        }
    }
    return false;
}

// Whether the mode bits let uid open the file read-write, by the account files (an access
// list may still say otherwise).
bool ModeLetsUserReadWrite(uid_t uid, const struct stat& st) {
    // One class of bits applies, the first that fits, as in the kernel: with mode 0606 a member of
    // the group is refused although others may read and write. Both bits are required because the
    // tool opens the node read-write.
    if (st.st_uid == uid) {
        return (st.st_mode & (S_IRUSR | S_IWUSR)) == (S_IRUSR | S_IWUSR);
    }
    if (UserListedInGroup(uid, st.st_gid)) {
        return (st.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
    }
    return (st.st_mode & (S_IROTH | S_IWOTH)) == (S_IROTH | S_IWOTH);
}

std::string ModeText(const struct stat& st) {
    return "mode " + Octal(st.st_mode) + ", owner " + UserNameOf(st.st_uid) + ", group " +
           GroupName(st.st_gid);
}

// What would let user (not in the group, or not since the last login) open the file.
std::string GroupHint(const std::string& path, const struct stat& st, uid_t uid,
                      const std::string& user) {
    const std::string groupName = GroupName(st.st_gid);
    const bool groupMayWrite = (st.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
    // Joining group 0 would give the user far more than this node, so a file of mode 0660 in that
    // group gets the chgrp hint at the end instead.
    if (groupMayWrite && st.st_gid != 0) {
        if (UserListedInGroup(uid, st.st_gid)) {
            return user + " joined the group " + groupName +
                   " since logging in: log in again (or run 'newgrp " + groupName + "')";
        }
        return "join the group that may open it: sudo usermod -aG " + groupName + " " + user +
               ", then log in again";
    }
    return "give it to a group of bench engineers: sudo chgrp vardex " + path +
           " && sudo chmod 0660 " + path + ", and sudo usermod -aG vardex " + user +
           " (the README's udev rule does this at every boot)";
}

// Why this user may not open the file read-write, and what would let them.
CheckFinding AccessDenied(const std::string& path, const struct stat& st) {
    const std::string user = UserName();
    const std::string text = user + " may not open it read-write (" + ModeText(st) + ")";
    const bool groupMayWrite = (st.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
    // A member of a group with both bits who is still refused has met something beyond the mode,
    // so advice on joining a group would not help. Membership is taken from the running process,
    // because a group added since the login does not count for the open that failed.
    if (groupMayWrite && st.st_gid != 0 && ProcessHasGroup(st.st_gid)) {
        return Fail("access", text,
                    "the group may open it and you are in it: an access list or a security "
                    "module refuses; 'getfacl " +
                        path + "' shows the list");
    }
    return Fail("access", text, GroupHint(path, st, ::geteuid(), user));
}

// Run through sudo, the check would pass what the user's own dialog is refused: a warning
// then, in place of the plain OK.
std::optional<CheckFinding> SudoUserDenied(const std::string& node) {
    // sudo leaves the id of the user who called it in SUDO_UID. Unset, empty or malformed, it ends
    // as nullopt, and no warning is given.
    const char* sudoUid = std::getenv("SUDO_UID");
    const auto uid =
        ParseNumber(sudoUid != nullptr ? std::optional<std::string>(sudoUid) : std::nullopt);
    struct stat st {};
    // A warning needs all of this: the process is root, the caller is another user, the node can
    // be examined, and its mode refuses that caller. Otherwise nullopt makes CheckOpenAndMap use
    // its OK line.
    if (::geteuid() != 0 || !uid || *uid == 0 || ::stat(node.c_str(), &st) != 0 ||
        ModeLetsUserReadWrite(static_cast<uid_t>(*uid), st)) {
        return std::nullopt;
    }
    std::error_code ec;
    // The commands in the hint should name the file itself, not a link to it. When resolving
    // fails, the node as given has to serve.
    const fs::path target = fs::canonical(node, ec);
    const std::string user = UserNameOf(static_cast<uid_t>(*uid));
    return Warn("access",
                "root may open it, but " + user + ", who ran sudo, may not (" + ModeText(st) + ")",
                GroupHint(ec ? node : target.string(), st, static_cast<uid_t>(*uid), user));
}

// Filled in by CheckNodeKind when the node leads to a PCI resource file, with bar from 0 to 5. An
// empty optional of this type means that the PCI checks are skipped, as for a driver's device node
// or a page file.
struct PciResource {
    fs::path folder;      // the device's folder, links resolved
    std::string address;  // "0000:03:00.0"
    int bar = 0;
    bool writeCombined = false;
};

// The folder a user would look into for the device: sysfs's own name for it.
std::string ShownFolder(const PciResource& pci, const fs::path& sysfsRoot) {
    return (sysfsRoot / "bus" / "pci" / "devices" / pci.address).string();
}

// Ids: the number a user compares with the chip's, and the sign of a device that left.
CheckFinding CheckPciIds(const PciResource& pci, const fs::path& sysfsRoot) {
    const auto vendor = ParseNumber(ReadAttribute(pci.folder / "vendor"));
    const auto device = ParseNumber(ReadAttribute(pci.folder / "device"));
    if (vendor && *vendor == 0xFFFF) {
        return Fail("ids", "vendor id reads 0xffff: the device has left the bus",
                    "reseat or power the card, then: echo 1 | sudo tee " +
                        (sysfsRoot / "bus" / "pci" / "rescan").string());
    }
    if (vendor && device) {
        return Ok("ids", "vendor " + Hex(*vendor, 4) + ", device " + Hex(*device, 4) +
                             " ('lspci -nn -s " + pci.address + "' names them)");
    }
    return Warn("ids", "the vendor and device ids cannot be read",
                "lspci -nn -s " + pci.address + " shows them");
}

// The BAR: a memory range of at least a page, with an address.
CheckFinding CheckPciBar(const PciResource& pci, const fs::path& sysfsRoot) {
    const std::string bar = "BAR " + std::to_string(pci.bar);
    std::ifstream resources(pci.folder / "resource");
    std::string line;
    for (int i = 0; i <= pci.bar && std::getline(resources, line); ++i) {
    }
    unsigned long long start = 0;
    unsigned long long end = 0;
    unsigned long long flags = 0;
    if (!resources || std::sscanf(line.c_str(), "%llx %llx %llx", &start, &end, &flags) != 3) {
        return Warn(
            "bar",
            "the size of " + bar + " cannot be read from " + (pci.folder / "resource").string(),
            "lspci -vv -s " + pci.address + " lists the BARs and sizes");
    }
    if (start == 0 && end == 0) {
        return Fail("bar", bar + " has no address: it was never assigned",
                    "'lspci -vv -s " + pci.address +
                        "' shows it; a rescan may assign it: echo 1 | sudo tee " +
                        (sysfsRoot / "bus" / "pci" / "rescan").string());
    }
    if ((flags & kResourceIo) != 0 || (flags & kResourceMem) == 0) {
        return Fail("bar", bar + " is a range of I/O ports, which cannot be mapped",
                    "name the memory BAR that holds the registers ('lspci -vv -s " + pci.address +
                        "' lists them)");
    }
    if (end - start + 1 < kRegisterWindowSize) {
        return Fail("bar",
                    bar + " holds " + Bytes(end - start + 1) + ", less than the register page of " +
                        Bytes(kRegisterWindowSize),
                    "name the BAR that holds the registers ('lspci -vv -s " + pci.address +
                        "' lists them and their sizes)");
    }
    return Ok("bar", bar + ": " + Bytes(end - start + 1) + " of memory at " + Hex(start, 1));
}

std::optional<CheckFinding> CheckWriteCombining(const PciResource& pci) {
    if (!pci.writeCombined) {
        return std::nullopt;
    }
    return Warn("bar", "a write-combining mapping, which may merge and reorder register stores",
                "name resource" + std::to_string(pci.bar) + " instead");
}

// Memory decoding: the COMMAND register says it; "enable" is the kernel's count of users,
// which is all there is where config cannot be read.
CheckFinding CheckPciDecoding(const PciResource& pci, const fs::path& sysfsRoot) {
    const auto enable = ParseNumber(ReadAttribute(pci.folder / "enable"));
    const std::string enableHint = "echo 1 | sudo tee " + ShownFolder(pci, sysfsRoot) + "/enable";
    std::optional<unsigned> command;
    {
        std::ifstream config(pci.folder / "config", std::ios::binary);
        unsigned char header[6] = {};
        if (config.read(reinterpret_cast<char*>(header), sizeof header)) {
            command = static_cast<unsigned>(header[4] | (header[5] << 8));
        }
    }
    if (command) {
        const std::string value = "COMMAND " + Hex(*command, 4);
        if ((*command & kCommandMemorySpace) != 0) {
            return Ok("decoding", "memory decoding is on (" + value + ")");
        }
        if (!enable || *enable == 0) {
            return Fail("decoding",
                        "memory decoding is off (" + value + "): the BAR does not answer",
                        enableHint);
        }
        // Enabling again only counts one more user; the bit itself has to be set.
        return Fail("decoding",
                    "memory decoding is off (" + value + ") although the kernel enabled the device",
                    "sudo setpci -s " + pci.address + " COMMAND=0x02:0x02");
    }
    if (enable) {
        if (*enable == 0) {
            return Fail("decoding",
                        "the device is not enabled (enable 0): memory decoding is most likely off",
                        enableHint);
        }
        return Ok("decoding", "the device is enabled (enable " + std::to_string(*enable) + ")");
    }
    return Warn("decoding", "whether memory decoding is on cannot be read",
                "'lspci -vv -s " + pci.address + "' shows it: Control: Mem+ is on");
}

// Power: in D3 the BAR reads all ones. Nothing to say where the kernel tells nothing.
std::optional<CheckFinding> CheckPciPower(const PciResource& pci, const fs::path& sysfsRoot) {
    const std::string wakeHint = "wake it and keep it awake: echo on | sudo tee " +
                                 ShownFolder(pci, sysfsRoot) + "/power/control";
    const std::optional<std::string> power = ReadAttribute(pci.folder / "power_state");
    if (power) {
        if (*power == "D0") {
            return Ok("power", "awake (D0)");
        }
        if (*power == "unknown") {
            // The kernel learns the state when it enables the device; decoding decides.
            return Ok("power", "state not yet known to the kernel (unknown)");
        }
        if (power->starts_with("D3")) {
            return Fail("power", "asleep in " + *power + ": its registers do not answer", wakeHint);
        }
        return Warn("power", "in power state " + *power, wakeHint);
    }
    const std::optional<std::string> runtime =
        ReadAttribute(pci.folder / "power" / "runtime_status");
    if (runtime && *runtime == "suspended") {
        return Fail("power", "suspended by runtime power management", wakeHint);
    }
    return std::nullopt;
}

// A driver: one that runs the chip sees the tool's writes as surprises. The holders that only
// reserve a device for other users of it do not run the chip.
CheckFinding CheckPciDriver(const PciResource& pci, const fs::path& sysfsRoot) {
    std::error_code ec;
    const fs::path driverLink = pci.folder / "driver";
    if (!fs::is_symlink(driverLink, ec)) {
        return Ok("driver", "no driver bound");
    }
    const std::string driver = fs::read_symlink(driverLink, ec).filename().string();
    if (driver == "pci-stub" || driver == "vfio-pci") {
        return Ok("driver", "held by " + driver + ", which leaves the chip alone");
    }
    return Warn("driver",
                "the driver " + driver + " runs the chip and sees the tool's writes as surprises",
                "for register work: echo " + pci.address + " | sudo tee " +
                    ShownFolder(pci, sysfsRoot) + "/driver/unbind");
}

// Lockdown refuses any mapping of a PCI resource file, root's too. Nothing to say where the
// kernel has no lockdown attribute.
std::optional<CheckFinding> CheckLockdown(const fs::path& sysfsRoot) {
    const std::optional<std::string> lockdown = LockdownMode(sysfsRoot);
    if (!lockdown) {
        return std::nullopt;
    }
    if (*lockdown == "none") {
        return Ok("lockdown", "the kernel is not locked down");
    }
    return Fail("lockdown",
                "the kernel is locked down (" + *lockdown +
                    "): it refuses to map PCI resource files, even for root",
                "register work needs a kernel without lockdown, usually Secure Boot switched "
                "off in the firmware set-up ('mokutil --sb-state' shows it)");
}

void CheckPciDevice(const PciResource& pci, const fs::path& sysfsRoot, NodeReport& report) {
    auto add = [&report](std::optional<CheckFinding> finding) {
        if (finding) {
            report.findings.push_back(std::move(*finding));
        }
    };
    add(CheckPciIds(pci, sysfsRoot));
    add(CheckPciBar(pci, sysfsRoot));
    add(CheckWriteCombining(pci));
    add(CheckPciDecoding(pci, sysfsRoot));
    add(CheckPciPower(pci, sysfsRoot));
    add(CheckPciDriver(pci, sysfsRoot));
    add(CheckLockdown(sysfsRoot));
}

// The node's name that leads nowhere: no file at all, or one that cannot be examined.
CheckFinding CheckAbsentNode(const std::string& node, const fs::path& sysfsRoot, int err) {
    if (err == ENOENT || err == ENOTDIR) {
        return Fail("node", "does not exist",
                    "find the chip's address with 'lspci -D', then: sudo ln -s " +
                        (sysfsRoot / "bus" / "pci" / "devices").string() + "/ADDRESS/resource0 " +
                        node + " (or give --device PATH)");
    }
    return Fail("node", std::string("cannot be examined: ") + std::strerror(err),
                "check the folders on the way to " + node);
}

// The resource files a PCI device's folder holds, "resource0, resource2".
std::string ResourceFilesIn(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        bool writeCombined = false;
        const std::string name = entry.path().filename().string();
        if (ResourceIndex(name, writeCombined) >= 0 && !writeCombined) {
            names.push_back(name);
        }
    }
    std::sort(names.begin(), names.end());
    std::string list;
    for (const std::string& name : names) {
        list += (list.empty() ? "" : ", ") + name;
    }
    return list;
}

CheckFinding CheckDanglingLink(const std::string& node, const std::string& linkText, int err) {
    if (err != ELOOP) {
        // The device may well be there and lack only the file the link names: then its
        // address has not changed, and what is missing is said.
        fs::path target(linkText);
        if (target.is_relative()) {
            target = fs::path(node).parent_path() / target;
        }
        const fs::path device = target.parent_path();
        bool writeCombined = false;
        std::error_code ec;
        if (IsPciAddress(device.filename().string()) && fs::is_directory(device, ec) &&
            ResourceIndex(target.filename().string(), writeCombined) >= 0) {
            const std::string present = ResourceFilesIn(device);
            return Fail("node",
                        "a link to " + linkText + ", which does not exist: the PCI device " +
                            device.filename().string() + " is there, but has no " +
                            target.filename().string() +
                            (present.empty() ? " and no resource file at all"
                                             : " (it has " + present + ")"),
                        present.empty() ? "'lspci -vv -s " + device.filename().string() +
                                              "' shows whether it has memory BARs at all"
                                        : "point " + node +
                                              " at the resource file of the BAR that holds the "
                                              "registers ('lspci -vv -s " +
                                              device.filename().string() + "' lists them)");
        }
    }
    return Fail(
        "node",
        err == ELOOP ? "a loop of links" : "a link to " + linkText + ", which does not exist",
        "the chip's PCI address may have changed ('lspci -D' lists them): point " + node +
            " at the resource file again");
}

// via: "a link to TARGET: " when the node is a link, else empty.
CheckFinding CheckCharacterNode(const struct stat& st, const std::string& via) {
    const std::string numbers =
        std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev));
    if (IsKernelMemoryDevice(st)) {
        return Fail(
            "node",
            via + "one of the kernel's memory devices (c " + numbers + "), not a register block",
            "point it at the chip's PCI resource file, "
            "/sys/bus/pci/devices/ADDRESS/resource0");
    }
    return Ok("node", via + "a character device node (c " + numbers + ")");
}

// Folders, block devices, FIFOs and sockets.
CheckFinding CheckOtherKindOfNode(const struct stat& st, const std::string& via) {
    const char* kind = S_ISDIR(st.st_mode)    ? "a folder"
                       : S_ISBLK(st.st_mode)  ? "a block device"
                       : S_ISFIFO(st.st_mode) ? "a FIFO"
                                              : "a socket";
    return Fail("node", via + kind + ", not a register node",
                "name the chip's PCI resource file, a driver's device node or a page file");
}

// A regular file inside sysfs: only a PCI device's resource file is a register block.
CheckFinding CheckSysfsFile(const fs::path& resolved, const fs::path& sysfsRoot,
                            const std::string& via, std::optional<PciResource>& pci) {
    bool writeCombined = false;
    const int bar = ResourceIndex(resolved.filename().string(), writeCombined);
    const std::string address = resolved.parent_path().filename().string();
    if (bar < 0 || !IsPciAddress(address)) {
        return Fail("node", via + "a sysfs file, but no PCI resource file",
                    "name resourceN of the chip's PCI device ('ls " +
                        (sysfsRoot / "bus" / "pci" / "devices").string() + "/ADDRESS/')");
    }
    pci = PciResource{resolved.parent_path(), address, bar, writeCombined};
    return Ok("node", via + "BAR " + std::to_string(bar) + " of the PCI device " + address);
}

// Any other regular file is a page file if it is one page, as the register window judges
// it (a shared-memory file may be more); a text file given by mistake would be written into.
CheckFinding CheckPageFile(const std::string& node, const struct stat& st, const std::string& via) {
    const auto size = static_cast<unsigned long long>(st.st_size);
    if (size < kRegisterWindowSize) {
        return Fail("node", via + "a regular file of " + Bytes(size) + ", shorter than a page",
                    "a page file holds exactly " + Bytes(kRegisterWindowSize) +
                        ": 'vardex-chipsim FILE' makes one");
    }
    const int look = ::open(node.c_str(), O_PATH | O_CLOEXEC);
    const std::optional<std::string> refusal =
        look >= 0 ? NotARegisterPage(look, st) : std::nullopt;
    if (look >= 0) {
        ::close(look);
    }
    if (refusal) {
        return Fail("node",
                    via + "a regular file of " + Bytes(size) + ", not a page file of exactly " +
                        Bytes(kRegisterWindowSize) + "; no program maps it",
                    "name the page file itself ('vardex-chipsim FILE' makes one), the chip's PCI "
                    "resource file or a driver's device node");
    }
    return Ok("node", via + "a page file of " + Bytes(size));
}

// What the node is: a FAIL ends the check of the node, anything else lets it go on.
CheckFinding CheckNodeKind(const std::string& node, const fs::path& sysfsRoot, NodeReport& report,
                           std::optional<PciResource>& pci) {
    struct stat linkStat {};
    if (::lstat(node.c_str(), &linkStat) != 0) {
        const int err = errno;
        report.missing = err == ENOENT || err == ENOTDIR;
        return CheckAbsentNode(node, sysfsRoot, err);
    }
    std::string linkText;
    if (S_ISLNK(linkStat.st_mode)) {
        std::error_code ec;
        linkText = fs::read_symlink(node, ec).string();
    }
    struct stat st {};
    if (::stat(node.c_str(), &st) != 0) {
        return CheckDanglingLink(node, linkText, errno);
    }
    std::error_code ec;
    const fs::path resolved = fs::canonical(node, ec);
    const std::string via = linkText.empty() ? "" : "a link to " + resolved.string() + ": ";

    if (S_ISCHR(st.st_mode)) {
        return CheckCharacterNode(st, via);
    }
    if (!S_ISREG(st.st_mode)) {
        return CheckOtherKindOfNode(st, via);
    }
    const fs::path root = fs::canonical(sysfsRoot, ec);
    if (!ec && IsInside(resolved, root)) {
        return CheckSysfsFile(resolved, sysfsRoot, via, pci);
    }
    return CheckPageFile(node, st, via);
}

// Opened as the tool opens it; the descriptor is closed at once.
CheckFinding CheckAccess(const std::string& node, bool& opens) {
    const int fd = ::open(node.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
    opens = fd >= 0;
    if (fd >= 0) {
        ::close(fd);
        return SudoUserDenied(node).value_or(Ok("access", UserName() + " may open it read-write"));
    }
    const int err = errno;
    struct stat st {};
    std::error_code ec;
    const std::string target = fs::canonical(node, ec).string();
    if ((err == EACCES || err == EPERM) && ::stat(node.c_str(), &st) == 0) {
        return AccessDenied(ec ? node : target, st);
    }
    if (err == EROFS) {
        return Fail("access", "it is on a read-only file system",
                    "sysfs is mounted read-only here (as in many containers): run on the host, "
                    "or mount it read-write");
    }
    return Fail("access", std::string("cannot be opened read-write: ") + std::strerror(err),
                "'ls -lL " + node + "' shows what it is");
}

// The same opener as the tool, so that its verdict is the tool's. On success *base is the
// mapped page, which the caller unmaps.
CheckFinding CheckMap(const std::string& node, const std::optional<PciResource>& pci,
                      const fs::path& sysfsRoot, volatile std::uint8_t** base) {
    std::string error;
    *base = OpenRegisterWindowAt(node, &error);
    if (*base != nullptr) {
        return Ok("map", "one page maps");
    }
    struct stat st {};
    const bool pageFile = !pci && ::stat(node.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    std::string hint = "'sudo dmesg | tail' shows the kernel's reason, if it gave one";
    if (pci && LockdownMode(sysfsRoot).value_or("none") != "none") {
        hint = "see the lockdown line";
    } else if (pageFile) {
        // The page's blocks are allocated before it is mapped.
        hint =
            "a page file needs its 4096 bytes on disk: free space on its file system, "
            "or make the page file elsewhere";
    }
    return Fail("map", "the register page does not map: " + error, hint);
}

// Loads only: each catalogued register once, as one aligned 32-bit read, through the access
// pair as every other access; not through the door, which may lead to a chip on another
// machine, while the check is about this machine's node.
CheckFinding CheckRegisterSample(volatile std::uint8_t* base) {
    volatile std::uint8_t* const window = g_pRegBase;
    g_pRegBase = base;
    std::vector<std::uint32_t> values;
    values.reserve(kRegisterCount);
    for (const RegisterEntry& entry : g_RegTable) {
        values.push_back(ReadRegister(entry.offset));
    }
    g_pRegBase = window;
    return JudgeRegisterSample(values);
}

}  // namespace

NodeReport CheckRegisterNode(const std::string& node, const std::string& sysfsRoot) {
    NodeReport report;
    report.node = node;
    std::optional<PciResource> pci;
    report.findings.push_back(CheckNodeKind(node, sysfsRoot, report, pci));
    if (report.findings.back().level == CheckLevel::kFail) {
        // Whether the tool stops here or goes on to the next node is decided by the open
        // alone, also for what cannot be a register block.
        if (!report.missing) {
            const int fd = ::open(node.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
            report.opens = fd >= 0;
            if (fd >= 0) {
                ::close(fd);
            }
        }
        return report;
    }
    if (pci) {
        CheckPciDevice(*pci, sysfsRoot, report);
    }
    report.findings.push_back(CheckAccess(node, report.opens));
    if (!report.opens) {
        return report;
    }
    volatile std::uint8_t* base = nullptr;
    report.findings.push_back(CheckMap(node, pci, sysfsRoot, &base));
    if (base == nullptr) {
        return report;
    }
    report.findings.push_back(CheckRegisterSample(base));
    ::munmap(const_cast<std::uint8_t*>(base), kRegisterWindowSize);
    return report;
}

}  // namespace regs
