/*
 * Turns a packed word of type bits into a QMessageBox and turns the clicked button back into a
 * numeric id. RunMessageBox joins the two halves: it builds the box, blocks in exec() until the
 * box is dismissed, then translates the result. The masks select separate fields of the type word,
 * so buttons, icon and default button are decoded independently.
 */
#include "ui/message_box.h"

#include <QAbstractButton>

#include "panel/message_box_types.h"

namespace {

// The order of each list matters, because the default button is picked by its position here, not
// by where the platform's style places it on screen.
QList<QMessageBox::StandardButton> ButtonsOf(unsigned type) {
    using B = QMessageBox::StandardButton;
    switch (type & kMbTypeMask) {
        case kMbOkCancel:
            return {B::Ok, B::Cancel};
        case kMbAbortRetryIgnore:
            return {B::Abort, B::Retry, B::Ignore};
        case kMbYesNoCancel:
            return {B::Yes, B::No, B::Cancel};
        case kMbYesNo:
            return {B::Yes, B::No};
        case kMbRetryCancel:
            return {B::Retry, B::Cancel};
        default:
            return {B::Ok};
    }
}

QMessageBox::Icon IconOf(unsigned type) {
    switch (type & kMbIconMask) {
        case kMbIconHand:
            return QMessageBox::Critical;
        case kMbIconQuestion:
            return QMessageBox::Question;
        case kMbIconExclamation:
            return QMessageBox::Warning;
        case kMbIconAsterisk:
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
    // With Yes and No, a field value of 0x100 gives index 1, so No; 0x200 gives index 2, which is
    // past the end, so Yes.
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
    // The box must still exist here, since clickedButton() points to a button it owns. A null
    // button maps to NoButton and so to kIdCancel.
    return MessageBoxAnswer(box->standardButton(box->clickedButton()));
}
