// State of the register window shared by both backends.
#include "registers/register_window.h"

#include "registers/register_catalogue.h"

volatile std::uint8_t* g_pRegBase = nullptr;

void ResetRegistersForTest() {
    g_pRegBase = nullptr;
    for (RegisterEntry& entry : g_RegTable) {
        entry.value = 0;
    }
}
