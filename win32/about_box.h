// The About box on Windows: dialog resource 100, with the application icon and the version.
#pragma once

#include <windows.h>

class CAboutBox {
  public:
    // Runs the box modally over owner. OK, Escape and the close box end it.
    INT_PTR DoModal(HWND owner);

  private:
    static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
};
