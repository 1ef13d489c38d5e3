// The real register access pair. Kept in a library of its own so that tests can link the
// recording fake in its place; production code calls these directly, with no indirection.
#include "registers/register_window.h"

std::uint32_t ReadRegister(std::int16_t offset) {
    // Offsets are sign-extended from 16 bits; every catalogued one is positive and aligned.
    return *reinterpret_cast<volatile std::uint32_t*>(g_pRegBase + offset);
}

void WriteRegister(std::int16_t offset, std::uint32_t value) {
    *reinterpret_cast<volatile std::uint32_t*>(g_pRegBase + offset) = value;
}
