// A register dialog as the Save and Load commands see it: file dialogs answer from a script
// (the path the platform gave for OK, nullopt for cancel); requests, captions and message
// boxes are logged. Both kinds of window may run code while "open".
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "panel/register_panel.h"
#include "regfile/file_commands.h"
#include "tests/support/message_box_answers.h"

class FakeFileHost : public RegisterFileHost {
  public:
    struct Box {
        std::string text;
        std::string caption;
        unsigned type;
    };

    bool RunFileDialog(const FileDialogRequest& request, FileDialogChoice& choice) override {
        requests.push_back(request);
        if (whileDialogOpen) {
            whileDialogOpen(request);
        }
        std::optional<std::string> answer;
        if (!answers.empty()) {
            answer = answers.front();
            answers.pop_front();
        }
        if (!answer) {
            return false;
        }
        choice = FileDialogChoiceOf(*answer);
        return true;
    }
    void SetCaption(const std::string& caption) override { captions.push_back(caption); }
    int ShowMessage(const std::string& text, const std::string& caption, unsigned type) override {
        boxes.push_back({text, caption, type});
        if (whileBoxOpen) {
            whileBoxOpen();
        }
        return test_support::DefaultButtonAnswer(type);
    }

    std::deque<std::optional<std::string>> answers;
    std::vector<FileDialogRequest> requests;
    std::vector<std::string> captions;
    std::vector<Box> boxes;
    std::function<void(const FileDialogRequest&)> whileDialogOpen;
    std::function<void()> whileBoxOpen;
};
