// The parts of vardex-regs check that hold on every platform: the fallback rule, the verdict
// on a register sample, and the report.
#include "tools/regs/device_check.h"

#include <algorithm>
#include <cstdio>
#include <set>
namespace regs {

// Each report decides whether there is a next one: the loop ends at the first node that opens, so
// only the last report can have opens set, and back() is then the node the tool would use. An
// empty list gives an empty result, for which PrintDeviceCheck returns 1.
std::vector<NodeReport> CheckRegisterNodes(const DeviceCheckOptions& options) {
    std::vector<NodeReport> reports;
    for (const std::string& node : options.nodes) {
        reports.push_back(CheckRegisterNode(node, options.sysfsRoot));
        if (reports.back().opens) {
            break;
        }
    }
    // The tool stands on the node that opened. When that one is sound, the missing nodes
    // before it are the normal case of the other chip, not a fault.
    const bool standsOnSoundNode =
        !reports.empty() && reports.back().opens &&
        std::none_of(reports.back().findings.begin(), reports.back().findings.end(),
                     [](const CheckFinding& f) { return f.level != CheckLevel::kOk; });
    if (standsOnSoundNode) {
        // The bound i + 1 < size() leaves out the last report, the one stood on. With a missing
        // first node and a sound second, only i = 0 runs: its "does not exist" becomes OK and
        // gains the name of the second node. A node that exists but does not open keeps its
        // failure.
        for (std::size_t i = 0; i + 1 < reports.size(); ++i) {
            if (reports[i].missing) {
                for (CheckFinding& finding : reports[i].findings) {
                    finding.level = CheckLevel::kOk;
                    finding.text += "; the tool goes on to " + reports.back().node;
                    finding.hint.clear();
                }
            }
        }
    }
    return reports;
}

// The set folds equal values, so size 1 means a uniform sample, and of those only all ones and all
// zeros are judged. A single ffffffff among other values passes. An empty sample has no distinct
// value and falls to the last branch as OK.
CheckFinding JudgeRegisterSample(std::span<const std::uint32_t> values) {
    CheckFinding finding{CheckLevel::kOk, "registers", "", ""};
    const std::set<std::uint32_t> distinct(values.begin(), values.end());
    const std::string count = std::to_string(values.size());
    if (distinct.size() == 1 && *distinct.begin() == 0xFFFFFFFFU) {
        // A read that no device claims ends in a master abort, which reads as all ones.
        finding.level = CheckLevel::kFail;
        finding.text = "all " + count +
                       " registers read ffffffff: the device does not answer (off the bus, "
                       "memory decoding off, asleep in D3, or a bus error)";
        finding.hint =
            "fix the decoding and power lines above; 'lspci -vv' shows Control: Mem- when "
            "decoding is off";
    } else if (distinct.size() == 1 && *distinct.begin() == 0) {
        finding.level = CheckLevel::kWarn;
        finding.text = "all " + count +
                       " registers read 0: a page nobody writes, or a BAR that is not the "
                       "chip's register block";
        finding.hint =
            "for a page file, start vardex-chipsim on it; for a PCI device, check that the "
            "node names the chip's function and BAR";
    } else {
        finding.text =
            count + " registers read, " + std::to_string(distinct.size()) + " different values";
    }
    return finding;
}

namespace {

const char* LevelText(CheckLevel level) {
    switch (level) {
        case CheckLevel::kOk:
            return "OK";
        case CheckLevel::kWarn:
            return "WARN";
        case CheckLevel::kFail:
            return "FAIL";
    }
    // Reached only by a value outside the enumeration. The switch has no default, so a compiler
    // can warn when a level is added without its text.
    return "?";
}

}  // namespace

int PrintDeviceCheck(const std::vector<NodeReport>& reports, std::ostream& out) {
    int failures = 0;
    int warnings = 0;
    for (std::size_t i = 0; i < reports.size(); ++i) {
        const NodeReport& report = reports[i];
        out << report.node;
        if (i > 0) {
            out << " (tried because " << reports[i - 1].node << " does not open)";
        }
        out << "\n";
        for (const CheckFinding& finding : report.findings) {
            char columns[32];
            // The columns take 2 + 5 + 1 + 10 + 1 = 19 characters, which is the indent of the hint
            // line below; change both together. A topic too long for the buffer is cut, not
            // written past its end.
            std::snprintf(columns, sizeof columns, "  %-5s %-10s ", LevelText(finding.level),
                          finding.topic.c_str());
            out << columns << finding.text << "\n";
            if (finding.level != CheckLevel::kOk && !finding.hint.empty()) {
                out << std::string(19, ' ') << "-> " << finding.hint << "\n";
            }
            failures += finding.level == CheckLevel::kFail ? 1 : 0;
            warnings += finding.level == CheckLevel::kWarn ? 1 : 0;
        }
    }
    if (failures > 0) {
        out << failures << " failed, " << warnings
            << " warned: no register window. Fix the first FAIL line, then run vardex-regs "
               "check again.\n";
    } else if (warnings > 0) {
        out << warnings << " warned: the register window opens, but read the WARN lines.\n";
    } else if (!reports.empty()) {
        out << "All checks passed: the tool can use " << reports.back().node << ".\n";
    } else {
        out << "No register node to check.\n";
    }
    // Warnings count against the status just as failures do, so a script sees 0 only when at least
    // one node was examined and each finding is OK.
    return failures + warnings == 0 && !reports.empty() ? 0 : 1;
}

}  // namespace regs
