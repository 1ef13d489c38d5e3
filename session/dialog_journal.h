// The journal of a dialog run, for both front ends: every batch the dialog stores becomes an
// entry, and a journal that cannot be written is said once per run, in a message box that
// names the file and the reason, at the next refresh tick (never in the middle of the event
// that stored). The stores themselves go ahead either way.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "journal/journal.h"
#include "session/dialog_command_line.h"
#include "session/dialog_session.h"

inline constexpr const char* kJournalCaption = "Register Journal";

// The register window's name for a run on the simulated chip, which has no file of its own.
std::string SimulatedWindowName();

// The stable name of the register window options name.
std::string DialogWindowName(const DialogOptions& options);

class DialogJournal {
  public:
    // Journals into the file options and the environment choose (environment: the process's
    // when empty), with window as the register window's stable name. Starts at once; the
    // dialog's first store is its first entry.
    DialogJournal(DialogSession& session, const journal::JournalOptions& options,
                  std::string window,
                  const std::function<std::optional<std::string>(const char*)>& environment = {});
    // The journal options chose, of the register window they name.
    DialogJournal(DialogSession& session, const DialogOptions& options);
    ~DialogJournal();
    DialogJournal(const DialogJournal&) = delete;
    DialogJournal& operator=(const DialogJournal&) = delete;

    // The file journaled into; empty when the journal is off.
    std::string Path() const;

  private:
    std::unique_ptr<journal::Recorder> m_recorder;
};
