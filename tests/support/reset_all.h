// The start of every test that drives the core through the recording fake: each module's
// process-wide state back to its start value and the fake emptied, so no test sees another's
// remembered file, focused field or register values.
#pragma once

#include "door/write_door.h"
#include "panel/register_panel.h"
#include "regfile/file_commands.h"
#include "registers/register_window.h"
#include "tests/support/recording_register_access.h"

namespace test_support {

inline void ResetAllForTest() {
    fake_registers::Reset();
    ResetRegistersForTest();
    ResetWriteDoorForTest();
    ResetPanelForTest();
    ResetRegisterFilesForTest();
}

}  // namespace test_support
