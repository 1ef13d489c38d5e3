// The application on Windows: runs the register dialog as the only main window and ends
// the program when the dialog ends.
#pragma once

#include <string>

#include "win32/command_line.h"

class CRegisterApp {
  public:
    explicit CRegisterApp(std::string devicePath) : m_devicePath(std::move(devicePath)) {}

    // Runs the register dialog to its end; the program's exit status: 0 after a close,
    // kExitNoRegisterWindow after the fatal message.
    int InitInstance();

  private:
    std::string m_devicePath;  // empty: the chip's driver
};

// The whole program: the command line of this process, then the dialog or a message box.
int RunRegisterTool();
