// The About box: template 100, shown modally from the register dialog's system menu.
#pragma once

#include <QDialog>

class CAboutBox : public QDialog {
    Q_OBJECT
  public:
    explicit CAboutBox(QWidget* owner = nullptr);
};
