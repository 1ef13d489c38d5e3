// The register dialog on Windows: the window of dialog resource 102, run by the platform's
// dialog manager. It turns window messages into calls of the dialog session and provides the
// window services the session, the panel and the file commands need; no register logic or
// policy lives here.
#pragma once

#include <windows.h>
// The platform's macro would rename the panel host's MessageBox service in this file only.
#undef MessageBox

#include <cstdint>
#include <functional>
#include <string>

#include "panel/register_panel.h"
#include "regfile/file_commands.h"
#include "session/dialog_session.h"

inline constexpr int kRegisterDialogId = 102;
inline constexpr int kAboutBoxId = 100;
inline constexpr int kApplicationIconId = 128;

// The tooltips' automatic delay; the platform derives the time a tip stays (ten times) and
// the reshow delay (a fifth) from it.
inline constexpr int kToolTipDelayMs = 100;

class CRegisterDlg : public RegisterPanelHost, public RegisterFileHost, public DialogWindow {
  public:
    // Opens the register window; its result becomes g_pRegBase.
    using WindowOpener = std::function<volatile std::uint8_t*()>;

    explicit CRegisterDlg(WindowOpener openWindow);
    ~CRegisterDlg() override;
    CRegisterDlg(const CRegisterDlg&) = delete;
    CRegisterDlg& operator=(const CRegisterDlg&) = delete;

    // Runs the dialog modally; IDOK after a close by the system command Close.
    INT_PTR DoModal();

    HWND Window() const { return m_hWnd; }

    // RegisterPanelHost.
    void SetFieldText(int fieldId, const char* text) override;
    void GetFieldText(int fieldId, char* text, int maxChars) override;
    int WriteOnEntry() const override { return m_session.WriteOnEntry(); }
    void SetWriteOnEntry(int flag) override { m_session.SetWriteOnEntry(flag); }
    void PushWriteOnEntry() override;
    int StartTimer(int timerId, unsigned periodMs) override;
    int StopTimer(int timerId) override;
    int MessageBox(const char* text, const char* caption, unsigned type) override;

    // RegisterFileHost.
    bool RunFileDialog(const FileDialogRequest& request, FileDialogChoice& choice) override;
    void SetCaption(const std::string& caption) override;
    int ShowMessage(const std::string& text, const std::string& caption, unsigned type) override;

    DialogSession& Session() { return m_session; }

  private:
    // DialogWindow.
    std::string MenuString(int id) override;
    void AppendSystemMenuSeparator() override;
    void AppendSystemMenuItem(unsigned command, const std::string& text) override;
    void ShowIcon() override;
    void SetFieldToolTip(int fieldId, const std::string& text) override;
    void FocusFirstField() override;
    void RunAboutBox() override;
    void EndDialog(int result) override;

    static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR OnMessage(UINT message, WPARAM wParam, LPARAM lParam);

    BOOL OnInitDialog();
    // True when the command was the dialog's own; false hands it to the platform.
    bool OnSysCommand(UINT command);
    bool OnCommand(int id, int code);
    void OnTimer(UINT_PTR timerId);
    bool OnPaint();
    void OnDestroy();
    void ShowHelp();
    bool ButtonHeld() const;

    HWND m_hWnd = nullptr;
    HWND m_ToolTip = nullptr;
    bool m_bToolTipMade = false;
    HICON m_hIcon = nullptr;
    DialogSession m_session{*this, *this, *this};
};
