#include "win32/register_dlg.h"

#include <commctrl.h>
#include <commdlg.h>
#include <shellapi.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string_view>
#include <vector>

#include "registers/register_catalogue.h"
#include "registers/register_window.h"
#include "registers/wide_text_win32.h"
#include "win32/about_box.h"

namespace {

// Longest path the file dialogs hand back, in characters with the terminator.
constexpr DWORD kFileDialogPathChars = 32768;

}  // namespace

CRegisterDlg::CRegisterDlg(WindowOpener openWindow) {
    m_hIcon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kApplicationIconId));
    g_pRegBase = openWindow ? openWindow() : nullptr;
}

CRegisterDlg::~CRegisterDlg() = default;

INT_PTR CRegisterDlg::DoModal() {
    return DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kRegisterDialogId), nullptr,
                           &CRegisterDlg::DialogProc, reinterpret_cast<LPARAM>(this));
}

INT_PTR CALLBACK CRegisterDlg::DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* dlg = reinterpret_cast<CRegisterDlg*>(GetWindowLongPtrW(hwnd, DWLP_USER));
    if (message == WM_INITDIALOG) {
        dlg = reinterpret_cast<CRegisterDlg*>(lParam);
        SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
        dlg->m_hWnd = hwnd;
    }
    if (dlg == nullptr) {
        return FALSE;
    }
    const INT_PTR result = dlg->OnMessage(message, wParam, lParam);
    if (message == WM_NCDESTROY) {
        // The last focus notifications of a closing dialog reach nothing after this.
        SetWindowLongPtrW(hwnd, DWLP_USER, 0);
        dlg->m_hWnd = nullptr;
    }
    return result;
}

INT_PTR CRegisterDlg::OnMessage(UINT message, WPARAM wParam, LPARAM /*lParam*/) {
    switch (message) {
        case WM_INITDIALOG:
            return OnInitDialog();
        case WM_SYSCOMMAND:
            return OnSysCommand(static_cast<UINT>(wParam)) ? TRUE : FALSE;
        case WM_DESTROY:
            OnDestroy();
            return FALSE;
        case WM_PAINT:
            return OnPaint() ? TRUE : FALSE;
        // One of the few messages whose answer a dialog procedure returns directly as its result,
        // so the icon handle goes back as it is.
        case WM_QUERYDRAGICON:
            return reinterpret_cast<INT_PTR>(m_hIcon);
        case WM_TIMER:
            if (wParam == static_cast<WPARAM>(kRefreshTimerId)) {
                OnTimer(wParam);
                return TRUE;
            }
            return FALSE;
        case WM_COMMAND:
            return OnCommand(LOWORD(wParam), HIWORD(wParam)) ? TRUE : FALSE;
        case WM_HELP:
            ShowHelp();
            return TRUE;
        default:
            return FALSE;
    }
}

BOOL CRegisterDlg::OnInitDialog() {
    return m_session.OnInitDialog() ? TRUE : FALSE;
}

std::string CRegisterDlg::MenuString(int id) {
    wchar_t text[256] = L"";
    LoadStringW(GetModuleHandleW(nullptr), static_cast<UINT>(id), text,
                static_cast<int>(std::size(text)));
    return Utf8FromWide(text);
}

void CRegisterDlg::AppendSystemMenuSeparator() {
    if (HMENU menu = GetSystemMenu(m_hWnd, FALSE)) {
        AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    }
}

void CRegisterDlg::AppendSystemMenuItem(unsigned command, const std::string& text) {
    if (HMENU menu = GetSystemMenu(m_hWnd, FALSE)) {
        AppendMenuW(menu, MF_STRING, command, WideFromUtf8(text).c_str());
    }
}

void CRegisterDlg::ShowIcon() {
    SendMessageW(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
    SendMessageW(m_hWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));
}

void CRegisterDlg::SetFieldToolTip(int fieldId, const std::string& text) {
    // One tooltip control for every field, made with the first tip.
    if (!m_bToolTipMade) {
        m_bToolTipMade = true;
        m_ToolTip = CreateWindowExW(0, TOOLTIPS_CLASSW, nullptr, WS_POPUP, CW_USEDEFAULT,
                                    CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, m_hWnd, nullptr,
                                    GetModuleHandleW(nullptr), nullptr);
        if (m_ToolTip != nullptr) {
            SendMessageW(m_ToolTip, TTM_ACTIVATE, TRUE, 0);
            SendMessageW(m_ToolTip, TTM_SETDELAYTIME, TTDT_AUTOMATIC,
                         MAKELPARAM(kToolTipDelayMs, 0));
        }
    }
    if (m_ToolTip == nullptr) {
        return;
    }
    std::wstring wide = WideFromUtf8(text);
    TOOLINFOW tool{};
    // The size the oldest common controls that know these fields accept.
    tool.cbSize = TTTOOLINFOW_V2_SIZE;
    // The control is its own tool, and the tooltip watches its mouse messages itself.
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = m_hWnd;
    tool.uId = reinterpret_cast<UINT_PTR>(GetDlgItem(m_hWnd, fieldId));
    // The tooltip copies the text.
    tool.lpszText = wide.data();
    SendMessageW(m_ToolTip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
}

void CRegisterDlg::FocusFirstField() {
    // Write All becomes the default command, which Enter runs from any field; the dialog
    // manager then puts the focus on the first field of the tab order.
    HWND writeAll = GetDlgItem(m_hWnd, kWriteAllButtonId);
    SendMessageW(m_hWnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(writeAll), TRUE);
    SendMessageW(m_hWnd, DM_SETDEFID, kWriteAllButtonId, 0);
}

void CRegisterDlg::RunAboutBox() {
    CAboutBox about;
    about.DoModal(m_hWnd);
}

void CRegisterDlg::EndDialog(int result) {
    ::EndDialog(m_hWnd, result);
}

bool CRegisterDlg::OnSysCommand(UINT command) {
    // Minimize and the platform's other commands are the platform's.
    return m_session.OnSysCommand(command);
}

bool CRegisterDlg::OnCommand(int id, int code) {
    if (IsRegisterFieldId(id)) {
        if (code == EN_SETFOCUS) {
            m_session.OnFieldFocus(id);
        } else if (code == EN_KILLFOCUS) {
            m_session.OnFieldLeft(id);
            // Tabbing in selected the whole text and scrolled a value wider than the field to
            // its end; a field that is not being edited shows its value from the first digit.
            SendDlgItemMessageW(m_hWnd, id, EM_SETSEL, 0, 0);
            SendDlgItemMessageW(m_hWnd, id, EM_SCROLLCARET, 0, 0);
        }
        return true;
    }
    switch (id) {
        case kWriteAllButtonId:
        case kWriteMaskButtonId:
            if (code == BN_CLICKED) {
                if (id == kWriteAllButtonId) {
                    m_session.OnWriteAll();
                } else {
                    m_session.OnWriteMask();
                }
                // A tick that came while the button was held runs now that the click has
                // written.
                if (m_session.ReleaseRefresh()) {
                    m_session.OnTimer(kRefreshTimerId);
                }
            }
            return true;
        case kWriteOnEntryCheckBoxId:
            if (code == BN_CLICKED) {
                m_session.OnWriteOnEntryClicked();
            }
            return true;
        case IDOK:
        case IDCANCEL:
            // Neither Enter without a default button nor Escape closes the dialog.
            return true;
        default:
            return false;
    }
}

// A button that is pressed and not yet released: the press has taken the focus and committed
// the field, so a refresh now would put the chip's old value back into the shadow before the
// click writes it.
bool CRegisterDlg::ButtonHeld() const {
    for (int id : {kWriteAllButtonId, kWriteMaskButtonId}) {
        const LRESULT state = SendDlgItemMessageW(m_hWnd, id, BM_GETSTATE, 0, 0);
        if ((state & BST_PUSHED) != 0) {
            return true;
        }
    }
    return false;
}

void CRegisterDlg::OnTimer(UINT_PTR timerId) {
    // The button's own state says whether it is held: a press whose release went elsewhere
    // holds no longer.
    if (ButtonHeld()) {
        m_session.HoldRefresh();
    } else {
        m_session.ReleaseRefresh();
    }
    m_session.OnTimer(static_cast<int>(timerId));
}

bool CRegisterDlg::OnPaint() {
    if (!IsIconic(m_hWnd)) {
        return false;
    }
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(m_hWnd, &paint);
    SendMessageW(m_hWnd, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    const int cxIcon = GetSystemMetrics(SM_CXICON);
    const int cyIcon = GetSystemMetrics(SM_CYICON);
    RECT client;
    GetClientRect(m_hWnd, &client);
    const int x = (client.right - client.left - cxIcon + 1) / 2;
    const int y = (client.bottom - client.top - cyIcon + 1) / 2;
    DrawIcon(dc, x, y, m_hIcon);
    EndPaint(m_hWnd, &paint);
    return true;
}

void CRegisterDlg::OnDestroy() {
    m_session.OnDestroy();
}

void CRegisterDlg::ShowHelp() {
    // The help page lies beside the program.
    std::vector<wchar_t> path(kFileDialogPathChars);
    // On failure the length is 0, the path stays empty and the page becomes plain "help.html".
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    std::wstring page(path.data(), length);
    const std::size_t slash = page.find_last_of(L"\\/");
    // Keeps the slash, so C:\tools\app.exe becomes C:\tools\help.html.
    page =
        (slash == std::wstring::npos ? std::wstring() : page.substr(0, slash + 1)) + L"help.html";
    ShellExecuteW(m_hWnd, L"open", page.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void CRegisterDlg::SetFieldText(int fieldId, const char* text) {
    SetDlgItemTextW(m_hWnd, fieldId, WideFromUtf8(text).c_str());
}

void CRegisterDlg::GetFieldText(int fieldId, char* text, int maxChars) {
    text[0] = '\0';
    if (maxChars <= 0) {
        return;
    }
    std::vector<wchar_t> wide(static_cast<std::size_t>(maxChars) + 1, L'\0');
    GetDlgItemTextW(m_hWnd, fieldId, wide.data(), static_cast<int>(wide.size()));
    // Whatever was typed comes back as UTF-8, cut before a character that would not fit
    // whole; the panel refuses anything but hex digits.
    const std::string utf8 = Utf8FromWide(wide.data());
    std::size_t length = std::min(utf8.size(), static_cast<std::size_t>(maxChars));
    while (length > 0 && length < utf8.size() &&
           (static_cast<unsigned char>(utf8[length]) & 0xC0) == 0x80) {
        --length;
    }
    std::memcpy(text, utf8.data(), length);
    text[length] = '\0';
}

void CRegisterDlg::PushWriteOnEntry() {
    CheckDlgButton(m_hWnd, kWriteOnEntryCheckBoxId, WriteOnEntry() ? BST_CHECKED : BST_UNCHECKED);
}

// With no callback given, ticks arrive as WM_TIMER and reach OnTimer through OnMessage. The result
// is 0 if the timer could not be set.
int CRegisterDlg::StartTimer(int timerId, unsigned periodMs) {
    return static_cast<int>(SetTimer(m_hWnd, static_cast<UINT_PTR>(timerId), periodMs, nullptr));
}

int CRegisterDlg::StopTimer(int timerId) {
    return KillTimer(m_hWnd, static_cast<UINT_PTR>(timerId));
}

int CRegisterDlg::MessageBox(const char* text, const char* caption, unsigned type) {
    return MessageBoxW(m_hWnd, WideFromUtf8(text).c_str(), WideFromUtf8(caption).c_str(), type);
}

int CRegisterDlg::ShowMessage(const std::string& text, const std::string& caption, unsigned type) {
    // These texts may carry a file name, which is UTF-8 inside the program.
    return MessageBoxW(m_hWnd, WideFromUtf8(text).c_str(), WideFromUtf8(caption).c_str(), type);
}

bool CRegisterDlg::RunFileDialog(const FileDialogRequest& request, FileDialogChoice& choice) {
    // "desc|pattern|...||" becomes the platform's list of strings, each ended by a null and
    // the list by a second one.
    std::wstring filter = WideFromUtf8(request.filter);
    for (wchar_t& c : filter) {
        if (c == L'|') {
            c = L'\0';
        }
    }
    filter.push_back(L'\0');
    const std::wstring defaultExt = WideFromUtf8(request.defaultExt);
    std::vector<wchar_t> file(kFileDialogPathChars, L'\0');
    const std::wstring initial = WideFromUtf8(request.initialName);
    if (initial.size() < file.size()) {
        std::copy(initial.begin(), initial.end(), file.begin());
    }

    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = m_hWnd;
    ofn.lpstrFilter = filter.c_str();
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file.data();
    ofn.nMaxFile = static_cast<DWORD>(file.size());
    ofn.lpstrDefExt = defaultExt.c_str();
    ofn.Flags = request.flags;
    const BOOL chosen = request.save ? GetSaveFileNameW(&ofn) : GetOpenFileNameW(&ofn);
    if (!chosen) {
        return false;
    }
    // Name and extension as the platform splits them; the extension is empty without a dot.
    const std::wstring_view path(file.data());
    choice.path = Utf8FromWide(path);
    choice.name = Utf8FromWide(path.substr(ofn.nFileOffset));
    choice.ext =
        ofn.nFileExtension == 0 ? std::string() : Utf8FromWide(path.substr(ofn.nFileExtension));
    return true;
}

void CRegisterDlg::SetCaption(const std::string& caption) {
    SetWindowTextW(m_hWnd, WideFromUtf8(caption).c_str());
}
