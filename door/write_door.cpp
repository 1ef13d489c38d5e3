#include "door/write_door.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "registers/register_window.h"

namespace {

constexpr std::array<std::pair<WriteSource, const char*>, 6> kSourceNames{
    {
     {WriteSource::kField, "field"},
     {WriteSource::kWriteAll, "write-all"},
     {WriteSource::kWriteMask, "write-mask"},
     {WriteSource::kLoad, "load"},
     {WriteSource::kWrite, "write"},
     {WriteSource::kRevert, "revert"},
     }
};

// The local chip: the access pair, one volatile load or store per call.
class LocalChip final : public ChipBackend {
  public:
    std::uint32_t Read(std::int16_t offset) override { return ReadRegister(offset); }
    bool ReadAll(std::uint32_t* values) override {
        for (int index = 0; index < kRegisterCount; ++index) {
            values[index] = ReadRegister(g_RegTable[index].offset);
        }
        // A window that went away during the pass gave zeros, not the chip's values.
        return !RegisterWindowLost();
    }
    std::size_t Store(const std::vector<StoreRequest>& stores, WriteSource /*source*/,
                      std::string_view /*detail*/, std::string* /*error*/) override {
        for (const StoreRequest& store : stores) {
            WriteRegister(store.offset, store.value);
        }
        return stores.size();
    }
};

// The last value read or stored per catalogue index; bit i of g_knownMask says index i has one.
static_assert(kRegisterCount <= 64);
constexpr std::uint64_t kAllKnown = (std::uint64_t{1} << kRegisterCount) - 1;

LocalChip g_localChip;
ChipBackend* g_backend = nullptr;
std::vector<WriteObserver*> g_observers;
std::uint32_t g_knownValue[kRegisterCount] = {};
std::uint64_t g_knownMask = 0;
WriteOrigin g_origin;

void Remember(std::int16_t offset, std::uint32_t value) {
    const int index = IndexOfOffset(offset);
    if (index >= 0) {
        g_knownValue[index] = value;
        g_knownMask |= std::uint64_t{1} << index;
    }
}

}  // namespace

const char* WriteSourceName(WriteSource source) {
    for (const auto& [value, name] : kSourceNames) {
        if (value == source) {
            return name;
        }
    }
    return "write";
}

std::optional<WriteSource> WriteSourceFromName(std::string_view name) {
    for (const auto& [value, known] : kSourceNames) {
        if (name == known) {
            return value;
        }
    }
    return std::nullopt;
}

void AddWriteObserver(WriteObserver* observer) {
    if (observer != nullptr &&
        std::find(g_observers.begin(), g_observers.end(), observer) == g_observers.end()) {
        g_observers.push_back(observer);
    }
}

void RemoveWriteObserver(WriteObserver* observer) {
    std::erase(g_observers, observer);
}

void SetChipBackend(ChipBackend* backend) {
    g_backend = backend;
}

ChipBackend& CurrentChipBackend() {
    return g_backend != nullptr ? *g_backend : g_localChip;
}

std::uint32_t ReadChipRegister(std::int16_t offset) {
    const std::uint32_t value = CurrentChipBackend().Read(offset);
    Remember(offset, value);
    return value;
}

const std::uint32_t* ReadChipRegisters() {
    if (g_backend == nullptr) {
        // The panel's idle tick comes here four times a second: one pass, straight into the
        // table of known values, no virtual call.
        for (int index = 0; index < kRegisterCount; ++index) {
            g_knownValue[index] = ReadRegister(g_RegTable[index].offset);
        }
        // A window that went away during the pass gave zeros, not the chip's values.
        if (RegisterWindowLost()) {
            return nullptr;
        }
    } else {
        std::uint32_t values[kRegisterCount];
        if (!g_backend->ReadAll(values)) {
            return nullptr;
        }
        std::memcpy(g_knownValue, values, sizeof g_knownValue);
    }
    g_knownMask = kAllKnown;
    return g_knownValue;
}

bool ReadChipRegisters(std::uint32_t (&values)[kRegisterCount]) {
    const std::uint32_t* read = ReadChipRegisters();
    if (read == nullptr) {
        return false;
    }
    std::memcpy(values, read, sizeof values);
    return true;
}

bool StoreRegisters(WriteSource source, std::string_view detail,
                    const std::vector<StoreRequest>& stores, std::string* error) {
    WriteBatch batch;
    batch.source = source;
    batch.detail = std::string(detail);
    batch.stores.reserve(stores.size());
    // The old values are taken before any store: a batch may store one register twice.
    for (const StoreRequest& store : stores) {
        const int index = IndexOfOffset(store.offset);
        const bool known = index >= 0 && (g_knownMask >> index & 1U) != 0;
        batch.stores.push_back(
            {store.offset, known ? g_knownValue[index] : 0U, known, store.value});
    }
    std::string why;
    const std::size_t made =
        std::min(CurrentChipBackend().Store(stores, source, detail, &why), stores.size());
    batch.stores.resize(made);
    for (StoreRecord& record : batch.stores) {
        Remember(record.offset, record.newValue);
    }
    // A register stored twice in one batch knew the first store's value the second time.
    for (std::size_t i = 1; i < batch.stores.size(); ++i) {
        for (std::size_t j = i; j-- > 0;) {
            if (batch.stores[j].offset == batch.stores[i].offset) {
                batch.stores[i].oldValue = batch.stores[j].newValue;
                batch.stores[i].oldKnown = true;
                break;
            }
        }
    }
    batch.complete = made == stores.size();
    if (!batch.complete) {
        batch.error = why.empty() ? std::string("the chip did not take every store") : why;
        if (error != nullptr) {
            *error = batch.error;
        }
    }
    if (!batch.stores.empty() || !batch.complete) {
        // A copy of the list: an observer may remove itself while it is told.
        const std::vector<WriteObserver*> observers = g_observers;
        for (WriteObserver* observer : observers) {
            observer->OnWriteBatch(batch);
        }
    }
    return batch.complete;
}

bool WriteAllRegisters(WriteSource source, std::string_view detail, std::string* error) {
    std::vector<StoreRequest> stores;
    stores.reserve(kRegisterCount);
    for (const RegisterEntry& entry : g_RegTable) {
        // Software reset, interrupt mask and RISC start address are only ever written on
        // purpose: a bulk write of stale shadow values must not reset the chip or move DMA.
        if (IsBulkWriteExcluded(entry.offset)) {
            continue;
        }
        stores.push_back({entry.offset, entry.value});
    }
    return StoreRegisters(source, detail, stores, error);
}

void SetWriteOrigin(WriteOrigin origin) {
    g_origin = std::move(origin);
}

const WriteOrigin& CurrentWriteOrigin() {
    return g_origin;
}

void ResetWriteDoorForTest() {
    g_observers.clear();
    g_backend = nullptr;
    std::memset(g_knownValue, 0, sizeof g_knownValue);
    g_knownMask = 0;
    g_origin = WriteOrigin{};
}
