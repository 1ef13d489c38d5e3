#include <windows.h>

#include <string>

#include "journal/journal.h"
#include "registers/wide_text_win32.h"

namespace journal {

namespace fs = std::filesystem;

namespace {

// A variable as the system holds it, in UTF-8: getenv gives it in the code page, which cannot
// spell every user's folder. Empty when it is not set.
std::string Variable(const wchar_t* name) {
    std::wstring value(256, L'\0');
    for (int attempt = 0; attempt < 3; ++attempt) {
        const DWORD length =
            GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
        if (length < value.size()) {
            value.resize(length);
            return Utf8FromWide(value);
        }
        value.resize(length);
    }
    return {};
}

}  // namespace

Identity CurrentIdentity() {
    Identity identity;
    identity.pid = static_cast<long>(::GetCurrentProcessId());
    wchar_t user[256] = {};
    DWORD userSize = 256;
    if (::GetUserNameW(user, &userSize)) {
        identity.user = Utf8FromWide(user);
    } else {
        identity.user = Variable(L"USERNAME");
    }
    wchar_t host[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD hostSize = MAX_COMPUTERNAME_LENGTH + 1;
    if (::GetComputerNameW(host, &hostSize)) {
        identity.host = Utf8FromWide(host);
    }
    return identity;
}

std::optional<fs::path> DefaultJournalPath(std::string* error) {
    const std::string local = Variable(L"LOCALAPPDATA");
    if (local.empty()) {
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
    // By its wide name: the path holds UTF-8, which the library would widen byte by byte.
    fs::create_directories(fs::path(WidePath(journal.parent_path())), ec);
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
