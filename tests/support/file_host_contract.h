// What the Save and Load commands rely on from any RegisterFileHost, checked through the
// interface and a rig each host provides: the file dialogs' answers, the caption and the
// message box. Run on FakeFileHost, on the Qt dialog and on the Win32 one. Each check gives
// "" or what failed.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "regfile/file_commands.h"
#include "tests/support/panel_host_contract.h"

namespace test_support {

struct FileHostRig {
    RegisterFileHost& host;
    // A folder the checks name files in, and the separator the platform's paths use.
    std::string folder;
    std::string separator = "/";
    // The next file dialog is answered as a user would: the file name typed and OK, or
    // Cancel for nullopt. Whether it was a save dialog lands in *save.
    std::function<void(std::optional<std::string> typed, bool* save)> answerNextFileDialog;
    // The window's caption as the platform shows it.
    std::function<std::string()> caption;
    // As PanelHostRig's.
    std::function<void(ShownBox* shown)> answerNextBox;
};

struct FileHostCheck {
    const char* name;
    std::string (*run)(FileHostRig& rig);
};

namespace contract_detail {

inline FileDialogRequest RegisterFileDialog(bool save) {
    FileDialogRequest request;
    request.save = save;
    request.defaultExt = "rgf";
    request.initialName = save ? "" : "*.rgf";
    request.filter = kRegisterFileFilter;
    return request;
}

// One file dialog answered with typed (nullopt: cancelled).
struct Answered {
    bool chosen = false;
    bool save = false;
    FileDialogChoice choice;
};

inline Answered RunAnswered(FileHostRig& rig, const FileDialogRequest& request,
                            std::optional<std::string> typed) {
    Answered answered;
    answered.save = !request.save;  // so that a dialog that never showed is seen
    rig.answerNextFileDialog(std::move(typed), &answered.save);
    answered.chosen = rig.host.RunFileDialog(request, answered.choice);
    return answered;
}

inline std::string ExpectChoice(const std::string& what, const Answered& got,
                                const FileHostRig& rig, const std::string& name,
                                const std::string& ext) {
    if (!got.chosen) {
        return what + ": not chosen; ";
    }
    std::string failed = Expect(what + " path", got.choice.path, rig.folder + rig.separator + name);
    failed += Expect(what + " name", got.choice.name, name);
    failed += Expect(what + " ext", got.choice.ext, ext);
    return failed;
}

}  // namespace contract_detail

inline std::vector<FileHostCheck> FileHostContract() {
    using contract_detail::Answered;
    using contract_detail::Expect;
    using contract_detail::ExpectChoice;
    using contract_detail::ExpectNumber;
    using contract_detail::RegisterFileDialog;
    using contract_detail::RunAnswered;
    return {
        {"a save dialog closed with OK gives the path, name and extension",
         [](FileHostRig& rig) {
             const Answered got = RunAnswered(rig, RegisterFileDialog(true),
                                              rig.folder + rig.separator + "snap.txt");
             std::string failed = got.save ? "" : "not a save dialog; ";
             return failed + ExpectChoice("snap.txt", got, rig, "snap.txt", "txt");
         }},
 // g_strFileExt is remembered from the choice, so the default must already be in it.
        {"a name typed without an extension gets the default one",
         [](FileHostRig& rig) {
             const Answered got =
                 RunAnswered(rig, RegisterFileDialog(true), rig.folder + rig.separator + "notes");
             return ExpectChoice("notes", got, rig, "notes.rgf", "rgf");
         }},
        {"the open dialog takes a file that does not exist",
         [](FileHostRig& rig) {
             const Answered got = RunAnswered(rig, RegisterFileDialog(false),
                                              rig.folder + rig.separator + "missing.rgf");
             std::string failed = got.save ? "a save dialog; " : "";
             return failed + ExpectChoice("missing.rgf", got, rig, "missing.rgf", "rgf");
         }},
        {"a cancelled file dialog gives no choice",
         [](FileHostRig& rig) {
             std::string failed;
             for (const bool save : {true, false}) {
                 if (RunAnswered(rig, RegisterFileDialog(save), std::nullopt).chosen) {
                     failed += save ? "save chosen; " : "open chosen; ";
                 }
             }
             return failed;
         }},
 // File names are UTF-8 inside the program.
        {"the caption shows what was set, in UTF-8",
         [](FileHostRig& rig) {
             std::string failed;
             for (const char* caption : {"File: bench.rgf",
                                         "File: Gr\xC3\xB6\xC3\x9F"
                                         "e.rgf"}) {
                 rig.host.SetCaption(caption);
                 failed += Expect("caption", rig.caption(), caption);
             }
             return failed;
         }},
        {"a message shows its UTF-8 text and caption and answers with OK",
         [](FileHostRig& rig) {
             const std::string text = "Could not save the registers to " + rig.folder +
                                      rig.separator +
                                      "Gr\xC3\xB6\xC3\x9F"
                                      "e.rgf.\nNo space left on device";
             ShownBox shown;
             rig.answerNextBox(&shown);
             const int answer =
                 rig.host.ShowMessage(text, kSaveRegistersCaption, kMbOk | kMbIconExclamation);
             std::string failed = ExpectNumber("answer", answer, kIdOk);
             failed += Expect("text", shown.text, text);
             failed += Expect("caption", shown.caption, kSaveRegistersCaption);
             return failed;
         }},
    };
}

}  // namespace test_support
