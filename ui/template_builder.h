// Builds the widgets of a dialog template: one widget per row, created in table order so
// that Qt's focus chain is the template's tab order, placed by the dialog-unit rule.
#pragma once

#include <QFont>
#include <QString>
#include <vector>

#include "templates/dialog_template.h"

class QDialog;
class QIcon;

struct BuiltControl {
    const ControlTemplate* row;
    QWidget* widget;
};

// The font a template asks for; the platform substitutes a sans-serif face of that size when
// it has no such family.
QFont TemplateFont(const DialogTemplate& dialogTemplate);

// Base units of a font: its average character width and its height, in pixels.
DialogBaseUnits BaseUnitsOf(const QFont& font);

// Gives dialog the template's caption, font and fixed client size, and creates every control
// as its child in row order. Labels, icons and frames go below the input controls in the
// stacking order, so frames drawn over fields never take their clicks. The push buttons are
// auto-default; which one is the dialog's default command is the dialog's own choice. Push
// buttons and check boxes take the focus from Tab and from a left press, never from a right
// or middle click.
// icon is what an icon control shows.
std::vector<BuiltControl> BuildTemplate(const DialogTemplate& dialogTemplate, QDialog* dialog,
                                        const QIcon& icon);

// Object names the built controls carry: "ctl<id>" for controls with an id, "static:<text>"
// for labels and group boxes, "icon" for an icon.
QString ControlObjectName(const ControlTemplate& row);
