/*
 * Windows entry point that leaves the whole run to RunRegisterTool.
 */
#include <windows.h>

#include "win32/register_app.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    return RunRegisterTool();
}
