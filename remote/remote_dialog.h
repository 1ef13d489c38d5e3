// The register dialog on a remote chip, for both front ends: it connects before the dialog
// starts, names the host in the caption, and turns a lost link into the disconnected state
// with a Retry/Cancel box. It only uses the dialog session's hooks, so a front end adds
// nothing but the creation of this object.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "door/write_door.h"
#include "remote/remote_chip.h"
#include "session/dialog_command_line.h"
#include "session/dialog_session.h"

namespace remote {

// The system-menu command that connects again after a Cancel.
inline constexpr unsigned kIdmReconnect = 103;
inline constexpr const char* kReconnectItem = "&Reconnect";
inline constexpr const char* kRemoteCaption = "Vardex Remote Chip";

class RemoteDialogLink final {
  public:
    explicit RemoteDialogLink(RemoteChip& chip);
    ~RemoteDialogLink();
    RemoteDialogLink(const RemoteDialogLink&) = delete;
    RemoteDialogLink& operator=(const RemoteDialogLink&) = delete;

    // Connects (the first connection, before the dialog). On success the door's reads and
    // stores go to the chip, one pipelined read-all per tick; false with ssh's reason.
    bool Open(std::string& error);
    // Hooks the session: the caption suffix, the tick hook and the Reconnect command. Before
    // the session's OnInitDialog.
    void Attach(DialogSession& session);

    // The caption's end: " @ HOST", " @ HOST (connecting)" or " @ HOST (disconnected)".
    std::string CaptionSuffix() const;

  private:
    bool OnTick(DialogSession& session);
    // Starts connecting again, asking again while the user chooses Retry; the ticks then
    // look for serve's greeting (the caption says "(connecting)"), so a bench slow to log in
    // never freezes the window. Connected, every register is read.
    void Reconnect(DialogSession& session);
    void ContinueReconnect(DialogSession& session);
    bool AskRetry(DialogSession& session, const std::string& error);
    // The stores refused while the link was down or connecting, in one box.
    void TellRefused(DialogSession& session);

    RemoteChip& m_chip;
    bool m_opened = false;
    bool m_lossShown = false;  // the box for this loss was answered
};

// What a front end holds for --remote: the chip, its link to the dialog, and the register
// window the dialog is given. Declared before the dialog, so that it outlives it.
class RemoteDialogChip {
  public:
    // Parses the target, connects; false with the reason (ssh's own words) for stderr.
    bool Open(const std::string& target, const std::string& program, std::string& error);
    bool Opened() const { return m_link != nullptr; }
    // A page that faults on any access: the chip is served through the door.
    static volatile std::uint8_t* Window();
    // Hooks the dialog's session; after the dialog was made, before it starts.
    void Attach(DialogSession& session);

  private:
    std::unique_ptr<RemoteChip> m_chip;
    std::unique_ptr<RemoteDialogLink> m_link;
};

// The register window a dialog is given for options: for --remote the faulting page of
// remoteChip, connected here; otherwise the driver's or the device path's. Null, with the
// lines for standard error in *report, when it does not open. The simulated chip is the
// front end's.
volatile std::uint8_t* OpenDialogWindow(const DialogOptions& options, RemoteDialogChip& remoteChip,
                                        std::string* report);

}  // namespace remote
