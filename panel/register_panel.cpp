#include "panel/register_panel.h"

#include "registers/register_catalogue.h"
#include "registers/register_window.h"

int g_nFocusedField = 0;
int g_nRefreshTimer = 0;

void ShowRegister(RegisterPanelHost& host, int fieldId, int index) {
    if (index < 0 || index >= kRegisterCount) {
        return;
    }
    char text[kRegisterTextSize];
    FormatRegisterValue(g_RegTable[index].value, g_RegTable[index].width, text);
    host.SetFieldText(fieldId, text);
}

void RefreshRegisters(RegisterPanelHost& host, bool full) {
    for (int index = 0; index < kRegisterCount; ++index) {
        RegisterEntry& entry = g_RegTable[index];
        // Every register is read on every tick, changed or not: a read may matter to the chip.
        const std::uint32_t value = ReadRegister(entry.offset);
        if (!full && value == entry.value) {
            continue;
        }
        entry.value = value;
        const int fieldId = FieldIdOfIndex(index);
        // The engineer's typing in the focused field is never overwritten.
        if (fieldId != g_nFocusedField) {
            ShowRegister(host, fieldId, index);
        }
    }
}

namespace {

constexpr bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

constexpr int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

}  // namespace

std::uint32_t ParseHexValue(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size() && IsSpace(text[pos])) {
        ++pos;
    }
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    // "0x" with no digit after it reads as the number 0, as the C library does.
    if (pos + 1 < text.size() && text[pos] == '0' &&
        (text[pos + 1] == 'x' || text[pos + 1] == 'X')) {
        pos += 2;
    }
    // Unsigned arithmetic wraps: digits beyond 32 bits shift out, keeping the low 32 bits.
    std::uint32_t value = 0;
    for (; pos < text.size(); ++pos) {
        const int digit = HexDigit(text[pos]);
        if (digit < 0) {
            break;
        }
        value = (value << 4) | static_cast<std::uint32_t>(digit);
    }
    return negative ? 0U - value : value;
}

std::uint32_t ReadHexField(RegisterPanelHost& host, int fieldId) {
    char text[kFieldTextMax + 1] = {};
    host.GetFieldText(fieldId, text, kFieldTextMax);
    text[kFieldTextMax] = '\0';
    return ParseHexValue(text);
}

void NoteFieldFocus(int fieldId) {
    g_nFocusedField = fieldId;
}

void CommitField(RegisterPanelHost& host, int fieldId) {
    const int index = IndexOfFieldId(fieldId);
    if (index >= 0) {
        g_RegTable[index].value = ReadHexField(host, fieldId);
        if (host.WriteOnEntry() == 1) {
            WriteAllRegisters();
        }
    }
    g_nFocusedField = 0;
}

void WriteAllRegisters() {
    for (const RegisterEntry& entry : g_RegTable) {
        // Software reset, interrupt mask and RISC start address are only ever written on
        // purpose: a bulk write of stale shadow values must not reset the chip or move DMA.
        if (IsBulkWriteExcluded(entry.offset)) {
            continue;
        }
        WriteRegister(entry.offset, entry.value);
    }
}

void WriteInterruptMask(RegisterPanelHost& host) {
    const int answer = host.MessageBox(kWriteMaskQuestion, kWriteMaskCaption,
                                       kMbYesNo | kMbIconQuestion | kMbDefButton2);
    if (answer != kIdYes) {
        return;
    }
    // Read only now: the refresh goes on while the box is open.
    const std::uint32_t value = ReadHexField(host, kInterruptMaskFieldId);
    g_RegTable[IndexOfFieldId(kInterruptMaskFieldId)].value = value;
    WriteRegister(kInterruptMaskOffset, value);
}

void ToggleWriteOnEntry(RegisterPanelHost& host) {
    host.SetWriteOnEntry(host.WriteOnEntry() == 0 ? 1 : 0);
    host.PushWriteOnEntry();
}

void SetRefreshTimer(RegisterPanelHost& host, bool start) {
    g_nRefreshTimer = start ? host.StartTimer(kRefreshTimerId, kRefreshPeriodMs)
                            : host.StopTimer(kRefreshTimerId);
}

bool OnRefreshTimer(RegisterPanelHost& host, int timerId) {
    if (timerId != kRefreshTimerId) {
        return false;
    }
    RefreshRegisters(host, false);
    return true;
}

void ResetPanelForTest() {
    g_nFocusedField = 0;
    g_nRefreshTimer = 0;
}
