#include "win32/about_box.h"

#include "win32/register_dlg.h"

INT_PTR CAboutBox::DoModal(HWND owner) {
    return DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kAboutBoxId), owner,
                           &CAboutBox::DialogProc, 0);
}

INT_PTR CALLBACK CAboutBox::DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
        case WM_INITDIALOG:
            // TRUE leaves the initial focus to the dialog manager.
            return TRUE;
        case WM_COMMAND:
            // OK and Escape; the close box arrives as IDCANCEL too.
            if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
                EndDialog(hwnd, LOWORD(wParam));
                return TRUE;
            }
            return FALSE;
        default:
            return FALSE;
    }
}
