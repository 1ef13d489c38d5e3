// The panel host contract on the real dialog, offscreen; tests/unit/panel runs it on the fake
// and tests/windows on the Win32 dialog.
#include "tests/support/panel_host_contract.h"

#include <QTest>
#include <cstdint>

#include "registers/register_catalogue.h"
#include "tests/support/reset_all.h"
#include "tests/ui/modal_answer.h"
#include "ui/register_dlg.h"

namespace {

// Never dereferenced: the recording fake serves every access.
std::uint8_t g_page[kRegisterWindowSize];

volatile std::uint8_t* OpenFakeWindow() {
    return g_page;
}

}  // namespace

class PanelHostContractTest : public QObject {
    Q_OBJECT

  private slots:
    void init() { test_support::ResetAllForTest(); }

    void holds_data() {
        QTest::addColumn<int>("check");
        const auto checks = test_support::PanelHostContract();
        for (int i = 0; i < static_cast<int>(checks.size()); ++i) {
            QTest::newRow(checks[static_cast<std::size_t>(i)].name) << i;
        }
    }
    void holds() {
        QFETCH(int, check);
        CRegisterDlg dlg(&OpenFakeWindow);
        test_support::PanelHostRig rig{dlg, &ui_test::AnswerNextBox};
        const std::string failed =
            test_support::PanelHostContract()[static_cast<std::size_t>(check)].run(rig);
        QVERIFY2(failed.empty(), failed.c_str());
    }
};

QTEST_MAIN(PanelHostContractTest)
#include "panel_host_contract_test.moc"
