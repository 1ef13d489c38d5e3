#include "ui/message_box.h"

#include <QAbstractButton>

namespace {

constexpr unsigned kMbTypeMask = 0x0F;
constexpr unsigned kMbIconMask = 0xF0;
constexpr unsigned kMbDefMask = 0xF00;

constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;
constexpr int kIdAbort = 3;
constexpr int kIdRetry = 4;
constexpr int kIdIgnore = 5;
constexpr int kIdYes = 6;
constexpr int kIdNo = 7;

QList<QMessageBox::StandardButton> ButtonsOf(unsigned type) {
    using B = QMessageBox::StandardButton;
    switch (type & kMbTypeMask) {
        case 0x1:
            return {B::Ok, B::Cancel};
        case 0x2:
            return {B::Abort, B::Retry, B::Ignore};
        case 0x3:
            return {B::Yes, B::No, B::Cancel};
        case 0x4:
            return {B::Yes, B::No};
        case 0x5:
            return {B::Retry, B::Cancel};
        default:
            return {B::Ok};
    }
}

QMessageBox::Icon IconOf(unsigned type) {
    switch (type & kMbIconMask) {
        case 0x10:
            return QMessageBox::Critical;
        case 0x20:
            return QMessageBox::Question;
        case 0x30:
            return QMessageBox::Warning;
        case 0x40:
            return QMessageBox::Information;
        default:
            return QMessageBox::NoIcon;
    }
}

}  // namespace

std::unique_ptr<QMessageBox> MakeMessageBox(QWidget* owner, const QString& text,
                                            const QString& caption, unsigned type) {
    auto box =
        std::make_unique<QMessageBox>(IconOf(type), caption, text, QMessageBox::NoButton, owner);
    const QList<QMessageBox::StandardButton> buttons = ButtonsOf(type);
    for (QMessageBox::StandardButton button : buttons) {
        box->addButton(button);
    }
    // MB_DEFBUTTON2 and MB_DEFBUTTON3 count from the first button; a default beyond the last
    // button falls back to the first.
    const qsizetype defaultIndex = static_cast<qsizetype>((type & kMbDefMask) >> 8);
    box->setDefaultButton(buttons.value(defaultIndex < buttons.size() ? defaultIndex : 0));
    return box;
}

int MessageBoxAnswer(QMessageBox::StandardButton button) {
    switch (button) {
        case QMessageBox::Ok:
            return kIdOk;
        case QMessageBox::Abort:
            return kIdAbort;
        case QMessageBox::Retry:
            return kIdRetry;
        case QMessageBox::Ignore:
            return kIdIgnore;
        case QMessageBox::Yes:
            return kIdYes;
        case QMessageBox::No:
            return kIdNo;
        default:
            return kIdCancel;
    }
}

int RunMessageBox(QWidget* owner, const QString& text, const QString& caption, unsigned type) {
    const std::unique_ptr<QMessageBox> box = MakeMessageBox(owner, text, caption, type);
    box->exec();
    return MessageBoxAnswer(box->standardButton(box->clickedButton()));
}
