#include "panel/register_panel.h"

#include "door/write_door.h"
#include "registers/register_catalogue.h"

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
    // Every register is read on every tick, changed or not: a read may matter to the chip. A
    // backend with no fresh values (a remote reply still on its way) skips the pass.
    const std::uint32_t* values = ReadChipRegisters();
    if (values == nullptr) {
        return;
    }
    for (int index = 0; index < kRegisterCount; ++index) {
        RegisterEntry& entry = g_RegTable[index];
        const std::uint32_t value = values[index];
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
            WriteAllRegisters(WriteSource::kField);
        }
    }
    g_nFocusedField = 0;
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
    StoreRegisters(WriteSource::kWriteMask,
                   {
    },
                   {{kInterruptMaskOffset, value}});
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
