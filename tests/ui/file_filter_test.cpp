// The file dialogs' filter in Qt's spelling, which takes its patterns from the last
// parenthesised group of each entry.
#include "ui/file_filter.h"

#include <QTest>

#include "regfile/file_commands.h"

class FileFilterTest : public QObject {
    Q_OBJECT

  private slots:
    // Each filter is a run of name and pattern pairs parted by bars, and an empty name ends the
    // run.
    void translatesToTheToolkitForm_data() {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("translated");
        // clang-format off
        QTest::newRow("register files") << kRegisterFileFilter << "Vardex Register Files(*.rgf);;All Files (*.*)";
        QTest::newRow("pattern added")  << "Text|*.txt||"                     << "Text (*.txt)";
        QTest::newRow("other group")    << "Text (plain)|*.txt||"             << "Text (plain) (*.txt)";
        // A group in the name counts only if it equals the pattern list: *.log differs from *.txt,
        // so the real pattern is appended.
        QTest::newRow("wrong pattern")  << "Logs (*.log)|*.txt||"             << "Logs (*.log) (*.txt)";
        // The name's own group already lists both patterns, so no second group is added; the
        // semicolons become the spaces Qt expects.
        QTest::newRow("list named")     << "Both (*.rgf;*.bak)|*.rgf;*.bak||" << "Both (*.rgf *.bak)";
        QTest::newRow("list added")     << "Both|*.rgf;*.bak||"               << "Both (*.rgf *.bak)";
        // B has no pattern after it, so the pair is dropped.
        QTest::newRow("no pattern")     << "A|*.a|B||"                        << "A (*.a)";
        QTest::newRow("no end")         << "A|*.a|B|*.b"                      << "A (*.a);;B (*.b)";
        // The empty name after *.a ends the list and B is not reached.
        QTest::newRow("ends early")     << "A|*.a||B|*.b||"                   << "A (*.a)";
        QTest::newRow("empty")          << ""                                 << "";
        // clang-format on
    }
    void translatesToTheToolkitForm() {
        QFETCH(QString, filter);
        QFETCH(QString, translated);
        QCOMPARE(QString::fromStdString(TranslateFileFilter(filter.toStdString())), translated);
    }
};

QTEST_APPLESS_MAIN(FileFilterTest)
#include "file_filter_test.moc"
