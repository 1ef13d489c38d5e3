// The rest of a register dialog as the dialog session sees it: every call is logged as one
// line in a shared event list, so that a test can see the order across this window and the
// panel host it is given.
#pragma once

#include <string>
#include <vector>

#include "session/dialog_session.h"
#include "templates/string_table.h"

class FakeDialogWindow : public DialogWindow {
  public:
    explicit FakeDialogWindow(std::vector<std::string>& events) : m_events(events) {}

    std::string MenuString(int id) override { return id == kIdsAboutBox ? about : ""; }
    void AppendSystemMenuSeparator() override { menu.push_back(0); }
    void AppendSystemMenuItem(unsigned command, const std::string& text) override {
        menu.push_back(command);
        menuTexts.push_back(text);
        m_events.push_back("menu " + std::to_string(command));
    }
    void ShowIcon() override { m_events.push_back("icon"); }
    void SetFieldToolTip(int fieldId, const std::string& text) override {
        toolTips.push_back(text);
        if (fieldId == 2000) {
            m_events.push_back("first tooltip");
        }
    }
    void FocusFirstField() override { m_events.push_back("focus"); }
    void RunAboutBox() override { m_events.push_back("about"); }
    void EndDialog(int result) override {
        m_events.push_back("end " + std::to_string(result));
        ended = result;
    }

    std::string about = kStringAboutBox;
    std::vector<unsigned> menu;  // 0 for a separator
    std::vector<std::string> menuTexts;
    std::vector<std::string> toolTips;
    int ended = -1;

  private:
    std::vector<std::string>& m_events;
};
