// The group box of a dialog template.
#pragma once

#include <QGroupBox>

// A group box as the dialog manager draws one: the frame's top edge runs through the middle
// of the caption, so the frame's rectangle is the one the template gives. Qt's own group box
// puts the caption above the frame and would push the frame down onto the fields.
class CGroupFrame : public QGroupBox {
  public:
    CGroupFrame(const QString& title, QWidget* parent) : QGroupBox(title, parent) {}

  protected:
    void paintEvent(QPaintEvent* event) override;
};
