// What every benchmark program here stands on: a private temporary folder, register pages
// mapped from files in it through the real register window, a heap-allocation count, and a
// panel host that only counts what it is asked to draw.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "panel/register_panel.h"

namespace benchmark {
class State;
}

namespace bench {

// Ends the benchmark with message and remembers that one failed: the program then exits
// with status 1, so that a benchmark that can no longer run fails its test.
void Fail(benchmark::State& state, const std::string& message);
bool AnyFailed();

// A folder of this process's own under the system's temporary folder, made on first use.
const std::filesystem::path& TempFolder();
// Removes TempFolder() and everything in it; the benchmark mains call it before they return.
void RemoveTempFolder();

// A new one-page file in TempFolder(), mapped shared with OpenRegisterWindowAt, the tool's own
// mapping code. Every catalogued register holds a value derived from seed; two different
// seeds give pages on which every catalogued register differs. Null, with the reason in
// error, when the file cannot be made or mapped. The mapping lives until the process ends.
volatile std::uint8_t* MapRegisterPage(const std::string& name, std::uint32_t seed,
                                       std::string* error);

// Heap allocations (global operator new, every form) made so far by the calling thread.
std::uint64_t ThreadHeapAllocations();

// Heap bytes in use by the whole process (every form of global operator new), and their
// highest mark since the last ResetHeapPeak().
std::int64_t HeapBytesInUse();
void ResetHeapPeak();
std::int64_t HeapPeakBytes();

// Write system calls made so far by the whole process, from /proc/self/io; -1 when the
// kernel does not say.
std::int64_t ProcessWriteCalls();

// A register dialog stand-in that draws nothing and counts the field updates it is given.
class CountingPanelHost : public RegisterPanelHost {
  public:
    void SetFieldText(int fieldId, const char* text) override;
    void GetFieldText(int fieldId, char* text, int maxChars) override;
    int WriteOnEntry() const override { return writeOnEntry_; }
    void SetWriteOnEntry(int flag) override { writeOnEntry_ = flag; }
    void PushWriteOnEntry() override {}
    int StartTimer(int timerId, unsigned periodMs) override;
    int StopTimer(int timerId) override;
    int MessageBox(const char* text, const char* caption, unsigned type) override;

    std::uint64_t fieldUpdates() const { return fieldUpdates_; }
    void ResetCount() { fieldUpdates_ = 0; }

  private:
    std::uint64_t fieldUpdates_ = 0;
    int writeOnEntry_ = 1;
};

}  // namespace bench
