// Start-up without a display: the tool must say so and end, not abort inside the toolkit.
#include <QProcess>
#include <QProcessEnvironment>
#include <QtTest>

#include "ui/register_app.h"

// The decision is tested twice: as a function of arguments and environment, row by row, and then
// through the real program in a process of its own, where an abort cannot take the test down with
// it.
class StartUpTest : public QObject {
    Q_OBJECT

  private slots:
    // Qt Test runs missingDisplay() once for each row. The arguments leave out the program name,
    // the environment holds NAME=value pairs, and the flag tells whether a reason is expected.
    void missingDisplay_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("environment");
        QTest::addColumn<bool>("missing");
        QTest::newRow("nothing") << QStringList{} << QStringList{} << true;
        // A variable that is set but empty counts as not set.
        QTest::newRow("empty DISPLAY") << QStringList{} << QStringList{"DISPLAY="} << true;
        QTest::newRow("X") << QStringList{} << QStringList{"DISPLAY=:0"} << false;
        QTest::newRow("Wayland") << QStringList{} << QStringList{"WAYLAND_DISPLAY=wayland-0"}
                                 << false;
        // The display may come from the command line alone, with one dash or two; the environment
        // is empty in both rows.
        QTest::newRow("-display") << QStringList{"-display", ":3"} << QStringList{} << false;
        QTest::newRow("--display") << QStringList{"--display", ":3"} << QStringList{} << false;
        // A list of windowing platforms aborts as well, as does a chosen one.
        QTest::newRow("xcb by variable")
            << QStringList{} << QStringList{"QT_QPA_PLATFORM=xcb"} << true;
        // The semicolon separates platforms to be tried in turn. Both of these need a display, so
        // the list is as good as xcb alone; the list ending in offscreen further down gives no
        // reason, since one entry can do without.
        QTest::newRow("wayland;xcb")
            << QStringList{} << QStringList{"QT_QPA_PLATFORM=wayland;xcb"} << true;
        // The command line outranks the variable: offscreen in the environment would do, yet the
        // chosen xcb still lacks its display.
        QTest::newRow("-platform xcb")
            << QStringList{"-platform", "xcb"} << QStringList{"QT_QPA_PLATFORM=offscreen"} << true;
        // Platforms without a display.
        QTest::newRow("offscreen by variable")
            << QStringList{} << QStringList{"QT_QPA_PLATFORM=offscreen"} << false;
        QTest::newRow("-platform offscreen")
            << QStringList{"-platform", "offscreen"} << QStringList{} << false;
        // What follows the colon is options for the platform and must not be taken as part of its
        // name.
        QTest::newRow("vnc with options")
            << QStringList{} << QStringList{"QT_QPA_PLATFORM=vnc:size=800x600"} << false;
        QTest::newRow("xcb, then offscreen")
            << QStringList{} << QStringList{"QT_QPA_PLATFORM=xcb;offscreen"} << false;
        // A -platform without its value is no choice of platform.
        QTest::newRow("-platform at the end") << QStringList{"-platform"} << QStringList{} << true;
    }
    void missingDisplay() {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, environment);
        QFETCH(bool, missing);
        // The function gets the list as a program would, with its own name first.
        arguments.prepend(QStringLiteral("vardex-regtool"));
        // Starts empty rather than from the system environment, so a DISPLAY of the machine
        // running the test has no influence.
        QProcessEnvironment env;
        for (const QString& pair : environment) {
            // Splits at the first equals sign only: "QT_QPA_PLATFORM=vnc:size=800x600" gives the
            // value "vnc:size=800x600", and "DISPLAY=" gives an empty one.
            env.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
        }
        const QString reason = MissingDisplayReason(arguments, env);
        QCOMPARE(!reason.isEmpty(), missing);
        if (missing) {
            QVERIFY(reason.contains(QStringLiteral("neither DISPLAY nor WAYLAND_DISPLAY is set")));
        }
    }

    // The real program under an empty environment: it used to abort (status 134).
    void programEndsWithTheReason() {
        QProcess tool;
        // The environment stays set on the QProcess, so the second start below runs without a
        // display as well.
        tool.setProcessEnvironment(QProcessEnvironment());
        // The device does not exist either; the message expected below is the one about the
        // display, so that has to be reported first.
        tool.start(QStringLiteral(VARDEX_REGTOOL),
                   {QStringLiteral("--device"), QStringLiteral("/nonexistent")});
        QVERIFY(tool.waitForFinished(30000));
        // An exit code means something only after a normal exit, so this is checked before it; an
        // abort would show as a crash.
        QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
        QCOMPARE(tool.exitCode(), kExitNoDisplay);
        const QString err = QString::fromLocal8Bit(tool.readAllStandardError());
        QVERIFY2(err.startsWith(QStringLiteral("vardex-regtool: no display to show the dialog on")),
                 qPrintable(err));
        QCOMPARE(tool.readAllStandardOutput(), QByteArray());

        // --help and --version need no display.
        tool.start(QStringLiteral(VARDEX_REGTOOL), {QStringLiteral("--version")});
        QVERIFY(tool.waitForFinished(30000));
        QCOMPARE(tool.exitCode(), 0);
    }
};

// Creates a QCoreApplication only, which lets the test itself run without a display.
QTEST_GUILESS_MAIN(StartUpTest)

#include "start_up_test.moc"
