#include "ui/template_builder.h"

#include <QCheckBox>
#include <QDialog>
#include <QFontMetrics>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QValidator>

namespace {

// QLineEdit keeps this many pixels free on each side of its text area, and scrolls once the
// text and a one-pixel cursor no longer fit between them.
constexpr int kLineEditHorizontalMargin = 2;
constexpr int kLineEditCursorWidth = 1;

// Runs on every change of an edit control's text, typed, pasted or set by the program.
class CEditValidator : public QValidator {
  public:
    CEditValidator(CEditControl* edit, bool upperCase)
        : QValidator(edit), m_pEdit(edit), m_bUpperCase(upperCase) {}

    State validate(QString& input, int& /*pos*/) const override {
        if (m_bUpperCase) {
            input = input.toUpper();
        }
        // Only a longer text can overflow; deleting is always allowed, even from a text the
        // program put there that is wider than the field.
        if (input.size() > m_pEdit->AcceptedText().size() && !m_pEdit->TextFits(input)) {
            return Invalid;
        }
        return Acceptable;
    }

  private:
    CEditControl* m_pEdit;
    bool m_bUpperCase;
};

// A group box as the dialog manager draws one: the frame's top edge runs through the middle
// of the caption, so the frame's rectangle is the one the template gives. Qt's own group box
// puts the caption above the frame and would push the frame down onto the fields.
class CGroupFrame : public QGroupBox {
  public:
    CGroupFrame(const QString& title, QWidget* parent) : QGroupBox(title, parent) {}

  protected:
    void paintEvent(QPaintEvent* /*event*/) override {
        QPainter painter(this);
        const QFontMetrics metrics = fontMetrics();
        // An etched line, dark with a light one inside it, like the three-dimensional
        // controls of the dialog manager. Styles draw their own group box frames with a
        // caption row on top, which is the layout this replaces.
        const QRect frame = rect().adjusted(0, metrics.height() / 2, -1, -1);
        painter.setPen(palette().color(QPalette::Mid));
        painter.drawRect(frame.adjusted(0, 0, -1, -1));
        painter.setPen(palette().color(QPalette::Light));
        painter.drawRect(frame.adjusted(1, 1, 0, 0));

        const int indent = metrics.averageCharWidth();
        const int gap = metrics.averageCharWidth() / 2;
        const QRect caption(indent, 0, metrics.horizontalAdvance(title()) + 2 * gap,
                            metrics.height());
        painter.fillRect(caption, palette().window());
        style()->drawItemText(&painter, caption, Qt::AlignCenter, palette(), isEnabled(), title(),
                              QPalette::WindowText);
    }
};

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

CEditControl::CEditControl(std::uint32_t style, QWidget* parent) : QLineEdit(parent) {
    setFrame((style & kWsBorder) != 0);
    setReadOnly((style & kEsReadOnly) != 0);
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setValidator(new CEditValidator(this, (style & kEsUpperCase) != 0));
    connect(this, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_strAccepted = text; });
}

bool CEditControl::TextFits(const QString& text) const {
    QStyleOptionFrame option;
    initStyleOption(&option);
    const QRect contents = style()
                               ->subElementRect(QStyle::SE_LineEditContents, &option, this)
                               .marginsRemoved(textMargins());
    const int lineWidth = contents.width() - 2 * kLineEditHorizontalMargin;
    return fontMetrics().horizontalAdvance(text) + kLineEditCursorWidth <= lineWidth;
}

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
