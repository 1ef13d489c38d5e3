// The register window a front end holds for a remote chip: a page that may be neither read
// nor written, so that "a register window is there" stays true for the dialog's start-up and
// any access that went past the write door faults at once instead of reaching a local page.
#pragma once

#include <cstdint>

namespace remote {

// The page, made once per process; null when the system refuses it.
volatile std::uint8_t* NoAccessRegisterWindow();

}  // namespace remote
