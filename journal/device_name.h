// A register window's name that stays the same from run to run and from program to program,
// so that entries of the dialog and of vardex-regs on one chip are found together.
#pragma once

#include <string>
#include <string_view>

namespace journal {

// The name of the register window mapped from path:
// - "pci:0000:03:00.0" for a PCI device: its resource0 file in sysfs, or a device node whose
//   sysfs device is that PCI function; "pci:0000:03:00.0/resource2" for another resource;
// - "file:/canonical/path inode 1234" for a page file (the inode tells a file made anew under
//   the same name from the old one);
// - "device:/canonical/path" for another device.
// A path that does not resolve keeps its own text.
std::string StableDeviceName(std::string_view path);

// The name of the window the dialog and vardex-regs map without --device: that of the first
// of the default register devices that may be opened for reading and writing, or, when none
// may, of the first of them.
std::string DefaultDeviceName();

// Whether text is a PCI address "DOMAIN:BB:DD.F" (domain of four hexadecimal digits or more).
bool IsPciAddress(std::string_view text);

}  // namespace journal
