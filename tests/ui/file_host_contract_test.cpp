// The file host contract on the real dialog, offscreen, with Qt's own file dialog answered as
// a user would; tests/unit/regfile runs it on the fake and tests/windows on the Win32 dialog.
#include "tests/support/file_host_contract.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QTemporaryDir>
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

class FileHostContractTest : public QObject {
    Q_OBJECT

  private slots:
    void init() { test_support::ResetAllForTest(); }

    void holds_data() {
        QTest::addColumn<int>("check");
        const auto checks = test_support::FileHostContract();
        for (int i = 0; i < static_cast<int>(checks.size()); ++i) {
            QTest::newRow(checks[static_cast<std::size_t>(i)].name) << i;
        }
    }
    void holds() {
        QFETCH(int, check);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        CRegisterDlg dlg(&OpenFakeWindow);
        test_support::FileHostRig rig{
            dlg, QFile::encodeName(folder.path()).toStdString(), "/", {}, {}, {}};
        rig.answerNextFileDialog = [](std::optional<std::string> typed, bool* save) {
            ui_test::AnswerNextModal<QFileDialog>([typed, save](QFileDialog* dialog) {
                *save = dialog->acceptMode() == QFileDialog::AcceptSave;
                if (!typed) {
                    dialog->reject();
                    return;
                }
                // The folder first, then the name as typed into the name field: a whole
                // path would wait for the folder's listing to load.
                const QFileInfo info(QFile::decodeName(typed->c_str()));
                dialog->setDirectory(info.absolutePath());
                if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
                    name->setText(info.fileName());
                }
                // OK, through the dialog's own accept, which adds the default suffix.
                static_cast<QDialog*>(dialog)->accept();
            });
        };
        rig.caption = [&dlg] { return dlg.windowTitle().toStdString(); };
        rig.answerNextBox = &ui_test::AnswerNextBox;
        const std::string failed =
            test_support::FileHostContract()[static_cast<std::size_t>(check)].run(rig);
        QVERIFY2(failed.empty(), failed.c_str());
    }
};

QTEST_MAIN(FileHostContractTest)
#include "file_host_contract_test.moc"
