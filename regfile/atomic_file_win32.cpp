// Windows backend of the whole-file read and replace. The new text goes to a temporary next
// to the file, is flushed, and takes the file's place with ReplaceFileW (which keeps the old
// file's ACL and attributes) or, for a new file, MoveFileExW. Where a replace would lose
// something (another hard link, a folder that takes no new file), the file is rewritten in
// place instead. Paths are UTF-8 inside the program and wide at the API.
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>

#include "regfile/atomic_file.h"
#include "regfile/profile.h"
#include "registers/driver_calls_win32.h"
#include "registers/quoted_text.h"
#include "registers/wide_text_win32.h"

namespace atomic_file {

namespace fs = std::filesystem;

namespace {

constexpr const char* kNotRegularFile = "Not a regular file";
// An empty name is a slip of a script or a dialog, not the current folder.
constexpr const char* kNoFileName = "No file name was given";

// Room for the temporary's own dot, suffix and counter within a file name of 255.
constexpr std::size_t kMaxNameInTemporary = 200;

// The errors a user meets every day read as they do on the other platform; the C runtime
// maps them the same way. Anything rarer keeps the system's own text.
int ErrnoOf(DWORD code) {
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_NETPATH:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_WRITE_PROTECT:
            return EACCES;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return EEXIST;
        default:
            return 0;
    }
}

std::string TextOf(DWORD code) {
    if (const int err = ErrnoOf(code); err != 0) {
        return std::strerror(err);
    }
    // The message ends a sentence of our own, so the system's full stop goes.
    std::string text = SystemErrorText(code);
    if (!text.empty() && text.back() == '.') {
        text.pop_back();
    }
    return text;
}

void SetError(std::string* error, DWORD code) {
    if (error != nullptr) {
        *error = TextOf(code);
    }
}

void SetErrno(std::string* error, int err) {
    if (error != nullptr) {
        *error = std::strerror(err);
    }
}

std::wstring Wide(const fs::path& path) {
    return WidePath(path);
}

// The name as the system resolves it against the current folder. ReplaceFileW refuses a bare
// name ("The directory name is invalid"), and the temporary must go into the same folder.
std::wstring FullPath(const std::wstring& name) {
    std::wstring full(MAX_PATH, L'\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        const DWORD length =
            GetFullPathNameW(name.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (length == 0) {
            return name;
        }
        if (length < full.size()) {
            full.resize(length);
            return full;
        }
        full.resize(length);
    }
    return name;
}

// The folder part of a full path, without its last separator but for a root ("C:\").
std::wstring FolderOf(const std::wstring& full) {
    const std::size_t slash = full.find_last_of(L"\\/");
    if (slash == std::wstring::npos) {
        return L".";
    }
    const bool root = slash == 0 || (slash == 2 && full[1] == L':');
    return full.substr(0, root ? slash + 1 : slash);
}

class Handle {
  public:
    explicit Handle(HANDLE handle) : handle_(handle) {}
    ~Handle() { Close(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    void Reset(HANDLE handle) {
        Close();
        handle_ = handle;
    }
    bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return handle_; }
    bool Close() {
        const bool closed = !IsOpen() || CloseHandle(handle_) != 0;
        handle_ = INVALID_HANDLE_VALUE;
        return closed;
    }

  private:
    HANDLE handle_;
};

bool WriteAll(HANDLE file, std::string_view text) {
    while (!text.empty()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size(), 1U << 20));
        DWORD written = 0;
        if (!WriteFile(file, text.data(), chunk, &written, nullptr)) {
            return false;
        }
        text.remove_prefix(written);
    }
    return true;
}

std::wstring TemporaryName(const std::wstring& dir, const std::wstring& name) {
    static std::mt19937 generator{std::random_device{}()};
    const bool separated = !dir.empty() && (dir.back() == L'\\' || dir.back() == L'/');
    return dir + (separated ? L"." : L"\\.") + name.substr(0, kMaxNameInTemporary) + L".tmp" +
           std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(generator() % 1000000U);
}

bool SetLength(HANDLE file, std::size_t length) {
    LARGE_INTEGER at{};
    at.QuadPart = static_cast<LONGLONG>(length);
    return SetFilePointerEx(file, at, nullptr, FILE_BEGIN) && SetEndOfFile(file);
}

bool WriteFromStart(HANDLE file, std::string_view text) {
    LARGE_INTEGER start{};
    return SetFilePointerEx(file, start, nullptr, FILE_BEGIN) && WriteAll(file, text);
}

// Same file, the text flushed: the file keeps its identity, its other names and everything
// attached to it. Ordered as on the other platform, so that a crash or a power cut leaves the
// old text or the new one, maybe followed by NUL bytes that a read takes for the end: the file
// is never shorter than the text in it. Growing, the length comes first and is flushed, then
// the text; shrinking, the text is written padded with NUL bytes to the old length, flushed,
// and only then is the file cut.
bool RewriteInPlace(HANDLE file, std::size_t oldSize, std::string_view text, std::string* error) {
    bool written = false;
    if (text.size() > oldSize) {
        written = SetLength(file, text.size()) && FlushFileBuffers(file) &&
                  WriteFromStart(file, text) && FlushFileBuffers(file);
    } else {
        std::string padded(text);
        padded.resize(oldSize, '\0');
        written =
            WriteFromStart(file, padded) && FlushFileBuffers(file) &&
            (text.size() == oldSize || (SetLength(file, text.size()) && FlushFileBuffers(file)));
    }
    if (!written) {
        SetError(error, GetLastError());
        return false;
    }
    return true;
}

// How long a save waits for another one of the same file to finish.
constexpr DWORD kLockWaitMs = 10000;

// The byte every save of a file locks, far past any end a register file has: a lock on the
// text itself would keep other programs from reading it while the save runs.
constexpr DWORD kLockOffsetHigh = 0x7FFFFFFF;

// Takes the exclusive lock every save of the file takes, so that two saves never write it at
// once and the second reads what the first wrote. False, with the reason, after kLockWaitMs.
bool LockForSave(HANDLE file, const std::wstring& name, bool& waited, std::string* error) {
    waited = false;
    for (DWORD slept = 0;; slept += 5) {
        OVERLAPPED at{};
        at.OffsetHigh = kLockOffsetHigh;
        if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
            return true;
        }
        if (GetLastError() != ERROR_LOCK_VIOLATION && GetLastError() != ERROR_IO_PENDING) {
            return true;  // a file system without locks saves unlocked
        }
        if (slept >= kLockWaitMs) {
            if (error != nullptr) {
                *error = ShownName(Utf8FromWide(name)) +
                         " is being saved by another program, which did not finish within 10 "
                         "seconds";
            }
            return false;
        }
        waited = true;
        Sleep(5);
    }
}

}  // namespace

std::optional<std::string> ReadFileText(const fs::path& path, std::string* error, bool* missing) {
    if (missing != nullptr) {
        *missing = false;
    }
    if (path.empty()) {
        if (error != nullptr) {
            *error = kNoFileName;
        }
        return std::nullopt;
    }
    const std::wstring name = Wide(path);
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD code = GetLastError();
        if (missing != nullptr) {
            *missing = ErrnoOf(code) == ENOENT;
        }
        SetError(error, code);
        return std::nullopt;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        SetErrno(error, EISDIR);
        return std::nullopt;
    }
    Handle file(CreateFileW(name.c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.IsOpen()) {
        SetError(error, GetLastError());
        return std::nullopt;
    }
    // A named pipe or a console would be waited on rather than read.
    if (GetFileType(file.get()) != FILE_TYPE_DISK) {
        if (error != nullptr) {
            *error = kNotRegularFile;
        }
        return std::nullopt;
    }
    std::string text;
    char buffer[65536];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr)) {
            SetError(error, GetLastError());
            return std::nullopt;
        }
        if (got == 0) {
            break;
        }
        text.append(buffer, got);
        if (text.size() > kMaxFileTextBytes) {
            SetErrno(error, EFBIG);
            return std::nullopt;
        }
    }
    return text;
}

namespace {

// The file a save replaces, held open from the read of its text to the replace.
struct Target {
    std::wstring name;
    std::wstring dir;
    Handle file{INVALID_HANDLE_VALUE};
    BY_HANDLE_FILE_INFORMATION info{};
};

// Opens the file at path for reading and writing; a missing file leaves target.file closed.
// Refuses a folder, anything but a disk file and a file that may not be written, as an
// in-place write would.
bool OpenTarget(const fs::path& path, Target& target, std::string* error) {
    target.name = FullPath(Wide(path));
    target.dir = FolderOf(target.name);
    const DWORD attributes = GetFileAttributesW(target.name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD code = GetLastError();
        // A new file, unless its folder is missing too.
        if (code == ERROR_FILE_NOT_FOUND) {
            return true;
        }
        SetError(error, code);
        return false;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        SetErrno(error, EISDIR);
        return false;
    }
    target.file.Reset(CreateFileW(target.name.c_str(), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!target.file.IsOpen()) {
        SetError(error, GetLastError());
        return false;
    }
    if (GetFileType(target.file.get()) != FILE_TYPE_DISK) {
        if (error != nullptr) {
            *error = kNotRegularFile;
        }
        return false;
    }
    if (!GetFileInformationByHandle(target.file.get(), &target.info)) {
        SetError(error, GetLastError());
        return false;
    }
    return true;
}

bool ReadFrom(HANDLE file, std::string& text, std::string* error) {
    char buffer[65536];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file, buffer, sizeof buffer, &got, nullptr)) {
            SetError(error, GetLastError());
            return false;
        }
        if (got == 0) {
            return true;
        }
        text.append(buffer, got);
        if (text.size() > kMaxFileTextBytes) {
            SetErrno(error, EFBIG);
            return false;
        }
    }
}

// Whether name still leads to the file held open.
bool StillThere(const Target& target) {
    Handle now(CreateFileW(target.name.c_str(), 0,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    return now.IsOpen() && GetFileInformationByHandle(now.get(), &info) &&
           info.dwVolumeSerialNumber == target.info.dwVolumeSerialNumber &&
           info.nFileIndexHigh == target.info.nFileIndexHigh &&
           info.nFileIndexLow == target.info.nFileIndexLow;
}

// Whether the file held open is as it was read: an append or a rewrite by another program
// keeps the file but moves its size or its time of last writing.
bool Unchanged(const Target& target) {
    BY_HANDLE_FILE_INFORMATION now{};
    return GetFileInformationByHandle(target.file.get(), &now) &&
           now.nFileSizeHigh == target.info.nFileSizeHigh &&
           now.nFileSizeLow == target.info.nFileSizeLow &&
           now.ftLastWriteTime.dwLowDateTime == target.info.ftLastWriteTime.dwLowDateTime &&
           now.ftLastWriteTime.dwHighDateTime == target.info.ftLastWriteTime.dwHighDateTime;
}

void SetChanged(const Target& target, std::string* error) {
    if (error != nullptr) {
        *error = ShownName(Utf8FromWide(target.name)) + " changed while it was being saved";
    }
}

// Whether another program holds the file open without letting it be renamed away, which a
// replace needs. Asked before the replace because not every ReplaceFileW cleans up after
// failing on it.
bool HeldAgainstRename(const Target& target) {
    Handle probe(CreateFileW(target.name.c_str(), DELETE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    return !probe.IsOpen() && GetLastError() == ERROR_SHARING_VIOLATION;
}

// Errors of a replace that another program's handle on the file causes; writing in place
// still works where that handle lets others write.
bool HeldByAnother(DWORD code) {
    return code == ERROR_SHARING_VIOLATION || code == ERROR_UNABLE_TO_REMOVE_REPLACED ||
           code == ERROR_UNABLE_TO_MOVE_REPLACEMENT || code == ERROR_ACCESS_DENIED;
}

// Replaces target by text: a temporary beside it, flushed, then ReplaceFileW (which keeps the
// old file's ACL and attributes) or, for a new file, MoveFileExW; in place when a replace
// would lose something.
bool Replace(Target& target, const fs::path& path, std::size_t oldSize, std::string_view text,
             bool& changed, std::string* error) {
    changed = false;
    const bool exists = target.file.IsOpen();
    ReplaceFacts facts;
    facts.links = exists ? target.info.nNumberOfLinks : 1;

    std::wstring temporary;
    Handle file(INVALID_HANDLE_VALUE);
    if (facts.links <= 1) {
        DWORD code = ERROR_SUCCESS;
        for (int attempt = 0; attempt < 100 && !file.IsOpen(); ++attempt) {
            temporary = TemporaryName(target.dir, Wide(path.filename()));
            file.Reset(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
            code = GetLastError();
            if (!file.IsOpen() && code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) {
                break;
            }
        }
        if (!file.IsOpen()) {
            if (!exists || code != ERROR_ACCESS_DENIED) {
                SetError(error, code);
                return false;
            }
            facts.folderTakesFile = false;
        }
    }
    if (ChooseReplaceMethod(facts) == ReplaceMethod::kInPlace ||
        (exists && HeldAgainstRename(target))) {
        if (file.IsOpen()) {
            file.Close();
            DeleteFileW(temporary.c_str());
        }
        if (!Unchanged(target)) {
            changed = true;
            SetChanged(target, error);
            return false;
        }
        return RewriteInPlace(target.file.get(), oldSize, text, error);
    }

    const auto fail = [&](DWORD err) {
        file.Close();
        DeleteFileW(temporary.c_str());
        SetError(error, err);
        return false;
    };
    // The data must be on the disk before the name points at it.
    if (!WriteAll(file.get(), text) || !FlushFileBuffers(file.get())) {
        return fail(GetLastError());
    }
    if (!file.Close()) {
        return fail(GetLastError());
    }
    if (!exists) {
        if (!MoveFileExW(temporary.c_str(), target.name.c_str(), MOVEFILE_WRITE_THROUGH)) {
            return fail(GetLastError());
        }
        return true;
    }
    // ReplaceFileW carries the old file's attributes too, but not every implementation does.
    SetFileAttributesW(temporary.c_str(), target.info.dwFileAttributes & ~FILE_ATTRIBUTE_READONLY);
    if (!StillThere(target) || !Unchanged(target)) {
        DeleteFileW(temporary.c_str());
        // Another program's append is read and applied again; a file replaced is left.
        changed = StillThere(target);
        SetChanged(target, error);
        return false;
    }
    if (!ReplaceFileW(target.name.c_str(), temporary.c_str(), nullptr,
                      REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)) {
        const DWORD code = GetLastError();
        DeleteFileW(temporary.c_str());
        if (HeldByAnother(code)) {
            return RewriteInPlace(target.file.get(), oldSize, text, error);
        }
        SetError(error, code);
        return false;
    }
    return true;
}

}  // namespace

bool ReplaceFileAtomically(const fs::path& path, std::string_view text, std::string* error) {
    return UpdateFile(
        path, [&text](const std::string*, std::string*) { return std::string(text); }, error);
}

namespace {

// One attempt of UpdateFile; changed when another program changed the file after it was read
// and a fresh attempt may succeed.
bool UpdateOnce(const fs::path& path, const FileUpdate& update, bool& changed, std::string* error) {
    changed = false;
    Target target;
    if (!OpenTarget(path, target, error)) {
        return false;
    }
    std::string old;
    if (target.file.IsOpen()) {
        bool waited = false;
        if (!LockForSave(target.file.get(), target.name, waited, error)) {
            return false;
        }
        // Another save may have replaced the name while this one waited: then its file is the
        // one to update.
        if (!StillThere(target)) {
            changed = waited;
            SetChanged(target, error);
            return false;
        }
        // Read under the lock, with the status the replace compares with.
        if (!GetFileInformationByHandle(target.file.get(), &target.info) ||
            !ReadFrom(target.file.get(), old, error)) {
            if (error != nullptr && error->empty()) {
                SetError(error, GetLastError());
            }
            return false;
        }
    }
    const std::optional<std::string> text = update(target.file.IsOpen() ? &old : nullptr, error);
    if (!text) {
        return false;
    }
    if (text->size() > kMaxFileTextBytes) {
        // A file that large would be refused by every later load and save.
        if (error != nullptr) {
            *error = std::string(std::strerror(EFBIG)) + ": it would hold " +
                     std::to_string(text->size()) + " bytes, more than the " +
                     std::to_string(kMaxFileTextBytes) + " a register file may";
        }
        return false;
    }
    return Replace(target, path, old.size(), *text, changed, error);
}

}  // namespace

// The file is opened once: its text is read from that handle, and the replace checks that the
// name still leads to it and that it is as it was read, so nobody can swap another file in
// half-way and no line another program appended meanwhile is lost: that is read and applied
// again, once.
bool UpdateFile(const fs::path& path, const FileUpdate& update, std::string* error) {
    if (path.empty()) {
        if (error != nullptr) {
            *error = kNoFileName;
        }
        return false;
    }
    for (int attempt = 1;; ++attempt) {
        bool changed = false;
        if (UpdateOnce(path, update, changed, error)) {
            return true;
        }
        if (!changed || attempt == 2) {
            return false;
        }
    }
}

}  // namespace atomic_file

std::string_view profile::NewFileLineEnd() {
    return "\r\n";
}
