#include <windows.h>

#include <cstdlib>

#include "journal/journal.h"
#include "registers/wide_text_win32.h"

namespace journal {

namespace fs = std::filesystem;

Identity CurrentIdentity() {
    Identity identity;
    identity.pid = static_cast<long>(::GetCurrentProcessId());
    wchar_t user[256] = {};
    DWORD userSize = 256;
    if (::GetUserNameW(user, &userSize)) {
        identity.user = Utf8FromWide(user);
    } else if (const char* name = std::getenv("USERNAME"); name != nullptr) {
        identity.user = name;
    }
    wchar_t host[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD hostSize = MAX_COMPUTERNAME_LENGTH + 1;
    if (::GetComputerNameW(host, &hostSize)) {
        identity.host = Utf8FromWide(host);
    }
    return identity;
}

std::optional<fs::path> DefaultJournalPath(std::string* error) {
    const char* local = std::getenv("LOCALAPPDATA");
    if (local == nullptr || *local == '\0') {
        if (error != nullptr) {
            *error =
                "LOCALAPPDATA is not set, so there is no default journal (--journal FILE "
                "names one)";
        }
        return std::nullopt;
    }
    return fs::path(local) / "vardex-regtool" / "journal.jsonl";
}

std::string_view DefaultJournalPlace() {
    return "%LOCALAPPDATA%\\vardex-regtool\\journal.jsonl";
}

bool MakeJournalFolder(const fs::path& journal, std::string* error) {
    std::error_code ec;
    fs::create_directories(journal.parent_path(), ec);
    if (ec) {
        if (error != nullptr) {
            *error =
                "cannot make the folder " + journal.parent_path().string() + ": " + ec.message();
        }
        return false;
    }
    return true;
}

}  // namespace journal
