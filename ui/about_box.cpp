/*
 * Builds the box's controls from its template as children of the dialog, then makes OK the default
 * and closing button.
 */
#include "ui/about_box.h"

#include <QPushButton>

#include "ui/resources.h"
#include "ui/template_builder.h"

CAboutBox::CAboutBox(QWidget* owner) : QDialog(owner) {
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    const QIcon icon = ApplicationIcon();
    setWindowIcon(icon);
    // OK, Escape and the close box end the box through QDialog's own handling.
    for (const BuiltControl& control : BuildTemplate(AboutBoxTemplate(), this, icon)) {
        if (control.row->id == kIdOkButton) {
            // The cast is unchecked, so the template row with this id must build a QPushButton.
            auto* ok = static_cast<QPushButton*>(control.widget);
            ok->setDefault(true);
            connect(ok, &QPushButton::clicked, this, &QDialog::accept);
        }
    }
}
