#include "ui/template_builder.h"

#include <QCheckBox>
#include <QDialog>
#include <QFontMetrics>
#include <QIcon>
#include <QLabel>
#include <QPushButton>

#include "ui/edit_control.h"
#include "ui/group_frame.h"

namespace {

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
    return BaseUnitsFromFont(metrics.horizontalAdvance(QString::fromLatin1(kBaseUnitAlphabet)),
                             metrics.height());
}

QString ControlObjectName(const ControlTemplate& row) {
    if (row.kind == ControlKind::kIcon) {
        return QStringLiteral("icon");
    }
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
            widget->lower();
        } else {
            widget->setFocusPolicy((row.style & kWsTabStop) != 0 ? Qt::StrongFocus
                                                                 : Qt::ClickFocus);
        }
        built.push_back({&row, widget});
    }
    return built;
}
