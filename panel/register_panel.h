// The register panel: the shadow table kept in step with the chip, the timed refresh, the
// focus rule, and the writes to the chip. No toolkit here: everything that needs a window
// goes through RegisterPanelHost, which the dialog implements and tests fake.
#pragma once

#include <cstdint>
#include <string_view>

#include "door/write_door.h"
#include "panel/message_box_types.h"

// Control ids and platform values the panel's host services use.
inline constexpr int kWriteOnEntryCheckBoxId = 1001;
inline constexpr int kWriteAllButtonId = 1401;
inline constexpr int kWriteMaskButtonId = 1402;
inline constexpr int kInterruptMaskFieldId = 2044;

inline constexpr int kRefreshTimerId = 0;  // "timer id 0"
inline constexpr unsigned kRefreshPeriodMs = 250;

// A field is read into 15 characters: at most 14 significant ones and the terminator.
inline constexpr int kFieldTextMax = 14;

inline constexpr const char* kWriteMaskQuestion = "Write the Interrupt Mask register ?";
inline constexpr const char* kWriteMaskCaption = "Watch Out!";

// The services of the register dialog that the panel uses.
class RegisterPanelHost {
  public:
    virtual ~RegisterPanelHost() = default;

    // Shows text in register field fieldId.
    virtual void SetFieldText(int fieldId, const char* text) = 0;
    // Copies at most maxChars characters of field fieldId's text into text, which holds
    // maxChars + 1, and terminates it.
    virtual void GetFieldText(int fieldId, char* text, int maxChars) = 0;

    // The dialog's m_bWriteOnEntry flag (0 or 1).
    virtual int WriteOnEntry() const = 0;
    virtual void SetWriteOnEntry(int flag) = 0;
    // Makes check box 1001 show the flag: ticked for 1, clear for 0.
    virtual void PushWriteOnEntry() = 0;

    // Start or stop the dialog's window timer; the result is what the platform returned.
    virtual int StartTimer(int timerId, unsigned periodMs) = 0;
    virtual int StopTimer(int timerId) = 0;

    // A message box owned by the dialog; returns the button chosen (kIdYes, kIdNo, kIdOk...).
    virtual int MessageBox(const char* text, const char* caption, unsigned type) = 0;
};

// Field id of the register field that has the keyboard focus, 0 when none has.
extern int g_nFocusedField;
// What the platform returned when the refresh timer was last started or stopped.
extern int g_nRefreshTimer;

// Shows the shadow value of catalogue entry index in field fieldId.
void ShowRegister(RegisterPanelHost& host, int fieldId, int index);

// Reads all 61 registers in catalogue order. full: store and show every value; otherwise
// only values that changed since the shadow was taken. The focused field is never redrawn.
void RefreshRegisters(RegisterPanelHost& host, bool full);

// ParseHexValue of at most 14 characters of field fieldId's text.
std::uint32_t ReadHexField(RegisterPanelHost& host, int fieldId);

// Focus handlers of the 61 register fields.
void NoteFieldFocus(int fieldId);
void CommitField(RegisterPanelHost& host, int fieldId);

// Asks first; on Yes writes field 2044's value to the interrupt mask register, and only it.
void WriteInterruptMask(RegisterPanelHost& host);

// Flips the Write on Entry flag and pushes it into check box 1001.
void ToggleWriteOnEntry(RegisterPanelHost& host);

// Starts (true) or stops (false) the 250 ms refresh timer, id 0.
void SetRefreshTimer(RegisterPanelHost& host, bool start);

// The dialog's timer handler: refreshes for timer id 0 and returns true; returns false for
// any other id, which the dialog then hands to its default handling.
bool OnRefreshTimer(RegisterPanelHost& host, int timerId);

// Test support: focus and timer state back to their start values.
void ResetPanelForTest();
