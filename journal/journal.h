// The journal as the programs use it: which file (the command line, the environment, the
// default), and an observer of the write door that turns each batch into an entry. A journal
// that cannot be written never stops a store: the observer records what went wrong, once,
// for the program to tell the user its own way.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "door/write_door.h"
#include "journal/journal_entry.h"
#include "journal/journal_file.h"

namespace journal {

// The environment variable that names the journal when no --journal is given.
inline constexpr const char* kJournalEnvironment = "VARDEX_JOURNAL";

// Who writes: user name, host name and process id of this process.
struct Identity {
    std::string user;  // USER (as ssh sets it) when set, else the user of the process
    std::string host;
    long pid = 0;
};
Identity CurrentIdentity();

// $XDG_STATE_HOME/vardex-regtool/journal.jsonl, ~/.local/state/... when that is unset (on
// Windows %LOCALAPPDATA%\vardex-regtool\journal.jsonl). nullopt, with the reason, when no
// home is known.
std::optional<std::filesystem::path> DefaultJournalPath(std::string* error = nullptr);

// The default place as help texts and manual pages say it, without the user's own folders.
std::string_view DefaultJournalPlace();

// What the command line asked for; the journal file follows from it.
struct JournalOptions {
    std::optional<std::string> file;  // --journal FILE
    bool off = false;                 // --no-journal
};

struct JournalChoice {
    bool off = false;
    std::filesystem::path path;
    bool isDefault = false;  // the folder is made (0700) when it is missing
    std::string problem;     // no path could be chosen (no home): the journal is off
};

// --no-journal, else --journal FILE, else VARDEX_JOURNAL (an empty value counts as unset),
// else the default. environment gives a variable's value, nullopt when unset.
JournalChoice ChooseJournal(
    const JournalOptions& options,
    const std::function<std::optional<std::string>(const char*)>& environment);

// The process's environment, for ChooseJournal.
std::optional<std::string> ProcessEnvironment(const char* name);

// Makes the default journal's folder, mode 0700, with any missing parent. False with the
// reason when it cannot.
bool MakeJournalFolder(const std::filesystem::path& journal, std::string* error);

// The entry of a batch: who, when (now), where (CurrentWriteOrigin()), and every store with
// its register label. Its sequence number is given when it is appended.
Entry EntryOfBatch(const WriteBatch& batch, const Identity& identity, std::int64_t timeMs);

// Milliseconds since 1970, UTC, now.
std::int64_t NowMs();

// Appends an entry for every batch that passes the door while it is added to it.
class Recorder : public WriteObserver {
  public:
    // problem is called at most once per Recorder, with a sentence that names the file and
    // the reason, the first time an entry cannot be written (the store itself was made).
    Recorder(JournalChoice choice, std::function<void(const std::string& problem)> problem);
    ~Recorder() override;
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    void OnWriteBatch(const WriteBatch& batch) override;

    // The sequence number of the last entry this recorder wrote; 0 when none.
    std::uint64_t lastSeq() const { return lastSeq_; }
    const JournalChoice& choice() const { return choice_; }

  private:
    void Tell(const std::string& reason);

    JournalChoice choice_;
    std::function<void(const std::string&)> problem_;
    Identity identity_;
    std::optional<Writer> writer_;
    bool told_ = false;
    bool folderTried_ = false;
    std::uint64_t lastSeq_ = 0;
};

}  // namespace journal
