#include "remote/remote_chip.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace remote {

namespace {

using Clock = std::chrono::steady_clock;

int MsLeft(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return static_cast<int>(std::max<long long>(0, left.count()));
}

std::string Seconds(int ms) {
    return std::to_string((ms + 999) / 1000) + " s";
}

}  // namespace

std::optional<std::vector<std::string>> SshCommandFromEnvironment(std::string& error) {
    const char* command = std::getenv("VARDEX_SSH_COMMAND");
    if (command == nullptr || *command == '\0') {
        return std::vector<std::string>{"ssh"};
    }
    std::optional<std::vector<std::string>> words = SplitCommandWords(command);
    if (!words) {
        error = "VARDEX_SSH_COMMAND is no command (an unmatched quote, or only blanks)";
    }
    return words;
}

RemoteChip::RemoteChip(RemoteOptions options)
    : m_options(std::move(options)), m_link(NewChildLink()) {}

RemoteChip::RemoteChip(RemoteOptions options, std::unique_ptr<ChildLink> link)
    : m_options(std::move(options)), m_link(std::move(link)) {}

RemoteChip::~RemoteChip() {
    Disconnect();
}

bool RemoteChip::Connect(std::string& error) {
    Disconnect();
    m_lines = LineBuffer();
    m_failure.clear();
    m_unconfirmed.clear();
    m_refusedChanges.clear();
    m_refusedTold.clear();
    m_readAllOnTheWay = m_readAllStale = m_haveFresh = false;
    const std::string host = m_options.target.Shown();
    std::string why;
    if (!m_link->Start(SshArguments(m_options.ssh, m_options.target, m_options.program), why)) {
        error = host + ": " + why;
        return false;
    }
    // Connected for the time of the greeting, so that a lost link is noted as for any reply.
    m_connected = true;
    std::string line;
    const Got got = NextLine(m_options.connectTimeoutMs, line);
    if (got != Got::kReply) {
        if (got == Got::kNone) {
            Lose("no answer within " + Seconds(m_options.connectTimeoutMs));
        }
        error = host + ": " + m_failure;
        return false;
    }
    if (line.starts_with("fatal ")) {
        Lose(line.substr(6));
        error = host + ": " + m_failure;
        return false;
    }
    if (!CheckGreeting(line, why)) {
        Lose(why);
        error = host + ": " + m_failure;
        return false;
    }
    return true;
}

void RemoteChip::Disconnect() {
    if (m_connected) {
        // An orderly end, so that serve leaves at once; a link that does not answer within a
        // second is ended all the same.
        if (SendLine(EndRequest())) {
            std::string line;
            const auto deadline = Clock::now() + std::chrono::seconds(1);
            while (NextLine(MsLeft(deadline), line) == Got::kReply && line != ByeReply()) {
            }
        }
        m_connected = false;
    }
    m_readAllOnTheWay = false;
    m_link->Stop();
}

std::string RemoteChip::LostLinkMessage() const {
    std::string message = "The link to " + m_options.target.Shown() + " was lost: " + m_failure;
    if (!m_unconfirmed.empty()) {
        message += "\nSent but not confirmed (the chip may or may not hold them):";
        char text[32];
        for (const StoreRequest& store : m_unconfirmed) {
            std::snprintf(text, sizeof text, " %03x=%x", static_cast<unsigned>(store.offset),
                          static_cast<unsigned>(store.value));
            message += text;
        }
    }
    return message;
}

std::vector<StoreRequest> RemoteChip::TakeRefusedChanges() {
    return std::exchange(m_refusedChanges, {});
}

std::uint32_t RemoteChip::Read(std::int16_t offset) {
    const int index = IndexOfOffset(offset);
    const std::uint32_t last = index >= 0 ? m_last[index] : 0;
    if (!m_connected || index < 0) {
        return last;
    }
    // The panel's read-all of this tick is on the way or has come: its values are as fresh
    // as an answer to a read of each, so a Save of all 61 costs no round trip per register.
    if (m_pipelined && m_readAllOnTheWay && !TakeValues(m_options.replyTimeoutMs) && m_connected) {
        Lose("no answer within " + Seconds(m_options.replyTimeoutMs));
    }
    if (m_pipelined && m_haveFresh) {
        return m_fresh[index];
    }
    if (!SendLine(ReadRequest(offset))) {
        return m_last[index];
    }
    const std::optional<Reply> reply = AwaitReply(m_options.replyTimeoutMs);
    if (!reply || reply->kind != ReplyKind::kValue) {
        if (reply) {
            Lose("serve answered a read with \"" + OneLine(reply->message) + "\"");
        }
        return last;
    }
    m_last[index] = reply->value;
    return reply->value;
}

bool RemoteChip::ReadAll(std::uint32_t* values) {
    if (!m_connected) {
        return false;
    }
    if (m_readAllOnTheWay && !TakeValues(m_pipelined ? 0 : m_options.replyTimeoutMs)) {
        if (m_connected) {
            if (!m_pipelined) {
                Lose("no answer within " + Seconds(m_options.replyTimeoutMs));
                return false;
            }
            ++m_skipped;
            // A link that answers nothing at all (a cable pulled, no reset to tell) is lost
            // once the reply is later than any reply may be.
            if (Clock::now() - m_readAllSentAt >
                std::chrono::milliseconds(m_options.replyTimeoutMs)) {
                Lose("no answer within " + Seconds(m_options.replyTimeoutMs));
            }
        }
        return false;
    }
    if (!(m_pipelined && m_haveFresh)) {
        // Nothing usable has come: ask, and wait the one round trip.
        m_haveFresh = false;
        if (!SendLine(ReadAllRequest())) {
            return false;
        }
        m_readAllOnTheWay = true;
        if (!TakeValues(m_options.replyTimeoutMs) || !m_haveFresh) {
            if (m_connected && m_readAllOnTheWay) {
                Lose("no answer within " + Seconds(m_options.replyTimeoutMs));
            }
            return false;
        }
    }
    std::copy(m_fresh, m_fresh + kRegisterCount, values);
    m_haveFresh = false;
    if (m_pipelined && SendLine(ReadAllRequest())) {
        m_readAllOnTheWay = true;
        m_readAllSentAt = Clock::now();
    }
    return true;
}

std::size_t RemoteChip::Store(const std::vector<StoreRequest>& stores, WriteSource source,
                              std::string_view detail, std::string* error) {
    const std::string host = m_options.target.Shown();
    auto fail = [&](std::string why) {
        if (error != nullptr) {
            *error = std::move(why);
        }
    };
    if (!m_connected) {
        // Each refused change is told once: the panel stores the whole shadow again at
        // every field the focus leaves, and one typed value must not raise a box each time.
        for (const StoreRequest& store : stores) {
            const int index = IndexOfOffset(store.offset);
            const auto same = [&](const StoreRequest& r) {
                return r.offset == store.offset && r.value == store.value;
            };
            if (index < 0 || store.value == m_last[index] ||
                std::any_of(m_refusedTold.begin(), m_refusedTold.end(), same)) {
                continue;
            }
            std::erase_if(m_refusedChanges,
                          [&](const StoreRequest& r) { return r.offset == store.offset; });
            m_refusedChanges.push_back(store);
            m_refusedTold.push_back(store);
        }
        fail("not connected to " + host + " (" + m_failure + "): nothing was written");
        return 0;
    }
    if (stores.empty()) {
        return 0;
    }
    const std::string line = StoreRequestLine(source, detail, stores);
    if (line.size() + 1 > kMaxLineBytes) {
        fail("the batch is too long for one request: nothing was written");
        return 0;
    }
    // Values read before this store must not be shown after it.
    m_readAllStale = m_readAllOnTheWay;
    m_haveFresh = false;
    if (!SendLine(line)) {
        fail(LostLinkMessage());
        return 0;
    }
    const std::optional<Reply> reply = AwaitReply(m_options.replyTimeoutMs);
    if (!reply) {
        m_unconfirmed = stores;
        fail(LostLinkMessage());
        return 0;
    }
    if (reply->kind == ReplyKind::kError) {
        fail(host + ": " + reply->message);
        return 0;
    }
    if (reply->kind != ReplyKind::kStored) {
        m_unconfirmed = stores;
        Lose("serve answered a store with something else");
        fail(LostLinkMessage());
        return 0;
    }
    const std::size_t made = std::min(reply->made, stores.size());
    for (std::size_t i = 0; i < made; ++i) {
        m_last[IndexOfOffset(stores[i].offset)] = stores[i].value;
    }
    if (made < stores.size()) {
        fail(host + ": " + (reply->message.empty() ? "not every store was made" : reply->message));
    }
    return made;
}

bool RemoteChip::SendLine(const std::string& line) {
    if (!m_connected) {
        return false;
    }
    if (!m_link->Send(line + '\n')) {
        std::string reason = m_link->Reason();
        Lose(reason.empty() ? "ssh no longer takes input" : std::move(reason));
        return false;
    }
    m_bytesSent += line.size() + 1;
    return true;
}

RemoteChip::Got RemoteChip::NextLine(int timeoutMs, std::string& line) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (m_connected) {
        switch (m_lines.TakeLine(line)) {
            case LineBuffer::Next::kLine:
                return Got::kReply;
            case LineBuffer::Next::kOversized:
                Lose("serve sent a line longer than " + std::to_string(kMaxLineBytes) + " bytes");
                return Got::kLost;
            case LineBuffer::Next::kNeedMore:
                break;
        }
        std::string bytes;
        switch (m_link->Receive(MsLeft(deadline), bytes)) {
            case ChildLink::Wait::kData:
                m_bytesReceived += bytes.size();
                m_lines.Append(bytes);
                break;
            case ChildLink::Wait::kTimeout:
                return Got::kNone;
            case ChildLink::Wait::kClosed: {
                std::string reason = m_link->Reason();
                Lose(reason.empty() ? "ssh ended" : std::move(reason));
                return Got::kLost;
            }
        }
    }
    return Got::kLost;
}

std::optional<Reply> RemoteChip::AwaitReply(int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
        if (m_readAllOnTheWay && !TakeValues(MsLeft(deadline))) {
            if (m_connected) {
                Lose("no answer within " + Seconds(timeoutMs));
            }
            return std::nullopt;
        }
        std::string line;
        const Got got = NextLine(MsLeft(deadline), line);
        if (got == Got::kNone) {
            Lose("no answer within " + Seconds(timeoutMs));
        }
        if (got != Got::kReply) {
            return std::nullopt;
        }
        std::optional<Reply> reply = ParseReply(line);
        if (!reply || reply->kind == ReplyKind::kValues) {
            Lose("serve sent what is no answer: \"" + OneLine(line.substr(0, 60)) + "\"");
            return std::nullopt;
        }
        if (reply->kind == ReplyKind::kFatal) {
            Lose("serve ended the session: " + reply->message);
            return std::nullopt;
        }
        return reply;
    }
}

bool RemoteChip::TakeValues(int timeoutMs) {
    std::string line;
    const Got got = NextLine(timeoutMs, line);
    if (got != Got::kReply) {
        return false;
    }
    const std::optional<Reply> reply = ParseReply(line);
    if (!reply || (reply->kind != ReplyKind::kValues && reply->kind != ReplyKind::kError)) {
        Lose(reply && reply->kind == ReplyKind::kFatal
                 ? "serve ended the session: " + reply->message
                 : "serve sent what is no answer to read-all: \"" + OneLine(line.substr(0, 60)) +
                       "\"");
        return false;
    }
    m_readAllOnTheWay = false;
    if (reply->kind == ReplyKind::kValues && !m_readAllStale) {
        std::copy(reply->values, reply->values + kRegisterCount, m_fresh);
        std::copy(reply->values, reply->values + kRegisterCount, m_last);
        m_haveFresh = true;
    }
    m_readAllStale = false;
    return true;
}

void RemoteChip::Lose(std::string reason) {
    if (!m_connected) {
        return;
    }
    m_connected = false;
    m_failure = std::move(reason);
    m_readAllOnTheWay = false;
    m_haveFresh = false;
    m_link->Stop();
}

}  // namespace remote
