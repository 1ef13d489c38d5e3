// A link to serve in the same process, for the tests of the tool's end: each line sent is
// answered at once by AnswerRequest on the recording fake, as the chip is then; while held,
// answers wait until Deliver. Nothing sleeps: a wait that finds nothing is a timeout at once.
#pragma once

#include <deque>
#include <string>

#include "door/write_door.h"
#include "remote/child_link.h"
#include "remote/remote_protocol.h"
#include "remote/remote_server.h"

struct ScriptedBench {
    std::deque<std::string> sent;
    std::string held;
    std::string ready;
    bool hold = false;
    bool closed = false;
    bool breakAfterSend = false;  // the line goes out, then the link breaks unanswered
    std::string reason;
    std::string refuseStart;  // when set, the next connections fail with it
    long waitedMs = 0;        // the time the tool was willing to wait for what never came
    void Deliver() {
        ready += held;
        held.clear();
    }
};

class ScriptedLink final : public remote::ChildLink {
  public:
    explicit ScriptedLink(ScriptedBench& bench) : m_bench(bench) {}
    bool Start(const std::vector<std::string>&, std::string& error) override {
        if (!m_bench.refuseStart.empty()) {
            error = m_bench.refuseStart;
            return false;
        }
        m_bench.closed = false;
        (m_bench.hold ? m_bench.held : m_bench.ready) += remote::GreetingLine() + "\n";
        return true;
    }
    bool Send(std::string_view bytes) override {
        if (m_bench.closed) {
            return false;
        }
        std::string line(bytes.substr(0, bytes.size() - 1));
        m_bench.sent.push_back(line);
        if (m_bench.breakAfterSend) {
            m_bench.closed = true;
            return true;
        }
        // The bench's door is the local one: the tool's door may have this link as its backend.
        ChipBackend* tool = &CurrentChipBackend();
        SetChipBackend(nullptr);
        (m_bench.hold ? m_bench.held : m_bench.ready) += remote::AnswerRequest(line).reply + "\n";
        SetChipBackend(tool);
        return true;
    }
    Wait Receive(int timeoutMs, std::string& bytes) override {
        if (!m_bench.ready.empty()) {
            bytes += m_bench.ready;
            m_bench.ready.clear();
            return Wait::kData;
        }
        if (m_bench.closed) {
            return Wait::kClosed;
        }
        m_bench.waitedMs += timeoutMs;
        return Wait::kTimeout;
    }
    void Stop() override { m_bench.closed = true; }
    std::string Reason() override { return m_bench.reason; }

  private:
    ScriptedBench& m_bench;
};
