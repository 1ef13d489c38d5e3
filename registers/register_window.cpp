// State of the register window shared by both backends.
#include "registers/register_window.h"

#include <array>
#include <csignal>

#include "registers/quoted_text.h"
#include "registers/register_catalogue.h"

volatile std::uint8_t* g_pRegBase = nullptr;

namespace {

volatile std::sig_atomic_t g_bRegWindowLost = 0;
// Written when a window is mapped, before any access could fault.
std::string g_strRegWindowName;

}  // namespace

void NoteRegisterWindowName(std::string_view name) {
    g_strRegWindowName = name;
}

std::string RegisterWindowName() {
    return g_strRegWindowName;
}

bool RegisterWindowLost() {
    return g_bRegWindowLost != 0;
}

void NoteRegisterWindowLost() {
    g_bRegWindowLost = 1;
}

std::string RegisterWindowLostMessage() {
    const std::string name = RegisterWindowName();
    return "the register window" + (name.empty() ? std::string() : " " + ShownName(name)) +
           " went away: its page was cut short or removed while it was mapped (a page file "
           "truncated, a device gone); the registers cannot be read or written any more";
}

// Returns the base without storing it: g_pRegBase stays null until the caller assigns the result.
volatile std::uint8_t* OpenRegisterWindow() {
    return OpenRegisterWindowFrom(DefaultRegisterNodes());
}

volatile std::uint8_t* OpenRegisterWindowAt(std::string_view path, std::string* error) {
    const std::array<std::string_view, 1> nodes = {path};
    return OpenRegisterWindowFrom(nodes, error);
}

void ResetRegistersForTest() {
    g_pRegBase = nullptr;
    g_bRegWindowLost = 0;
    for (RegisterEntry& entry : g_RegTable) {
        entry.value = 0;
    }
}
