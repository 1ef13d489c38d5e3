// The panel host and file host contracts on the Win32 dialog under Wine, with the platform's
// own message boxes and file dialogs answered from a thread timer inside their modal loops,
// as a user would answer them. tests/unit runs the contracts on the fakes, tests/ui on the
// Qt dialog.
#include <windows.h>
// The platform's macro would rename the hosts' MessageBox service.
#undef MessageBox

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "registers/register_catalogue.h"
#include "registers/wide_text_win32.h"
#include "tests/support/file_host_contract.h"
#include "tests/support/panel_host_contract.h"
#include "tests/support/reset_all.h"
#include "win32/register_dlg.h"

namespace {

// Never dereferenced: the recording fake serves every access.
std::uint8_t g_page[kRegisterWindowSize];

// File name field of the explorer-style file dialogs (cmb13) and of the old style (edt1).
constexpr int kFileNameCombo = 0x47C;
constexpr int kFileNameEdit = 0x480;
// The static control of a message box that holds its text.
constexpr int kMessageBoxText = 0xFFFF;

// What the next thread timer tick does; one action at a time, as one modal window at a time
// is open.
std::function<bool()> g_action;
UINT_PTR g_timer = 0;
int g_ticksLeft = 0;

void CALLBACK OnActionTimer(HWND, UINT, UINT_PTR, DWORD) {
    // Bounded: an action that never finds its window is dropped after five seconds, and the
    // check that waited for it fails on what it then saw.
    if (!g_action || g_action() || --g_ticksLeft <= 0) {
        KillTimer(nullptr, g_timer);
        g_timer = 0;
        g_action = nullptr;
    }
}

// Runs action on a thread timer, every 10 ms until it returns true.
void Schedule(std::function<bool()> action) {
    g_action = std::move(action);
    g_ticksLeft = 500;
    g_timer = SetTimer(nullptr, 0, 10, &OnActionTimer);
}

std::string WindowText(HWND window) {
    wchar_t text[1024] = L"";
    GetWindowTextW(window, text, static_cast<int>(std::size(text)));
    return Utf8FromWide(text);
}

struct ModalSearch {
    HWND dialog;
    HWND found;
};

BOOL CALLBACK FindModal(HWND window, LPARAM param) {
    auto* search = reinterpret_cast<ModalSearch*>(param);
    wchar_t name[32] = L"";
    GetClassNameW(window, name, static_cast<int>(std::size(name)));
    if (window != search->dialog && std::wstring(name) == L"#32770" && IsWindowVisible(window) &&
        IsWindowEnabled(window)) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

// The modal window of this thread that is open over the register dialog: a dialog-class
// window other than it, visible and enabled.
HWND OpenModal(HWND dialog) {
    ModalSearch search{dialog, nullptr};
    EnumThreadWindows(GetCurrentThreadId(), &FindModal, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

BOOL CALLBACK FindDefaultButton(HWND child, LPARAM param) {
    if ((SendMessageW(child, WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON) != 0) {
        *reinterpret_cast<int*>(param) = GetDlgCtrlID(child);
        return FALSE;
    }
    return TRUE;
}

// Presses the button that Enter would press: the one drawn as the default, which a message
// box marks by its style rather than through DM_GETDEFID.
void PressDefault(HWND box) {
    int id = 0;
    EnumChildWindows(box, &FindDefaultButton, reinterpret_cast<LPARAM>(&id));
    if (id == 0) {
        const LRESULT def = SendMessageW(box, DM_GETDEFID, 0, 0);
        id = HIWORD(def) == DC_HASDEFID ? LOWORD(def) : IDOK;
    }
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(box, id)));
}

void AnswerNextBox(HWND dialog, test_support::ShownBox* shown) {
    Schedule([dialog, shown] {
        HWND box = OpenModal(dialog);
        if (box == nullptr) {
            return false;
        }
        shown->text = WindowText(GetDlgItem(box, kMessageBoxText));
        shown->caption = WindowText(box);
        PressDefault(box);
        return true;
    });
}

void AnswerNextFileDialog(HWND dialog, std::optional<std::string> typed, bool* save) {
    Schedule([dialog, typed, save] {
        HWND files = OpenModal(dialog);
        if (files == nullptr) {
            return false;
        }
        // The save dialog's OK button reads "Save", the open dialog's "Open".
        *save = WindowText(GetDlgItem(files, IDOK)).find("Save") != std::string::npos;
        if (!typed) {
            PostMessageW(files, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
            return true;
        }
        HWND name = GetDlgItem(files, kFileNameCombo);
        if (name == nullptr) {
            name = GetDlgItem(files, kFileNameEdit);
        }
        SetWindowTextW(name, WideFromUtf8(*typed).c_str());
        PostMessageW(files, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        return true;
    });
}

// The body a dialog runs once its modal loop has started; its own timer, so that the answers
// the body schedules have the action slot to themselves.
struct InsideDialog {
    CRegisterDlg* dlg = nullptr;
    const std::function<void()>* body = nullptr;
    UINT_PTR timer = 0;
} g_inside;

void CALLBACK OnInsideTimer(HWND, UINT, UINT_PTR, DWORD) {
    if (g_inside.dlg->Window() == nullptr) {
        return;
    }
    KillTimer(nullptr, g_inside.timer);
    (*g_inside.body)();
    PostMessageW(g_inside.dlg->Window(), WM_SYSCOMMAND, SC_CLOSE, 0);
}

// Runs body inside the dialog's modal loop, once it has started, then closes the dialog.
void RunInsideDialog(CRegisterDlg& dlg, const std::function<void()>& body) {
    g_inside = {&dlg, &body, SetTimer(nullptr, 0, 10, &OnInsideTimer)};
    dlg.DoModal();
    // A dialog that never started leaves its timer behind; it must not outlive dlg.
    KillTimer(nullptr, g_inside.timer);
}

class Win32HostContract : public testing::Test {
  protected:
    void SetUp() override { test_support::ResetAllForTest(); }
    void TearDown() override { test_support::ResetAllForTest(); }
};

class Win32PanelHostContract : public Win32HostContract,
                               public testing::WithParamInterface<test_support::PanelHostCheck> {};

TEST_P(Win32PanelHostContract, Holds) {
    CRegisterDlg dlg([] { return static_cast<volatile std::uint8_t*>(g_page); });
    std::string failed = "<the dialog never ran the check>";
    RunInsideDialog(dlg, [&] {
        test_support::PanelHostRig rig{
            dlg, [&dlg](test_support::ShownBox* shown) { AnswerNextBox(dlg.Window(), shown); }};
        failed = GetParam().run(rig);
    });
    EXPECT_EQ(failed, "") << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(PanelHost, Win32PanelHostContract,
                         testing::ValuesIn(test_support::PanelHostContract()),
                         [](const testing::TestParamInfo<test_support::PanelHostCheck>& info) {
                             return "check" + std::to_string(info.index);
                         });

// A fresh empty folder under the platform's temporary folder.
class TempWindowsFolder {
  public:
    TempWindowsFolder() {
        wchar_t base[MAX_PATH] = L"";
        GetTempPathW(MAX_PATH, base);
        m_path = std::wstring(base) + L"vardex-contract-" + std::to_wstring(GetTickCount()) + L"-" +
                 std::to_wstring(GetCurrentProcessId());
        CreateDirectoryW(m_path.c_str(), nullptr);
    }
    ~TempWindowsFolder() {
        WIN32_FIND_DATAW found;
        HANDLE search = FindFirstFileW((m_path + L"\\*").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                DeleteFileW((m_path + L"\\" + found.cFileName).c_str());
            } while (FindNextFileW(search, &found));
            FindClose(search);
        }
        RemoveDirectoryW(m_path.c_str());
    }
    TempWindowsFolder(const TempWindowsFolder&) = delete;
    TempWindowsFolder& operator=(const TempWindowsFolder&) = delete;

    std::string Utf8() const { return Utf8FromWide(m_path); }

  private:
    std::wstring m_path;
};

class Win32FileHostContract : public Win32HostContract,
                              public testing::WithParamInterface<test_support::FileHostCheck> {};

TEST_P(Win32FileHostContract, Holds) {
    TempWindowsFolder folder;
    CRegisterDlg dlg([] { return static_cast<volatile std::uint8_t*>(g_page); });
    std::string failed = "<the dialog never ran the check>";
    RunInsideDialog(dlg, [&] {
        test_support::FileHostRig rig{dlg, folder.Utf8(), "\\", {}, {}, {}};
        rig.answerNextFileDialog = [&dlg](std::optional<std::string> typed, bool* save) {
            AnswerNextFileDialog(dlg.Window(), std::move(typed), save);
        };
        rig.caption = [&dlg] { return WindowText(dlg.Window()); };
        rig.answerNextBox = [&dlg](test_support::ShownBox* shown) {
            AnswerNextBox(dlg.Window(), shown);
        };
        failed = GetParam().run(rig);
    });
    EXPECT_EQ(failed, "") << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(FileHost, Win32FileHostContract,
                         testing::ValuesIn(test_support::FileHostContract()),
                         [](const testing::TestParamInfo<test_support::FileHostCheck>& info) {
                             return "check" + std::to_string(info.index);
                         });

}  // namespace
