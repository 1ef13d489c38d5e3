#include <windows.h>

#include "win32/register_app.h"

// The wide entry point: the program reads its command line wide and never in the code page.
int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    return RunRegisterTool();
}
