#include "session/dialog_journal.h"

#include <cctype>

#include "door/write_door.h"
#include "journal/device_name.h"
#include "panel/message_box_types.h"

std::string SimulatedWindowName() {
    return "simulated chip of vardex-regtool pid " + std::to_string(journal::CurrentIdentity().pid);
}

std::string DialogWindowName(const DialogOptions& options) {
    switch (options.source) {
        case DialogOptions::Source::kDevice:
            return journal::StableDeviceName(options.devicePath);
        case DialogOptions::Source::kSimulate:
            return SimulatedWindowName();
        case DialogOptions::Source::kRemote:
            return "remote " + options.remoteTarget;
        case DialogOptions::Source::kDriver:
            break;
    }
    return journal::DefaultDeviceName();
}

namespace {

// A remote chip's stores are journaled on its bench, by the vardex-regs serve they pass, with
// the user ssh logged in; a second record here would name no window of this machine.
journal::JournalOptions LocalJournal(const DialogOptions& options) {
    journal::JournalOptions local = options.journal;
    if (options.source == DialogOptions::Source::kRemote) {
        local.off = true;
    }
    return local;
}

}  // namespace

DialogJournal::DialogJournal(DialogSession& session, const DialogOptions& options)
    : DialogJournal(session, LocalJournal(options), DialogWindowName(options)) {}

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
