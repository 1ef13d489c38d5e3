/*
 * An application-wide event filter restarts one timer on key, mouse press, wheel and input-method
 * events; when it runs out, the flash time becomes 0 until the next such event restores the saved
 * value.
 */
#include "ui/cursor_blink.h"

#include <QApplication>
#include <QEvent>
#include <QTimerEvent>

CCursorBlinkTimeout::CCursorBlinkTimeout(std::chrono::milliseconds quietSpell, QObject* parent)
    : QObject(parent), m_flashTime(QApplication::cursorFlashTime()), m_quietSpell(quietSpell) {
    if (m_flashTime <= 0) {
        return;  // the platform's cursor does not blink anyway
    }
    qApp->installEventFilter(this);
    m_timer.start(static_cast<int>(m_quietSpell.count()), this);
}

CCursorBlinkTimeout::~CCursorBlinkTimeout() {
    // The flash time belongs to the whole application and would otherwise stay at 0 after this
    // object is gone.
    if (m_flashTime > 0) {
        QApplication::setCursorFlashTime(m_flashTime);
    }
}

bool CCursorBlinkTimeout::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::MouseButtonPress:
        case QEvent::Wheel:
        case QEvent::InputMethod:
            if (QApplication::cursorFlashTime() != m_flashTime) {
                QApplication::setCursorFlashTime(m_flashTime);
            }
            m_timer.start(static_cast<int>(m_quietSpell.count()), this);
            break;
        default:
            break;
    }
    return QObject::eventFilter(watched, event);
}

void CCursorBlinkTimeout::timerEvent(QTimerEvent* event) {
    if (event->timerId() != m_timer.timerId()) {
        QObject::timerEvent(event);
        return;
    }
    // A QBasicTimer repeats until stopped; the next input starts it again.
    m_timer.stop();
    // A flash time of 0 shows the cursor steadily.
    QApplication::setCursorFlashTime(0);
}
