/*
 * Maps inaccessible memory on the first call and returns that same result from then on, null if
 * mmap failed.
 */
#include <sys/mman.h>

#include "registers/register_catalogue.h"
#include "remote/no_access_window.h"

namespace remote {

volatile std::uint8_t* NoAccessRegisterWindow() {
    static void* const page =
        mmap(nullptr, kRegisterWindowSize, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return page == MAP_FAILED ? nullptr : static_cast<volatile std::uint8_t*>(page);
}

}  // namespace remote
