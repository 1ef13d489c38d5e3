// Answers the next modal window of the offscreen dialog as a user would, from a timer that
// runs inside the modal window's own loop. Bounded: a window that never comes is given up
// on after two seconds, and the check that waited for it fails on what it then saw.
#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

#include "tests/support/panel_host_contract.h"

namespace ui_test {

// Calls answer(window) on the first active modal window of type Window, once.
template <class Window>
void AnswerNextModal(std::function<void(Window*)> answer) {
    auto* timer = new QTimer(qApp);
    auto attempts = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, attempts, answer] {
        if (auto* window = qobject_cast<Window*>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            answer(window);
        } else if (++*attempts > 200) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start(10);
}

// The next message box is answered with its default button, as Enter would; what it showed
// lands in *shown.
inline void AnswerNextBox(test_support::ShownBox* shown) {
    AnswerNextModal<QMessageBox>([shown](QMessageBox* box) {
        shown->text = box->text().toStdString();
        shown->caption = box->windowTitle().toStdString();
        if (QPushButton* button = box->defaultButton()) {
            button->click();
        } else {
            box->reject();
        }
    });
}

}  // namespace ui_test
