#include "regfile/register_file.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <unordered_map>
#include <utility>
#include <vector>

#include "door/write_door.h"
#include "panel/register_panel.h"
#include "regfile/profile.h"
#include "registers/register_window.h"

std::string RegisterFileKey(std::int16_t offset) {
    char key[kRegisterFileValueSize];
    std::snprintf(key, sizeof key, "Reg%#02X",
                  static_cast<unsigned>(static_cast<std::uint16_t>(offset)));
    return key;
}

std::string RegisterFileValueText(std::uint32_t value) {
    char text[kRegisterFileValueSize];
    std::snprintf(text, sizeof text, "%#08lX", static_cast<unsigned long>(value));
    return text;
}

std::uint32_t ParseRegisterFileValue(std::string_view text) {
    return ParseHexValue(text.substr(0, kRegisterFileValueSize - 1));
}

namespace {

// The 61 keys in catalogue order.
const std::array<std::string, kRegisterCount>& RegisterFileKeys() {
    static const std::array<std::string, kRegisterCount> keys = [] {
        std::array<std::string, kRegisterCount> all;
        for (int index = 0; index < kRegisterCount; ++index) {
            all[static_cast<std::size_t>(index)] = RegisterFileKey(g_RegTable[index].offset);
        }
        return all;
    }();
    return keys;
}

void FoldInto(std::string_view name, std::string& folded) {
    folded.assign(name);
    for (char& c : folded) {
        c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
}

// The catalogue index a key names, matched without regard to case as the profile rules
// match names; -1 for a key that names no register. scratch is reused between calls.
int IndexOfRegisterKey(std::string_view name, std::string& scratch) {
    struct Index {
        std::unordered_map<std::string, int> byName;
        std::size_t shortest = std::string::npos;
        std::size_t longest = 0;
    };
    static const Index index = [] {
        Index built;
        std::string folded;
        for (int i = 0; i < kRegisterCount; ++i) {
            FoldInto(RegisterFileKeys()[static_cast<std::size_t>(i)], folded);
            built.byName.emplace(folded, i);
            built.shortest = std::min(built.shortest, folded.size());
            built.longest = std::max(built.longest, folded.size());
        }
        return built;
    }();
    if (name.size() < index.shortest || name.size() > index.longest) {
        return -1;
    }
    FoldInto(name, scratch);
    const auto found = index.byName.find(scratch);
    return found == index.byName.end() ? -1 : found->second;
}

// What the register section of a document holds, read in one pass.
struct SectionContent {
    bool hasSection = false;
    int registersNamed = 0;  // registers with a key in the section
    RegisterFileValues values{};
};

SectionContent ReadSection(const profile::Document& document, RegisterFileReport* report) {
    SectionContent content;
    std::array<bool, kRegisterCount> seen{};
    std::string scratch;
    content.hasSection = document.ForEachKey(
        kRegisterFileSection, [&](std::string_view name, std::string_view value) {
            const int index = IndexOfRegisterKey(name, scratch);
            if (index < 0) {
                if (report != nullptr) {
                    if (report->unknownKeys.size() < kMaxReportedKeys) {
                        report->unknownKeys.emplace_back(name);
                    }
                    ++report->unknownKeyCount;
                }
                return;
            }
            const auto i = static_cast<std::size_t>(index);
            if (!seen[i]) {  // the first matching key wins
                seen[i] = true;
                ++content.registersNamed;
                content.values[i] = ParseRegisterFileValue(value);
            }
        });
    return content;
}

}  // namespace

void StoreRegisterValues(profile::Document& document, const RegisterFileValues& values) {
    std::array<std::string, kRegisterCount> texts;
    std::array<std::pair<std::string_view, std::string_view>, kRegisterCount> entries;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        texts[i] = RegisterFileValueText(values[i]);
        entries[i] = {RegisterFileKeys()[i], texts[i]};
    }
    // Keys and values are hexadecimal text, which SetMany always accepts.
    document.SetMany(kRegisterFileSection, entries);
}

RegisterFileValues RegisterValuesOf(const profile::Document& document) {
    // A missing key reads as the default, which is 0.
    return ReadSection(document, nullptr).values;
}

bool WriteRegisterEntry(const std::filesystem::path& path, int index, std::string* error) {
    const RegisterEntry& entry = g_RegTable[index];
    return profile::WriteString(kRegisterFileSection, RegisterFileKey(entry.offset),
                                RegisterFileValueText(ReadChipRegister(entry.offset)), path, error);
}

std::uint32_t ReadRegisterEntry(const std::filesystem::path& path, int index) {
    return ParseRegisterFileValue(
        profile::GetString(kRegisterFileSection, RegisterFileKey(g_RegTable[index].offset),
                           kRegisterFileDefaultValue, kRegisterFileValueSize, path));
}

RegisterFileValues ReadLiveRegisters() {
    // One request for all 61 on a remote chip, the same 61 loads in order on a local one.
    std::uint32_t all[kRegisterCount];
    RegisterFileValues values{};
    if (ReadChipRegisters(all)) {
        std::copy(std::begin(all), std::end(all), values.begin());
        return values;
    }
    // No fresh values now (a remote reply still on its way, or a link that was lost): each
    // register on its own, which a remote chip answers from the reply on its way or, with
    // no link, as last known.
    for (int index = 0; index < kRegisterCount; ++index) {
        values[static_cast<std::size_t>(index)] = ReadChipRegister(g_RegTable[index].offset);
    }
    return values;
}

bool WriteRegisterFile(const std::filesystem::path& path, const RegisterFileValues& values,
                       std::string* error) {
    return profile::UpdateDocument(
        path,
        [&values](profile::Document& document, std::string*) {
            StoreRegisterValues(document, values);
            return true;
        },
        error);
}

bool SaveRegisterFile(const std::filesystem::path& path, std::string* error,
                      RegisterFileValues* saved) {
    // The chip is read only once the file has been read, so a file that cannot be is left
    // alone without touching the chip.
    return profile::UpdateDocument(
        path,
        [saved](profile::Document& document, std::string*) {
            const RegisterFileValues values = ReadLiveRegisters();
            StoreRegisterValues(document, values);
            if (saved != nullptr) {
                *saved = values;
            }
            return true;
        },
        error);
}

namespace {

std::optional<RegisterFileValues> ReadValuesOfFile(const std::filesystem::path& path,
                                                   std::string* error, RegisterFileReport* report) {
    const std::optional<profile::Document> document = profile::Document::Read(path, error);
    if (!document) {
        return std::nullopt;
    }
    if (report != nullptr) {
        *report = {};
    }
    // Missing keys read as 0, so that partial register files load; but a file without the
    // section, or whose section names no register (a typo such as Reg0x028, a section line
    // alone), is no register file at all, and loading it would write zeros to 58 registers.
    const SectionContent content = ReadSection(*document, report);
    if (!content.hasSection) {
        if (error != nullptr) {
            *error = std::string("It holds no [") + kRegisterFileSection + "] section.";
        }
        return std::nullopt;
    }
    if (content.registersNamed == 0) {
        if (error != nullptr) {
            *error = std::string("Its [") + kRegisterFileSection +
                     "] section names none of the 61 registers (keys such as Reg0X28).";
        }
        return std::nullopt;
    }
    return content.values;
}

}  // namespace

std::optional<RegisterFileValues> ReadRegisterFile(const std::filesystem::path& path,
                                                   std::string* error, RegisterFileReport* report) {
    return profile::OrOutOfMemory(error, [&] { return ReadValuesOfFile(path, error, report); });
}

bool ApplyRegisterValues(const RegisterFileValues& values, RegisterPanelHost* panel,
                         const std::filesystem::path& path, std::string* error) {
    for (int index = 0; index < kRegisterCount; ++index) {
        g_RegTable[index].value = values[static_cast<std::size_t>(index)];
        if (panel != nullptr) {
            ShowRegister(*panel, FieldIdOfIndex(index), index);
        }
    }
    // The batch names the file by its absolute path: the journal keeps it, and a chip on
    // another machine journals it there, where this process's working folder means nothing.
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    return WriteAllRegisters(WriteSource::kLoad, (ec ? path : absolute.lexically_normal()).string(),
                             error);
}
