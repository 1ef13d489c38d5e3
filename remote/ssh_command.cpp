#include "remote/ssh_command.h"

namespace remote {

namespace {

bool NameByte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-' || c == '_';
}

bool HexOrColon(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' ||
           c == '.';
}

// A plain name: letters, digits, ".-_", not starting with '-' (ssh would read an option).
bool CheckName(std::string_view name, std::string_view what, std::string& error) {
    if (name.empty()) {
        error = "--remote: the " + std::string(what) + " is empty";
        return false;
    }
    if (name.front() == '-') {
        error = "--remote: a " + std::string(what) + " may not start with '-'";
        return false;
    }
    for (char c : name) {
        if (!NameByte(c)) {
            error = "--remote: the " + std::string(what) +
                    " may hold only letters, digits, '.', '-' and '_'";
            return false;
        }
    }
    return true;
}

// The inside of [...]: an IPv6 address, with an optional zone ("%eth0").
bool CheckIpv6(std::string_view address, std::string& error) {
    const std::size_t percent = address.find('%');
    const std::string_view digits = address.substr(0, percent);
    bool ok = digits.find(':') != std::string_view::npos;
    for (char c : digits) {
        ok = ok && HexOrColon(c);
    }
    if (percent != std::string_view::npos) {
        const std::string_view zone = address.substr(percent + 1);
        ok = ok && !zone.empty();
        for (char c : zone) {
            ok = ok && NameByte(c);
        }
    }
    if (!ok) {
        error = "--remote: [" + std::string(address) + "] is no IPv6 address";
    }
    return ok;
}

}  // namespace

std::string RemoteTarget::Shown() const {
    return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

std::optional<RemoteTarget> ParseRemoteTarget(std::string_view text, std::string& error) {
    RemoteTarget target;
    std::string_view rest = text;
    // The user ends at the first '@'; a host may not hold one, so any later '@' is refused.
    const std::size_t at = rest.find('@');
    if (at != std::string_view::npos) {
        target.user = std::string(rest.substr(0, at));
        if (!CheckName(target.user, "user", error)) {
            return std::nullopt;
        }
        rest.remove_prefix(at + 1);
    }
    std::string_view host;
    if (rest.starts_with('[')) {
        const std::size_t close = rest.find(']');
        if (close == std::string_view::npos) {
            error = "--remote: '[' without its ']'";
            return std::nullopt;
        }
        host = rest.substr(1, close - 1);
        if (!CheckIpv6(host, error)) {
            return std::nullopt;
        }
        rest.remove_prefix(close + 1);
        if (!rest.empty() && !rest.starts_with(':')) {
            error = "--remote: after ']' only \":DEVICE\" may follow";
            return std::nullopt;
        }
    } else {
        host = rest.substr(0, rest.find(':'));
        if (!CheckName(host, "host", error)) {
            return std::nullopt;
        }
        rest.remove_prefix(host.size());
    }
    target.host = std::string(host);
    if (rest.starts_with(':')) {
        const std::string_view device = rest.substr(1);
        if (device.empty()) {
            error = "--remote: ':' without a device after it";
            return std::nullopt;
        }
        for (char c : device) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte < 0x20 || byte == 0x7F) {
                error = "--remote: the device holds a control character";
                return std::nullopt;
            }
        }
        target.device = std::string(device);
    }
    return target;
}

std::string ShellQuote(std::string_view word) {
    std::string quoted = "'";
    for (char c : word) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    quoted += '\'';
    return quoted;
}

std::optional<std::vector<std::string>> SplitCommandWords(std::string_view command) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    char quote = 0;
    for (char c : command) {
        if (quote != 0) {
            if (c == quote) {
                quote = 0;
            } else {
                word += c;
            }
        } else if (c == '\'' || c == '"') {
            quote = c;
            inWord = true;
        } else if (c == ' ' || c == '\t' || c == '\n') {
            if (inWord) {
                words.push_back(word);
                word.clear();
                inWord = false;
            }
        } else {
            word += c;
            inWord = true;
        }
    }
    if (quote != 0) {
        return std::nullopt;
    }
    if (inWord) {
        words.push_back(word);
    }
    if (words.empty()) {
        return std::nullopt;
    }
    return words;
}

std::vector<std::string> SshArguments(const std::vector<std::string>& ssh,
                                      const RemoteTarget& target, std::string_view program) {
    std::vector<std::string> args = ssh;
    // No terminal and no prompts: a host that wants a password fails at once with ssh's own
    // message instead of waiting for an answer nobody is asked for. No forwarding of the
    // agent, X11 or ports: the link carries the protocol and nothing else.
    // A bench that does not answer at all fails within ConnectTimeout, not the system's
    // minutes of TCP retries.
    for (const char* option :
         {"-T", "-a", "-x", "-o", "BatchMode=yes", "-o", "ClearAllForwardings=yes", "-o",
          "ConnectTimeout=10", "-o", "ServerAliveInterval=15"}) {
        args.emplace_back(option);
    }
    if (!target.user.empty()) {
        args.emplace_back("-l");
        args.push_back(target.user);
    }
    args.push_back(target.host);
    args.emplace_back("--");
    // ssh joins these with blanks for the bench's shell: each one is quoted there.
    args.push_back(ShellQuote(program));
    args.emplace_back("serve");
    if (target.device) {
        args.emplace_back("--device");
        args.push_back(ShellQuote(*target.device));
    }
    return args;
}

}  // namespace remote
