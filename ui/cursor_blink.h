// The text cursor blinks while the engineer works and stops blinking after a quiet spell, as
// desktop toolkits do: a panel left open on the bench all day then redraws only the registers
// that change. Any key press, click or wheel turn makes it blink again.
#pragma once

#include <QBasicTimer>
#include <QObject>
#include <chrono>

class CCursorBlinkTimeout : public QObject {
    Q_OBJECT
  public:
    // Watches the input of the whole application from now on.
    explicit CCursorBlinkTimeout(std::chrono::milliseconds quietSpell, QObject* parent = nullptr);
    ~CCursorBlinkTimeout() override;

    bool eventFilter(QObject* watched, QEvent* event) override;

  protected:
    void timerEvent(QTimerEvent* event) override;

  private:
    int m_flashTime;  // the platform's blink period in ms; 0 when it never blinks
    std::chrono::milliseconds m_quietSpell;
    QBasicTimer m_timer;
};
