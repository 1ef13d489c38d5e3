// The one door every register store of the programs passes: a batch of stores in order, with
// why it was made. The door remembers what the tool last knew each register to hold (from its
// last read or store), so observers learn the value before a store without a read of its own,
// and it decides where reads and stores go: the local access pair, or another backend such as
// a chip on another machine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "registers/register_catalogue.h"

// Why a batch was stored. WriteSourceName gives the name observers record.
enum class WriteSource { kField, kWriteAll, kWriteMask, kLoad, kWrite, kRevert };

// "field", "write-all", "write-mask", "load", "write", "revert".
const char* WriteSourceName(WriteSource source);
std::optional<WriteSource> WriteSourceFromName(std::string_view name);

struct StoreRequest {
    std::int16_t offset;
    std::uint32_t value;
};

struct StoreRecord {
    std::int16_t offset;
    std::uint32_t oldValue;  // what the tool last knew the register to hold
    bool oldKnown;           // false when it was never read or stored in this run
    std::uint32_t newValue;
};

struct WriteBatch {
    WriteSource source = WriteSource::kWrite;
    std::string detail;               // load: the file's path; revert: the entry reverted
    std::vector<StoreRecord> stores;  // the stores made, in the order they were made
    bool complete = true;             // false when the backend stopped part way
    std::string error;                // why it stopped, when it did
};

// Sees every batch after its stores were made.
class WriteObserver {
  public:
    virtual ~WriteObserver() = default;
    virtual void OnWriteBatch(const WriteBatch& batch) = 0;
};

void AddWriteObserver(WriteObserver* observer);
void RemoveWriteObserver(WriteObserver* observer);

// Where reads and stores go. Without one set, the local access pair serves them.
class ChipBackend {
  public:
    virtual ~ChipBackend() = default;
    virtual std::uint32_t Read(std::int16_t offset) = 0;
    // All kRegisterCount registers in catalogue order into values. false: no fresh values now
    // (a remote reply that has not come back), and the caller skips this pass.
    virtual bool ReadAll(std::uint32_t* values) = 0;
    // Makes the stores in order and returns how many were made; sets *error when not all were.
    virtual std::size_t Store(const std::vector<StoreRequest>& stores, WriteSource source,
                              std::string_view detail, std::string* error) = 0;
};

// nullptr returns to the local access pair. The backend is not owned.
void SetChipBackend(ChipBackend* backend);
ChipBackend& CurrentChipBackend();

// One read through the backend; the value becomes the last known one.
std::uint32_t ReadChipRegister(std::int16_t offset);
// All registers in catalogue order, one load each; false when the backend had none fresh.
bool ReadChipRegisters(std::uint32_t (&values)[kRegisterCount]);
// The same, for the refresh: the kRegisterCount values just read, by catalogue index, valid
// until the next access through the door; nullptr when the backend had none fresh.
const std::uint32_t* ReadChipRegisters();

// The stores in order, as one batch; observers see what was made. false (and *error) when
// the backend did not make them all.
bool StoreRegisters(WriteSource source, std::string_view detail,
                    const std::vector<StoreRequest>& stores, std::string* error = nullptr);

// The shadow values of the 58 registers bulk writes cover, in catalogue order, as one batch.
bool WriteAllRegisters(WriteSource source, std::string_view detail = {},
                       std::string* error = nullptr);

// The program that writes and the stable name of the register window it writes to.
struct WriteOrigin {
    std::string program;
    std::string window;
};
void SetWriteOrigin(WriteOrigin origin);
const WriteOrigin& CurrentWriteOrigin();

// Test support: no observers, the local backend, nothing known, no origin.
void ResetWriteDoorForTest();
