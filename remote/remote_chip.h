// A chip on another machine, reached through `ssh HOST -- vardex-regs serve` and served to the
// write door as its backend, so every command and the dialog work on it as on a local chip.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "door/write_door.h"
#include "remote/child_link.h"
#include "remote/remote_protocol.h"
#include "remote/ssh_command.h"

namespace remote {

struct RemoteOptions {
    RemoteTarget target;
    std::vector<std::string> ssh{"ssh"};  // the command that reaches the bench
    std::string program = "vardex-regs";  // vardex-regs on the bench
    int connectTimeoutMs = 30'000;        // for ssh to log in and serve to greet
    int replyTimeoutMs = 10'000;          // a reply later than this means the link is gone
};

// The ssh command: VARDEX_SSH_COMMAND split into words when set (as GIT_SSH_COMMAND is for
// git), "ssh" otherwise. nullopt, with the reason, when the variable cannot be split.
std::optional<std::vector<std::string>> SshCommandFromEnvironment(std::string& error);

class RemoteChip final : public ChipBackend {
  public:
    explicit RemoteChip(RemoteOptions options);
    // With a link of the caller's, for tests that decide when replies arrive.
    RemoteChip(RemoteOptions options, std::unique_ptr<ChildLink> link);
    ~RemoteChip() override;
    RemoteChip(const RemoteChip&) = delete;
    RemoteChip& operator=(const RemoteChip&) = delete;

    // Starts ssh and waits for serve's greeting; false, with ssh's or serve's reason, when
    // the chip cannot be reached. A connected chip is disconnected first.
    bool Connect(std::string& error);
    // Ends the session in order: "end", then ssh leaves.
    void Disconnect();
    bool Connected() const { return m_connected; }

    // Why the link was lost ("" while it holds), and the stores that were sent when it broke
    // but never confirmed: they may or may not have reached the chip.
    const std::string& Failure() const { return m_failure; }
    const std::vector<StoreRequest>& Unconfirmed() const { return m_unconfirmed; }
    // Stores refused since the link was lost that would have changed a register (a value
    // other than the one last known), one per register, the latest, each only once.
    std::vector<StoreRequest> TakeRefusedChanges();
    // The message a user is shown for a lost link: the host, ssh's reason, unconfirmed stores.
    std::string LostLinkMessage() const;
    const RemoteTarget& Target() const { return m_options.target; }

    // Pipelined (the dialog's timer): ReadAll sends the next read-all and returns the reply
    // to the one before, so a tick never waits on the network; a tick whose reply has not come
    // back yet is skipped (false) and nothing new is sent, so no backlog can build. Only with
    // nothing on the way (the first pass, after a store) does it wait, one round trip.
    // Not pipelined (vardex-regs): every ReadAll waits for its own reply.
    void SetPipelined(bool pipelined) { m_pipelined = pipelined; }

    // For the benchmarks: passes skipped, bytes sent and received.
    std::size_t SkippedPasses() const { return m_skipped; }
    std::size_t BytesSent() const { return m_bytesSent; }
    std::size_t BytesReceived() const { return m_bytesReceived; }

    // ChipBackend. On a lost link Read gives the last value known, ReadAll false and Store
    // nothing, with the reason in *error.
    std::uint32_t Read(std::int16_t offset) override;
    bool ReadAll(std::uint32_t* values) override;
    std::size_t Store(const std::vector<StoreRequest>& stores, WriteSource source,
                      std::string_view detail, std::string* error) override;

  private:
    enum class Got { kReply, kNone, kLost };
    bool SendLine(const std::string& line);
    // The next reply other than a read-all one; values replies on the way are taken as the
    // last known values (fresh) or dropped (stale). timeoutMs 0 looks without waiting.
    Got NextLine(int timeoutMs, std::string& line);
    std::optional<Reply> AwaitReply(int timeoutMs);
    bool TakeValues(int timeoutMs);
    void Lose(std::string reason);
    void Remember(const std::uint32_t* values);

    RemoteOptions m_options;
    std::unique_ptr<ChildLink> m_link;
    LineBuffer m_lines;
    bool m_connected = false;
    bool m_pipelined = false;
    bool m_readAllOnTheWay = false;
    bool m_readAllStale = false;  // a store went after it: its values may predate the store
    bool m_haveFresh = false;
    std::chrono::steady_clock::time_point m_readAllSentAt;
    std::uint32_t m_fresh[kRegisterCount] = {};
    std::uint32_t m_last[kRegisterCount] = {};
    std::string m_failure;
    std::vector<StoreRequest> m_unconfirmed;
    std::vector<StoreRequest> m_refusedChanges;
    std::vector<StoreRequest> m_refusedTold;
    std::size_t m_skipped = 0;
    std::size_t m_bytesSent = 0;
    std::size_t m_bytesReceived = 0;
};

}  // namespace remote
