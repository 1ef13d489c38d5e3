#include "remote/remote_session.h"

#include <algorithm>
#include <chrono>

namespace remote {

using Clock = std::chrono::steady_clock;

Got NextLine(ChildLink& link, LineBuffer& lines, int timeoutMs, std::string& line,
             std::string& why) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
        switch (lines.TakeLine(line)) {
            case LineBuffer::Next::kLine:
                return Got::kLine;
            case LineBuffer::Next::kOversized:
                why = "serve sent a line longer than " + std::to_string(kMaxLineBytes) + " bytes";
                return Got::kClosed;
            case LineBuffer::Next::kNeedMore:
                break;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        std::string bytes;
        switch (link.Receive(static_cast<int>(std::max<long long>(0, left.count())), bytes)) {
            case ChildLink::Wait::kData:
                lines.Append(bytes);
                break;
            case ChildLink::Wait::kTimeout:
                return Got::kTimeout;
            case ChildLink::Wait::kClosed:
                why = link.Reason();
                if (why.empty()) {
                    why = "ssh ended";
                }
                return Got::kClosed;
        }
    }
}

std::string Seconds(int ms) {
    return std::to_string((ms + 999) / 1000) + " s";
}

void EndSession(ChildLink& link, LineBuffer& lines) {
    std::string line;
    std::string why;
    if (link.Send(EndRequest() + "\n")) {
        while (NextLine(link, lines, 1000, line, why) == Got::kLine && line != ByeReply()) {
        }
    }
    link.Stop();
}

}  // namespace remote
