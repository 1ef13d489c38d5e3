#include "ui/register_dlg.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QFile>
#include <QFileDialog>
#include <QFocusEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMouseEvent>
#include <QProxyStyle>
#include <QPushButton>
#include <QShortcut>
#include <QTextBrowser>
#include <QTimerEvent>
#include <QToolTip>
#include <QUrl>
#include <cstring>
#include <utility>

#include "registers/register_window.h"
#include "templates/string_table.h"
#include "ui/about_box.h"
#include "ui/edit_control.h"
#include "ui/file_filter.h"
#include "ui/message_box.h"
#include "ui/resources.h"
#include "ui/template_builder.h"

namespace {

// The tooltip times of the register fields, all following from the automatic delay: a tip
// shows after the delay, stays ten times as long, and while one is up the next field's tip
// follows after a fifth of the delay.
constexpr int kToolTipDelayMs = 100;
constexpr int kToolTipStayMs = 10 * kToolTipDelayMs;

// The style's wake-up hint is what Qt waits for before it shows a tip. Qt shows the next tip
// after 20 ms (a fifth of our delay) for as long as its fall-asleep hint says a tip was
// shown recently; that is as long as a tip stays.
class CToolTipStyle : public QProxyStyle {
  public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == QStyle::SH_ToolTip_WakeUpDelay) {
            return kToolTipDelayMs;
        }
        if (hint == QStyle::SH_ToolTip_FallAsleepDelay) {
            return kToolTipStayMs;
        }
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

}  // namespace

volatile std::uint8_t* CRegisterDlg::OpenDefaultRegisterWindow() {
    return OpenRegisterWindow();
}

CRegisterDlg::CRegisterDlg(const WindowOpener& openWindow) {
    // A top-level window with caption, system menu and minimise box; fixed size, so no
    // maximise box.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    m_hIcon = ApplicationIcon();

    auto* toolTipStyle = new CToolTipStyle;
    toolTipStyle->setParent(this);
    for (const BuiltControl& control : BuildTemplate(RegisterDialogTemplate(), this, m_hIcon)) {
        const int id = control.row->id;
        if (IsRegisterFieldId(id)) {
            auto* field = static_cast<CEditControl*>(control.widget);
            m_fields[static_cast<std::size_t>(IndexOfFieldId(id))] = field;
            field->setStyle(toolTipStyle);
        } else if (id == kWriteAllButtonId) {
            m_pWriteAll = static_cast<QPushButton*>(control.widget);
        } else if (id == kWriteMaskButtonId) {
            m_pWriteMask = static_cast<QPushButton*>(control.widget);
        } else if (id == kWriteOnEntryCheckBoxId) {
            m_pWriteOnEntryBox = static_cast<QCheckBox*>(control.widget);
        }
        // Focus changes of the fields, and context-menu requests of every control.
        control.widget->installEventFilter(this);
    }

    connect(m_pWriteAll, &QPushButton::clicked, this, [this] { m_session.OnWriteAll(); });
    connect(m_pWriteOnEntryBox, &QCheckBox::clicked, this,
            [this] { m_session.OnWriteOnEntryClicked(); });
    connect(m_pWriteMask, &QPushButton::clicked, this, [this] { m_session.OnWriteMask(); });

    // The platform's own items of the system menu; initialisation appends the tool's.
    m_pSystemMenu = new QMenu(this);
    m_pSystemMenu->setObjectName(QStringLiteral("systemMenu"));
    AddSystemCommand(tr("Mi&nimize"), kScMinimize);
    // Alt+F4 closes through the window manager where there is one, and through this action
    // where there is none.
    QAction* close = AddSystemCommand(tr("&Close"), kScClose);
    close->setShortcut(QKeySequence(Qt::ALT | Qt::Key_F4));
    addAction(close);

    // Alt+Space opens the system menu where the window manager leaves the key to the window.
    auto* menuKey = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Space), this);
    connect(menuKey, &QShortcut::activated, this,
            [this] { ShowSystemMenu(mapToGlobal(QPoint(0, 0))); });
    auto* helpKey = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(helpKey, &QShortcut::activated, this, &CRegisterDlg::ShowHelp);

    g_pRegBase = openWindow ? openWindow() : nullptr;
}

// By the time the fields are destroyed the object is a plain QDialog again, so their last
// focus events no longer reach the panel.
CRegisterDlg::~CRegisterDlg() = default;

int CRegisterDlg::exec() {
    if (!OnInitDialog()) {
        return result();
    }
    return QDialog::exec();
}

bool CRegisterDlg::OnInitDialog() {
    return m_session.OnInitDialog();
}

std::string CRegisterDlg::MenuString(int id) {
    return LoadString(id).toStdString();
}

void CRegisterDlg::AppendSystemMenuSeparator() {
    m_pSystemMenu->addSeparator();
}

void CRegisterDlg::AppendSystemMenuItem(unsigned command, const std::string& text) {
    AddSystemCommand(QString::fromStdString(text), command);
}

void CRegisterDlg::ShowIcon() {
    setWindowIcon(m_hIcon);
}

void CRegisterDlg::SetFieldToolTip(int fieldId, const std::string& text) {
    if (CEditControl* field = Field(fieldId)) {
        field->setToolTip(QString::fromStdString(text));
        field->setToolTipDuration(kToolTipStayMs);
    }
}

void CRegisterDlg::FocusFirstField() {
    // Write All is the default command; the keyboard focus starts on the first field of the
    // tab order, whose focus note runs when the window is activated.
    m_pWriteAll->setDefault(true);
    m_pWriteAll->setFocus(Qt::OtherFocusReason);
    Field(kFirstFieldId)->setFocus(Qt::TabFocusReason);
}

void CRegisterDlg::EndDialog(int result) {
    CloseHelp();
    // Ending the dialog takes the focus from the field being edited, which commits it like
    // any other leaving. Done here, not left to the window system's deactivation, which may
    // arrive only after the dialog is gone.
    if (QWidget* focused = focusWidget();
        focused != nullptr && focused->window() == this &&
        IsRegisterFieldId(focused->property("controlId").toInt())) {
        focused->clearFocus();
    }
    done(result);
}

QAction* CRegisterDlg::AddSystemCommand(const QString& text, unsigned command) {
    QAction* action = m_pSystemMenu->addAction(text);
    action->setData(command);
    connect(action, &QAction::triggered, this, [this, command] { OnSysCommand(command); });
    return action;
}

QString CRegisterDlg::LoadString(int id) const {
    return QString::fromUtf8(LoadStringResource(id));
}

void CRegisterDlg::RunAboutBox() {
    CAboutBox about(this);
    about.exec();
}

void CRegisterDlg::OnSysCommand(unsigned command) {
    // The menu is the dialog's own here, so Minimize is too.
    if (!m_session.OnSysCommand(command) && command == kScMinimize) {
        showMinimized();
    }
}

void CRegisterDlg::closeEvent(QCloseEvent* event) {
    // The close box, Alt+F4 and the window manager's own Close all arrive here.
    OnSysCommand(kScClose);
    event->accept();
}

void CRegisterDlg::timerEvent(QTimerEvent* event) {
    if (event->timerId() == m_refreshTimer.timerId()) {
        m_session.OnTimer(kRefreshTimerId);
        return;
    }
    QDialog::timerEvent(event);
}

void CRegisterDlg::ReleaseRefresh() {
    if (!m_session.ReleaseRefresh()) {
        return;
    }
    // Queued, so that the button has taken the release, and the click written, first.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_refreshTimer.isActive()) {
                m_session.OnTimer(kRefreshTimerId);
            }
        },
        Qt::QueuedConnection);
}

void CRegisterDlg::contextMenuEvent(QContextMenuEvent* event) {
    // Reaches the dialog from its background and from the labels and group boxes, which
    // have no menu of their own.
    ShowSystemMenu(event->reason() == QContextMenuEvent::Mouse ? event->globalPos()
                                                               : mapToGlobal(QPoint(0, 0)));
    event->accept();
}

bool CRegisterDlg::eventFilter(QObject* watched, QEvent* event) {
    const QVariant controlId = watched->property("controlId");
    const int id = controlId.isValid() ? controlId.toInt() : 0;
    const bool writeButton = id == kWriteAllButtonId || id == kWriteMaskButtonId;
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            if (writeButton && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
                m_session.HoldRefresh();
            }
            break;
        case QEvent::MouseButtonRelease:
            if (writeButton && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
                ReleaseRefresh();
            }
            break;
        case QEvent::FocusIn:
            if (IsRegisterFieldId(id)) {
                m_session.OnFieldFocus(id);
            }
            break;
        case QEvent::FocusOut:
            // A popup menu takes the focus only for as long as it is open: the field is not
            // left. Any other window taking the focus leaves it.
            if (IsRegisterFieldId(id) &&
                static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason) {
                m_session.OnFieldLeft(id);
            }
            // A press whose release never comes (another window took over) holds no longer.
            if (writeButton) {
                ReleaseRefresh();
            }
            break;
        case QEvent::ToolTip:
            // A tip that has gone, by its time or by a click or key, stays away until the
            // pointer has left the field: moving on inside it does not bring it back.
            if (IsRegisterFieldId(id)) {
                if (watched == m_pToolTipField && !QToolTip::isVisible()) {
                    event->ignore();
                    return true;
                }
                m_pToolTipField = watched;
            }
            break;
        case QEvent::Leave:
            if (watched == m_pToolTipField) {
                m_pToolTipField = nullptr;
            }
            break;
        case QEvent::ContextMenu: {
            auto* menuEvent = static_cast<QContextMenuEvent*>(event);
            // The Menu key opens the system menu wherever the focus is; a right-click on a
            // field keeps the field's edit menu, and buttons have none.
            if (menuEvent->reason() == QContextMenuEvent::Keyboard) {
                ShowSystemMenu(mapToGlobal(QPoint(0, 0)));
                return true;
            }
            if (id == kWriteAllButtonId || id == kWriteMaskButtonId ||
                id == kWriteOnEntryCheckBoxId) {
                return true;
            }
            break;
        }
        default:
            break;
    }
    return QDialog::eventFilter(watched, event);
}

void CRegisterDlg::ShowSystemMenu(const QPoint& globalPos) {
    m_pSystemMenu->popup(globalPos);
}

void CRegisterDlg::ShowHelp() {
    if (m_pHelp == nullptr) {
        m_pHelp = new QTextBrowser(this);
        m_pHelp->setWindowFlags(Qt::Window);
        m_pHelp->setAttribute(Qt::WA_DeleteOnClose);
        m_pHelp->setObjectName(QStringLiteral("help"));
        m_pHelp->setWindowTitle(tr("Vardex Register Tool Help"));
        m_pHelp->setWindowIcon(m_hIcon);
        m_pHelp->setSource(QUrl(QStringLiteral("qrc:/vardex-regtool/help.html")));
        m_pHelp->resize(520, 560);
    }
    m_pHelp->show();
    m_pHelp->raise();
    m_pHelp->activateWindow();
}

void CRegisterDlg::CloseHelp() {
    if (m_pHelp != nullptr) {
        m_pHelp->close();
    }
}

CEditControl* CRegisterDlg::Field(int fieldId) const {
    const int index = IndexOfFieldId(fieldId);
    return index < 0 ? nullptr : m_fields[static_cast<std::size_t>(index)];
}

void CRegisterDlg::SetFieldText(int fieldId, const char* text) {
    if (CEditControl* field = Field(fieldId)) {
        field->setText(QString::fromLatin1(text));
        // A line edit scrolls to keep its cursor in view, and setText leaves the cursor at the
        // end: a value wider than the field would show its last digits only.
        field->setCursorPosition(0);
    }
}

void CRegisterDlg::GetFieldText(int fieldId, char* text, int maxChars) {
    text[0] = '\0';
    const CEditControl* field = Field(fieldId);
    if (field == nullptr || maxChars <= 0) {
        return;
    }
    // Field texts are 8-bit; a character outside Latin-1 cannot be a hex digit, and '?'
    // reads as none.
    const QByteArray bytes = field->text().left(maxChars).toLatin1();
    const auto count = std::min<qsizetype>(bytes.size(), maxChars);
    std::memcpy(text, bytes.constData(), static_cast<std::size_t>(count));
    text[count] = '\0';
}

void CRegisterDlg::PushWriteOnEntry() {
    m_pWriteOnEntryBox->setChecked(WriteOnEntry() != 0);
}

int CRegisterDlg::StartTimer(int timerId, unsigned periodMs) {
    if (timerId != kRefreshTimerId) {
        return 0;
    }
    m_refreshTimer.start(static_cast<int>(periodMs), this);
    return m_refreshTimer.isActive() ? 1 : 0;
}

int CRegisterDlg::StopTimer(int timerId) {
    if (timerId != kRefreshTimerId || !m_refreshTimer.isActive()) {
        return 0;
    }
    m_refreshTimer.stop();
    return 1;
}

int CRegisterDlg::MessageBox(const char* text, const char* caption, unsigned type) {
    return RunMessageBox(this, QString::fromUtf8(text), QString::fromUtf8(caption), type);
}

int CRegisterDlg::ShowMessage(const std::string& text, const std::string& caption, unsigned type) {
    return MessageBox(text.c_str(), caption.c_str(), type);
}

bool CRegisterDlg::RunFileDialog(const FileDialogRequest& request, FileDialogChoice& choice) {
    QFileDialog dialog(this);
    dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // The open dialog does not demand that the file exist.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, (request.flags & kOfnOverwritePrompt) == 0);
    dialog.setNameFilter(QString::fromStdString(TranslateFileFilter(request.filter)));
    dialog.setDefaultSuffix(QString::fromStdString(request.defaultExt));
    if (!request.initialName.empty()) {
        dialog.selectFile(QFile::decodeName(request.initialName.c_str()));
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return false;
    }
    choice = FileDialogChoiceOf(QFile::encodeName(dialog.selectedFiles().first()).toStdString());
    return true;
}

void CRegisterDlg::SetCaption(const std::string& caption) {
    setWindowTitle(QString::fromStdString(caption));
}
