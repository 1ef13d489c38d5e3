// The Save Registers and Load Registers commands of the register dialog.
#pragma once

#include <string>
#include <string_view>

class RegisterPanelHost;

// Flags both file dialogs are shown with: hide read-only, prompt before overwriting, explorer
// style. The open dialog does not demand that the file exist.
inline constexpr unsigned kOfnHideReadOnly = 0x4;
inline constexpr unsigned kOfnOverwritePrompt = 0x2;
inline constexpr unsigned kOfnExplorer = 0x80000;
inline constexpr unsigned kRegisterFileDialogFlags =
    kOfnHideReadOnly | kOfnOverwritePrompt | kOfnExplorer;  // 0x80006

inline constexpr const char* kRegisterFileFilter =
    "Vardex Register Files(*.rgf)|*.rgf|All Files (*.*)|*.*||";

// What a file dialog is asked for.
struct FileDialogRequest {
    bool save = false;       // save dialog; otherwise an open dialog
    std::string defaultExt;  // without the dot; empty for none
    std::string initialName;
    unsigned flags = kRegisterFileDialogFlags;
    std::string filter;  // "desc|pattern|desc|pattern||"
};

// What a file dialog closed with OK gave.
struct FileDialogChoice {
    std::string path;  // full path
    std::string name;  // file name with extension, no folder
    std::string ext;   // after the last dot of name; empty if none
};

// The choice for a chosen full path: name is its last component, ext what follows the last
// dot of name ("snap.txt" gives "txt", "notes" and "notes." give "").
FileDialogChoice FileDialogChoiceOf(const std::string& path);

// Captions and texts of the commands' own message boxes.
inline constexpr const char* kCaptionPrefix = "File: ";
inline constexpr const char* kSaveRegistersCaption = "Save Registers";
inline constexpr const char* kLoadRegistersCaption = "Load Registers";

// The services of the register dialog that the two commands use.
class RegisterFileHost {
  public:
    virtual ~RegisterFileHost() = default;
    // Runs a modal file dialog owned by the register dialog; false for cancel or close.
    virtual bool RunFileDialog(const FileDialogRequest& request, FileDialogChoice& choice) = 0;
    virtual void SetCaption(const std::string& caption) = 0;
    // A message box owned by the register dialog (same type bits as the panel's).
    virtual int ShowMessage(const std::string& text, const std::string& caption, unsigned type) = 0;
};

// Remembered for the run: the last chosen file's full path, name and extension.
extern std::string g_strFilePath;
extern std::string g_strFileName;
extern std::string g_strFileExt;

// System-menu command 101: saves the chip's live register values into a chosen file (one
// atomic write). The dialog proposes the last chosen name and extension. The choice is
// remembered whatever happens next, so the next Save proposes it again; the caption becomes
// "File: " and the name only once the file is written. A file that could not be written is
// reported in a message box with the reason; the old file is then untouched.
void SaveRegisters(RegisterFileHost& host);
// System-menu command 102: loads a chosen file into the shadow table and the fields (every
// one, the focused one too), then writes the chip (all but the three registers bulk writes
// never touch). The dialog always proposes "*.rgf". The choice is remembered once the file
// has been read. A file that does not exist, cannot be read or is refused changes no shadow
// value, field, register, caption or remembered string and is reported in a message box with
// the reason. Keys missing from a file that exists read as 0.
void LoadRegisters(RegisterFileHost& host, RegisterPanelHost& panel);

// Test support: the remembered strings back to their start values.
void ResetRegisterFilesForTest();
