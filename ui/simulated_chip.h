// --simulate: the simulated chip as a child process working on an anonymous page that the
// tool maps too, so the dialog sees the chip's registers change as it would on hardware.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

// Where vardex-chipsim is looked for: beside this program (so a build tree works as it
// is), then in the installed program folder, then on PATH. Empty when none is found.
std::string FindChipSimulator();

class SimulatedChip {
  public:
    SimulatedChip() = default;
    SimulatedChip(const SimulatedChip&) = delete;
    SimulatedChip& operator=(const SimulatedChip&) = delete;
    // Stops the simulator (SIGTERM) and reaps it. The mapping stays valid.
    ~SimulatedChip();

    // Creates a one-page register block, starts program on it with "--fd N" (the child
    // inherits that descriptor and no other beyond standard input and output), maps the
    // page and waits briefly for the chip's power-on values. Null, with the reason in error,
    // when any step fails.
    volatile std::uint8_t* Start(const std::string& program, std::string* error);

    pid_t Pid() const { return m_pid; }

  private:
    pid_t m_pid = -1;
};
