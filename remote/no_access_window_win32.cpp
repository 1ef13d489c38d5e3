/*
 * Commits inaccessible memory on the first call; later calls return the same pointer, or null
 * after a failure.
 */
#include <windows.h>

#include "registers/register_catalogue.h"
#include "remote/no_access_window.h"

namespace remote {

volatile std::uint8_t* NoAccessRegisterWindow() {
    static void* const page =
        VirtualAlloc(nullptr, kRegisterWindowSize, MEM_RESERVE | MEM_COMMIT, PAGE_NOACCESS);
    return static_cast<volatile std::uint8_t*>(page);
}

}  // namespace remote
