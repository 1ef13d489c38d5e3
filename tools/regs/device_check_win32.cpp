// vardex-regs check on Windows: there is no sysfs to look behind the node, so the check says
// whether the driver's device (or the --device file) opens as the tool opens it, and then
// whether the registers answer through the tool's own opener.
#include <windows.h>

#include <vector>

#include "registers/register_catalogue.h"
#include "registers/register_window.h"
#include "registers/wide_text_win32.h"
#include "tools/regs/device_check.h"

namespace regs {

NodeReport CheckRegisterNode(const std::string& node, const std::string& /*sysfsRoot*/) {
    NodeReport report;
    report.node = node;
    // The register window's open, with a wide name: the driver read-write without sharing, so
    // a second user of it is refused; a page file shared for reading and writing, as a
    // running dialog holds it mapped.
    const bool driver = node.starts_with("\\\\.\\");
    const DWORD sharing = driver ? 0 : FILE_SHARE_READ | FILE_SHARE_WRITE;
    HANDLE handle = CreateFileW(WideFromUtf8(node).c_str(), GENERIC_READ | GENERIC_WRITE, sharing,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD err = GetLastError();
        const std::string code = " (error " + std::to_string(err) + ")";
        if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) {
            report.missing = true;
            report.findings.push_back({CheckLevel::kFail, "node", "does not exist" + code,
                                       "load the chip's driver, or give --device PATH"});
        } else if (err == ERROR_ACCESS_DENIED) {
            report.findings.push_back({CheckLevel::kFail, "access",
                                       "this user may not open it read-write" + code,
                                       "run as a user the driver admits"});
        } else if (err == ERROR_SHARING_VIOLATION) {
            report.findings.push_back({CheckLevel::kFail, "access",
                                       "another program has it open" + code,
                                       "close the other register tool first"});
        } else {
            report.findings.push_back({CheckLevel::kFail, "node", "cannot be opened" + code,
                                       "check the driver's installation"});
        }
        return report;
    }
    CloseHandle(handle);
    report.opens = true;
    report.findings.push_back({CheckLevel::kOk, "access", "opens read-write", ""});

    std::string error;
    volatile std::uint8_t* base = OpenRegisterWindowAt(node, &error);
    if (base == nullptr) {
        report.findings.push_back({CheckLevel::kFail, "map", "no register window: " + error,
                                   "the driver gave no address; check its installation"});
        return report;
    }
    report.findings.push_back({CheckLevel::kOk, "map", "the register window opens", ""});
    // Loads only.
    std::vector<std::uint32_t> values;
    for (const RegisterEntry& entry : g_RegTable) {
        const std::uint32_t value =
            *reinterpret_cast<const volatile std::uint32_t*>(base + entry.offset);
        values.push_back(value);
    }
    // A file's view is ours to release; the driver's mapping is not.
    if (!driver) {
        UnmapViewOfFile(const_cast<std::uint8_t*>(base));
    }
    report.findings.push_back(JudgeRegisterSample(values));
    return report;
}

}  // namespace regs
