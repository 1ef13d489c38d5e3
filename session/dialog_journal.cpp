#include "session/dialog_journal.h"

#include <cctype>

#include "door/write_door.h"
#include "panel/message_box_types.h"

std::string SimulatedWindowName() {
    return "simulated chip of vardex-regtool pid " + std::to_string(journal::CurrentIdentity().pid);
}

DialogJournal::DialogJournal(
    DialogSession& session, const journal::JournalOptions& options, std::string window,
    const std::function<std::optional<std::string>(const char*)>& environment) {
    journal::JournalChoice choice =
        journal::ChooseJournal(options, environment ? environment : journal::ProcessEnvironment);
    SetWriteOrigin({"vardex-regtool", std::move(window)});
    if (choice.off) {
        if (!choice.problem.empty()) {
            // No place for a journal at all is a journal that cannot be written.
            session.PostMessageBox("Register writes are not recorded: " + choice.problem + ".",
                                   kJournalCaption, kMbOk | kMbIconExclamation);
        }
        return;
    }
    m_recorder = std::make_unique<journal::Recorder>(
        std::move(choice), [&session](const std::string& problem) {
            // The recorder calls this once per run.
            std::string text = problem;
            text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
            session.PostMessageBox(text + ".\nThe registers are written all the same.",
                                   kJournalCaption, kMbOk | kMbIconExclamation);
        });
    AddWriteObserver(m_recorder.get());
}

DialogJournal::~DialogJournal() {
    if (m_recorder) {
        RemoveWriteObserver(m_recorder.get());
    }
}

std::string DialogJournal::Path() const {
    return m_recorder ? m_recorder->choice().path.string() : std::string();
}
