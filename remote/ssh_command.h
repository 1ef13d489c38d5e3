// The ssh command line that reaches `vardex-regs serve` on a bench. Nothing the user types
// for --remote goes through a shell on this machine, and on the bench every word is quoted,
// so no character of a host or device can become an ssh option or a remote shell word.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace remote {

// --remote [USER@]HOST[:DEVICE]; an IPv6 address goes in brackets ([fe80::1%eth0]:/dev/x).
struct RemoteTarget {
    std::string user;                   // empty: ssh's own choice
    std::string host;                   // without the brackets of an IPv6 address
    std::optional<std::string> device;  // serve's --device on the bench
    // How the host is named to the user: "bench3", "[::1]".
    std::string Shown() const;
};

// nullopt, with the reason, for a target that is no user, host and device. A host or user
// must not start with '-' and holds only letters, digits and ".-_" (an IPv6 address: hex
// digits, ':' '.' and a zone after '%'); a device is any text without control characters.
std::optional<RemoteTarget> ParseRemoteTarget(std::string_view text, std::string& error);

// Quotes one word for a POSIX shell: 'word', each ' as '\''.
std::string ShellQuote(std::string_view word);

// Splits VARDEX_SSH_COMMAND into words as a shell would split plain words with '...' and
// "..." quoting and no expansion; nullopt for an unmatched quote or an empty command.
std::optional<std::vector<std::string>> SplitCommandWords(std::string_view command);

// The argument vector of the ssh child:
//   SSH -T -o BatchMode=yes ... [-l USER] HOST -- 'PROGRAM' serve [--device 'DEVICE']
// ssh is the split VARDEX_SSH_COMMAND, or {"ssh"}; program is --remote-program or
// "vardex-regs". The `--` keeps ssh from reading the remote words as its own options.
std::vector<std::string> SshArguments(const std::vector<std::string>& ssh,
                                      const RemoteTarget& target, std::string_view program);

}  // namespace remote
