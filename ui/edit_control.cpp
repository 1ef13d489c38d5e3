#include "ui/edit_control.h"

#include <QStyle>
#include <QStyleOptionFrame>
#include <QValidator>

#include "templates/dialog_template.h"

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
