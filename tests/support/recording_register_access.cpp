/*
 * Serves register reads and writes from a table in memory and logs each one in the order it
 * happens. The code under test calls ReadRegister and WriteRegister, while a test prepares values
 * and inspects the log through fake_registers. Both sides share the one object behind State(), so
 * whatever a test leaves there lasts until Reset.
 */
#include "tests/support/recording_register_access.h"

#include <set>

#include "registers/register_window.h"

namespace {

struct FakeState {
    std::vector<RegisterAccess> log;
    std::map<std::int16_t, std::uint32_t> values;
    std::set<std::int16_t> readOnly;
};

FakeState& State() {
    static FakeState state;
    return state;
}

std::vector<RegisterAccess> OfKind(RegisterAccess::Kind kind) {
    std::vector<RegisterAccess> out;
    for (const RegisterAccess& access : State().log) {
        if (access.kind == kind) {
            out.push_back(access);
        }
    }
    return out;
}

}  // namespace

std::uint32_t ReadRegister(std::int16_t offset) {
    const std::uint32_t value = fake_registers::Get(offset);
    State().log.push_back({RegisterAccess::Kind::kRead, offset, value});
    return value;
}

// A write to a read-only offset is still logged with the value asked for, but later reads keep
// returning the old one.
void WriteRegister(std::int16_t offset, std::uint32_t value) {
    State().log.push_back({RegisterAccess::Kind::kWrite, offset, value});
    if (!State().readOnly.contains(offset)) {
        State().values[offset] = value;
    }
}

namespace fake_registers {

const std::vector<RegisterAccess>& Log() {
    return State().log;
}
std::vector<RegisterAccess> Writes() {
    return OfKind(RegisterAccess::Kind::kWrite);
}
std::vector<RegisterAccess> Reads() {
    return OfKind(RegisterAccess::Kind::kRead);
}
void ClearLog() {
    State().log.clear();
}

// Bypasses the log and the read-only set, so a test can give a read-only register its value.
void Set(std::int16_t offset, std::uint32_t value) {
    State().values[offset] = value;
}

// Uses find rather than operator[], so a lookup adds no entry.
std::uint32_t Get(std::int16_t offset) {
    const auto it = State().values.find(offset);
    return it == State().values.end() ? 0 : it->second;
}

void SetReadOnly(std::int16_t offset) {
    State().readOnly.insert(offset);
}

void Reset() {
    State().log.clear();
    State().values.clear();
    State().readOnly.clear();
}

}  // namespace fake_registers
