// What the panel relies on from any RegisterPanelHost, checked through the interface alone.
// The panel tests run on FakePanelHost and the widget tests on the real dialog; running these
// checks on both holds the fake to the dialog's behaviour. Each check gives "" or what failed.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "panel/register_panel.h"

namespace test_support {

struct PanelHostCheck {
    const char* name;
    std::string (*run)(RegisterPanelHost& host);
};

namespace contract_detail {

inline std::string Read(RegisterPanelHost& host, int fieldId, int maxChars) {
    char text[64];
    std::memset(text, '#', sizeof text);
    host.GetFieldText(fieldId, text, maxChars);
    if (std::memchr(text, '\0', static_cast<std::size_t>(maxChars) + 1) == nullptr) {
        return "<not terminated within " + std::to_string(maxChars + 1) + " bytes>";
    }
    // The host may use the maxChars + 1 bytes it was given and no more.
    for (std::size_t i = static_cast<std::size_t>(maxChars) + 1; i < sizeof text; ++i) {
        if (text[i] != '#') {
            return "<wrote past " + std::to_string(maxChars + 1) + " bytes>";
        }
    }
    return text;
}

inline std::string Expect(const std::string& what, const std::string& got,
                          const std::string& wanted) {
    return got == wanted ? std::string() : what + ": \"" + got + "\", not \"" + wanted + "\"";
}

}  // namespace contract_detail

inline std::vector<PanelHostCheck> PanelHostContract() {
    using contract_detail::Expect;
    using contract_detail::Read;
    return {
        {"field text set is read back, field by field",
         [](RegisterPanelHost& host) {
             host.SetFieldText(2000, "1f");
             host.SetFieldText(2043, "0000ffff");
             host.SetFieldText(2001, "");
             std::string failed = Expect("2000", Read(host, 2000, kFieldTextMax), "1f");
             failed += Expect("2043", Read(host, 2043, kFieldTextMax), "0000ffff");
             failed += Expect("2001", Read(host, 2001, kFieldTextMax), "");
             return failed;
         }},
        {"a read takes at most maxChars characters and terminates them",
         [](RegisterPanelHost& host) {
             host.SetFieldText(2043, "123456789abcdef012");
             std::string failed = Expect("14", Read(host, 2043, kFieldTextMax), "123456789abcde");
             failed += Expect("3", Read(host, 2043, 3), "123");
             failed += Expect("0", Read(host, 2043, 0), "");
             return failed;
         }},
        {"the Write on Entry flag is the host's and pushing it keeps it",
         [](RegisterPanelHost& host) {
             std::string failed;
             for (const int flag : {1, 0, 1}) {
                 host.SetWriteOnEntry(flag);
                 host.PushWriteOnEntry();
                 if (host.WriteOnEntry() != flag) {
                     failed += "set " + std::to_string(flag) + ", read " +
                               std::to_string(host.WriteOnEntry()) + "; ";
                 }
             }
             return failed;
         }},
    };
}

}  // namespace test_support
