// A panel host for tests: fields are strings, every redraw is logged, message boxes answer
// from a script (or as Enter would) and may run code while "open", as a real box's own
// message loop would. A timer that is not running does not stop, as on the platforms.
#pragma once

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "panel/register_panel.h"
#include "tests/support/message_box_answers.h"

class FakePanelHost : public RegisterPanelHost {
  public:
    struct Box {
        std::string text;
        std::string caption;
        unsigned type;
    };

    void SetFieldText(int fieldId, const char* text) override {
        fields[fieldId] = text;
        redraws.emplace_back(fieldId, text);
    }
    void GetFieldText(int fieldId, char* text, int maxChars) override {
        const std::string& value = fields[fieldId];
        const std::size_t n = std::min(value.size(), static_cast<std::size_t>(maxChars));
        std::memcpy(text, value.data(), n);
        text[n] = '\0';
        ++fieldReads;
    }
    int WriteOnEntry() const override { return writeOnEntry; }
    void SetWriteOnEntry(int flag) override { writeOnEntry = flag; }
    void PushWriteOnEntry() override { checkBox = writeOnEntry; }
    int StartTimer(int timerId, unsigned periodMs) override {
        timerCalls.push_back("start " + std::to_string(timerId) + " " + std::to_string(periodMs));
        if (startResult != 0) {
            runningTimers.insert(timerId);
        }
        return startResult;
    }
    int StopTimer(int timerId) override {
        timerCalls.push_back("stop " + std::to_string(timerId));
        return runningTimers.erase(timerId) != 0 ? stopResult : 0;
    }
    int MessageBox(const char* text, const char* caption, unsigned type) override {
        boxes.push_back({text, caption, type});
        if (whileBoxOpen) {
            whileBoxOpen();
        }
        return answerWithDefault ? test_support::DefaultButtonAnswer(type) : answer;
    }

    std::map<int, std::string> fields;
    std::vector<std::pair<int, std::string>> redraws;
    int fieldReads = 0;
    int writeOnEntry = 0;
    int checkBox = -1;
    std::vector<std::string> timerCalls;
    int startResult = 1;
    int stopResult = 1;
    std::set<int> runningTimers;
    std::vector<Box> boxes;
    int answer = kIdNo;
    bool answerWithDefault = false;  // answer as Enter would instead of with answer
    std::function<void()> whileBoxOpen;
};
