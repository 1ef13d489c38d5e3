// The register dialog: the window of template 102, the tool's only main window. It turns
// the toolkit's events into calls of the register panel and the file commands and provides
// the window services those need; no register logic lives here.
#pragma once

#include <QBasicTimer>
#include <QDialog>
#include <QIcon>
#include <QPointer>
#include <QTextBrowser>
#include <array>
#include <cstdint>
#include <functional>

#include "panel/register_panel.h"
#include "regfile/file_commands.h"
#include "registers/register_catalogue.h"

class CEditControl;
class QAction;
class QCheckBox;
class QMenu;
class QPushButton;

// System-menu command ids. About is recognised with its low four bits cleared, as the
// platform reserves them.
inline constexpr unsigned kIdmAboutBox = 0x0010;
inline constexpr unsigned kIdmSaveRegisters = 101;
inline constexpr unsigned kIdmLoadRegisters = 102;
inline constexpr unsigned kScMinimize = 0xF020;
inline constexpr unsigned kScClose = 0xF060;

inline constexpr const char* kFatalText =
    "Could not connect to Vardex Driver.\nApplication must terminate";
inline constexpr const char* kFatalCaption = "Fatal Error";

// The dialog's result after a close by the system command Close.
inline constexpr int kDialogClosed = 1;  // IDOK

class CRegisterDlg : public QDialog, public RegisterPanelHost, public RegisterFileHost {
    Q_OBJECT
  public:
    // Opens the register window; its result becomes g_pRegBase. The default maps the chip
    // through its device nodes.
    using WindowOpener = std::function<volatile std::uint8_t*()>;

    explicit CRegisterDlg(const WindowOpener& openWindow = &OpenDefaultRegisterWindow);
    ~CRegisterDlg() override;

    // Initialises, then runs the dialog modally. Without a register window it shows the
    // fatal message and returns at once, before the dialog is ever shown.
    int exec() override;

    // The initialisation that runs when the window is created: false, after the fatal
    // message, when there is no register window. Public so that tests can drive the dialog
    // without a modal loop.
    bool OnInitDialog();

    // The system-menu commands: About, Save, Load, Minimize and Close.
    void OnSysCommand(unsigned command);

    // RegisterPanelHost.
    void SetFieldText(int fieldId, const char* text) override;
    void GetFieldText(int fieldId, char* text, int maxChars) override;
    int WriteOnEntry() const override { return m_bWriteOnEntry; }
    void SetWriteOnEntry(int flag) override { m_bWriteOnEntry = flag; }
    void PushWriteOnEntry() override;
    int StartTimer(int timerId, unsigned periodMs) override;
    int StopTimer(int timerId) override;
    int MessageBox(const char* text, const char* caption, unsigned type) override;

    // RegisterFileHost.
    bool RunFileDialog(const FileDialogRequest& request, FileDialogChoice& choice) override;
    void SetCaption(const std::string& caption) override;
    int ShowMessage(const std::string& text, const std::string& caption, unsigned type) override;

    // The field of a register field id (2000 to 2060).
    CEditControl* Field(int fieldId) const;
    QPushButton* WriteAllButton() const { return m_pWriteAll; }
    QPushButton* WriteMaskButton() const { return m_pWriteMask; }
    QCheckBox* WriteOnEntryBox() const { return m_pWriteOnEntryBox; }
    // The context menu that stands in for the window's system menu.
    QMenu* SystemMenu() const { return m_pSystemMenu; }
    QTextBrowser* HelpWindow() const { return m_pHelp; }
    bool RefreshTimerActive() const { return m_refreshTimer.isActive(); }

    static volatile std::uint8_t* OpenDefaultRegisterWindow();

    // Opens the help page beside the dialog, or raises it when it is open.
    void ShowHelp();
    // Pops the system menu up at a global position.
    void ShowSystemMenu(const QPoint& globalPos);

    // Escape, the OK command and the cancel command leave the dialog open.
    void accept() override {}
    void reject() override {}

  protected:
    // String-table lookup and the About box; tests replace them.
    virtual QString LoadString(int id) const;
    virtual void RunAboutBox();

    void closeEvent(QCloseEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QAction* AddSystemCommand(const QString& text, unsigned command);
    void AppendSystemMenuItems();
    void CloseHelp();
    // A refresh tick, or its note for later while a write button is held down.
    void RefreshTick();
    // The button is up again: a tick that came due meanwhile runs now.
    void ReleaseRefresh();

    int m_bWriteOnEntry = 0;
    QIcon m_hIcon;
    QBasicTimer m_refreshTimer;
    // Held from a left press on Write All or Write MASK to its release.
    bool m_bRefreshHeld = false;
    bool m_bRefreshPending = false;
    std::array<CEditControl*, kRegisterCount> m_fields{};
    QPushButton* m_pWriteAll = nullptr;
    QPushButton* m_pWriteMask = nullptr;
    QCheckBox* m_pWriteOnEntryBox = nullptr;
    QMenu* m_pSystemMenu = nullptr;
    QPointer<QTextBrowser> m_pHelp;
    // The field under the pointer whose tip has been shown on this visit.
    const QObject* m_pToolTipField = nullptr;
};
