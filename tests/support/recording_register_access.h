// A recording fake of the register access pair. Test programs link it instead of
// vardex_register_access: every read and write is logged in order, reads are served from a
// table of register values, and writes land in that table as they would on a plain page.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

struct RegisterAccess {
    enum class Kind { kRead, kWrite };
    Kind kind;
    std::int16_t offset;
    std::uint32_t value;  // the value read or written

    bool operator==(const RegisterAccess&) const = default;
};

namespace fake_registers {

// Every access since the last Reset, oldest first.
const std::vector<RegisterAccess>& Log();
// Only the writes, or only the reads, in order.
std::vector<RegisterAccess> Writes();
std::vector<RegisterAccess> Reads();
void ClearLog();

// The value a read of offset returns; 0 for an offset never set or written.
void Set(std::int16_t offset, std::uint32_t value);
std::uint32_t Get(std::int16_t offset);

// Makes writes to offset land in the log only, as on a read-only register.
void SetReadOnly(std::int16_t offset);

// Empties the log, the value table and the read-only set.
void Reset();

}  // namespace fake_registers
