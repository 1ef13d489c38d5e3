// The short upper-case names of the registers: the labels the register dialog shows beside
// the fields, which the command-line tool prints and accepts too.
#pragma once

#include <string_view>

// Label of catalogue entry index, "" for an index outside 0 to 60. The odd-field registers
// (indices 26 to 37) have no label of their own in the dialog: they sit on the row of the
// even-field register of the same name and go by its label ("CROP" for 3 and 26). The I2C
// register (index 50) has no label beside its field; its group box names it, "I2C".
std::string_view RegisterLabel(int index);

// False for the registers whose name the dialog gives by position instead of a label beside
// the field: the odd-field column and the I2C register.
bool RegisterHasOwnLabel(int index);
