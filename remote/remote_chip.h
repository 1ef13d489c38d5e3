// A chip on another machine, reached through `ssh HOST -- vardex-regs serve` and served to the
// write door as its backend, so every command and the dialog work on it as on a local chip.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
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
    using Clock = std::chrono::steady_clock;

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
    // The same in steps, for a window that must not freeze meanwhile: BeginConnect starts
    // ssh (false, with the reason, when it cannot), ContinueConnect looks for the greeting
    // without waiting. Until it comes the chip is Connecting(): reads give the last values
    // known and stores are refused.
    enum class ConnectStep { kConnected, kWaiting, kFailed };
    bool BeginConnect(std::string& error);
    ConnectStep ContinueConnect(std::string& error);
    bool Connecting() const { return m_greeting; }
    // Ends the session in order: "end", then ssh leaves.
    void Disconnect();
    bool Connected() const { return Up(); }

    // Why the link was lost ("" while it holds), and the stores sent but not confirmed yet, in
    // order: after a loss, they may or may not have reached the chip.
    const std::string& Failure() const { return m_failure; }
    const std::vector<StoreRequest>& Unconfirmed() const { return m_unconfirmed; }
    // Pipelined: batches whose confirmation came after Store had returned and that serve
    // refused or stopped part way, each once, as the text a user is shown.
    std::vector<std::string> TakeLateFailures();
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
    // Store sends its batch and waits at most WaitBoundMs() for the confirmation; one that
    // comes later is taken by a later call, in order. Read waits no longer either, and on a
    // link silent for longer gives the last value known.
    // Not pipelined (vardex-regs): every call waits for its own reply.
    void SetPipelined(bool pipelined) { m_pipelined = pipelined; }
    // The longest a pipelined call waits: a few of the round trips measured, within a floor
    // and a ceiling (the ceiling until one was measured).
    int WaitBoundMs() const;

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
    enum class Asked { kReadAll, kRead, kStore };
    // A request sent whose reply has not come; serve answers in order.
    struct Awaited {
        Asked asked;
        std::uint64_t id;
        Clock::time_point sentAt;
        bool stale = false;                // a read-all with a store sent after it
        std::vector<StoreRequest> stores;  // a store's batch
        std::int16_t offset = 0;           // a read's register
    };

    // Sends the line and notes its reply as awaited; the id, 0 when the link is lost.
    std::uint64_t Ask(Asked asked, const std::string& line, std::vector<StoreRequest> stores = {},
                      std::int16_t offset = 0);
    bool SendLine(const std::string& line);
    // The next raw line (the greeting, "bye"). timeoutMs 0 looks without waiting.
    Got NextLine(int timeoutMs, std::string& line);
    // Takes replies in order until done() holds; false when the link was lost, waitMs ran out,
    // or the oldest reply awaited is later than waitMs already (a silent link is not waited on
    // again by every call). A reply awaited for replyTimeoutMs loses the link.
    // Replies to requests from id timedFrom on (sent just before the wait) are round trips.
    bool ServeUntil(int waitMs, const std::function<bool()>& done, std::uint64_t timedFrom = 0);
    void TakeReply(const std::string& line, std::uint64_t timedFrom);
    void Confirm(const Awaited& store, const Reply& reply);
    bool ReadAllOnTheWay() const;
    void NoteRoundTrip(Clock::duration roundTrip);
    ConnectStep AwaitGreeting(int timeoutMs, std::string& error);
    bool Up() const { return m_connected && !m_greeting; }
    void Lose(std::string reason);

    RemoteOptions m_options;
    std::unique_ptr<ChildLink> m_link;
    LineBuffer m_lines;
    bool m_connected = false;  // the link is up, greeted or not
    bool m_greeting = false;   // serve's greeting has not come yet
    Clock::time_point m_connectStartedAt;
    bool m_pipelined = false;
    bool m_haveFresh = false;
    std::deque<Awaited> m_awaited;
    std::uint64_t m_nextId = 1;
    std::uint64_t m_waitingFor = 0;  // the request a call waits for; its reply goes to m_answer
    std::optional<Reply> m_answer;
    std::uint64_t m_silentFor = 0;  // the oldest awaited reply, once a wait gave up on it
    double m_roundTripMs = 0;       // smoothed; 0 until one was measured
    std::uint32_t m_fresh[kRegisterCount] = {};
    std::uint32_t m_last[kRegisterCount] = {};
    std::string m_failure;
    std::vector<StoreRequest> m_unconfirmed;
    std::vector<StoreRequest> m_refusedChanges;
    std::vector<StoreRequest> m_refusedTold;
    std::vector<std::string> m_lateFailures;
    std::size_t m_skipped = 0;
    std::size_t m_bytesSent = 0;
    std::size_t m_bytesReceived = 0;
};

}  // namespace remote
