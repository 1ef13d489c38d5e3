// The dialog session: the register dialog's behaviour, toolkit-free, for every front end.
// It owns the start-up order, the system menu and its commands, the refresh tick and the
// rule for a held write button, the Write on Entry flag and the field tooltips. A front end
// turns its platform's events into calls of the session and implements the hosts: the
// panel's, the file commands', and DialogWindow for the rest of its window.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "panel/register_panel.h"
#include "regfile/file_commands.h"

// System-menu command ids. About is recognised with its low four bits cleared, as the
// platform reserves them.
inline constexpr unsigned kIdmAboutBox = 0x0010;
inline constexpr unsigned kIdmSaveRegisters = 101;
inline constexpr unsigned kIdmLoadRegisters = 102;
inline constexpr unsigned kScMinimize = 0xF020;
inline constexpr unsigned kScClose = 0xF060;

inline constexpr const char* kSaveRegistersItem = "Sa&ve Registers";
inline constexpr const char* kLoadRegistersItem = "&Load Registers";

inline constexpr const char* kFatalText =
    "Could not connect to Vardex Driver.\nApplication must terminate";
inline constexpr const char* kFatalCaption = "Fatal Error";

// The dialog's result after a close by the system command Close (IDOK), and after the fatal
// message.
inline constexpr int kDialogClosed = 1;
inline constexpr int kDialogFailed = 0;

// The window services the session needs beyond the two hosts.
class DialogWindow {
  public:
    virtual ~DialogWindow() = default;

    // Text of string-table entry id; empty when the table has none.
    virtual std::string MenuString(int id) = 0;
    // Append to the window's system menu.
    virtual void AppendSystemMenuSeparator() = 0;
    virtual void AppendSystemMenuItem(unsigned command, const std::string& text) = 0;
    // Gives the window its icon.
    virtual void ShowIcon() = 0;
    virtual void SetFieldToolTip(int fieldId, const std::string& text) = 0;
    // Write All becomes the default button and the focus goes to the first field.
    virtual void FocusFirstField() = 0;
    virtual void RunAboutBox() = 0;
    // Ends the modal run with result; whatever the window must do on its way out (a help
    // window, the field being edited) it does here.
    virtual void EndDialog(int result) = 0;
};

class DialogSession {
  public:
    DialogSession(RegisterPanelHost& panel, RegisterFileHost& files, DialogWindow& window);
    DialogSession(const DialogSession&) = delete;
    DialogSession& operator=(const DialogSession&) = delete;

    // The window's initialisation. Without a register window: the fatal message, the dialog
    // ended with kDialogFailed, and false.
    bool OnInitDialog();
    // A system-menu command; false for one the session leaves to the platform.
    bool OnSysCommand(unsigned command);
    // The window is going away however it was closed: the timer stops.
    void OnDestroy();

    // A timer fired; false for an id that is not the refresh timer's.
    bool OnTimer(int timerId);
    // A left press on Write All or Write MASK: the press has moved the focus and committed
    // the field, so a refresh before the click would put the chip's value back into the
    // shadow and the click would write that. Ticks wait until the release.
    void HoldRefresh();
    // The button is up (or the click was handled, or the press was lost to another
    // window). True when a tick came due meanwhile: the front end then calls OnTimer once
    // the click has been handled.
    bool ReleaseRefresh();

    void OnFieldFocus(int fieldId);
    void OnFieldLeft(int fieldId);
    void OnWriteAll();
    void OnWriteMask();
    void OnWriteOnEntryClicked();

    // The dialog's m_bWriteOnEntry flag, which the panel host hands out.
    int WriteOnEntry() const { return m_bWriteOnEntry; }
    void SetWriteOnEntry(int flag) { m_bWriteOnEntry = flag; }

    // The tooltip of catalogue entry index's field: "0x28 = Contrast".
    static std::string FieldToolTip(int index);

    // Text after the caption, whatever the caption is ("" for none); shown at once.
    void SetCaptionSuffix(const std::string& suffix);
    const std::string& Caption() const { return m_caption; }

    // A command of the tool's own, appended to the system menu after Load Registers (a remote
    // chip's Reconnect) and run by OnSysCommand. Added before OnInitDialog.
    using CommandHook = std::function<void(DialogSession&)>;
    void AddSystemCommand(unsigned command, std::string text, CommandHook run);

    // Reads every register now and redraws every field but the focused one, as at start (a
    // chip connected again).
    void RefreshAll();

    // Runs at each refresh tick before the refresh; false skips the refresh of this tick.
    using TickHook = std::function<bool(DialogSession&)>;
    void SetTickHook(TickHook hook) { m_tickHook = std::move(hook); }
    // A message box raised from a tick. Its own message loop goes on delivering ticks; those
    // do nothing until it is answered, so one box never stacks on another.
    int TickMessageBox(const std::string& text, const std::string& caption, unsigned type);
    // A box the next tick shows (through TickMessageBox), for what a handler learns in the
    // middle of its event and must not show there, such as a journal that cannot be written
    // while a field loses the focus.
    void PostMessageBox(std::string text, std::string caption, unsigned type);

  private:
    // The file host as the file commands see it: captions get the suffix.
    class CaptionedFiles : public RegisterFileHost {
      public:
        explicit CaptionedFiles(DialogSession& session) : m_session(session) {}
        bool RunFileDialog(const FileDialogRequest& request, FileDialogChoice& choice) override;
        void SetCaption(const std::string& caption) override;
        int ShowMessage(const std::string& text, const std::string& caption,
                        unsigned type) override;

      private:
        DialogSession& m_session;
    };

    void AppendSystemMenuItems();
    void ShowCaption();
    // The page went away under the dialog: the fields would go on showing zeros as the chip's
    // values, so it is said and the dialog ends with the status of a missing register window.
    void EndForLostWindow();

    RegisterPanelHost& m_panel;
    RegisterFileHost& m_files;
    DialogWindow& m_window;
    CaptionedFiles m_captionedFiles{*this};
    int m_bWriteOnEntry = 0;
    bool m_bRefreshHeld = false;
    bool m_bRefreshPending = false;
    bool m_bTickBoxOpen = false;
    std::string m_caption;
    std::string m_captionSuffix;
    TickHook m_tickHook;
    struct PostedBox {
        std::string text;
        std::string caption;
        unsigned type;
    };
    std::vector<PostedBox> m_postedBoxes;
    struct ExtraCommand {
        unsigned command;
        std::string text;
        CommandHook run;
    };
    std::vector<ExtraCommand> m_extraCommands;
};
