// The edit control of a dialog template, with the edit styles a line edit lacks.
#pragma once

#include <QLineEdit>
#include <QString>
#include <cstdint>

// A template edit control. Keeps the edit styles the line edit lacks: ES_UPPERCASE
// (letters are upper-cased as they arrive) and no horizontal scrolling (typing stops once
// the text fills the field; text set by the program is shown as it is).
class CEditControl : public QLineEdit {
    Q_OBJECT
  public:
    CEditControl(std::uint32_t style, QWidget* parent);

    // True when text can be shown whole in the field's text area.
    bool TextFits(const QString& text) const;
    // The text before the edit now being validated.
    const QString& AcceptedText() const { return m_strAccepted; }

  private:
    QString m_strAccepted;
};
