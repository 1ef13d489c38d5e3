// The journal writer on Windows: a handle with append access only for writing, so that each
// write lands at the end whoever else writes; an exclusive lock on one byte far past any end
// (a lock on the data itself would stop the readers) for the sequence number and the
// rotation. Windows links (reparse points) are not followed: a journal is a plain file.
#include <windows.h>

#include "journal/journal_file.h"
#include "journal/journal_read.h"
#include "registers/driver_calls_win32.h"
#include "registers/wide_text_win32.h"

namespace journal {

std::filesystem::path OpenablePath(const std::filesystem::path& path) {
    return std::filesystem::path(WidePath(path));
}

namespace fs = std::filesystem;

namespace {

// One round goes to this writer's own rotation as well, since Append starts over on the new file
// after renaming the full one.
constexpr int kMaxReopens = 8;
// High half of the lock's 64-bit offset; with a low half of 0 the locked byte is at
// 0x7FFFFFFF00000000. Windows allows locking a range beyond the end of a file. Writers exclude
// each other only while they all lock this same byte.
constexpr DWORD kLockOffsetHigh = 0x7FFFFFFF;

// Sole owner of a file handle, closed on Reset or destruction; copying is deleted so that no
// handle is closed twice. INVALID_HANDLE_VALUE means empty, which is also what CreateFileW returns
// on failure, so its result can be stored unchecked and tested with valid().
class Handle {
  public:
    Handle() = default;
    explicit Handle(HANDLE handle) : handle_(handle) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { Reset(); }
    HANDLE get() const { return handle_; }
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    void Reset(HANDLE handle = INVALID_HANDLE_VALUE) {
        if (valid()) {
            ::CloseHandle(handle_);
        }
        handle_ = handle;
    }

  private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// Drops one full stop at the very end, so "Access is denied." reads "Access is denied" inside a
// longer message.
std::string Reason(const fs::path& path, DWORD code) {
    std::string text = SystemErrorText(code);
    if (!text.empty() && text.back() == '.') {
        text.pop_back();
    }
    return path.string() + ": " + text;
}

// The volume serial number and the two halves of the file index together identify a file whatever
// its name, so a renamed journal still compares equal to itself.
bool SameFile(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
           a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

// The handle is borrowed: it must stay open for as long as the returned source is read. Each read
// gives its own offset in the OVERLAPPED, split into two 32-bit halves: 0x100000005 becomes Offset
// 5 and OffsetHigh 1.
ByteSource SourceOf(HANDLE file, std::uint64_t size, std::string name) {
    return {
        std::move(name), size, [file](std::uint64_t offset, char* buffer, std::size_t count) {
            while (count > 0) {
                OVERLAPPED at{};
                at.Offset = static_cast<DWORD>(offset);
                at.OffsetHigh = static_cast<DWORD>(offset >> 32);
                DWORD got = 0;
                // A read of 0 bytes is the end of the file; with count still above 0 the range
                // asked for is not all there, so it fails rather than loops forever.
                if (!::ReadFile(file, buffer, static_cast<DWORD>(count), &got, &at) || got == 0) {
                    return false;
                }
                buffer += got;
                count -= got;
                offset += got;
            }
            return true;
        }};
}

// Sharing delete access lets a journal be renamed while writers hold it open, this one included;
// rotation depends on it. FILE_FLAG_OPEN_REPARSE_POINT opens a link itself and not its target, so
// that Append can see the attribute and refuse it.
HANDLE OpenByName(const fs::path& path, DWORD access, DWORD disposition) {
    return ::CreateFileW(
        WidePath(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, disposition, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

}  // namespace

struct Writer::State {
    Handle file;
    // Taken once when the file is opened and used for its attributes and identity; the current
    // size is asked for anew under the lock.
    BY_HANDLE_FILE_INFORMATION info{};
    // end and lastSeq count only while this is true; they describe the file just after this
    // writer's own last entry.
    bool endKnown = false;
    std::uint64_t end = 0;
    std::uint64_t lastSeq = 0;
};

Writer::Writer(fs::path path) : path_(std::move(path)), state_(std::make_unique<State>()) {}

// Defined here, where State is complete, because unique_ptr needs the full type to delete it.
Writer::~Writer() = default;

bool Writer::Append(Entry& entry, std::string* error) {
    State& s = *state_;
    const auto fail = [&](const std::string& reason) {
        if (error != nullptr) {
            *error = reason;
        }
        return false;
    };
    std::string rotateProblem;
    // Each continue below comes after s.file is reset, so the next round opens whatever file then
    // has the name.
    for (int round = 0; round < kMaxReopens; ++round) {
        if (!s.file.valid()) {
            s.endKnown = false;
            // OPEN_ALWAYS creates a missing journal, which is also how the new generation comes
            // into being after a rotation. Read access is needed to find the last sequence number.
            s.file.Reset(OpenByName(
                path_, FILE_APPEND_DATA | FILE_READ_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                OPEN_ALWAYS));
            if (!s.file.valid()) {
                return fail(Reason(path_, ::GetLastError()));
            }
            if (!::GetFileInformationByHandle(s.file.get(), &s.info)) {
                // Saved before Reset, because CloseHandle may change the last error.
                const DWORD code = ::GetLastError();
                s.file.Reset();
                return fail(Reason(path_, code));
            }
            if ((s.info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
                s.file.Reset();
                return fail(path_.string() + " is a link; a journal is not followed through one");
            }
            if ((s.info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
                s.file.Reset();
                return fail(path_.string() + " is a folder");
            }
        }
        OVERLAPPED lockAt{};
        lockAt.OffsetHigh = kLockOffsetHigh;
        // Waits until the lock is granted. The handle stays open after Append returns, so every
        // way out from here on has to call unlock itself, or other writers would go on waiting.
        if (!::LockFileEx(s.file.get(), LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &lockAt)) {
            return fail(Reason(path_, ::GetLastError()));
        }
        const auto unlock = [&] { ::UnlockFileEx(s.file.get(), 0, 1, 0, &lockAt); };
        // Rotated by another program meanwhile: the entry belongs to the new file.
        BY_HANDLE_FILE_INFORMATION named{};
        // Compared only once the lock is held, since the rename may happen during the wait. A name
        // that no longer exists counts as changed too, and the next round creates the file.
        const Handle byName(OpenByName(path_, FILE_READ_ATTRIBUTES, OPEN_EXISTING));
        if (!byName.valid() || !::GetFileInformationByHandle(byName.get(), &named) ||
            !SameFile(named, s.info)) {
            unlock();
            s.file.Reset();
            continue;
        }
        LARGE_INTEGER length{};
        if (!::GetFileSizeEx(s.file.get(), &length)) {
            const DWORD code = ::GetLastError();
            unlock();
            return fail(Reason(path_, code));
        }
        const auto size = static_cast<std::uint64_t>(length.QuadPart);
        bool endsLine = true;
        // An unchanged size means nobody appended since: after an entry that ended at 1300, a size
        // of 1300 skips the reading and a size of 1500 forces it.
        if (!s.endKnown || s.end != size) {
            std::string otherSchema;
            s.lastSeq = LastSeqInSource(SourceOf(s.file.get(), size, path_.string()), &otherSchema);
            if (!otherSchema.empty()) {
                unlock();
                return fail(otherSchema);
            }
            // A new generation continues the numbers of the rotated file: if that ends with 412,
            // this entry becomes 413.
            if (size == 0) {
                const Handle rotated(OpenByName(RotatedPath(path_), FILE_READ_DATA, OPEN_EXISTING));
                LARGE_INTEGER rotatedLength{};
                if (rotated.valid() && ::GetFileSizeEx(rotated.get(), &rotatedLength)) {
                    s.lastSeq = LastSeqInSource(
                        SourceOf(rotated.get(), static_cast<std::uint64_t>(rotatedLength.QuadPart),
                                 RotatedPath(path_).string()));
                }
            } else {
                char last = '\n';
                // A failed read counts as an unfinished line as well, which costs at most an extra
                // line break.
                endsLine =
                    SourceOf(s.file.get(), size, {}).read(size - 1, &last, 1) && last == '\n';
            }
        }
        // Set even if the append then fails; s.lastSeq moves on only after a whole write.
        entry.seq = s.lastSeq + 1;
        std::string line = FormatEntry(entry);
        if (!endsLine) {
            line.insert(0, 1, '\n');
        }
        // Checked after the line break may have been added, so that the limit holds for the whole
        // write.
        if (line.size() > kMaxEntryBytes) {
            unlock();
            return fail("an entry of " + std::to_string(line.size()) +
                        " bytes is larger than a journal entry may be (" +
                        std::to_string(kMaxEntryBytes) + "); it is not written to " +
                        path_.string());
        }
        // At 8388500 bytes a line of 200 would reach 8388700, past the 8388608 of kRotateBytes, so
        // the file is renamed first. An empty file is not rotated, as that would replace the old
        // generation with nothing.
        if (size > 0 && size + line.size() > kRotateBytes && rotateProblem.empty()) {
            if (::MoveFileExW(WidePath(path_).c_str(), WidePath(RotatedPath(path_)).c_str(),
                              MOVEFILE_REPLACE_EXISTING)) {
                unlock();
                // The handle still leads to the renamed file; keeping it would append to the old
                // generation.
                s.file.Reset();
                continue;
            }
            rotateProblem = Reason(path_, ::GetLastError());
        }
        DWORD written = 0;
        const BOOL wrote = ::WriteFile(s.file.get(), line.data(), static_cast<DWORD>(line.size()),
                                       &written, nullptr);
        // Read before unlock, whose own call may overwrite the last error.
        const DWORD code = ::GetLastError();
        unlock();
        if (wrote && written == line.size()) {
            s.endKnown = true;
            s.end = size + line.size();
            s.lastSeq = entry.seq;
            if (!rotateProblem.empty()) {
                return fail("the entry is written, but the journal could not be rotated: " +
                            rotateProblem);
            }
            return true;
        }
        // What the end now holds is not known, so the next Append reads it again.
        s.endKnown = false;
        return fail(Reason(path_, wrote ? ERROR_DISK_FULL : code));
    }
    return fail(path_.string() +
                " keeps changing while it is written (rotated by another "
                "program?); the entry is not written");
}

}  // namespace journal
