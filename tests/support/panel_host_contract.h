// What the panel and the dialog session rely on from any RegisterPanelHost, checked through
// the interface and a small rig each host provides. The core tests run on FakePanelHost, the
// widget tests on the Qt dialog and the Windows tests on the Win32 one; running these checks
// on all three holds the fake to the dialogs' behaviour. Each check gives "" or what failed.
#pragma once

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "panel/register_panel.h"
#include "tests/support/message_box_answers.h"

namespace test_support {

// What a message box showed while it was open.
struct ShownBox {
    std::string text;
    std::string caption;
};

struct PanelHostRig {
    RegisterPanelHost& host;
    // The next message box the host opens is answered as a press of Enter answers it; what
    // it showed lands in *shown.
    std::function<void(ShownBox* shown)> answerNextBox;
};

struct PanelHostCheck {
    const char* name;
    std::string (*run)(PanelHostRig& rig);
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
    return got == wanted ? std::string() : what + ": \"" + got + "\", not \"" + wanted + "\"; ";
}

inline std::string ExpectNumber(const std::string& what, long got, long wanted) {
    return Expect(what, std::to_string(got), std::to_string(wanted));
}

}  // namespace contract_detail

inline std::vector<PanelHostCheck> PanelHostContract() {
    using contract_detail::Expect;
    using contract_detail::ExpectNumber;
    using contract_detail::Read;
    return {
        {"field text set is read back, field by field",
         [](PanelHostRig& rig) {
             RegisterPanelHost& host = rig.host;
             host.SetFieldText(2000, "1f");
             host.SetFieldText(2043, "0000ffff");
             host.SetFieldText(2001, "");
             std::string failed = Expect("2000", Read(host, 2000, kFieldTextMax), "1f");
             failed += Expect("2043", Read(host, 2043, kFieldTextMax), "0000ffff");
             failed += Expect("2001", Read(host, 2001, kFieldTextMax), "");
             return failed;
         }},
        {"a read takes at most maxChars characters and terminates them",
         [](PanelHostRig& rig) {
             RegisterPanelHost& host = rig.host;
             host.SetFieldText(2043, "123456789abcdef012");
             std::string failed = Expect("14", Read(host, 2043, kFieldTextMax), "123456789abcde");
             failed += Expect("3", Read(host, 2043, 3), "123");
             failed += Expect("0", Read(host, 2043, 0), "");
             return failed;
         }},
 // A refresh sets every field, whatever its style; a commit reads back what it set.
        {"the field styles do not change the value a set text holds",
         [](PanelHostRig& rig) {
             RegisterPanelHost& host = rig.host;
             // BRIGHT is narrower than eight digits, MASK is read-only, TDEC upper case.
             host.SetFieldText(2010, "12345678");
             host.SetFieldText(2044, "0000003c");
             host.SetFieldText(2002, "ff");
             std::string failed = Expect("2010", Read(host, 2010, kFieldTextMax), "12345678");
             failed += Expect("2044", Read(host, 2044, kFieldTextMax), "0000003c");
             const std::string tdec = Read(host, 2002, kFieldTextMax);
             if (tdec != "ff" && tdec != "FF") {
                 failed += "2002: \"" + tdec + "\", not ff in either case; ";
             }
             return failed;
         }},
        {"the Write on Entry flag is the host's and pushing it keeps it",
         [](PanelHostRig& rig) {
             RegisterPanelHost& host = rig.host;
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
 // g_nRefreshTimer keeps what the platform returned; the dialog's close and its
  // destruction both stop the timer, so a second stop must be harmless and say so.
        {"the refresh timer starts, restarts and stops once",
         [](PanelHostRig& rig) {
             RegisterPanelHost& host = rig.host;
             std::string failed;
             if (host.StartTimer(kRefreshTimerId, kRefreshPeriodMs) == 0) {
                 failed += "start gave 0; ";
             }
             if (host.StartTimer(kRefreshTimerId, kRefreshPeriodMs) == 0) {
                 failed += "a restart gave 0; ";
             }
             if (host.StopTimer(kRefreshTimerId) == 0) {
                 failed += "stop gave 0; ";
             }
             failed += ExpectNumber("a second stop", host.StopTimer(kRefreshTimerId), 0);
             return failed;
         }},
        {"a message box shows its text and answers with the button Enter chooses",
         [](PanelHostRig& rig) {
             struct Case {
                 unsigned type;
                 int answer;
             };
             // clang-format off
             const Case cases[] = {
                 {kMbYesNo | kMbIconQuestion | kMbDefButton2, kIdNo},
                 {kMbYesNo | kMbIconQuestion,                 kIdYes},
                 {kMbOk | kMbIconHand,                        kIdOk},
                 {kMbRetryCancel | kMbIconExclamation,        kIdRetry},
                 {kMbOkCancel | kMbDefButton2,                kIdCancel},
             };
             // clang-format on
             std::string failed;
             for (const Case& c : cases) {
                 ShownBox shown;
                 rig.answerNextBox(&shown);
                 const int answer =
                     rig.host.MessageBox(kWriteMaskQuestion, kWriteMaskCaption, c.type);
                 const std::string what = "type " + std::to_string(c.type);
                 failed += ExpectNumber(what, answer, c.answer);
                 failed += Expect(what + " text", shown.text, kWriteMaskQuestion);
                 failed += Expect(what + " caption", shown.caption, kWriteMaskCaption);
             }
             return failed;
         }},
    };
}

}  // namespace test_support
