// The tool's end of check over --remote, on a scripted bench: serves old and new, with and
// without a register window, and links that break or go quiet.
#include "remote/remote_check.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

// A bench that greets with greeting, answers check with checkReply and end with bye.
struct Bench {
    std::optional<std::string> greeting;  // nullopt: ssh does not start
    std::string checkReply;               // lines with their LF; empty: no answer at all
    bool closedAfterGreeting = false;     // a serve that ends after it greets (an old one)
    bool sendFailsWhenClosed = false;     // ... and whose input is already gone
    bool closedAfterCheck = false;
};

class BenchLink final : public remote::ChildLink {
  public:
    explicit BenchLink(const Bench& bench) : m_bench(bench) {}
    bool Start(const std::vector<std::string>&, std::string& error) override {
        if (!m_bench.greeting) {
            error = "ssh: connect to host bench3 port 22: Connection refused";
            return false;
        }
        m_ready = *m_bench.greeting + "\n";
        m_closed = m_bench.closedAfterGreeting;
        return true;
    }
    bool Send(std::string_view bytes) override {
        if (m_closed && m_bench.sendFailsWhenClosed) {
            return false;
        }
        sent.emplace_back(bytes.substr(0, bytes.size() - 1));
        if (!m_closed && sent.back() == "check") {
            m_ready += m_bench.checkReply;
            m_closed = m_bench.closedAfterCheck;
        } else if (!m_closed && sent.back() == "end") {
            m_ready += "bye\n";
        }
        return true;
    }
    Wait Receive(int, std::string& bytes) override {
        if (!m_ready.empty()) {
            bytes += std::exchange(m_ready, {});
            return Wait::kData;
        }
        return m_closed ? Wait::kClosed : Wait::kTimeout;
    }
    void Stop() override {
        m_closed = true;
        ++stops;
    }
    std::string Reason() override { return m_closed ? "exit status 3" : ""; }

    std::vector<std::string> sent;
    int stops = 0;

  private:
    const Bench& m_bench;
    std::string m_ready;
    bool m_closed = false;
};

const std::string kReport =
    "node /dev/kavendix 1 0\n"
    "finding fail node does%20not%20exist -\n"
    "node /dev/oramel 0 1\n"
    "finding ok node a%20character%20device%20node -\n"
    "checked 2\n";

struct CheckCase {
    const char* name;
    Bench bench;
    bool report;        // the bench's report came
    bool reached;       // the bench's serve answered
    const char* error;  // what the message holds, when no report came
    std::vector<std::string> sent;
};

class RemoteCheckTest : public testing::TestWithParam<CheckCase> {};

TEST_P(RemoteCheckTest, GivesTheBenchsReportOrSaysWhyNot) {
    const CheckCase& c = GetParam();
    remote::RemoteOptions options;
    options.target.host = "bench3";
    options.connectTimeoutMs = options.replyTimeoutMs = 10;
    BenchLink link(c.bench);
    const remote::RemoteCheckOutcome outcome = remote::CheckRemoteWindow(options, link);
    EXPECT_EQ(outcome.nodes.has_value(), c.report) << outcome.error;
    EXPECT_EQ(outcome.reached, c.reached) << outcome.error;
    if (c.report) {
        ASSERT_EQ(outcome.nodes->size(), 2U);
        EXPECT_EQ(outcome.nodes->at(1).node, "/dev/oramel");
        EXPECT_TRUE(outcome.nodes->at(1).opens);
        EXPECT_TRUE(outcome.nodes->at(0).missing);
    } else {
        EXPECT_TRUE(outcome.error.starts_with("bench3: ")) << outcome.error;
        EXPECT_NE(outcome.error.find(c.error), std::string::npos) << outcome.error;
    }
    EXPECT_EQ(link.sent, c.sent);
    EXPECT_GE(link.stops, 1) << "the ssh child was left running";
}

const std::string kGreeting = remote::GreetingLine();
const std::vector<std::string> kCheckAndEnd = {"check", "end"};
const std::vector<std::string> kCheckOnly = {"check"};

INSTANTIATE_TEST_SUITE_P(
    Benches, RemoteCheckTest,
    testing::Values(
        CheckCase{
            "Window", {kGreeting, kReport},
             true, true, "", kCheckAndEnd
},
        // The check is wanted most where the window does not map.
        CheckCase{"NoWindow",
                  {"fatal /dev/oramel: Permission denied", kReport},
                  true,
                  true,
                  "",
                  kCheckAndEnd},
        // An older serve ends at its fatal greeting: its reason, as any command shows it.
        CheckCase{"OldServeNoWindow",
                  {"fatal /dev/oramel: Permission denied", "", true, false},
                  false,
                  false,
                  "bench3: /dev/oramel: Permission denied",
                  kCheckOnly},
        CheckCase{"OldServeNoWindowInputGone",
                  {"fatal /dev/oramel: Permission denied", "", true, true},
                  false,
                  false,
                  "bench3: /dev/oramel: Permission denied",
                  {}},
        CheckCase{"OldServeWindow",
                  {kGreeting, "fatal unknown request \"check\"\n", false, false, true},
                  false,
                  true,
                  "older than this one",
                  kCheckOnly},
        CheckCase{"NoCheckInServe",
                  {kGreeting, "error no check in this serve\n"},
                  false,
                  true,
                  "no check in this serve",
                  kCheckOnly},
        CheckCase{"SshFails", {std::nullopt, ""}, false, false, "Connection refused", {}},
        CheckCase{"NotServe", {"Welcome to bench3!", ""}, false, false, "did not answer", {}},
        CheckCase{"OtherProtocol",
                  {"vardex-remote/2 catalogue 000:1", ""},
                  false,
                  false,
                  "speaks vardex-remote/2",
                  {}},
        CheckCase{"Quiet", {kGreeting, ""}, false, true, "no answer to check within", kCheckOnly},
        CheckCase{"LostMidReport",
                  {kGreeting, "node /dev/kavendix 1 0\n", false, false, true},
                  false,
                  true,
                  "the link was lost during the check: exit status 3",
                  kCheckOnly},
        CheckCase{"Garbled",
                  {kGreeting, "node /dev/x 1 0\nchecked 7\n"},
                  false,
                  true,
                  "does not match",
                  kCheckOnly}),
    [](const testing::TestParamInfo<CheckCase>& info) { return std::string(info.param.name); });

}  // namespace
