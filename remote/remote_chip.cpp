/*
 * Talks to a serve process in request and reply lines over a ChildLink and keeps the last known
 * register values. Ask queues each request in m_awaited, and TakeReply matches an incoming line to
 * the front of that queue, so replies must come in the order of the requests. ServeUntil drives
 * this for Read, ReadAll and Store until a condition holds or the wait runs out. With m_pipelined
 * set, those calls give up early and a later call takes the late reply. A broken link ends in
 * Lose, after which nothing is sent until BeginConnect succeeds again.
 */
#include "remote/remote_chip.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace remote {

namespace {

using Clock = std::chrono::steady_clock;

// A pipelined call waits at most this many round trips, within the floor and the ceiling:
// enough for the jitter of a lab network, never the reply timeout of a lost link.
constexpr double kWaitRoundTrips = 3;
constexpr int kWaitFloorMs = 200;
constexpr int kWaitCeilingMs = 2000;

// Never negative: a deadline that has passed gives 0, which makes Receive a look without waiting.
int MsLeft(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return static_cast<int>(std::max<long long>(0, left.count()));
}

// Rounds up, so 1500 ms reads "2 s" and a short timeout is not shown as 0 s.
std::string Seconds(int ms) {
    return std::to_string((ms + 999) / 1000) + " s";
}

}  // namespace

std::optional<std::vector<std::string>> SshCommandFromEnvironment(std::string& error) {
    const char* command = std::getenv("VARDEX_SSH_COMMAND");
    // A variable that is set but empty counts as unset. One that cannot be split gives nullopt and
    // an error, not a silent fall back to ssh.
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
    if (!BeginConnect(error)) {
        return false;
    }
    return AwaitGreeting(m_options.connectTimeoutMs, error) == ConnectStep::kConnected;
}

// Clears what belongs to the former session. m_last is kept, so Read still has values to show, and
// m_nextId runs on, so an id is not used again by the new session.
bool RemoteChip::BeginConnect(std::string& error) {
    Disconnect();
    m_lines = LineBuffer();
    m_failure.clear();
    m_unconfirmed.clear();
    m_refusedChanges.clear();
    m_refusedTold.clear();
    m_lateFailures.clear();
    m_awaited.clear();
    m_haveFresh = false;
    m_waitingFor = 0;
    m_silentFor = 0;
    m_roundTripMs = 0;
    std::string why;
    if (!m_link->Start(SshArguments(m_options.ssh, m_options.target, m_options.program), why)) {
        error = m_options.target.Shown() + ": " + why;
        return false;
    }
    // Linked for the time of the greeting, so that a lost link is noted as for any reply.
    m_connected = true;
    // While this is set a session counts as connected for sending and receiving, though the
    // greeting has not been checked yet.
    m_greeting = true;
    m_connectStartedAt = Clock::now();
    return true;
}

RemoteChip::ConnectStep RemoteChip::ContinueConnect(std::string& error) {
    const int left =
        MsLeft(m_connectStartedAt + std::chrono::milliseconds(m_options.connectTimeoutMs));
    return AwaitGreeting(left == 0 ? 0 : std::min(left, 0), error);
}

// Once the greeting is settled, further calls just report the state. With timeoutMs 0 this can be
// called again and again, and it returns kWaiting until a line comes, the link ends or the connect
// timeout has passed.
RemoteChip::ConnectStep RemoteChip::AwaitGreeting(int timeoutMs, std::string& error) {
    if (!m_greeting) {
        return m_connected ? ConnectStep::kConnected : ConnectStep::kFailed;
    }
    const std::string host = m_options.target.Shown();
    std::string line;
    const Got got = NextLine(timeoutMs, line);
    // A wait that ran out is final; a look without waiting goes on until the connect timeout.
    if (got == Got::kNone && timeoutMs == 0 &&
        Clock::now() < m_connectStartedAt + std::chrono::milliseconds(m_options.connectTimeoutMs)) {
        return ConnectStep::kWaiting;
    }
    m_greeting = false;
    std::string why;
    if (got == Got::kNone) {
        Lose("no answer within " + Seconds(m_options.connectTimeoutMs));
    } else if (got == Got::kReply && line.starts_with("fatal ")) {
        Lose(line.substr(6));
    } else if (got == Got::kReply && !CheckGreeting(line, why)) {
        Lose(why);
    }
    // One test covers all failures: NextLine has called Lose itself for a closed link, and the
    // branches above did so for a timeout, a fatal line or a wrong greeting.
    if (!m_connected) {
        error = host + ": " + m_failure;
        return ConnectStep::kFailed;
    }
    return ConnectStep::kConnected;
}

// Lines that come before the bye, such as replies still under way, are read and dropped.
// m_connected is cleared directly and not through Lose, so an orderly end sets no failure text.
// The link is stopped even if it was never connected.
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
    m_awaited.clear();
    m_link->Stop();
}

// Lists each unconfirmed store in hex, the offset with at least three digits: offset 0x1c with
// value 255 is shown as 01c=ff.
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

// Hands the list over and empties it. m_refusedTold stays as it is, so the same change is not
// reported again before the next BeginConnect.
std::vector<StoreRequest> RemoteChip::TakeRefusedChanges() {
    return std::exchange(m_refusedChanges, {});
}

int RemoteChip::WaitBoundMs() const {
    // The ceiling is never above the reply timeout, and the floor below is cut to it, because
    // std::clamp needs its lower bound not to exceed the upper.
    const int ceiling = std::min(kWaitCeilingMs, m_options.replyTimeoutMs);
    if (m_roundTripMs <= 0) {
        return ceiling;
    }
    // A round trip of 10 ms gives 30, raised to 200; 150 ms gives 450; 1000 ms gives 3000, cut to
    // 2000. Before the first measurement the ceiling is used.
    return std::clamp(static_cast<int>(kWaitRoundTrips * m_roundTripMs),
                      std::min(kWaitFloorMs, ceiling), ceiling);
}

std::vector<std::string> RemoteChip::TakeLateFailures() {
    return std::exchange(m_lateFailures, {});
}

// Always returns a value and reports no error: 0 for an unknown offset, the last known value when
// the link is down or the answer does not come in time.
std::uint32_t RemoteChip::Read(std::int16_t offset) {
    const int index = IndexOfOffset(offset);
    const std::uint32_t last = index >= 0 ? m_last[index] : 0;
    if (!Up() || index < 0) {
        return last;
    }
    const int waitMs = m_pipelined ? WaitBoundMs() : m_options.replyTimeoutMs;
    if (m_pipelined) {
        // The panel's read-all of this tick is on the way or has come: its values are as fresh
        // as an answer to a read of each, so a Save of all 61 costs no round trip per register.
        if (ReadAllOnTheWay()) {
            ServeUntil(waitMs, [this] { return !ReadAllOnTheWay(); });
        }
        if (m_haveFresh) {
            return m_fresh[index];
        }
        if (!m_connected || ReadAllOnTheWay()) {
            // A silent link: the value the field shows, rather than a frozen window.
            return m_last[index];
        }
    }
    const std::uint64_t id = Ask(Asked::kRead, ReadRequest(offset), {}, offset);
    if (id == 0) {
        return m_last[index];
    }
    // Tells TakeReply which reply to copy into m_answer. The old answer is cleared first, or the
    // wait below would end at once on it.
    m_waitingFor = id;
    m_answer.reset();
    const bool answered = ServeUntil(
        waitMs, [this] { return m_answer.has_value(); }, id);
    m_waitingFor = 0;
    // Without pipelining a missing answer ends the link. With it the request stays queued, and its
    // reply updates m_last whenever a later call takes it.
    if (!answered && m_connected && !m_pipelined) {
        Lose("no answer within " + Seconds(m_options.replyTimeoutMs));
    }
    return m_last[index];
}

// When pipelined, a call hands out the reply to the request sent by an earlier call and sends the
// next one, so a tick normally costs no waiting. On false, values is left untouched.
bool RemoteChip::ReadAll(std::uint32_t* values) {
    if (!Up()) {
        return false;
    }
    if (m_pipelined) {
        // Whatever came since the last tick, in order: the read-all, late confirmations.
        ServeUntil(0, [] { return false; });
        if (!m_connected) {
            return false;
        }
        // At most one read-all is under way at a time; a tick that finds it unanswered is counted
        // as skipped and sends nothing.
        if (ReadAllOnTheWay()) {
            ++m_skipped;
            return false;
        }
        if (!m_haveFresh) {
            // Nothing usable has come (the first pass, after a store): ask, and wait at most
            // the bound; a later reply is taken by a later tick.
            const std::uint64_t id = Ask(Asked::kReadAll, ReadAllRequest());
            if (id == 0) {
                return false;
            }
            if (!ServeUntil(
                    WaitBoundMs(), [this] { return !ReadAllOnTheWay(); }, id)) {
                if (m_connected) {
                    ++m_skipped;
                }
                return false;
            }
            // The reply came but held no values: serve answered with an error.
            if (!m_haveFresh) {
                return false;
            }
        }
        std::copy(m_fresh, m_fresh + kRegisterCount, values);
        // Values are handed out once. The next request goes out right away so that its reply can
        // be there by the next tick; if sending fails, the values already copied still count.
        m_haveFresh = false;
        Ask(Asked::kReadAll, ReadAllRequest());
        return true;
    }
    m_haveFresh = false;
    if (Ask(Asked::kReadAll, ReadAllRequest()) == 0) {
        return false;
    }
    if (!ServeUntil(m_options.replyTimeoutMs, [this] { return !ReadAllOnTheWay(); })) {
        if (m_connected) {
            Lose("no answer within " + Seconds(m_options.replyTimeoutMs));
        }
        return false;
    }
    if (!m_haveFresh) {
        return false;
    }
    std::copy(m_fresh, m_fresh + kRegisterCount, values);
    m_haveFresh = false;
    return true;
}

// Returns how many stores were made, from the front of the batch. When pipelined and unanswered in
// time it returns the full count, which then means sent, not confirmed; a later refusal shows up
// in TakeLateFailures.
std::size_t RemoteChip::Store(const std::vector<StoreRequest>& stores, WriteSource source,
                              std::string_view detail, std::string* error) {
    const std::string host = m_options.target.Shown();
    auto fail = [&](std::string why) {
        if (error != nullptr) {
            *error = std::move(why);
        }
    };
    if (!Up()) {
        // Each refused change is told once: the panel stores the whole shadow again at
        // every field the focus leaves, and one typed value must not raise a box each time.
        for (const StoreRequest& store : stores) {
            const int index = IndexOfOffset(store.offset);
            const auto same = [&](const StoreRequest& r) {
                return r.offset == store.offset && r.value == store.value;
            };
            // A value equal to the last known one is no change, and neither it nor an unknown
            // offset is worth reporting.
            if (index < 0 || store.value == m_last[index] ||
                std::any_of(m_refusedTold.begin(), m_refusedTold.end(), same)) {
                continue;
            }
            // Only the newest refused value per offset is kept: 010=1 followed by 010=2 leaves
            // 010=2.
            std::erase_if(m_refusedChanges,
                          [&](const StoreRequest& r) { return r.offset == store.offset; });
            m_refusedChanges.push_back(store);
            m_refusedTold.push_back(store);
        }
        fail("not connected to " + host + " (" + (m_greeting ? "connecting" : m_failure) +
             "): nothing was written");
        return 0;
    }
    if (stores.empty()) {
        return 0;
    }
    const std::string line = StoreRequestLine(source, detail, stores);
    // The one byte more is the line end that SendLine adds.
    if (line.size() + 1 > kMaxLineBytes) {
        fail("the batch is too long for one request: nothing was written");
        return 0;
    }
    // Values read before this store must not be shown after it.
    for (Awaited& awaited : m_awaited) {
        // The entries are marked and not removed, because their replies will still come and must
        // be matched in order.
        awaited.stale = awaited.stale || awaited.asked == Asked::kReadAll;
    }
    m_haveFresh = false;
    const std::uint64_t id = Ask(Asked::kStore, line, stores);
    if (id == 0) {
        fail(LostLinkMessage());
        return 0;
    }
    m_waitingFor = id;
    m_answer.reset();
    // No id is given for timing here, so the time a store takes does not enter the round trip
    // average.
    const bool answered = ServeUntil(m_pipelined ? WaitBoundMs() : m_options.replyTimeoutMs,
                                     [this] { return m_answer.has_value(); });
    m_waitingFor = 0;
    if (!answered) {
        if (m_connected && !m_pipelined) {
            Lose("no answer within " + Seconds(m_options.replyTimeoutMs));
        }
        // The link may have gone during the wait or just above. The stores are then in
        // m_unconfirmed, and the message names them, since 0 here does not prove that the chip
        // holds none.
        if (!m_connected) {
            fail(LostLinkMessage());
            return 0;
        }
        // On its way: the dialog goes on, and the confirmation is taken when it comes.
        return stores.size();
    }
    const Reply reply = *std::exchange(m_answer, std::nullopt);
    if (reply.kind == ReplyKind::kError) {
        fail(host + ": " + reply.message);
        return 0;
    }
    // Caps the count that serve reports, so a caller is never told of more stores than it gave.
    const std::size_t made = std::min(reply.made, stores.size());
    if (made < stores.size()) {
        fail(host + ": " + (reply.message.empty() ? "not every store was made" : reply.message));
    }
    return made;
}

// Returns the id of the request, or 0 if it was not sent. It is queued only after sending
// succeeded, so m_awaited holds no request that cannot be answered.
std::uint64_t RemoteChip::Ask(Asked asked, const std::string& line,
                              std::vector<StoreRequest> stores, std::int16_t offset) {
    if (!SendLine(line)) {
        return 0;
    }
    if (asked == Asked::kStore) {
        // Appended in the order of sending, which lets Confirm remove a batch from the front.
        m_unconfirmed.insert(m_unconfirmed.end(), stores.begin(), stores.end());
    }
    m_awaited.push_back({asked, m_nextId, Clock::now(), false, std::move(stores), offset});
    return m_nextId++;
}

bool RemoteChip::ReadAllOnTheWay() const {
    return std::any_of(m_awaited.begin(), m_awaited.end(),
                       [](const Awaited& a) { return a.asked == Asked::kReadAll; });
}

// Returns true only when done() holds. False may mean a timeout, nothing left to wait for or a
// lost link, so callers look at m_connected to tell. Lines already received are taken before the
// link is read, and a waitMs of 0 takes whatever has come without waiting.
bool RemoteChip::ServeUntil(int waitMs, const std::function<bool()>& done,
                            std::uint64_t timedFrom) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(waitMs);
    while (m_connected) {
        if (done()) {
            return true;
        }
        std::string line;
        switch (m_lines.TakeLine(line)) {
            case LineBuffer::Next::kLine:
                TakeReply(line, timedFrom);
                continue;
            case LineBuffer::Next::kOversized:
                Lose("serve sent a line longer than " + std::to_string(kMaxLineBytes) + " bytes");
                return false;
            case LineBuffer::Next::kNeedMore:
                break;
        }
        // With no request open no reply is due, and waiting would only use up the time.
        if (m_awaited.empty()) {
            return false;
        }
        // The wait is measured from the sending of the oldest request: with waitMs 450 and a
        // request sent 300 ms ago, 150 ms remain.
        const Clock::time_point oldest = m_awaited.front().sentAt;
        const Clock::time_point lostAt =
            oldest + std::chrono::milliseconds(m_options.replyTimeoutMs);
        // A reply that a wait already gave up on is not waited for again by every call: a
        // Save of 61 registers on a silent link must not freeze the window 61 times over.
        const Clock::time_point until =
            m_awaited.front().id == m_silentFor
                ? Clock::now()
                : std::min({deadline, oldest + std::chrono::milliseconds(waitMs), lostAt});
        std::string bytes;
        switch (m_link->Receive(MsLeft(until), bytes)) {
            case ChildLink::Wait::kData:
                m_bytesReceived += bytes.size();
                m_lines.Append(bytes);
                break;
            case ChildLink::Wait::kTimeout:
                // A mere look with waitMs 0 has not given up on anything, so it must not mark the
                // request as silent.
                if (waitMs > 0) {
                    m_silentFor = m_awaited.front().id;
                }
                if (Clock::now() >= lostAt) {
                    // A link that answers nothing at all (a cable pulled, a bench frozen:
                    // no reset to tell) is lost once a reply is later than any reply may be.
                    Lose("no answer within " + Seconds(m_options.replyTimeoutMs));
                }
                return false;
            case ChildLink::Wait::kClosed: {
                std::string reason = m_link->Reason();
                Lose(reason.empty() ? "ssh ended" : std::move(reason));
                return false;
            }
        }
    }
    return false;
}

// Checks that the line is a possible answer to the oldest request before removing that request. On
// a mismatch the pairing of replies and requests can no longer be relied on, so the link is given
// up and not resynchronised.
void RemoteChip::TakeReply(const std::string& line, std::uint64_t timedFrom) {
    const std::optional<Reply> reply = ParseReply(line);
    if (reply && reply->kind == ReplyKind::kFatal) {
        Lose("serve ended the session: " + reply->message);
        return;
    }
    if (!reply || m_awaited.empty()) {
        Lose("serve sent what is no answer: \"" + OneLine(line.substr(0, 60)) + "\"");
        return;
    }
    const Asked asked = m_awaited.front().asked;
    if (asked == Asked::kRead && reply->kind == ReplyKind::kError) {
        Lose("serve answered a read with \"" + OneLine(reply->message) + "\"");
        return;
    }
    // A read-all or a store may be answered with an error and the link goes on; an error to a
    // single read was already treated as a loss above.
    const bool fits = asked == Asked::kReadAll
                          ? reply->kind == ReplyKind::kValues || reply->kind == ReplyKind::kError
                      : asked == Asked::kRead
                          ? reply->kind == ReplyKind::kValue
                          : reply->kind == ReplyKind::kStored || reply->kind == ReplyKind::kError;
    if (!fits) {
        Lose(asked == Asked::kStore ? std::string("serve answered a store with something else")
                                    : "serve sent what is no answer to " +
                                          std::string(asked == Asked::kRead ? "read" : "read-all") +
                                          ": \"" + OneLine(line.substr(0, 60)) + "\"");
        return;
    }
    // Moved out before the pop, as the entry is needed below for its id, offset and stores.
    const Awaited answered = std::move(m_awaited.front());
    m_awaited.pop_front();
    if (timedFrom != 0 && answered.id >= timedFrom) {
        // Sent just before this wait and answered within it: a round trip, not a tick's age.
        NoteRoundTrip(Clock::now() - answered.sentAt);
    }
    switch (answered.asked) {
        case Asked::kReadAll:
            // An error or a reply made stale by a store changes nothing here. m_haveFresh stays
            // false, and the next ReadAll asks again.
            if (reply->kind == ReplyKind::kValues && !answered.stale) {
                std::copy(reply->values, reply->values + kRegisterCount, m_fresh);
                std::copy(reply->values, reply->values + kRegisterCount, m_last);
                m_haveFresh = true;
            }
            break;
        case Asked::kRead:
            m_last[IndexOfOffset(answered.offset)] = reply->value;
            break;
        case Asked::kStore:
            Confirm(answered, *reply);
            break;
    }
    // Only the request being waited for right now leaves an answer; a late reply has had its
    // effect above and must not be taken for another call's.
    if (answered.id == m_waitingFor) {
        m_answer = *reply;
    }
}

// For a batch of three of which one was made, the first goes into m_last, all three leave
// m_unconfirmed since their fate is now known, and the other two are listed as not written.
void RemoteChip::Confirm(const Awaited& store, const Reply& reply) {
    const std::size_t size = store.stores.size();
    const std::size_t made =
        reply.kind == ReplyKind::kStored ? std::min(reply.made, size) : std::size_t{0};
    for (std::size_t i = 0; i < made; ++i) {
        m_last[IndexOfOffset(store.stores[i].offset)] = store.stores[i].value;
    }
    // Batches are confirmed in the order they were sent.
    m_unconfirmed.erase(
        m_unconfirmed.begin(),
        m_unconfirmed.begin() + static_cast<std::ptrdiff_t>(std::min(size, m_unconfirmed.size())));
    // A Store that is still waiting reports the shortfall to its caller itself, so telling it here
    // would tell it twice.
    if (store.id == m_waitingFor || made == size) {
        return;
    }
    // Store had returned already: the user goes on believing these were written.
    std::string text = m_options.target.Shown() + " did not make stores sent earlier: " +
                       (reply.kind == ReplyKind::kError || !reply.message.empty()
                            ? OneLine(reply.message)
                            : std::string("not every store was made")) +
                       "\nNot written:";
    char word[32];
    for (std::size_t i = made; i < size; ++i) {
        std::snprintf(word, sizeof word, " %03x=%x", static_cast<unsigned>(store.stores[i].offset),
                      static_cast<unsigned>(store.stores[i].value));
        text += word;
    }
    m_lateFailures.push_back(std::move(text));
}

void RemoteChip::NoteRoundTrip(Clock::duration roundTrip) {
    const double ms = std::chrono::duration<double, std::milli>(roundTrip).count();
    // A running average in which the newest sample weighs a quarter: 100 ms followed by 200 ms
    // gives 125. The first sample is taken whole.
    m_roundTripMs = m_roundTripMs <= 0 ? ms : 0.75 * m_roundTripMs + 0.25 * ms;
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

// Used for the greeting and the goodbye, where lines are not matched to m_awaited. A timeout gives
// kNone and leaves the link up, so the caller decides what it means; a closed link or an oversized
// line has gone through Lose already.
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

// The first reason stands, as later calls return at once. m_unconfirmed is kept on purpose for
// LostLinkMessage. Since m_awaited is emptied here, a caller must not use a reference into it
// afterwards.
void RemoteChip::Lose(std::string reason) {
    if (!m_connected) {
        return;
    }
    m_connected = false;
    m_greeting = false;
    m_failure = std::move(reason);
    m_awaited.clear();
    m_haveFresh = false;
    m_link->Stop();
}

}  // namespace remote
