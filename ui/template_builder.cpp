/*
 * Turns a dialog template into live Qt widgets on a dialog the caller supplies. BuildTemplate sets
 * the dialog's font first, measures that font for its base units, and scales both the client area
 * and each row's rectangle with them, so the font has to be in place before any geometry is worked
 * out. Each row yields one widget, returned paired with a pointer to its row. The push buttons and
 * check boxes share one event filter, a child of the dialog, that gives them the focus on a left
 * press.
 */
#include "ui/template_builder.h"

#include <QCheckBox>
#include <QDialog>
#include <QFontMetrics>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

#include "ui/edit_control.h"
#include "ui/group_frame.h"

namespace {

// The dialog manager gives a push button or check box the focus on a press of the left
// mouse button only; a right or middle click leaves the focus, and so the field being edited,
// where it is. Qt gives the focus on any button before the control sees the press, so these
// controls take no focus from a click (their policy says so) and this filter gives it on the
// left press.
class CLeftPressFocus : public QObject {
  public:
    using QObject::QObject;

  protected:
    // Qt reports the second press of a quick pair as a double-click event instead of a press, so
    // both types count. The result is false throughout: the control still handles the press
    // itself, after the focus has moved.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if ((event->type() == QEvent::MouseButtonPress ||
             event->type() == QEvent::MouseButtonDblClick) &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            // The cast holds because BuildTemplate installs this filter on widgets only; keep it
            // so.
            auto* control = static_cast<QWidget*>(watched);
            // An event filter runs before the widget drops mouse input for being disabled, so the
            // state is tested here.
            if (control->isEnabled()) {
                control->setFocus(Qt::MouseFocusReason);
            }
        }
        return false;
    }
};

bool IsButton(ControlKind kind) {
    return kind == ControlKind::kPushButton || kind == ControlKind::kAutoCheckBox;
}

QWidget* CreateControl(const ControlTemplate& row, QDialog* dialog, const QIcon& icon) {
    const QString text = QString::fromUtf8(row.text);
    switch (row.kind) {
        case ControlKind::kEdit:
            return new CEditControl(row.style, dialog);
        case ControlKind::kPushButton: {
            auto* button = new QPushButton(text, dialog);
            button->setAutoDefault(true);
            return button;
        }
        case ControlKind::kAutoCheckBox:
            return new QCheckBox(text, dialog);
        case ControlKind::kStatic: {
            auto* label = new QLabel(text, dialog);
            // QLabel's default format guesses, and would render a text that looks like markup as
            // rich text.
            label->setTextFormat(Qt::PlainText);
            label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            return label;
        }
        case ControlKind::kIcon: {
            auto* label = new QLabel(dialog);
            label->setPixmap(icon.pixmap(32, 32));
            label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            return label;
        }
        case ControlKind::kGroupBox:
            return new CGroupFrame(text, dialog);
    }
    // BuildTemplate uses the result without a null test, so a new ControlKind needs its own case
    // above.
    return nullptr;
}

}  // namespace

QFont TemplateFont(const DialogTemplate& dialogTemplate) {
    QFont font(QString::fromUtf8(dialogTemplate.fontFamily), dialogTemplate.fontPointSize);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

DialogBaseUnits BaseUnitsOf(const QFont& font) {
    const QFontMetrics metrics(font);
    // The width passed is that of the whole alphabet string, not of one character.
    return BaseUnitsFromFont(metrics.horizontalAdvance(QString::fromLatin1(kBaseUnitAlphabet)),
                             metrics.height());
}

QString ControlObjectName(const ControlTemplate& row) {
    if (row.kind == ControlKind::kIcon) {
        return QStringLiteral("icon");
    }
    // Rows with kIdStatic share that id, so their text tells them apart; two such rows with equal
    // text get equal names. Any other id is used directly: 2000 gives "ctl2000".
    if (row.id == kIdStatic) {
        return QStringLiteral("static:") + QString::fromUtf8(row.text);
    }
    return QStringLiteral("ctl") + QString::number(row.id);
}

std::vector<BuiltControl> BuildTemplate(const DialogTemplate& dialogTemplate, QDialog* dialog,
                                        const QIcon& icon) {
    dialog->setWindowTitle(QString::fromUtf8(dialogTemplate.caption));
    dialog->setFont(TemplateFont(dialogTemplate));
    const DialogBaseUnits units = BaseUnitsOf(dialog->font());
    const PixelRect client = DialogUnitsToPixels(
        DialogUnitRect{0, 0, dialogTemplate.width, dialogTemplate.height}, units);
    dialog->setFixedSize(client.w, client.h);

    auto* leftPressFocus = new CLeftPressFocus(dialog);
    std::vector<BuiltControl> built;
    built.reserve(dialogTemplate.controls.size());
    for (const ControlTemplate& row : dialogTemplate.controls) {
        QWidget* widget = CreateControl(row, dialog, icon);
        widget->setObjectName(ControlObjectName(row));
        widget->setProperty("controlId", row.id);
        const PixelRect r = DialogUnitsToPixels(row.rect, units);
        widget->setGeometry(r.x, r.y, r.w, r.h);
        if (row.kind == ControlKind::kStatic || row.kind == ControlKind::kIcon ||
            row.kind == ControlKind::kGroupBox) {
            widget->setFocusPolicy(Qt::NoFocus);
            // Each call moves the widget to the very bottom, so among these controls a later row
            // ends up beneath an earlier one.
            widget->lower();
        } else if (IsButton(row.kind)) {
            // The policy limits only Tab and clicks; the filter's setFocus call works even under
            // NoFocus.
            widget->setFocusPolicy((row.style & kWsTabStop) != 0 ? Qt::TabFocus : Qt::NoFocus);
            widget->installEventFilter(leftPressFocus);
        } else {
            // Without the tab stop style an edit field is skipped by Tab but can still be clicked
            // into.
            widget->setFocusPolicy((row.style & kWsTabStop) != 0 ? Qt::StrongFocus
                                                                 : Qt::ClickFocus);
        }
        // The pointer refers to the template's own row, so the rows must outlive the returned
        // vector.
        built.push_back({&row, widget});
    }
    return built;
}
