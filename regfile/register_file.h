// The register file: a profile file with one section, "VardexRegisters", and one key per
// catalogued register. Keys are "Reg%#02X" of the register's byte offset, values "%#08lX" of
// its 32-bit value, both by the C library's rule for '#', which gives zero no prefix: offset
// 0x000 is the key Reg00, 0x028 is Reg0X28, and the value 0 is 00000000, 0x80 is 0X000080.
// A new file is the section line and the 61 keys in catalogue order; other sections and keys
// are kept on writing and ignored on reading.
//
// The Save and Load commands and the command-line tool both build on the functions below,
// so a file saved or loaded by one is saved or loaded exactly as by the other.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "registers/register_catalogue.h"

class RegisterPanelHost;

namespace profile {
class Document;
}

inline constexpr const char* kRegisterFileSection = "VardexRegisters";
inline constexpr const char* kRegisterFileExt = "rgf";
// What a missing key reads as.
inline constexpr const char* kRegisterFileDefaultValue = "0x00000000";
// A value is read into 16 characters: at most 15 significant ones and the terminator.
inline constexpr std::size_t kRegisterFileValueSize = 16;

// One value per catalogue entry, index 0 to 60.
using RegisterFileValues = std::array<std::uint32_t, kRegisterCount>;

// "Reg%#02X" of offset: Reg00, Reg0X4, Reg0X28, Reg0X104.
std::string RegisterFileKey(std::int16_t offset);
// "%#08lX" of value: 00000000, 0X000012, 0X12345678.
std::string RegisterFileValueText(std::uint32_t value);
// The number in a value's text: its first 15 characters read as by the C library's "%X";
// 0 when they hold no number.
std::uint32_t ParseRegisterFileValue(std::string_view text);

// Sets the 61 keys of the section from values, in catalogue order.
void StoreRegisterValues(profile::Document& document, const RegisterFileValues& values);
// The 61 values held by the document, read in one pass; a missing key or section reads as 0.
RegisterFileValues RegisterValuesOf(const profile::Document& document);

// Stores the live value of catalogue entry index (read from the chip now) in the file at
// path. One whole-file write; a save of all 61 uses SaveRegisterFile instead.
bool WriteRegisterEntry(const std::filesystem::path& path, int index, std::string* error = nullptr);
// The value the file at path holds for catalogue entry index; 0 when the file, the section
// or the key is missing or the value is no number.
std::uint32_t ReadRegisterEntry(const std::filesystem::path& path, int index);

// The 61 registers read from the chip, in catalogue order; the shadow table is not touched.
RegisterFileValues ReadLiveRegisters();

// Stores values in the file at path (created when missing), keeping every other line: one
// atomic whole-file write. False with the reason in error when the file could not be read
// or written; the old file is then untouched.
bool WriteRegisterFile(const std::filesystem::path& path, const RegisterFileValues& values,
                       std::string* error = nullptr);
// What Save does with the chosen file: reads the 61 live registers and writes them with
// WriteRegisterFile. An existing file that cannot be read is left alone (and reported), since
// rewriting it would lose its other lines; the chip is then not read. saved, when given,
// gets the values read.
bool SaveRegisterFile(const std::filesystem::path& path, std::string* error = nullptr,
                      RegisterFileValues* saved = nullptr);
// Keys of a register file's section that name no register: worth a warning, since such a
// key (Reg0x028 typed for Reg0X28) is ignored and its register loads as 0.
inline constexpr std::size_t kMaxReportedKeys = 10;
struct RegisterFileReport {
    std::vector<std::string> unknownKeys;  // the first kMaxReportedKeys, as the file names them
    std::size_t unknownKeyCount = 0;       // all of them
};

// What Load reads from the chosen file: the 61 values, missing keys as 0. nullopt, with the
// reason in error, when the file does not exist or cannot be read (a folder, no permission),
// holds no VardexRegisters section (not a register file: empty, or another kind of file), or
// its section names none of the registers. report, when given, gets the section's keys that
// name no register.
std::optional<RegisterFileValues> ReadRegisterFile(const std::filesystem::path& path,
                                                   std::string* error = nullptr,
                                                   RegisterFileReport* report = nullptr);

// What Load does with the values read: stores each as its entry's shadow value and, with a
// panel, shows it in its field (the focused one too), then writes all 58 that bulk writes
// cover to the chip as one batch from path (made absolute). Without a panel (the command-line tool)
// no field is shown. false, with the reason in error, when the chip did not take every store (a
// chip on another machine whose link broke).
bool ApplyRegisterValues(const RegisterFileValues& values, RegisterPanelHost* panel,
                         const std::filesystem::path& path, std::string* error = nullptr);
