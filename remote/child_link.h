// The ssh child of a remote chip: its standard input and output as a byte stream, its
// standard error kept for the reason when the link ends. One implementation per platform.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace remote {

class ChildLink {
  public:
    enum class Wait { kData, kTimeout, kClosed };

    virtual ~ChildLink() = default;
    // Starts args[0] (looked up on the PATH) with args; no shell is involved.
    virtual bool Start(const std::vector<std::string>& args, std::string& error) = 0;
    // The bytes, whole; false once the child no longer reads them.
    virtual bool Send(std::string_view bytes) = 0;
    // Appends what the child wrote to its output within timeoutMs (0: what is there now).
    virtual Wait Receive(int timeoutMs, std::string& bytes) = 0;
    // Ends the input, gives the child a moment to leave, then ends it. Idempotent.
    virtual void Stop() = 0;
    // Why the child ended, in its own words (the last lines of its error output) and its exit
    // status; empty while it runs.
    virtual std::string Reason() = 0;
};

std::unique_ptr<ChildLink> NewChildLink();

// The reason a child gives for ending: the last line of its error output (what ssh says last),
// with its exit in brackets; the exit alone when it said nothing.
inline std::string ChildEndReason(std::string errorText, const std::string& exitText) {
    while (!errorText.empty() &&
           (errorText.back() == '\n' || errorText.back() == '\r' || errorText.back() == ' ')) {
        errorText.pop_back();
    }
    const std::size_t newline = errorText.find_last_of('\n');
    if (newline != std::string::npos) {
        errorText.erase(0, newline + 1);
    }
    return errorText.empty() ? exitText : errorText + " (" + exitText + ")";
}

}  // namespace remote
