#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include "journal/journal.h"

namespace journal {

namespace fs = std::filesystem;

Identity CurrentIdentity() {
    Identity identity;
    identity.pid = static_cast<long>(::getpid());
    // USER first: under "ssh bench vardex-regs serve" it is the user ssh logged in.
    if (const char* user = std::getenv("USER"); user != nullptr && *user != '\0') {
        identity.user = user;
    } else {
        std::vector<char> buffer(16384);
        passwd entry{};
        passwd* found = nullptr;
        if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
            found != nullptr) {
            identity.user = found->pw_name;
        } else {
            identity.user = std::to_string(::geteuid());
        }
    }
    char host[HOST_NAME_MAX + 1] = {};
    if (::gethostname(host, sizeof host - 1) == 0) {
        identity.host = host;
    }
    return identity;
}

std::optional<fs::path> DefaultJournalPath(std::string* error) {
    fs::path state;
    if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg != nullptr && xdg[0] == '/') {
        state = xdg;  // a relative value is to be ignored, as the base directory rules say
    } else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        state = fs::path(home) / ".local" / "state";
    } else {
        if (error != nullptr) {
            *error =
                "neither XDG_STATE_HOME nor HOME is set, so there is no default journal "
                "(--journal FILE names one)";
        }
        return std::nullopt;
    }
    return state / "vardex-regtool" / "journal.jsonl";
}

std::string_view DefaultJournalPlace() {
    return "$XDG_STATE_HOME/vardex-regtool/journal.jsonl (~/.local/state/... when unset)";
}

bool MakeJournalFolder(const fs::path& journal, std::string* error) {
    const fs::path folder = journal.parent_path();
    std::vector<fs::path> missing;
    for (fs::path at = folder; !at.empty(); at = at.parent_path()) {
        struct stat info {};
        if (::stat(at.c_str(), &info) == 0) {
            break;
        }
        missing.push_back(at);
        if (at == at.parent_path()) {
            break;
        }
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) {
            if (error != nullptr) {
                *error = "cannot make the folder " + it->string() + ": " + std::strerror(errno);
            }
            return false;
        }
    }
    return true;
}

}  // namespace journal
