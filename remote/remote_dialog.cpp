#include "remote/remote_dialog.h"

#include "panel/message_box_types.h"
#include "remote/no_access_window.h"

namespace remote {

RemoteDialogLink::RemoteDialogLink(RemoteChip& chip) : m_chip(chip) {}

RemoteDialogLink::~RemoteDialogLink() {
    if (m_opened) {
        RemoveWriteObserver(this);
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
    AddWriteObserver(this);
    m_opened = true;
    return true;
}

void RemoteDialogLink::Attach(DialogSession& session) {
    session.SetCaptionSuffix(CaptionSuffix());
    session.SetTickHook([this](DialogSession& s) { return OnTick(s); });
    session.AddSystemCommand(kIdmReconnect, kReconnectItem, [this](DialogSession& s) {
        if (!m_chip.Connected()) {
            Reconnect(s);
        }
    });
}

std::string RemoteDialogLink::CaptionSuffix() const {
    return " @ " + m_chip.Target().Shown() + (m_chip.Connected() ? "" : " (disconnected)");
}

bool RemoteDialogLink::OnTick(DialogSession& session) {
    if (m_chip.Connected()) {
        return true;
    }
    session.SetCaptionSuffix(CaptionSuffix());
    if (!m_lossShown) {
        // Shown once per loss, at the first tick after it, whatever found it (a read or a
        // store); the fields keep their last values meanwhile.
        m_lossShown = true;
        m_refusedWrites.clear();
        const int answer = session.TickMessageBox(
            m_chip.LostLinkMessage() +
                "\n\nRetry connects again and reads every register. Cancel stays "
                "disconnected: nothing is written until Reconnect in the system menu.",
            kRemoteCaption, kMbRetryCancel | kMbIconExclamation);
        return answer == kIdRetry && Reconnect(session);
    }
    if (!m_refusedWrites.empty()) {
        const std::string text = "Not written, since the link to " + m_chip.Target().Shown() +
                                 " is down: " + m_refusedWrites +
                                 ".\nReconnect in the system menu connects again.";
        m_refusedWrites.clear();
        session.TickMessageBox(text, kRemoteCaption, kMbOk | kMbIconExclamation);
    }
    return false;
}

bool RemoteDialogLink::Reconnect(DialogSession& session) {
    while (true) {
        std::string error;
        if (m_chip.Connect(error)) {
            m_chip.SetPipelined(true);
            m_lossShown = false;
            m_refusedWrites.clear();
            session.SetCaptionSuffix(CaptionSuffix());
            return true;
        }
        session.SetCaptionSuffix(CaptionSuffix());
        if (session.TickMessageBox("Could not connect again to " + error, kRemoteCaption,
                                   kMbRetryCancel | kMbIconExclamation) != kIdRetry) {
            return false;
        }
    }
}

void RemoteDialogLink::OnWriteBatch(const WriteBatch& batch) {
    // A batch the chip did not take while the link was already known to be down: the user
    // hears of it at the next tick (never from inside the focus change that stored it).
    if (batch.complete || m_chip.Connected() || !m_lossShown) {
        return;
    }
    if (!m_refusedWrites.empty()) {
        m_refusedWrites += ", ";
    }
    m_refusedWrites += WriteSourceName(batch.source);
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

void RemoteDialogChip::Attach(DialogSession& session) {
    if (m_link != nullptr) {
        m_link->Attach(session);
    }
}

}  // namespace remote
