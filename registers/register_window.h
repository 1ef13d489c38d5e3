// The register window: the chip's memory-mapped register block as seen by this process, and
// the one way a register is read or written.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "registers/register_catalogue.h"

// First byte of the mapped register block, or null when none could be obtained. Set once at
// start-up and never released: the mapping lives until the process ends.
extern volatile std::uint8_t* g_pRegBase;

// Maps the chip's register block from the first device that opens (on Linux /dev/kavendix,
// then /dev/oramel; on Windows the driver's \\.\Kavendix, then \\.\Oramel). Null when
// neither opens or the one that opened gives no mapping.
volatile std::uint8_t* OpenRegisterWindow();

// The device nodes OpenRegisterWindow tries, in order.
std::span<const std::string_view> DefaultRegisterNodes();

// Tries nodes in order: the first that opens read-write is mapped (one shared page at
// offset 0) and no later node is tried, whether or not the map succeeds. The descriptor is
// closed in every case. A regular file shorter than a page gives null rather than a mapping
// that would fault, and so does one whose blocks cannot be allocated (a sparse page on a full
// disk). The kernel's memory devices (/dev/zero, /dev/mem, ...) give null: they are never a
// chip. On null, error (when given) receives the reason in the system's words.
// On Windows a name in the device namespace (\\.\NAME) is asked for the address by the
// driver's control call; any other name is a file whose first page is mapped shared.
volatile std::uint8_t* OpenRegisterWindowFrom(std::span<const std::string_view> nodes,
                                              std::string* error = nullptr);

// --device PATH: maps PATH with the same rules and no fallback.
volatile std::uint8_t* OpenRegisterWindowAt(std::string_view path, std::string* error = nullptr);

// A register window whose page went away while mapped (a page file truncated under a running
// program) makes the next access raise a bus error. Every window OpenRegisterWindowFrom maps
// is guarded on POSIX: the fault is caught, the window replaced by a private page of zeros so
// the access completes, and the loss noted here. Whoever reads or writes registers looks at
// RegisterWindowLost after a pass, says RegisterWindowLostMessage and stops: the values read
// since are zeros, not the chip's.
bool RegisterWindowLost();
// "the register window 'NAME' went away: ...", for standard error and the dialog's box.
std::string RegisterWindowLostMessage();
// The path of the window that was mapped last, as it was named.
std::string RegisterWindowName();
// For the backends: the name of the window just mapped, and (async-signal-safe) its loss.
void NoteRegisterWindowName(std::string_view name);
void NoteRegisterWindowLost();

// The register access pair. Each is exactly one aligned volatile 32-bit load or store at
// g_pRegBase + offset, never cached, merged or split; all 32 bits move whatever the width
// code. This pair is the seam for tests: they link a recording fake of it instead of
// vardex_register_access. The caller guarantees a non-null g_pRegBase.
std::uint32_t ReadRegister(std::int16_t offset);
void WriteRegister(std::int16_t offset, std::uint32_t value);

// Test support: forgets the register window and zeroes every shadow value.
void ResetRegistersForTest();
