// The bench's end of a remote chip: `vardex-regs serve` answers protocol requests on its
// standard input and output through the write door, so its stores reach the journal and
// every observer as a local program's do. It opens nothing and runs nothing.
#pragma once

#include <functional>
#include <istream>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "remote/remote_protocol.h"

namespace remote {

// serve's answer to check: the findings about its own register window, which the program
// around it makes (the checks are vardex-regs check's). It takes nothing from the request, so
// no node the other end names is ever examined.
using CheckFunction = std::function<std::vector<CheckedNode>()>;

// serve's answer to journal: what its own journal (the one it writes to) holds for the query,
// which the program around it reads. The request names no file, and nothing is written.
using JournalFunction = std::function<JournalReply(const JournalQuery&)>;

struct Answer {
    std::string reply;   // the reply, without its last LF: one line (check: several)
    bool end = false;    // the session ends after this reply
    bool fatal = false;  // ... because the request was malformed
};

// Carries out one request line (without its LF) on the register window already mapped. A
// malformed or refused request touches no register. Without a check or journal function,
// check or journal is answered with an error.
Answer AnswerRequest(std::string_view line, const CheckFunction& check = {},
                     const JournalFunction& journal = {});

// The whole session: the greeting, then one reply per request until `end`, the end of in, or
// a malformed or oversized request. Returns 0 for an orderly end and 2 for a malformed one;
// err gets the reason, prefixed by the program's name.
int Serve(std::istream& in, std::ostream& out, std::ostream& err, const CheckFunction& check = {},
          const JournalFunction& journal = {});

// The session of a serve whose register window did not map: "fatal REASON" in place of the
// greeting, then check (which says why), journal (which needs no window) and end are
// answered, and any other request ends the session. Returns 3, the no-window status, when the
// session ends.
int ServeWithoutWindow(std::string_view reason, std::istream& in, std::ostream& out,
                       const CheckFunction& check, const JournalFunction& journal = {});

// The process's standard input and output carry the protocol's bytes as they are: on Windows
// the C library would otherwise write every LF as CR LF. Call before serving them.
void UseBinaryStandardStreams();

}  // namespace remote
