#include "journal/journal.h"

#include <chrono>
#include <cstdlib>

#include "registers/register_catalogue.h"
#include "registers/register_labels.h"

namespace journal {

namespace fs = std::filesystem;

std::optional<std::string> ProcessEnvironment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) {
        return std::nullopt;
    }
    return std::string(value);
}

JournalChoice ChooseJournal(
    const JournalOptions& options,
    const std::function<std::optional<std::string>(const char*)>& environment) {
    JournalChoice choice;
    if (options.off) {
        choice.off = true;
        return choice;
    }
    if (options.file) {
        choice.path = *options.file;
        return choice;
    }
    if (const std::optional<std::string> named = environment(kJournalEnvironment);
        named && !named->empty()) {
        choice.path = *named;
        return choice;
    }
    std::string why;
    const std::optional<fs::path> path = DefaultJournalPath(&why);
    if (!path) {
        choice.off = true;
        choice.problem = why;
        return choice;
    }
    choice.path = *path;
    choice.isDefault = true;
    return choice;
}

std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

Entry EntryOfBatch(const WriteBatch& batch, const Identity& identity, std::int64_t timeMs) {
    Entry entry;
    entry.timeMs = timeMs;
    entry.user = identity.user;
    entry.host = identity.host;
    entry.pid = identity.pid;
    const WriteOrigin& origin = CurrentWriteOrigin();
    entry.program = origin.program;
    entry.window = origin.window;
    entry.source = WriteSourceName(batch.source);
    entry.detail = batch.detail;
    entry.complete = batch.complete;
    entry.error = batch.error;
    entry.stores.reserve(batch.stores.size());
    for (const StoreRecord& store : batch.stores) {
        const int index = IndexOfOffset(store.offset);
        StoreEntry record;
        record.offset = store.offset;
        record.label = index >= 0 ? std::string(RegisterLabel(index)) : std::string();
        if (store.oldKnown) {
            record.oldValue = store.oldValue;
        }
        record.newValue = store.newValue;
        entry.stores.push_back(std::move(record));
    }
    return entry;
}

Recorder::Recorder(JournalChoice choice, std::function<void(const std::string&)> problem)
    : choice_(std::move(choice)), problem_(std::move(problem)), identity_(CurrentIdentity()) {
    if (!choice_.off) {
        writer_.emplace(choice_.path);
    }
}

Recorder::~Recorder() = default;

void Recorder::Tell(const std::string& reason) {
    if (told_) {
        return;
    }
    told_ = true;
    if (problem_) {
        // The writer names the file it means; the sentence names it once already.
        const std::string named = choice_.path.string() + ": ";
        const std::string why = reason.starts_with(named) ? reason.substr(named.size()) : reason;
        problem_("the journal " + choice_.path.string() +
                 " cannot be written, so register writes are not recorded: " + why);
    }
}

void Recorder::OnWriteBatch(const WriteBatch& batch) {
    if (!writer_) {
        return;
    }
    if (choice_.isDefault && !folderTried_) {
        folderTried_ = true;
        std::string why;
        if (!MakeJournalFolder(choice_.path, &why)) {
            Tell(why);
            return;
        }
    }
    Entry entry = EntryOfBatch(batch, identity_, NowMs());
    std::string why;
    if (writer_->Append(entry, &why)) {
        lastSeq_ = entry.seq;
        return;
    }
    Tell(why);
}

}  // namespace journal
