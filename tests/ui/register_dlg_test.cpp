// The register dialog on the offscreen platform, over the recording fake of the register
// access pair. Message boxes, file dialogs and the About box are faked, so nothing blocks.
#include "ui/register_dlg.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QFocusEvent>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QWindow>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "panel/register_panel.h"
#include "regfile/file_commands.h"
#include "registers/register_catalogue.h"
#include "registers/register_window.h"
#include "templates/dialog_template.h"
#include "tests/support/recording_register_access.h"
#include "tests/support/reset_all.h"
#include "ui/edit_control.h"
#include "ui/message_box.h"
#include "ui/register_app.h"
#include "ui/template_builder.h"

namespace {

// Never dereferenced: the recording fake serves every access.
std::uint8_t g_page[kRegisterWindowSize];

// The opener a test dialog gets unless it names another. OnInitDialog succeeds on its non-null
// pointer, while the values the dialog then shows come from the fake's table, so tests change a
// register with fake_registers::Set and not through this page.
volatile std::uint8_t* OpenFakeWindow() {
    return g_page;
}
// A null page is how an opener reports that the registers can't be reached. RunDialog then gives
// up with kExitNoRegisterWindow before it reads or writes a register.
volatile std::uint8_t* OpenNoWindow() {
    return nullptr;
}

// One MessageBox call as a test looks at it later. The text and caption are copied into strings,
// so they outlast the caller's pointers; the type is kept as its raw bits, so a test can compare
// the whole value, such as 0x124.
struct ShownMessage {
    std::string text;
    std::string caption;
    unsigned type;
};

// The real dialog with its modal calls cut short: each override returns at once and leaves a
// record or a count behind. Building, focus, timer, register and menu code is still that of
// CRegisterDlg, so a test set up with this class exercises the dialog itself.
class CTestRegisterDlg : public CRegisterDlg {
  public:
    explicit CTestRegisterDlg(WindowOpener opener = &OpenFakeWindow)
        : CRegisterDlg(std::move(opener)) {}

    // Gives the same answer to each box, whatever buttons the type asks for, until the test
    // changes messageAnswer. The call is recorded first, so a test can tell a box answered No from
    // one that never came.
    int MessageBox(const char* text, const char* caption, unsigned type) override {
        messages.push_back({text, caption, type});
        return messageAnswer;
    }
    // Without a fileChoice this acts as Cancel: false, and choice is left as it was. The request
    // is stored before that, so the name and extension proposed by a cancelled dialog can still be
    // checked. A set fileChoice isn't used up; it answers later dialogs too until the test resets
    // it.
    bool RunFileDialog(const FileDialogRequest& request, FileDialogChoice& choice) override {
        fileRequests.push_back(request);
        if (!fileChoice) {
            return false;
        }
        choice = *fileChoice;
        return true;
    }

    std::vector<ShownMessage> messages;
    // No by default, so a click on Write MASK writes nothing unless the test has set kIdYes
    // beforehand.
    int messageAnswer = kIdNo;
    std::vector<FileDialogRequest> fileRequests;
    std::optional<FileDialogChoice> fileChoice;
    std::optional<QString> aboutText;  // string 101 as the test wants it
    int aboutBoxes = 0;

  protected:
    // The optional tells "not replaced" from "replaced by an empty text": only an unset aboutText
    // falls through to the real resource. The id isn't looked at, so once a test sets the text, a
    // load of any id gets it.
    QString LoadString(int id) const override {
        return aboutText ? *aboutText : CRegisterDlg::LoadString(id);
    }
    void RunAboutBox() override { ++aboutBoxes; }
};

// Gives 0 both for a null widget and for one without the controlId property, so the result of
// QApplication::focusWidget() can be passed in directly even when nothing has the focus.
int ControlIdOf(const QWidget* widget) {
    const QVariant id = widget != nullptr ? widget->property("controlId") : QVariant();
    return id.isValid() ? id.toInt() : 0;
}

// Leaves out the separators, which carry no command, and keeps the menu's order, so a comparison
// with a list checks the order of the items as well as their presence.
std::vector<unsigned> MenuCommands(const QMenu* menu) {
    std::vector<unsigned> commands;
    for (const QAction* action : menu->actions()) {
        if (!action->isSeparator()) {
            commands.push_back(action->data().toUInt());
        }
    }
    return commands;
}

// Returns nullptr when the menu lacks the command; systemMenuItems relies on this to pass over the
// text checks for the short menu.
QAction* MenuAction(const QMenu* menu, unsigned command) {
    for (QAction* action : menu->actions()) {
        if (!action->isSeparator() && action->data().toUInt() == command) {
            return action;
        }
    }
    return nullptr;
}

// Counts the writes since the last ClearLog or Reset. The cast gives QCOMPARE an int to set
// against plain int literals.
int WriteCount() {
    return static_cast<int>(fake_registers::Writes().size());
}

}  // namespace

// Qt Test runs the private slots as tests, calling init before each one and before each data row.
// A slot whose name ends in _data fills the table for its namesake. The register table g_RegTable
// and g_nFocusedField are process-wide, so the tests depend on init for a known start and not on
// the order they run in.
class RegisterDlgTest : public QObject {
    Q_OBJECT

  private:
    // A dialog past its initialisation, shown and active, as the modal run leaves it.
    std::unique_ptr<CTestRegisterDlg> StartDialog() {
        // Calls OnInitDialog by hand, as no modal loop runs here. Failure comes back as null
        // because QVERIFY leaves its function with a bare return, which a function with a result
        // can't use; callers check the pointer with QVERIFY(dlg) before touching it.
        auto dlg = std::make_unique<CTestRegisterDlg>();
        if (!dlg->OnInitDialog()) {
            return nullptr;
        }
        dlg->show();
        dlg->activateWindow();
        // Focus events and QApplication::focusWidget() only follow the active window, so the tests
        // that type or press Tab must not start before the dialog is active.
        if (!QTest::qWaitForWindowActive(dlg.get())) {
            return nullptr;
        }
        return dlg;
    }

    // Moves the focus to a field the way the keyboard does and clears the access log.
    static void FocusField(CRegisterDlg& dlg, int fieldId) {
        // Moving the focus leaves the field that had it, and with Write on Entry ticked that
        // commit writes registers. The log is therefore cleared last, after pending events have
        // run, so a later WriteCount() sees only what the test itself causes.
        dlg.Field(fieldId)->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
        fake_registers::ClearLog();
    }

  private slots:
    void init() {
        test_support::ResetAllForTest();
        // Gives each register its own value, 0x10 plus its index, so a value that lands in the
        // wrong field shows up: index 10 (field 2010) holds 0x1a, index 44 (field 2044) holds
        // 0x3c. This must follow the reset, which empties the table, and precede the dialog, which
        // reads it at initialisation.
        for (int index = 0; index < kRegisterCount; ++index) {
            fake_registers::Set(g_RegTable[index].offset, 0x10u + static_cast<unsigned>(index));
        }
    }

    // Looks at what the constructor alone has built; OnInitDialog isn't called, so the check box
    // is still clear. Expected positions go through the same DialogUnitsToPixels as the base units
    // above, so this pins how rows are turned into widgets rather than the arithmetic of the
    // conversion.
    void builtDialogMatchesTheTemplate() {
        CTestRegisterDlg dlg;
        const DialogTemplate& t = RegisterDialogTemplate();
        QCOMPARE(dlg.windowTitle(), QStringLiteral("Vardex/Vorlan Registers"));
        const DialogBaseUnits units = BaseUnitsOf(TemplateFont(t));
        QVERIFY(units.cx > 0 && units.cy > 0);
        QCOMPARE(BaseUnitsOf(dlg.font()), units);
        const PixelRect client =
            DialogUnitsToPixels(DialogUnitRect{0, 0, t.width, t.height}, units);
        // Equal minimum and maximum sizes are what make the dialog's size fixed; that goes with a
        // minimise button but no maximise button.
        QCOMPARE(dlg.minimumSize(), QSize(client.w, client.h));
        QCOMPARE(dlg.maximumSize(), QSize(client.w, client.h));
        QVERIFY(dlg.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
        QVERIFY(!dlg.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));

        // The template's widgets are the dialog's first children, in row order.
        // One widget per row; the tab-order test shows they were created in row order.
        int built = 0;
        // Only direct children that carry a controlId are counted, so helper objects of the dialog
        // don't matter. The count catches a widget too many, the lookup by name below a row
        // without its widget.
        for (QObject* child : dlg.children()) {
            auto* widget = qobject_cast<QWidget*>(child);
            built += widget != nullptr && widget->property("controlId").isValid() ? 1 : 0;
        }
        QCOMPARE(built, static_cast<int>(t.controls.size()));

        for (const ControlTemplate& row : t.controls) {
            const QByteArray what = ControlObjectName(row).toUtf8();
            // The object name is the key between a row and its widget. Other tests spell such
            // names out, such as ctl2010 for a numbered control and static:BRIGHT for a label, so
            // a change to the naming breaks them too.
            auto* widget = dlg.findChild<QWidget*>(ControlObjectName(row));
            QVERIFY2(widget != nullptr, what.constData());
            QCOMPARE(ControlIdOf(widget), row.id);
            const PixelRect r = DialogUnitsToPixels(row.rect, units);
            QVERIFY2(widget->geometry() == QRect(r.x, r.y, r.w, r.h), what.constData());
            const bool tabStop = (row.style & kWsTabStop) != 0;
            switch (row.kind) {
                case ControlKind::kEdit: {
                    auto* edit = qobject_cast<CEditControl*>(widget);
                    QVERIFY2(edit != nullptr, what.constData());
                    QCOMPARE(edit, dlg.Field(row.id));
                    QVERIFY(edit->hasFrame());
                    QCOMPARE(edit->isReadOnly(), (row.style & kEsReadOnly) != 0);
                    // Fields take the focus from clicks as well as from Tab, unlike the buttons
                    // and the check box below, whose policy is Tab at most.
                    QCOMPARE(edit->focusPolicy(), Qt::StrongFocus);
                    QVERIFY(edit->alignment().testFlag(Qt::AlignLeft));
                    break;
                }
                case ControlKind::kPushButton: {
                    auto* button = qobject_cast<QPushButton*>(widget);
                    QVERIFY2(button != nullptr, what.constData());
                    QCOMPARE(button->text(), QString::fromUtf8(row.text));
                    QVERIFY(button->autoDefault());
                    // Tab stops; the focus from a click comes from the left press alone.
                    QCOMPARE(button->focusPolicy(), tabStop ? Qt::TabFocus : Qt::NoFocus);
                    break;
                }
                case ControlKind::kAutoCheckBox: {
                    auto* box = qobject_cast<QCheckBox*>(widget);
                    QVERIFY2(box != nullptr, what.constData());
                    QCOMPARE(box->text(), QString::fromUtf8(row.text));
                    QVERIFY(!box->isChecked());  // clear until initialisation ticks it
                    QCOMPARE(box->focusPolicy(), Qt::TabFocus);
                    break;
                }
                case ControlKind::kStatic: {
                    auto* label = qobject_cast<QLabel*>(widget);
                    QVERIFY2(label != nullptr, what.constData());
                    QCOMPARE(label->text(), QString::fromUtf8(row.text));
                    QCOMPARE(label->focusPolicy(), Qt::NoFocus);
                    QVERIFY(label->alignment().testFlag(Qt::AlignLeft));
                    break;
                }
                case ControlKind::kGroupBox: {
                    auto* group = qobject_cast<QGroupBox*>(widget);
                    QVERIFY2(group != nullptr, what.constData());
                    QCOMPARE(group->title(), QString::fromUtf8(row.text));
                    QCOMPARE(group->focusPolicy(), Qt::NoFocus);
                    break;
                }
                case ControlKind::kIcon:
                    QFAIL("the register dialog has no icon control");
            }
        }
    }

    void framesAndLabelsLieBelowTheFields() {
        // A group box drawn over a field must not take its clicks.
        auto dlg = StartDialog();
        QVERIFY(dlg);
        for (int fieldId = kFirstFieldId; fieldId <= kLastFieldId; ++fieldId) {
            CEditControl* field = dlg->Field(fieldId);
            // geometry() is in the dialog's coordinates, which is what childAt expects. childAt
            // returns the topmost visible child at the point, so the dialog must be shown, and a
            // frame stacked above the field would be returned in its place.
            const QPoint centre = field->geometry().center();
            QCOMPARE(dlg->childAt(centre), field);
        }
    }

    void tabWalksTheTemplateOrderAndWraps() {
        auto dlg = StartDialog();
        QVERIFY(dlg);
        // The expected walk is taken from the template, so a reordered row moves the expectation
        // with it. What stays fixed is that the first tab stop has the focus at the start and that
        // the walk wraps to kFirstFieldId.
        std::vector<int> expected;
        for (const ControlTemplate& row : RegisterDialogTemplate().controls) {
            if ((row.style & kWsTabStop) != 0) {
                expected.push_back(row.id);
            }
        }
        expected.push_back(kFirstFieldId);  // Tab from the check box wraps around

        // The starting focus is the first entry, so the loop sends one Tab fewer than there are
        // entries. The focus widget is asked for anew at each step, since a key must go to the
        // widget that has the focus by then.
        std::vector<int> visited = {ControlIdOf(QApplication::focusWidget())};
        for (std::size_t i = 1; i < expected.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            visited.push_back(ControlIdOf(QApplication::focusWidget()));
        }
        QCOMPARE(visited, expected);
    }

    void rightAfterStartTheFirstFieldHasTheFocus() {
        auto dlg = StartDialog();
        QVERIFY(dlg);
        QCOMPARE(QApplication::focusWidget(), dlg->Field(2000));
        QCOMPARE(g_nFocusedField, 2000);
        QVERIFY(dlg->WriteAllButton()->isDefault());
        QVERIFY(!dlg->WriteMaskButton()->isDefault());

        // The focused field keeps its text while its register changes; others follow.
        const QString shown = dlg->Field(2000)->text();
        // Register 10 serves as the clock: once field 2010 shows 77, a refresh has gone by, so an
        // unchanged field 2000 was really passed over and not merely not reached yet. Only the
        // text is held back; the shadow value in g_RegTable[0] still follows the chip to 0x99.
        fake_registers::Set(g_RegTable[0].offset, 0x99);
        fake_registers::Set(g_RegTable[10].offset, 0x77);
        QTRY_COMPARE(dlg->Field(2010)->text(), QStringLiteral("77"));
        QCOMPARE(dlg->Field(2000)->text(), shown);
        QCOMPARE(g_RegTable[0].value, 0x99u);
    }

    void initialisationFillsFieldsAndTicksWriteOnEntry() {
        CTestRegisterDlg dlg;
        QVERIFY(dlg.OnInitDialog());
        // A full refresh: 61 reads in catalogue order and no write.
        QCOMPARE(static_cast<int>(fake_registers::Reads().size()), kRegisterCount);
        QCOMPARE(WriteCount(), 0);
        // Field 2010 shows 0x10 + 10 = 0x1a, and field 2044 shows 0x10 + 44 = 0x3c padded to eight
        // digits, so the number of digits depends on the field.
        QCOMPARE(dlg.Field(2010)->text(), QStringLiteral("1a"));
        QCOMPARE(dlg.Field(2044)->text(), QStringLiteral("0000003c"));
        QVERIFY(dlg.RefreshTimerActive());
        QCOMPARE(dlg.WriteOnEntry(), 1);
        QVERIFY(dlg.WriteOnEntryBox()->isChecked());
        QVERIFY(dlg.messages.empty());

        QTest::mouseClick(dlg.WriteOnEntryBox(), Qt::LeftButton);
        QCOMPARE(dlg.WriteOnEntry(), 0);
        QVERIFY(!dlg.WriteOnEntryBox()->isChecked());
    }

    void fieldToolTips() {
        CTestRegisterDlg dlg;
        QVERIFY(dlg.OnInitDialog());
        QCOMPARE(dlg.Field(2010)->toolTip(), QStringLiteral("0x28 = Decoder Brightness"));
        QCOMPARE(dlg.Field(2000)->toolTip(), QStringLiteral("0x0 = Decoder Status"));
        QCOMPARE(dlg.Field(2049)->toolTip(), QStringLiteral("0x200 = GPIO Data I/O"));
        // The delays are read from the field's own style with the field passed as the widget,
        // because they're set for these fields and a question to the application's style could
        // give other numbers.
        for (int fieldId = kFirstFieldId; fieldId <= kLastFieldId; ++fieldId) {
            CEditControl* field = dlg.Field(fieldId);
            QVERIFY(!field->toolTip().isEmpty());
            QCOMPARE(field->style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay, nullptr, field),
                     100);
            // Within a tip's stay the next field's tip follows at Qt's quick wake-up (20 ms).
            QCOMPARE(field->style()->styleHint(QStyle::SH_ToolTip_FallAsleepDelay, nullptr, field),
                     1000);
        }
    }

    void fieldTipStaysASecondAndOncePerVisit() {
        auto dlg = StartDialog();
        QVERIFY(dlg);
        QWindow* window = dlg->windowHandle();
        CEditControl* bright = dlg->Field(2010);
        // Moves go through the window and not straight to a widget, so Qt itself works out which
        // widget is entered and left. mapTo turns the widget's coordinates into the dialog's.
        const auto hover = [&](const QWidget* widget, QPoint pos) {
            QTest::mouseMove(window, widget->mapTo(dlg.get(), pos));
        };
        const QPoint centre = bright->rect().center();
        hover(bright, centre);
        QTRY_VERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), bright->toolTip());

        // The pointer keeps moving inside the field: the tip goes after its second all the
        // same, and does not come back.
        QElapsedTimer shown;
        shown.start();
        // Shifting by one pixel on every other step makes each call a real move, without leaving
        // the field. The 5000 ms limit ends the loop if the tip never goes away, and the bounds
        // check below then fails.
        for (int step = 0; QToolTip::isVisible() && shown.elapsed() < 5000; ++step) {
            hover(bright, centre + QPoint(step % 2, 0));
            QTest::qWait(50);
        }
        // The tip was up a little before the clock started, and a busy machine may notice late
        // that it has gone, so a stay of one second is accepted anywhere from 500 up to 3000 ms.
        const qint64 stayed = shown.elapsed();
        QVERIFY2(stayed >= 500 && stayed < 3000, qPrintable(QString::number(stayed)));
        // Ten steps of 50 ms are about half a second, well over the 100 ms wake-up delay, so a tip
        // that was going to return would have had the time to do so.
        for (int step = 0; step < 10; ++step) {
            hover(bright, centre + QPoint(step % 2, 0));
            QTest::qWait(50);
            QVERIFY(!QToolTip::isVisible());
        }

        // Away onto its label and back: a new visit, a new tip.
        const QLabel* label = dlg->findChild<QLabel*>(QStringLiteral("static:BRIGHT"));
        QVERIFY(label != nullptr);
        hover(label, label->rect().center());
        QTest::qWait(50);
        hover(bright, centre);
        QTRY_VERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), bright->toolTip());
    }

    // The rows are the three ways in which the program, not the user, puts a value into a field.
    // Each has to leave the text scrolled to its start.
    void programValuesShowFromTheirFirstDigit_data() {
        QTest::addColumn<QString>("source");
        QTest::newRow("start-up") << QStringLiteral("start-up");
        QTest::newRow("refresh") << QStringLiteral("refresh");
        QTest::newRow("load") << QStringLiteral("load");
    }
    void programValuesShowFromTheirFirstDigit() {
        QFETCH(QString, source);
        // BRIGHT, a byte register's field, and the wider DMA_CTL field: eight digits fit
        // neither.
        const std::vector<std::pair<int, std::uint32_t>> values = {
            {2010, 0x12345678u},
            {2045, 0xabcdef12u}
        };
        // Changes only the fake's table; the dialog learns of it at its next read. So the start-up
        // row calls this before the dialog exists, and the refresh row calls it afterwards and
        // waits for a tick.
        const auto setChip = [&] {
            for (const auto& [fieldId, value] : values) {
                fake_registers::Set(g_RegTable[IndexOfFieldId(fieldId)].offset, value);
            }
        };
        if (source == QStringLiteral("start-up")) {
            setChip();
        }
        auto dlg = StartDialog();
        QVERIFY(dlg);
        QTemporaryDir dir;
        if (source == QStringLiteral("refresh")) {
            setChip();
            QTRY_COMPARE(dlg->Field(2045)->text(), QStringLiteral("abcdef12"));
        } else if (source == QStringLiteral("load")) {
            QVERIFY(dir.isValid());
            const QString path = dir.filePath(QStringLiteral("wide.rgf"));
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // Each line names a register by its offset in hex: 0X28 is the register of field 2010
            // and 0X10C that of field 2045. The file must be closed before the load so that its
            // bytes are on disk, and the caption check shows that the load was accepted.
            file.write("[VardexRegisters]\nReg0X28=0X12345678\nReg0X10C=0XABCDEF12\n");
            file.close();
            dlg->fileChoice = FileDialogChoiceOf(path.toStdString());
            dlg->OnSysCommand(kIdmLoadRegisters);
            QCOMPARE(dlg->windowTitle(), QStringLiteral("File: wide.rgf"));
        }

        for (const auto& [fieldId, value] : values) {
            CEditControl* field = dlg->Field(fieldId);
            const QString text = field->text();
            QCOMPARE(text, QString::asprintf("%08x", value));
            // A precondition for the picture below: if all eight digits fitted, the field would
            // look the same wherever the text was scrolled to.
            QVERIFY(!field->TextFits(text));
            // The left of the field must look as it does with only the digits that fit.
            QString fits = text;
            while (!field->TextFits(fits)) {
                fits.chop(1);
            }
            QVERIFY(!fits.isEmpty());
            // Only the strip taken by the digits that fit is compared, as a partly visible digit
            // may follow it. If five digits of 12345678 fit, the strip must show 12345; a field
            // scrolled to its end would show the last digits there.
            const QRect left(0, 0, field->fontMetrics().horizontalAdvance(fits), field->height());
            const QImage shown = field->grab().toImage().copy(left);
            // The same field is grabbed again with the short text, so font, frame and focus are
            // alike in both pictures and only the position of the text can make them differ.
            field->setText(fits);
            const QImage expected = field->grab().toImage().copy(left);
            QVERIFY2(shown == expected, qPrintable(QString::number(fieldId)));
        }
    }

    void refusedLoadKeepsTheCaptionAndTheNextSaveName() {
        auto dlg = StartDialog();
        QVERIFY(dlg);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // A successful save first gives the dialog a caption and a remembered name, which the
        // refused load below must leave alone.
        dlg->fileChoice =
            FileDialogChoiceOf(dir.filePath(QStringLiteral("bench.rgf")).toStdString());
        dlg->OnSysCommand(kIdmSaveRegisters);
        QCOMPARE(dlg->windowTitle(), QStringLiteral("File: bench.rgf"));

        // Another program's settings, picked by mistake: refused, as it holds no registers.
        const QString notes = dir.filePath(QStringLiteral("notes.txt"));
        QFile file(notes);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[Other]\nKey=1\n");
        file.close();
        dlg->fileChoice = FileDialogChoiceOf(notes.toStdString());
        dlg->OnSysCommand(kIdmLoadRegisters);
        QCOMPARE(dlg->messages.size(), std::size_t{1});
        QCOMPARE(dlg->messages[0].caption, std::string("Load Registers"));
        QCOMPARE(dlg->windowTitle(), QStringLiteral("File: bench.rgf"));

        // Clearing the choice cancels this last save, but its request is still recorded, and that
        // is where the remembered name shows: bench.rgf and not notes.txt.
        dlg->fileChoice.reset();
        dlg->OnSysCommand(kIdmSaveRegisters);
        QCOMPARE(dlg->fileRequests.back().initialName, std::string("bench.rgf"));
        QCOMPARE(dlg->fileRequests.back().defaultExt, std::string("rgf"));
    }

    void escapeOkAndCancelLeaveTheDialogOpen() {
        auto dlg = StartDialog();
        QVERIFY(dlg);
        QSignalSpy finished(dlg.get(), &QDialog::finished);
        QTest::keyClick(dlg->Field(2000), Qt::Key_Escape);
        // accept and reject are where a default button and Escape end up in a QDialog, so they're
        // called directly as well. Events are processed before the checks, so a close that was
        // only queued would be seen too.
        dlg->accept();
        dlg->reject();
        QCoreApplication::processEvents();
        QVERIFY(dlg->isVisible());
        QCOMPARE(finished.count(), 0);
        QVERIFY(dlg->RefreshTimerActive());
    }

    void enterRunsWriteAllWithoutCommittingTheTyping() {
        auto dlg = StartDialog();
        QVERIFY(dlg);
        FocusField(*dlg, 2010);
        dlg->Field(2010)->selectAll();
        QTest::keyClicks(dlg->Field(2010), QStringLiteral("7f"));
        QTest::keyClick(dlg->Field(2010), Qt::Key_Return);

        // Enter clicks the default button without moving the focus, so no field is left and
        // nothing is committed. The bulk write therefore sends register 10 as 0x1A, its start
        // value 0x10 + 10, while the field goes on showing 7f.
        const std::vector<RegisterAccess> writes = fake_registers::Writes();
        // A bulk write covers 58 of the 61 registers, and the interrupt mask is among those left
        // out. The same number stands in the other tests of the bulk write, so a change to the set
        // of skipped registers changes them all.
        QCOMPARE(static_cast<int>(writes.size()), 58);
        for (const RegisterAccess& write : writes) {
            if (write.offset == g_RegTable[10].offset) {
                QCOMPARE(write.value, 0x1Au);  // the shadow, not the text being typed
            }
        }
        QCOMPARE(QApplication::focusWidget(), dlg->Field(2010));
        QCOMPARE(dlg->Field(2010)->text(), QStringLiteral("7f"));
        QCOMPARE(g_nFocusedField, 2010);
        QVERIFY(dlg->isVisible());
    }

    void leavingAFieldCommitsIt() {
        auto dlg = StartDialog();
        QVERIFY(dlg);
        FocusField(*dlg, 2010);
        dlg->Field(2010)->selectAll();
        QTest::keyClicks(dlg->Field(2010), QStringLiteral("7f"));
        QTest::keyClick(dlg->Field(2010), Qt::Key_Tab);
        // The commit stores the typed value in the shadow first and the bulk write sends the
        // shadow afterwards, which is why the chip holds 0x7F as well.
        QCOMPARE(g_RegTable[10].value, 0x7Fu);
        QCOMPARE(WriteCount(), 58);
        QCOMPARE(fake_registers::Get(g_RegTable[10].offset), 0x7Fu);
        // Tab follows the template's rows, not the field ids, so the field after 2010 is 2012.
        QCOMPARE(g_nFocusedField, 2012);
    }

    void aPopupMenuDoesNotLeaveTheFieldButAnotherWindowDoes() {
        auto dlg = StartDialog();
        QVERIFY(dlg);
        FocusField(*dlg, 2010);
        // What Qt sends the focused field when a popup menu opens and closes. (The offscreen
        // platform also activates the popup's window, which no X11 window manager does.)
        QFocusEvent popupOut(QEvent::FocusOut, Qt::PopupFocusReason);
        QCoreApplication::sendEvent(dlg->Field(2010), &popupOut);
        QFocusEvent popupIn(QEvent::FocusIn, Qt::PopupFocusReason);
        QCoreApplication::sendEvent(dlg->Field(2010), &popupIn);
        QCOMPARE(WriteCount(), 0);
        QCOMPARE(g_nFocusedField, 2010);

        // Here the focus leaves because another window becomes active, which counts as leaving the
        // field: the commit and its bulk write run, and g_nFocusedField drops to 0, as no field
        // has the focus any more.
        QWidget other;
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        QCOMPARE(WriteCount(), 58);
        QCOMPARE(g_nFocusedField, 0);
    }

    void readOnlyMaskFieldTakesTheFocusButNoTyping() {
        auto dlg = StartDialog();
        QVERIFY(dlg);
        FocusField(*dlg, 2044);
        QCOMPARE(g_nFocusedField, 2044);
        const QString shown = dlg->Field(2044)->text();
        QTest::keyClicks(dlg->Field(2044), QStringLiteral("12"));
        QTest::keyClick(dlg->Field(2044), Qt::Key_Backspace);
        QCOMPARE(dlg->Field(2044)->text(), shown);
        // A read-only field is left like any other: its unchanged text is committed and the bulk
        // write follows, although nothing could be typed.
        QTest::keyClick(dlg->Field(2044), Qt::Key_Tab);
        QCOMPARE(g_nFocusedField, 0);  // focus went on to Write MASK
        QCOMPARE(WriteCount(), 58);    // the commit's bulk write, which skips the mask
    }

    void upperCaseFieldShowsTypedLettersInUpperCase() {
        auto dlg = StartDialog();
        QVERIFY(dlg);
        // Upper case belongs to this field and not to fields in general: in field 2010 a typed 7f
        // stays as it is.
        FocusField(*dlg, 2002);
        dlg->Field(2002)->clear();
        QTest::keyClicks(dlg->Field(2002), QStringLiteral("ff"));
        QCOMPARE(dlg->Field(2002)->text(), QStringLiteral("FF"));
    }

    void typingStopsWhenTheFieldIsFull() {
        auto dlg = StartDialog();
        QVERIFY(dlg);
        // Digits only: they are all as wide, so the first one rejected ends the text. (A
        // narrower letter after a rejected digit may still fit, as it would on the platform.)
        const QString typed = QStringLiteral("1234567890123456789");
        // These fields are measured one by one, because the limit is the width that TextFits
        // checks and not a fixed number of characters.
        for (int fieldId : {2000, 2045, 2043}) {
            CEditControl* field = dlg->Field(fieldId);
            FocusField(*dlg, fieldId);
            field->clear();
            QTest::keyClicks(field, typed);
            const QString text = field->text();
            QVERIFY2(text.size() >= 2, qPrintable(text));
            // Together these checks fix the limit exactly: the text is the start of what was
            // typed, it fits, and one more digit would not. At least two digits must have gone in,
            // so a field that takes no typing at all fails too.
            QVERIFY(text.size() < typed.size());
            QVERIFY2(typed.startsWith(text), qPrintable(text));
            QVERIFY(field->TextFits(text));
            QVERIFY(!field->TextFits(text + typed[text.size()]));
            // Deleting and typing again stays possible.
            QTest::keyClick(field, Qt::Key_Backspace);
            QTest::keyClick(field, Qt::Key_0);
            QCOMPARE(field->text().size(), text.size());
        }
        // Text set by the program is shown whole, even wider than the field.
        dlg->SetFieldText(2000, "123456789");
        QCOMPARE(dlg->Field(2000)->text(), QStringLiteral("123456789"));
    }

    void altWMovesBetweenTheTwoButtonsWithoutClicking() {
        auto dlg = StartDialog();
        QVERIFY(dlg);
        // Both buttons answer to Alt+W, and with a shared mnemonic Qt moves the focus between them
        // and clicks neither. The third press must return to the first button.
        QSignalSpy writeAll(dlg->WriteAllButton(), &QPushButton::clicked);
        QSignalSpy writeMask(dlg->WriteMaskButton(), &QPushButton::clicked);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_W, Qt::AltModifier);
        QWidget* first = QApplication::focusWidget();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_W, Qt::AltModifier);
        QWidget* second = QApplication::focusWidget();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_W, Qt::AltModifier);
        QCOMPARE(QApplication::focusWidget(), first);

        // Comparing sets leaves open which button gets the focus first and still demands two
        // different ones. The empty message list also shows that the question of Write MASK never
        // came up.
        const std::set<QWidget*> buttons = {dlg->WriteAllButton(), dlg->WriteMaskButton()};
        QCOMPARE((std::set<QWidget*>{first, second}), buttons);
        QCOMPARE(writeAll.count(), 0);
        QCOMPARE(writeMask.count(), 0);
        QVERIFY(dlg->messages.empty());
    }

    void systemMenuOpensFromBackgroundLabelsFramesAndKeys_data() {
        // target is an object name, with an empty one standing for the dialog itself. The reason
        // matters because a button treats the two cases differently: the menu key opens the system
        // menu there, a right-click doesn't.
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("reason");
        QTest::addColumn<bool>("opens");
        const int mouse = QContextMenuEvent::Mouse;
        const int keyboard = QContextMenuEvent::Keyboard;
        QTest::newRow("background") << QString() << mouse << true;
        QTest::newRow("label") << QStringLiteral("static:BRIGHT") << mouse << true;
        QTest::newRow("group box") << QStringLiteral("static:Decoder") << mouse << true;
        QTest::newRow("menu key in a field") << QStringLiteral("ctl2010") << keyboard << true;
        QTest::newRow("menu key on a button") << QStringLiteral("ctl1401") << keyboard << true;
        QTest::newRow("right-click on a button") << QStringLiteral("ctl1401") << mouse << false;
        QTest::newRow("right-click on the check box")
            << QStringLiteral("ctl1001") << mouse << false;
    }
    void systemMenuOpensFromBackgroundLabelsFramesAndKeys() {
        QFETCH(QString, target);
        QFETCH(int, reason);
        QFETCH(bool, opens);
        auto dlg = StartDialog();
        QVERIFY(dlg);
        QWidget* widget = target.isEmpty() ? dlg.get() : dlg->findChild<QWidget*>(target);
        QVERIFY(widget != nullptr);
        // The event is sent to the widget and not to the dialog. Qt passes a context menu event
        // that a widget ignores on to its parent, which is how a click on a label or a frame can
        // reach the dialog's menu.
        QContextMenuEvent event(static_cast<QContextMenuEvent::Reason>(reason), QPoint(1, 1),
                                widget->mapToGlobal(QPoint(1, 1)));
        QCoreApplication::sendEvent(widget, &event);
        QCOMPARE(dlg->SystemMenu()->isVisible(), opens);
        // Closes the popup even in a row where it wasn't expected to open, so it can't take the
        // focus or the keys of the next row.
        dlg->SystemMenu()->close();
    }

    void onlyALeftPressGivesAButtonTheFocus_data() {
        QTest::addColumn<int>("control");
        QTest::addColumn<int>("button");
        QTest::addColumn<bool>("takesFocus");
        // Crosses three controls with three mouse buttons, nine rows in all; only the left button
        // may take the focus.
        for (const auto& [control, name] : {
                 std::pair{kWriteAllButtonId,       "Write All" },
                 std::pair{kWriteMaskButtonId,      "Write MASK"},
                 std::pair{kWriteOnEntryCheckBoxId, "check box" }
        }) {
            QTest::addRow("right on %s", name) << control << int(Qt::RightButton) << false;
            QTest::addRow("middle on %s", name) << control << int(Qt::MiddleButton) << false;
            QTest::addRow("left on %s", name) << control << int(Qt::LeftButton) << true;
        }
    }
    void onlyALeftPressGivesAButtonTheFocus() {
        QFETCH(int, control);
        QFETCH(int, button);
        QFETCH(bool, takesFocus);
        auto dlg = StartDialog();
        QVERIFY(dlg);
        FocusField(*dlg, 2010);
        // Typing without leaving the field makes a lost focus visible in the shadow: register 10
        // stays at 0x1A as long as the field keeps the focus and becomes 0x7F as soon as it's
        // left.
        dlg->Field(2010)->selectAll();
        QTest::keyClicks(dlg->Field(2010), QStringLiteral("7f"));
        QWidget* widget = dlg->findChild<QWidget*>(QStringLiteral("ctl%1").arg(control));
        QVERIFY(widget != nullptr);

        const auto mouseButton = static_cast<Qt::MouseButton>(button);
        QTest::mousePress(widget, mouseButton);
        // Checked between press and release, because the focus has to move with the press and not
        // with the click that completes at the release.
        QCOMPARE(QApplication::focusWidget(), takesFocus ? widget : dlg->Field(2010));
        QTest::mouseRelease(widget, mouseButton);
        QCoreApplication::processEvents();
        if (takesFocus) {
            QCOMPARE(g_RegTable[10].value, 0x7Fu);  // the field was left, and committed
            return;
        }
        // Nothing was left, committed, clicked or written.
        QCOMPARE(QApplication::focusWidget(), dlg->Field(2010));
        QCOMPARE(g_nFocusedField, 2010);
        QCOMPARE(dlg->Field(2010)->text(), QStringLiteral("7f"));
        QCOMPARE(g_RegTable[10].value, 0x1Au);
        QCOMPARE(WriteCount(), 0);
        QVERIFY(dlg->messages.empty());
        QCOMPARE(dlg->WriteOnEntry(), 1);
        QVERIFY(dlg->WriteOnEntryBox()->isChecked());
    }

    void heldWriteButton_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("control");
        QTest::addColumn<bool>("refreshWaits");
        // Only the Write All rows are compared with this column. The Write MASK row checks the
        // number of writes and the shadow instead, so its 0 is a filler.
        QTest::addColumn<unsigned>("written");  // BRIGHT as the release writes it
        // A press takes the focus, which commits the typed 5a; the refresh waits for the
        // release, so the click writes what was typed.
        QTest::newRow("mouse on Write All") << "mouse" << kWriteAllButtonId << true << 0x5Au;
        QTest::newRow("mouse on Write MASK") << "mouse" << kWriteMaskButtonId << true << 0u;
        // Space presses a button that has the focus already: the commit came with the focus
        // move, and the ticks since then put the chip's value back as the refresh rule says.
        QTest::newRow("space on Write All") << "space" << kWriteAllButtonId << false << 0x1Au;
    }
    void heldWriteButton() {
        QFETCH(QString, how);
        QFETCH(int, control);
        QFETCH(bool, refreshWaits);
        QFETCH(unsigned, written);
        auto dlg = StartDialog();
        QVERIFY(dlg);
        // With Write on Entry off, leaving the field still stores 5a in the shadow but starts no
        // bulk write. That keeps the log empty until the release, so the writes found there belong
        // to the click.
        ToggleWriteOnEntry(*dlg);  // off: only the click writes
        dlg->messageAnswer = kIdYes;
        FocusField(*dlg, 2010);
        dlg->Field(2010)->selectAll();
        QTest::keyClicks(dlg->Field(2010), QStringLiteral("5a"));
        auto* button = dlg->findChild<QPushButton*>(QStringLiteral("ctl%1").arg(control));
        QVERIFY(button != nullptr);

        // A mouse press moves the focus and holds the button down in one step. Space needs the
        // focus on the button first, so the commit happens before the key goes down; the button is
        // left pressed in both cases.
        if (how == QStringLiteral("mouse")) {
            QTest::mousePress(button, Qt::LeftButton);
        } else {
            button->setFocus(Qt::TabFocusReason);
            QTest::keyPress(button, Qt::Key_Space);
        }
        QCOMPARE(QApplication::focusWidget(), button);
        QCOMPARE(g_RegTable[10].value, 0x5Au);
        // The chip changes its software reset register, which no click writes, while the
        // button is down, over several ticks.
        fake_registers::Set(g_RegTable[25].offset, 0x99);
        if (refreshWaits) {
            // Three periods are enough for ticks to have fallen due, so an unchanged field 2025
            // shows that they were held back.
            QTest::qWait(3 * static_cast<int>(kRefreshPeriodMs));
            QVERIFY(dlg->Field(2025)->text() != QStringLiteral("99"));
        } else {
            // A loaded machine may let a period or two go by before a tick.
            QTRY_COMPARE_WITH_TIMEOUT(dlg->Field(2025)->text(), QStringLiteral("99"), 10000);
        }
        // Holding the button must not write anything; the click, and with it the write, comes only
        // with the release.
        QCOMPARE(WriteCount(), 0);

        if (how == QStringLiteral("mouse")) {
            QTest::mouseRelease(button, Qt::LeftButton);
        } else {
            QTest::keyRelease(button, Qt::Key_Space);
        }
        if (control == kWriteAllButtonId) {
            // The mouse row writes 0x5A, since no refresh ran between the commit and the click. In
            // the space row ticks did run, and as nothing had been written yet they read 0x1A back
            // from the chip over the typed value, so that is what goes out.
            QCOMPARE(WriteCount(), 58);
            for (const RegisterAccess& write : fake_registers::Writes()) {
                if (write.offset == g_RegTable[10].offset) {
                    QCOMPARE(write.value, written);
                }
            }
        } else {
            QCOMPARE(dlg->messages.size(), std::size_t{1});
            QCOMPARE(WriteCount(), 1);  // the mask, and the typed value still in the shadow
            QCOMPARE(g_RegTable[10].value, 0x5Au);
        }
        // The tick that waited runs at the release, not a period later.
        QCoreApplication::processEvents();
        QCOMPARE(dlg->Field(2025)->text(), QStringLiteral("99"));
    }

    void altSpaceOpensTheSystemMenu() {
        auto dlg = StartDialog();
        QVERIFY(dlg);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space, Qt::AltModifier);
        QTRY_VERIFY(dlg->SystemMenu()->isVisible());
        dlg->SystemMenu()->close();
    }

    void closeByCloseBoxStopsTheTimerAndEndsWithOne() {
        auto dlg = StartDialog();
        QVERIFY(dlg);
        dlg->ShowHelp();
        // A QPointer turns null when its object is deleted, so the last check can accept both a
        // help window that was destroyed with the dialog's close and one that was merely hidden.
        QPointer<QTextBrowser> help = dlg->HelpWindow();
        QVERIFY(help && help->isVisible());
        QSignalSpy finished(dlg.get(), &QDialog::finished);
        QVERIFY(dlg->RefreshTimerActive());
        QVERIFY(dlg->close());
        QVERIFY(!dlg->RefreshTimerActive());
        QCOMPARE(dlg->result(), kDialogClosed);
        QCOMPARE(finished.count(), 1);
        QVERIFY(!dlg->isVisible());
        QVERIFY(help.isNull() || !help->isVisible());
    }

    void closingCommitsTheFieldBeingEdited() {
        auto dlg = StartDialog();
        QVERIFY(dlg);
        FocusField(*dlg, 2010);
        dlg->Field(2010)->selectAll();
        QTest::keyClicks(dlg->Field(2010), QStringLiteral("7f"));
        // No focus move comes before the close, so closing itself has to commit the typed text.
        // The shadow, the 58 writes and the chip's value together show that the commit ran in
        // full.
        QVERIFY(dlg->close());
        QCOMPARE(g_RegTable[10].value, 0x7Fu);
        QCOMPARE(WriteCount(), 58);
        QCOMPARE(fake_registers::Get(g_RegTable[10].offset), 0x7Fu);
        QCOMPARE(g_nFocusedField, 0);
    }

    void modalRunEndsWithOneAfterClose() {
        CTestRegisterDlg dlg;
        // exec blocks until the dialog ends, so the close is queued beforehand and runs once
        // exec's own event loop turns.
        QTimer::singleShot(0, &dlg, [&dlg] { dlg.close(); });
        QCOMPARE(dlg.exec(), kDialogClosed);
        QVERIFY(!dlg.RefreshTimerActive());
    }

    void applicationEndsWithZeroAfterClose() {
        CTestRegisterDlg dlg;
        QTimer::singleShot(0, &dlg, [&dlg] { dlg.close(); });
        // Two results are kept apart here: the dialog ends with kDialogClosed, while RunDialog
        // turns an ordinary close into 0.
        QCOMPARE(CRegisterApp::RunDialog(dlg), 0);
        QCOMPARE(dlg.result(), kDialogClosed);
    }

    void withoutRegisterWindowTheFatalBoxShowsAndNothingIsTouched() {
        CTestRegisterDlg dlg(&OpenNoWindow);
        QCOMPARE(CRegisterApp::RunDialog(dlg), kExitNoRegisterWindow);
        QCOMPARE(dlg.messages.size(), std::size_t{1});
        QCOMPARE(dlg.messages[0].text, std::string("Could not connect to Vardex Driver.\n"
                                                   "Application must terminate"));
        QCOMPARE(dlg.messages[0].caption, std::string("Fatal Error"));
        QCOMPARE(dlg.messages[0].type, 0x10u);
        // The failed open must be noticed before any register access, so even reads are missing
        // from the log.
        QVERIFY(fake_registers::Log().empty());
        QVERIFY(!dlg.isVisible());
        QVERIFY(!dlg.RefreshTimerActive());
        // The short menu shows that the About, Save and Load items are added only once the
        // register window is open.
        QCOMPARE(MenuCommands(dlg.SystemMenu()), (std::vector<unsigned>{kScMinimize, kScClose}));
    }

    void systemMenuItems_data() {
        QTest::addColumn<QString>("about");
        QTest::addColumn<std::vector<unsigned>>("commands");
        QTest::addColumn<int>("separators");
        QTest::newRow("string 101") << QString()
                                    << std::vector<unsigned>{kScMinimize, kScClose, kIdmAboutBox,
                                                             kIdmSaveRegisters, kIdmLoadRegisters}
                                    << 2;
        QTest::newRow("string 101 empty")
            << QStringLiteral("") << std::vector<unsigned>{kScMinimize, kScClose} << 0;
    }
    void systemMenuItems() {
        QFETCH(QString, about);
        QFETCH(std::vector<unsigned>, commands);
        QFETCH(int, separators);
        CTestRegisterDlg dlg;
        // A null QString means that the row leaves string 101 alone and the real resource is
        // loaded. One that isn't null, even if empty, replaces it.
        if (!about.isNull()) {
            dlg.aboutText = about;
        }
        QVERIFY(dlg.OnInitDialog());
        QCOMPARE(MenuCommands(dlg.SystemMenu()), commands);
        const QList<QAction*> actions = dlg.SystemMenu()->actions();
        // Separators are counted on their own because MenuCommands leaves them out. The full menu
        // has two, and the short one must not keep a stray line.
        QCOMPARE(static_cast<int>(std::count_if(actions.begin(), actions.end(),
                                                [](QAction* a) { return a->isSeparator(); })),
                 separators);
        // The texts are checked only if the About item is there; the command list compared above
        // has already settled whether it should be.
        if (QAction* aboutItem = MenuAction(dlg.SystemMenu(), kIdmAboutBox)) {
            QCOMPARE(aboutItem->text(), QStringLiteral("&About Vardex/Vorlan Register Tool..."));
            QCOMPARE(MenuAction(dlg.SystemMenu(), kIdmSaveRegisters)->text(),
                     QStringLiteral("Sa&ve Registers"));
            QCOMPARE(MenuAction(dlg.SystemMenu(), kIdmLoadRegisters)->text(),
                     QStringLiteral("&Load Registers"));
        }
    }

    void systemMenuDispatch() {
        auto dlg = StartDialog();
        QVERIFY(dlg);
        // Triggering the action goes through its connection to the dialog, so the wiring of the
        // menu is tested along with the command.
        MenuAction(dlg->SystemMenu(), kIdmAboutBox)->trigger();
        QCOMPARE(dlg->aboutBoxes, 1);
        // Any command whose upper bits say About opens it: the low four bits are reserved.
        dlg->OnSysCommand(kIdmAboutBox | 0x3);
        QCOMPARE(dlg->aboutBoxes, 2);

        // Save, cancelled: nothing changes.
        MenuAction(dlg->SystemMenu(), kIdmSaveRegisters)->trigger();
        QCOMPARE(dlg->fileRequests.size(), std::size_t{1});
        QVERIFY(dlg->fileRequests[0].save);
        QCOMPARE(dlg->windowTitle(), QStringLiteral("Vardex/Vorlan Registers"));

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const std::string path = dir.filePath(QStringLiteral("bench.rgf")).toStdString();
        // One choice serves both the save and the load that follows, so the load reads back the
        // file just written.
        dlg->fileChoice = FileDialogChoiceOf(path);
        MenuAction(dlg->SystemMenu(), kIdmSaveRegisters)->trigger();
        QCOMPARE(dlg->windowTitle(), QStringLiteral("File: bench.rgf"));
        QVERIFY(QFileInfo::exists(QString::fromStdString(path)));

        MenuAction(dlg->SystemMenu(), kIdmLoadRegisters)->trigger();
        // The cancelled save, the real save and the load make three requests, so the load is at
        // index 2.
        QCOMPARE(dlg->fileRequests.size(), std::size_t{3});
        QVERIFY(!dlg->fileRequests[2].save);
        QCOMPARE(dlg->windowTitle(), QStringLiteral("File: bench.rgf"));

        QSignalSpy finished(dlg.get(), &QDialog::finished);
        // Close from the system menu must end the dialog like its close box: finished once, the
        // same result, and the timer stopped.
        MenuAction(dlg->SystemMenu(), kScClose)->trigger();
        QCOMPARE(finished.count(), 1);
        QCOMPARE(dlg->result(), kDialogClosed);
        QVERIFY(!dlg->RefreshTimerActive());
    }

    void writeMaskAsksFirst() {
        auto dlg = StartDialog();
        QVERIFY(dlg);
        // Start-up has logged its reads by now; from here on the log holds only what the two
        // clicks cause.
        fake_registers::ClearLog();
        dlg->messageAnswer = kIdNo;
        dlg->WriteMaskButton()->click();
        QCOMPARE(dlg->messages.size(), std::size_t{1});
        QCOMPARE(dlg->messages[0].text, std::string("Write the Interrupt Mask register ?"));
        QCOMPARE(dlg->messages[0].caption, std::string("Watch Out!"));
        // 0x124 is 0x100 + 0x20 + 0x4: the second button as default, the question icon, and Yes
        // and No. Enter on this box therefore means No.
        QCOMPARE(dlg->messages[0].type, 0x124u);
        QCOMPARE(WriteCount(), 0);

        dlg->messageAnswer = kIdYes;
        dlg->WriteMaskButton()->click();
        // The whole list is compared, so Yes must lead to exactly one write. Its value is the one
        // read at start-up, 0x10 + 44 = 0x3C.
        QCOMPARE(fake_registers::Writes(),
                 (std::vector<RegisterAccess>{
                     {RegisterAccess::Kind::kWrite, kInterruptMaskOffset, 0x3Cu}
        }));
    }

    void f1OpensTheHelpPage() {
        auto dlg = StartDialog();
        QVERIFY(dlg);
        QTest::keyClick(dlg->Field(2000), Qt::Key_F1);
        QTextBrowser* help = dlg->HelpWindow();
        QVERIFY(help != nullptr);
        QTRY_VERIFY(help->isVisible());
        QVERIFY(help->toPlainText().contains(QStringLiteral("Write on Entry")));
        QVERIFY(help->toPlainText().contains(QStringLiteral("--simulate")));
    }

    void messageBoxesFollowTheirTypeBits_data() {
        // The type is read in groups of bits, and each group holds a number, not single flags. So
        // 0x30 is the exclamation icon and not 0x10 and 0x20 together, and 0x124 differs from 0x24
        // only in its default button.
        QTest::addColumn<unsigned>("type");
        QTest::addColumn<int>("icon");
        QTest::addColumn<QList<int>>("buttons");
        QTest::addColumn<int>("defaultButton");
        using B = QMessageBox::StandardButton;
        QTest::newRow("fatal: OK, stop")
            << 0x10u << int(QMessageBox::Critical) << QList<int>{B::Ok} << int(B::Ok);
        QTest::newRow("mask: Yes/No, question, No default")
            << 0x124u << int(QMessageBox::Question) << QList<int>{B::Yes, B::No} << int(B::No);
        QTest::newRow("Yes/No, first default")
            << 0x24u << int(QMessageBox::Question) << QList<int>{B::Yes, B::No} << int(B::Yes);
        QTest::newRow("OK, exclamation")
            << 0x30u << int(QMessageBox::Warning) << QList<int>{B::Ok} << int(B::Ok);
        // 0x200 asks for the third button as default although the box has only OK, so the choice
        // has to fall back to a button that exists.
        QTest::newRow("default beyond the buttons")
            << 0x200u << int(QMessageBox::NoIcon) << QList<int>{B::Ok} << int(B::Ok);
    }
    void messageBoxesFollowTheirTypeBits() {
        QFETCH(unsigned, type);
        QFETCH(int, icon);
        QFETCH(QList<int>, buttons);
        QFETCH(int, defaultButton);
        const auto box =
            MakeMessageBox(nullptr, QStringLiteral("text"), QStringLiteral("cap"), type);
        QCOMPARE(int(box->icon()), icon);
        QCOMPARE(box->windowTitle(), QStringLiteral("cap"));
        QList<int> actual;
        for (QAbstractButton* button : box->buttons()) {
            actual.push_back(int(box->standardButton(button)));
        }
        // The order of QDialogButtonBox-style buttons depends on the platform's layout, so both
        // lists are sorted and only the set of buttons counts.
        std::sort(actual.begin(), actual.end());
        std::sort(buttons.begin(), buttons.end());
        QCOMPARE(actual, buttons);
        QCOMPARE(int(box->standardButton(box->defaultButton())), defaultButton);
    }

    void messageBoxAnswers() {
        // The answers are the Win32 numbers, 1 for OK and 2 for Cancel. NoButton also gives 2, so
        // a box that ends without a button counts as cancelled.
        QCOMPARE(MessageBoxAnswer(QMessageBox::Ok), 1);
        QCOMPARE(MessageBoxAnswer(QMessageBox::Yes), kIdYes);
        QCOMPARE(MessageBoxAnswer(QMessageBox::No), kIdNo);
        QCOMPARE(MessageBoxAnswer(QMessageBox::Cancel), 2);
        QCOMPARE(MessageBoxAnswer(QMessageBox::NoButton), 2);
    }

    void commandLine_data() {
        // source and path count only in rows that run. The rows for errors, help and version carry
        // kDriver and an empty path as fillers, which commandLine doesn't compare.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("action");
        QTest::addColumn<int>("source");
        QTest::addColumn<QString>("path");
        using A = ParsedCommandLine::Action;
        using S = CommandLine::Source;
        QTest::newRow("none") << QStringList{} << int(A::kRun) << int(S::kDriver) << QString();
        QTest::newRow("device") << QStringList{"--device", "/tmp/page"} << int(A::kRun)
                                << int(S::kDevice) << QStringLiteral("/tmp/page");
        QTest::newRow("device=") << QStringList{"--device=/dev/x"} << int(A::kRun)
                                 << int(S::kDevice) << QStringLiteral("/dev/x");
        QTest::newRow("simulate") << QStringList{"--simulate"} << int(A::kRun) << int(S::kSimulate)
                                  << QString();
        QTest::newRow("both") << QStringList{"--device", "p", "--simulate"} << int(A::kError)
                              << int(S::kDriver) << QString();
        QTest::newRow("device without path")
            << QStringList{"--device"} << int(A::kError) << int(S::kDriver) << QString();
        QTest::newRow("positional")
            << QStringList{"file.rgf"} << int(A::kError) << int(S::kDriver) << QString();
        QTest::newRow("unknown") << QStringList{"--bogus"} << int(A::kError) << int(S::kDriver)
                                 << QString();
        QTest::newRow("help") << QStringList{"--help"} << int(A::kHelp) << int(S::kDriver)
                              << QString();
        // It promised the toolkit's options, which need an application object and a display.
        QTest::newRow("help-all") << QStringList{"--help-all"} << int(A::kError) << int(S::kDriver)
                                  << QString();
        QTest::newRow("version") << QStringList{"--version"} << int(A::kVersion) << int(S::kDriver)
                                 << QString();
    }
    void commandLine() {
        QFETCH(QStringList, arguments);
        QFETCH(int, action);
        QFETCH(int, source);
        QFETCH(QString, path);
        // The parser expects the program's name first, as in argv. The rows leave it out, so it's
        // added here.
        arguments.prepend(QStringLiteral("vardex-regtool"));
        const ParsedCommandLine parsed = ParseCommandLine(arguments);
        QCOMPARE(int(parsed.action), action);
        // Options mean something only when the program is to run. In the other cases the parser
        // has to supply a text, be it the error, the help or the version.
        if (parsed.action == ParsedCommandLine::Action::kRun) {
            QCOMPARE(int(parsed.options.source), source);
            QCOMPARE(QString::fromStdString(parsed.options.devicePath), path);
        } else {
            QVERIFY(!parsed.text.isEmpty());
        }
        if (parsed.action == ParsedCommandLine::Action::kVersion) {
            QCOMPARE(parsed.text, QStringLiteral("vardex-regtool " VARDEX_VERSION));
        }
        if (parsed.action == ParsedCommandLine::Action::kHelp) {
            QVERIFY(parsed.text.contains(QStringLiteral("--simulate")));
            QVERIFY(parsed.text.contains(QStringLiteral("--device")));
        }
    }
};

// A main of its own, in place of QTEST_MAIN, sets the application's name and version before the
// first test. The QApplication must come before any widget and outlive them all.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vardex-regtool"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VARDEX_VERSION));
    RegisterDlgTest test;
    // qExec returns the number of failed tests, so the process ends with 0 only if every test
    // passed.
    return QTest::qExec(&test, argc, argv);
}

#include "register_dlg_test.moc"
