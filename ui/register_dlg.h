// The register dialog: the window of template 102, the tool's only main window. It turns
// the toolkit's events into calls of the dialog session and provides the window services
// the session, the panel and the file commands need; no register logic or policy lives here.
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
#include "session/dialog_session.h"

class CEditControl;
class QAction;
class QCheckBox;
class QMenu;
class QPushButton;

class CRegisterDlg : public QDialog,
                     public RegisterPanelHost,
                     public RegisterFileHost,
                     public DialogWindow {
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
    void RunAboutBox() override;

    void closeEvent(QCloseEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // DialogWindow.
    std::string MenuString(int id) override;
    void AppendSystemMenuSeparator() override;
    void AppendSystemMenuItem(unsigned command, const std::string& text) override;
    void ShowIcon() override;
    void SetFieldToolTip(int fieldId, const std::string& text) override;
    void FocusFirstField() override;
    void EndDialog(int result) override;

    QAction* AddSystemCommand(const QString& text, unsigned command);
    void CloseHelp();
    // The button is up again: a tick that came due meanwhile runs once the click is done.
    void ReleaseRefresh();

    DialogSession m_session{*this, *this, *this};
    QIcon m_hIcon;
    QBasicTimer m_refreshTimer;
    std::array<CEditControl*, kRegisterCount> m_fields{};
    QPushButton* m_pWriteAll = nullptr;
    QPushButton* m_pWriteMask = nullptr;
    QCheckBox* m_pWriteOnEntryBox = nullptr;
    QMenu* m_pSystemMenu = nullptr;
    QPointer<QTextBrowser> m_pHelp;
    // The field under the pointer whose tip has been shown on this visit.
    const QObject* m_pToolTipField = nullptr;
};
