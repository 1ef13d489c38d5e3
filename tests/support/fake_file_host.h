// A register dialog as the Save and Load commands see it: file dialogs answer from a script
// (a path for OK, nullopt for cancel); requests, captions and message boxes are logged.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "panel/register_panel.h"
#include "regfile/file_commands.h"

class FakeFileHost : public RegisterFileHost {
  public:
    struct Box {
        std::string text;
        std::string caption;
        unsigned type;
    };

    bool RunFileDialog(const FileDialogRequest& request, FileDialogChoice& choice) override {
        requests.push_back(request);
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
        return kIdOk;
    }

    std::deque<std::optional<std::string>> answers;
    std::vector<FileDialogRequest> requests;
    std::vector<std::string> captions;
    std::vector<Box> boxes;
};
