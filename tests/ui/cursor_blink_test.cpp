/*
 * Checks that the application-wide cursor flash time drops to 0 after a spell without input,
 * returns on a key or mouse click, and is restored when the CCursorBlinkTimeout object goes. Every
 * test starts from 1000 ms, set in init, because the setting is shared by the whole process.
 */
#include "ui/cursor_blink.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

using namespace std::chrono_literals;

class CursorBlinkTest : public QObject {
    Q_OBJECT

  private slots:
    void init() { QApplication::setCursorFlashTime(1000); }

    void stopsAfterAQuietSpellAndBlinksAgainOnInput() {
        QLineEdit edit;
        edit.show();
        QVERIFY(QTest::qWaitForWindowExposed(&edit));
        CCursorBlinkTimeout blink(50ms);
        QCOMPARE(QApplication::cursorFlashTime(), 1000);

        QTRY_COMPARE(QApplication::cursorFlashTime(), 0);
        QTest::keyClick(&edit, Qt::Key_A);
        QCOMPARE(QApplication::cursorFlashTime(), 1000);
        QTRY_COMPARE(QApplication::cursorFlashTime(), 0);
        QTest::mouseClick(&edit, Qt::LeftButton);
        QCOMPARE(QApplication::cursorFlashTime(), 1000);
    }

    void inputKeepsItBlinking() {
        QLineEdit edit;
        edit.show();
        QVERIFY(QTest::qWaitForWindowExposed(&edit));
        CCursorBlinkTimeout blink(300ms);
        // Six waits of 100 ms add up to twice the 300 ms timeout, yet each key comes well before
        // it runs out, so only a timeout restarted by input passes.
        for (int i = 0; i < 6; ++i) {
            QTest::qWait(100);
            QTest::keyClick(&edit, Qt::Key_B);
        }
        QCOMPARE(QApplication::cursorFlashTime(), 1000);
    }

    void leavesTheBlinkAsItFoundItWhenDestroyed() {
        {
            CCursorBlinkTimeout blink(10ms);
            QTRY_COMPARE(QApplication::cursorFlashTime(), 0);
        }
        QCOMPARE(QApplication::cursorFlashTime(), 1000);
    }

    void aCursorThatNeverBlinksIsLeftAlone() {
        // With 0 as the starting value, a key press that restored some fixed blink time would show
        // up here.
        QApplication::setCursorFlashTime(0);
        QLineEdit edit;
        edit.show();
        CCursorBlinkTimeout blink(10ms);
        QTest::keyClick(&edit, Qt::Key_A);
        QCOMPARE(QApplication::cursorFlashTime(), 0);
    }
};

QTEST_MAIN(CursorBlinkTest)
#include "cursor_blink_test.moc"
