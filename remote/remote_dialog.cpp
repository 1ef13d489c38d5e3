#include "remote/remote_dialog.h"

#include <cstdio>

#include "panel/message_box_types.h"
#include "remote/no_access_window.h"
#include "session/dialog_command_line.h"

namespace remote {

RemoteDialogLink::RemoteDialogLink(RemoteChip& chip) : m_chip(chip) {}

RemoteDialogLink::~RemoteDialogLink() {
    if (m_opened) {
        SetChipBackend(nullptr);
        m_chip.Disconnect();
    }
}

bool RemoteDialogLink::Open(std::string& error) {
    if (!m_chip.Connect(error)) {
        return false;
    }
    m_chip.SetPipelined(true);
    SetChipBackend(&m_chip);
    m_opened = true;
    return true;
}

void RemoteDialogLink::Attach(DialogSession& session) {
    session.SetCaptionSuffix(CaptionSuffix());
    session.SetTickHook([this](DialogSession& s) { return OnTick(s); });
    session.AddSystemCommand(kIdmReconnect, kReconnectItem, [this](DialogSession& s) {
        if (!m_chip.Connected() && !m_chip.Connecting()) {
            Reconnect(s);
        }
    });
}

std::string RemoteDialogLink::CaptionSuffix() const {
    return " @ " + m_chip.Target().Shown() +
           (m_chip.Connected()    ? ""
            : m_chip.Connecting() ? " (connecting)"
                                  : " (disconnected)");
}

bool RemoteDialogLink::OnTick(DialogSession& session) {
    // A store serve refused after the dialog had gone on: the link holds, so it is no lost
    // link to retry, but the user must learn which values the chip does not hold.
    for (const std::string& failure : m_chip.TakeLateFailures()) {
        session.TickMessageBox(
            failure + "\nThe fields show the chip's values from the next refresh.", kRemoteCaption,
            kMbOk | kMbIconExclamation);
    }
    if (m_chip.Connected()) {
        return true;
    }
    if (m_chip.Connecting()) {
        TellRefused(session);
        ContinueReconnect(session);
        return false;
    }
    session.SetCaptionSuffix(CaptionSuffix());
    if (!m_lossShown) {
        // Shown once per loss, at the first tick after it, whatever found it (a read or a
        // store); the fields keep their last values meanwhile.
        m_lossShown = true;
        const int answer = session.TickMessageBox(
            m_chip.LostLinkMessage() +
                "\n\nRetry connects again and reads every register. Cancel stays "
                "disconnected: nothing is written until Reconnect in the system menu.",
            kRemoteCaption, kMbRetryCancel | kMbIconExclamation);
        if (answer == kIdRetry) {
            Reconnect(session);
        }
        return false;
    }
    TellRefused(session);
    return false;
}

void RemoteDialogLink::TellRefused(DialogSession& session) {
    // Told at the tick, never from inside the focus change that stored it; a store of the
    // value the register already held loses nothing and is not told.
    const std::vector<StoreRequest> refused = m_chip.TakeRefusedChanges();
    if (refused.empty()) {
        return;
    }
    const bool connecting = m_chip.Connecting();
    std::string text = "Not written, since the link to " + m_chip.Target().Shown() +
                       (connecting ? " is still connecting:" : " is down:");
    char store[32];
    for (const StoreRequest& r : refused) {
        std::snprintf(store, sizeof store, " %03x=%x", static_cast<unsigned>(r.offset),
                      static_cast<unsigned>(r.value));
        text += store;
    }
    session.TickMessageBox(
        text + (connecting ? "\nType it again once the caption names the host alone."
                           : "\nReconnect in the system menu connects again."),
        kRemoteCaption, kMbOk | kMbIconExclamation);
}

void RemoteDialogLink::Reconnect(DialogSession& session) {
    while (true) {
        std::string error;
        if (m_chip.BeginConnect(error)) {
            session.SetCaptionSuffix(CaptionSuffix());
            // A greeting that is there already needs no tick.
            ContinueReconnect(session);
            return;
        }
        session.SetCaptionSuffix(CaptionSuffix());
        if (!AskRetry(session, error)) {
            return;
        }
    }
}

void RemoteDialogLink::ContinueReconnect(DialogSession& session) {
    std::string error;
    switch (m_chip.ContinueConnect(error)) {
        case RemoteChip::ConnectStep::kWaiting:
            return;
        case RemoteChip::ConnectStep::kConnected:
            m_chip.SetPipelined(true);
            m_lossShown = false;
            session.SetCaptionSuffix(CaptionSuffix());
            // Every field shows the chip again at once, a value typed while disconnected
            // included: it was refused, and must not be stored by the next focus change.
            session.RefreshAll();
            return;
        case RemoteChip::ConnectStep::kFailed:
            session.SetCaptionSuffix(CaptionSuffix());
            if (AskRetry(session, error)) {
                Reconnect(session);
            }
            return;
    }
}

bool RemoteDialogLink::AskRetry(DialogSession& session, const std::string& error) {
    return session.TickMessageBox("Could not connect again to " + error, kRemoteCaption,
                                  kMbRetryCancel | kMbIconExclamation) == kIdRetry;
}

bool RemoteDialogChip::Open(const std::string& target, const std::string& program,
                            std::string& error) {
    RemoteOptions options;
    std::optional<RemoteTarget> parsed = ParseRemoteTarget(target, error);
    std::optional<std::vector<std::string>> ssh = SshCommandFromEnvironment(error);
    if (!parsed || !ssh) {
        return false;
    }
    options.target = std::move(*parsed);
    options.ssh = std::move(*ssh);
    if (!program.empty()) {
        options.program = program;
    }
    if (Window() == nullptr) {
        error = "no page for the remote chip's window";
        return false;
    }
    m_chip = std::make_unique<RemoteChip>(std::move(options));
    auto link = std::make_unique<RemoteDialogLink>(*m_chip);
    if (!link->Open(error)) {
        return false;
    }
    m_link = std::move(link);
    return true;
}

volatile std::uint8_t* RemoteDialogChip::Window() {
    return NoAccessRegisterWindow();
}

volatile std::uint8_t* OpenDialogWindow(const DialogOptions& options, RemoteDialogChip& remoteChip,
                                        std::string* report) {
    if (options.source != DialogOptions::Source::kRemote) {
        return OpenDialogRegisterWindow(options, report);
    }
    std::string reason;
    if (!remoteChip.Open(options.remoteTarget, options.remoteProgram, reason)) {
        *report = StartFailureReport(options, reason);
        return nullptr;
    }
    return RemoteDialogChip::Window();
}

void RemoteDialogChip::Attach(DialogSession& session) {
    if (m_link != nullptr) {
        m_link->Attach(session);
    }
}

}  // namespace remote
