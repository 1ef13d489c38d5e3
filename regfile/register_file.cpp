#include "regfile/register_file.h"

#include <cstdio>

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

void StoreRegisterValues(profile::Document& document, const RegisterFileValues& values) {
    for (int index = 0; index < kRegisterCount; ++index) {
        // Key and value are hexadecimal text, which Set always accepts.
        document.Set(kRegisterFileSection, RegisterFileKey(g_RegTable[index].offset),
                     RegisterFileValueText(values[static_cast<std::size_t>(index)]));
    }
}

RegisterFileValues RegisterValuesOf(const profile::Document& document) {
    RegisterFileValues values{};
    for (int index = 0; index < kRegisterCount; ++index) {
        const std::optional<std::string> text =
            document.Get(kRegisterFileSection, RegisterFileKey(g_RegTable[index].offset));
        values[static_cast<std::size_t>(index)] =
            ParseRegisterFileValue(text ? *text : kRegisterFileDefaultValue);
    }
    return values;
}

bool WriteRegisterEntry(const std::filesystem::path& path, int index, std::string* error) {
    const RegisterEntry& entry = g_RegTable[index];
    return profile::WriteString(kRegisterFileSection, RegisterFileKey(entry.offset),
                                RegisterFileValueText(ReadRegister(entry.offset)), path, error);
}

std::uint32_t ReadRegisterEntry(const std::filesystem::path& path, int index) {
    return ParseRegisterFileValue(
        profile::GetString(kRegisterFileSection, RegisterFileKey(g_RegTable[index].offset),
                           kRegisterFileDefaultValue, kRegisterFileValueSize, path));
}

RegisterFileValues ReadLiveRegisters() {
    RegisterFileValues values{};
    for (int index = 0; index < kRegisterCount; ++index) {
        values[static_cast<std::size_t>(index)] = ReadRegister(g_RegTable[index].offset);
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

bool SaveRegisterFile(const std::filesystem::path& path, std::string* error) {
    // The chip is read only once the file has been read, so a file that cannot be is left
    // alone without touching the chip.
    return profile::UpdateDocument(
        path,
        [](profile::Document& document, std::string*) {
            StoreRegisterValues(document, ReadLiveRegisters());
            return true;
        },
        error);
}

std::optional<RegisterFileValues> ReadRegisterFile(const std::filesystem::path& path,
                                                   std::string* error) {
    const std::optional<profile::Document> document = profile::Document::Read(path, error);
    if (!document) {
        return std::nullopt;
    }
    // Missing keys read as 0, so that partial register files load; but a file without the
    // section is no register file at all (a wrong file picked in the dialog), and loading it
    // would write zeros to 58 registers of the chip.
    if (!document->HasSection(kRegisterFileSection)) {
        if (error != nullptr) {
            *error = std::string("It holds no [") + kRegisterFileSection + "] section.";
        }
        return std::nullopt;
    }
    return RegisterValuesOf(*document);
}

void ApplyRegisterValues(const RegisterFileValues& values, RegisterPanelHost* panel) {
    for (int index = 0; index < kRegisterCount; ++index) {
        g_RegTable[index].value = values[static_cast<std::size_t>(index)];
        if (panel != nullptr) {
            ShowRegister(*panel, FieldIdOfIndex(index), index);
        }
    }
    WriteAllRegisters();
}
