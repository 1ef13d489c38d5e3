/*
 * Turns the window's events into calls on the panel functions and the hosts. Initialisation either
 * gives up for want of a register window or fills the menu, reads every register, starts the timer
 * and switches Write on Entry on. After that the timer tick does the periodic work: one posted
 * box, the tick hook, the refresh, then the test for a lost window. An open box, or a held button
 * that marks the tick as pending, makes a tick return before any of this. File commands go through
 * a wrapper that adds the caption suffix.
 */
#include "session/dialog_session.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <utility>

#include "door/write_door.h"
#include "registers/register_catalogue.h"
#include "registers/register_window.h"
#include "templates/dialog_template.h"
#include "templates/string_table.h"

DialogSession::DialogSession(RegisterPanelHost& panel, RegisterFileHost& files,
                             DialogWindow& window)
    : m_panel(panel),
      m_files(files),
      m_window(window),
      m_caption(RegisterDialogTemplate().caption) {}

bool DialogSession::OnInitDialog() {
    // Tested before anything else, so a failed start has no menu items, timer or tooltips to undo.
    if (g_pRegBase == nullptr) {
        m_panel.MessageBox(kFatalText, kFatalCaption, kMbOk | kMbIconHand);
        m_window.EndDialog(kDialogFailed);
        return false;
    }
    // The flag starts clear and is shown so; the toggle below sets it, so the dialog opens
    // with Write on Entry on.
    m_panel.PushWriteOnEntry();
    AppendSystemMenuItems();
    m_window.ShowIcon();
    // A suffix set before the window existed (a remote chip's host) shows from the start; a
    // platform whose window is made by the modal run has dropped the caption given earlier.
    if (!m_captionSuffix.empty()) {
        ShowCaption();
    }

    RefreshRegisters(m_panel, true);
    SetRefreshTimer(m_panel, true);
    ToggleWriteOnEntry(m_panel);

    for (int index = 0; index < kRegisterCount; ++index) {
        m_window.SetFieldToolTip(FieldIdOfIndex(index), FieldToolTip(index));
    }
    m_window.FocusFirstField();
    return true;
}

void DialogSession::AppendSystemMenuItems() {
    // An empty string 101 means no items at all.
    const std::string about = m_window.MenuString(kIdsAboutBox);
    // Returning here also leaves out Save, Load and the extra commands.
    if (about.empty()) {
        return;
    }
    m_window.AppendSystemMenuSeparator();
    m_window.AppendSystemMenuItem(kIdmAboutBox, about);
    m_window.AppendSystemMenuSeparator();
    m_window.AppendSystemMenuItem(kIdmSaveRegisters, kSaveRegistersItem);
    m_window.AppendSystemMenuItem(kIdmLoadRegisters, kLoadRegistersItem);
    for (const ExtraCommand& extra : m_extraCommands) {
        m_window.AppendSystemMenuItem(extra.command, extra.text);
    }
}

void DialogSession::RefreshAll() {
    RefreshRegisters(m_panel, true);
}

void DialogSession::AddSystemCommand(unsigned command, std::string text, CommandHook run) {
    m_extraCommands.push_back({command, std::move(text), std::move(run)});
}

bool DialogSession::OnSysCommand(unsigned command) {
    // 0x0013 & 0xFFF0 is 0x0010, so it still means About; Save's 101 (0x65) masks to 0x60 and
    // falls through to its exact comparison.
    if ((command & 0xFFF0) == kIdmAboutBox) {
        m_window.RunAboutBox();
    } else if (command == kIdmSaveRegisters) {
        SaveRegisters(m_captionedFiles);
    } else if (command == kIdmLoadRegisters) {
        LoadRegisters(m_captionedFiles, m_panel);
    } else if (const auto extra =
                   std::find_if(m_extraCommands.begin(), m_extraCommands.end(),
                                [command](const ExtraCommand& e) { return e.command == command; });
               extra != m_extraCommands.end()) {
        // Extra commands are searched after About, Save and Load, so an extra with one of those
        // ids is not reached; of two extras sharing an id, the one added first runs.
        extra->run(*this);
    } else if (command == kScClose) {
        SetRefreshTimer(m_panel, false);
        m_window.EndDialog(kDialogClosed);
    } else {
        return false;
    }
    return true;
}

void DialogSession::OnDestroy() {
    SetRefreshTimer(m_panel, false);
}

bool DialogSession::OnTimer(int timerId) {
    if (timerId != kRefreshTimerId) {
        return false;
    }
    if (m_bTickBoxOpen) {
        return true;
    }
    // However many ticks arrive during the hold, they leave one flag and so one refresh to catch
    // up on.
    if (m_bRefreshHeld) {
        m_bRefreshPending = true;
        return true;
    }
    m_bRefreshPending = false;
    if (!m_postedBoxes.empty()) {
        // The box leaves the queue before it is shown: its message loop can run handlers that post
        // another, and that may move the vector's storage. Three posted boxes take three ticks.
        const PostedBox box = std::move(m_postedBoxes.front());
        m_postedBoxes.erase(m_postedBoxes.begin());
        TickMessageBox(box.text, box.caption, box.type);
    }
    // Without a hook the refresh runs. A hook that returns false skips just the refresh; the test
    // for a lost window below still takes place.
    if (!m_tickHook || m_tickHook(*this)) {
        OnRefreshTimer(m_panel, timerId);
    }
    if (RegisterWindowLost()) {
        EndForLostWindow();
    }
    return true;
}

void DialogSession::EndForLostWindow() {
    // Stopped before the box, which goes straight to the panel without the flag TickMessageBox
    // sets; ticks from its loop would otherwise enter OnTimer again.
    SetRefreshTimer(m_panel, false);
    std::string text = RegisterWindowLostMessage();
    std::fprintf(stderr, "vardex-regtool: %s\n", text.c_str());
    text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    m_panel.MessageBox((text + ".").c_str(), "Register Window Lost", kMbOk | kMbIconHand);
    m_window.EndDialog(0);  // the run's exit status says the window was lost
}

void DialogSession::HoldRefresh() {
    m_bRefreshHeld = true;
}

bool DialogSession::ReleaseRefresh() {
    m_bRefreshHeld = false;
    // Reading the flag clears it, so a second release without a new tick returns false.
    return std::exchange(m_bRefreshPending, false);
}

void DialogSession::OnFieldFocus(int fieldId) {
    NoteFieldFocus(fieldId);
}

void DialogSession::OnFieldLeft(int fieldId) {
    CommitField(m_panel, fieldId);
}

void DialogSession::OnWriteAll() {
    WriteAllRegisters(WriteSource::kWriteAll);
}

void DialogSession::OnWriteMask() {
    WriteInterruptMask(m_panel);
}

void DialogSession::OnWriteOnEntryClicked() {
    ToggleWriteOnEntry(m_panel);
}

std::string DialogSession::FieldToolTip(int index) {
    if (index < 0 || index >= kRegisterCount) {
        return {};
    }
    const RegisterEntry& entry = g_RegTable[index];
    char text[96];
    // Longer text is cut to 95 characters and the terminator.
    std::snprintf(text, sizeof text, "0x%X = %s", static_cast<unsigned>(entry.offset),
                  entry.description);
    return text;
}

void DialogSession::SetCaptionSuffix(const std::string& suffix) {
    m_captionSuffix = suffix;
    ShowCaption();
}

void DialogSession::ShowCaption() {
    // The bare caption and the suffix are stored apart, so a new suffix replaces the old one
    // instead of piling up behind it.
    m_files.SetCaption(m_caption + m_captionSuffix);
}

int DialogSession::TickMessageBox(const std::string& text, const std::string& caption,
                                  unsigned type) {
    m_bTickBoxOpen = true;
    const int answer = m_panel.MessageBox(text.c_str(), caption.c_str(), type);
    m_bTickBoxOpen = false;
    return answer;
}

void DialogSession::PostMessageBox(std::string text, std::string caption, unsigned type) {
    m_postedBoxes.push_back({std::move(text), std::move(caption), type});
}

bool DialogSession::CaptionedFiles::RunFileDialog(const FileDialogRequest& request,
                                                  FileDialogChoice& choice) {
    return m_session.m_files.RunFileDialog(request, choice);
}

void DialogSession::CaptionedFiles::SetCaption(const std::string& caption) {
    // Stores the bare caption; ShowCaption then uses the real host, so the suffix goes on once.
    m_session.m_caption = caption;
    m_session.ShowCaption();
}

int DialogSession::CaptionedFiles::ShowMessage(const std::string& text, const std::string& caption,
                                               unsigned type) {
    return m_session.m_files.ShowMessage(text, caption, type);
}
