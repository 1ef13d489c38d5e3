// Message boxes described by the dialog manager's type bits (buttons, icon, default button)
// and answered with its button ids, shown as QMessageBox.
#pragma once

#include <QMessageBox>
#include <memory>

class QWidget;

// A box with the text, caption, buttons, icon and default button that type asks for.
std::unique_ptr<QMessageBox> MakeMessageBox(QWidget* owner, const QString& text,
                                            const QString& caption, unsigned type);

// The dialog manager's id (1 OK, 2 Cancel, 6 Yes, 7 No, ...) of a standard button; 2, as
// for a box closed without a choice, for anything else.
int MessageBoxAnswer(QMessageBox::StandardButton button);

// Shows the box modally and returns the id of the button chosen. Closing a box that has no
// Cancel button answers with its escape button, as the dialog manager does.
int RunMessageBox(QWidget* owner, const QString& text, const QString& caption, unsigned type);
