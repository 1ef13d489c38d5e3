// The bench's end of a remote chip: `vardex-regs serve` answers protocol requests on its
// standard input and output through the write door, so its stores reach the journal and
// every observer as a local program's do. It opens nothing and runs nothing.
#pragma once

#include <istream>
#include <ostream>
#include <string>
#include <string_view>

namespace remote {

struct Answer {
    std::string reply;   // the reply line, without its LF
    bool end = false;    // the session ends after this reply
    bool fatal = false;  // ... because the request was malformed
};

// Carries out one request line (without its LF) on the register window already mapped. A
// malformed or refused request touches no register.
Answer AnswerRequest(std::string_view line);

// The whole session: the greeting, then one reply per request until `end`, the end of in, or
// a malformed or oversized request. Returns 0 for an orderly end and 2 for a malformed one;
// err gets the reason, prefixed by the program's name.
int Serve(std::istream& in, std::ostream& out, std::ostream& err);

// The process's standard input and output carry the protocol's bytes as they are: on Windows
// the C library would otherwise write every LF as CR LF. Call before serving them.
void UseBinaryStandardStreams();

}  // namespace remote
