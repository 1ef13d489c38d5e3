#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>
#include <string_view>
#include <vector>

#include "journal/journal.h"

namespace journal {

namespace fs = std::filesystem;

namespace {

// The name of uid from /etc/passwd, else the number. Read directly rather than through the
// C library's name services, which a statically linked vardex-regs cannot load.
std::string UserNameOf(uid_t uid) {
    const std::string number = std::to_string(uid);
    std::ifstream passwd("/etc/passwd");
    for (std::string line; std::getline(passwd, line);) {
        // name:password:uid:...
        std::string_view rest = line;
        std::string_view fields[3];
        bool whole = true;
        for (std::string_view& field : fields) {
            const std::size_t colon = rest.find(':');
            if (colon == std::string_view::npos) {
                whole = false;
                break;
            }
            field = rest.substr(0, colon);
            rest.remove_prefix(colon + 1);
        }
        if (whole && fields[2] == number) {
            return std::string(fields[0]);
        }
    }
    return number;
}

}  // namespace

Identity CurrentIdentity() {
    Identity identity;
    identity.pid = static_cast<long>(::getpid());
    // USER first: under "ssh bench vardex-regs serve" it is the user ssh logged in.
    for (const char* variable : {"USER", "LOGNAME"}) {
        if (const char* user = std::getenv(variable); user != nullptr && *user != '\0') {
            identity.user = user;
            break;
        }
    }
    if (identity.user.empty()) {
        identity.user = UserNameOf(::geteuid());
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
    return "$XDG_STATE_HOME/vardex-regtool/journal.jsonl (~/.local/state/...)";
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
