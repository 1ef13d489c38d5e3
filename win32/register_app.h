// The application on Windows: runs the register dialog as the only main window and ends
// the program when the dialog ends.
#pragma once

#include <utility>

#include "win32/command_line.h"

class CRegisterApp {
  public:
    explicit CRegisterApp(DialogOptions options) : m_options(std::move(options)) {}

    // Runs the register dialog to its end; the program's exit status: 0 after a close,
    // kExitNoRegisterWindow after the fatal message.
    int InitInstance();

  private:
    DialogOptions m_options;
};

// The whole program: the command line of this process, then the dialog or a message box.
int RunRegisterTool();
