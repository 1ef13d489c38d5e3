// vardex-regs check: why the register window does or does not work, found without writing a
// register. Each register node the tool would try is examined: what the node is, and for a PCI
// resource file the device behind it (memory decoding, power state, driver, BAR size, ids),
// whether this user may open it, whether the page maps, and whether the registers answer.
// The platform's probe lives in device_check_<platform>.cpp; the verdicts, the fallback rule
// and the report are shared.
#pragma once

#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <vector>

namespace regs {

enum class CheckLevel { kOk, kWarn, kFail };

// One line of the report: a topic ("node", "decoding", ...), what was found and, for a
// warning or a failure, the one thing to type or do next.
struct CheckFinding {
    CheckLevel level = CheckLevel::kOk;
    std::string topic;
    std::string text;
    std::string hint;
};

// Everything found about one register node.
struct NodeReport {
    std::string node;
    std::vector<CheckFinding> findings;
    bool missing = false;  // no file of that name at all (not even a dangling link)
    bool opens = false;    // it opened read-write, so the tool would stop at this node
};

struct DeviceCheckOptions {
    // Where the kernel's sysfs is mounted; tests give a fake tree in a temporary folder.
    std::string sysfsRoot = "/sys";
    // The nodes in the order the tool tries them.
    std::vector<std::string> nodes;
};

// Examines one node; never writes to it, nor to the device behind it. Platform-specific.
NodeReport CheckRegisterNode(const std::string& node, const std::string& sysfsRoot);

// Examines the nodes as the tool tries them: the next node only when this one does not open.
// A missing node that a later, working node stands in for (a Vorlan has no /dev/kavendix) is
// no fault.
std::vector<NodeReport> CheckRegisterNodes(const DeviceCheckOptions& options);

// The finding of a sample of the catalogued registers, read once each.
CheckFinding JudgeRegisterSample(std::span<const std::uint32_t> values);

// Prints one line per finding (and the hint under each warning or failure), then a summary.
// Returns the exit status: 0 when every finding is OK, 1 otherwise.
int PrintDeviceCheck(const std::vector<NodeReport>& reports, std::ostream& out);

}  // namespace regs
