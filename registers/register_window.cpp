// State of the register window shared by both backends.
#include "registers/register_window.h"

#include <array>

#include "registers/register_catalogue.h"

volatile std::uint8_t* g_pRegBase = nullptr;

// Returns the base without storing it: g_pRegBase stays null until the caller assigns the result.
volatile std::uint8_t* OpenRegisterWindow() {
    return OpenRegisterWindowFrom(DefaultRegisterNodes());
}

volatile std::uint8_t* OpenRegisterWindowAt(std::string_view path, std::string* error) {
    const std::array<std::string_view, 1> nodes = {path};
    return OpenRegisterWindowFrom(nodes, error);
}

void ResetRegistersForTest() {
    // Only the pointer is dropped: the page stays mapped and no chip register is written.
    g_pRegBase = nullptr;
    for (RegisterEntry& entry : g_RegTable) {
        entry.value = 0;
    }
}
