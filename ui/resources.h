// The tool's embedded resources: the help page and the application icon, under
// ":/vardex-regtool/".
#pragma once

class QIcon;

// Registers the resources with Qt; they live in a static library, so nothing else would.
// Safe to call more than once.
void InitVardexResources();

// The application icon, 32 by 32 and 16 by 16.
QIcon ApplicationIcon();
