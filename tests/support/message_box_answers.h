// The answer a press of Enter gives in a message box of a type: its default button's id,
// counted among the buttons the type's low four bits name, as the dialog manager counts.
#pragma once

#include <vector>

#include "panel/message_box_types.h"

namespace test_support {

inline int DefaultButtonAnswer(unsigned type) {
    std::vector<int> buttons;
    switch (type & kMbTypeMask) {
        case kMbOkCancel:
            buttons = {kIdOk, kIdCancel};
            break;
        case kMbAbortRetryIgnore:
            buttons = {kIdAbort, kIdRetry, kIdIgnore};
            break;
        case kMbYesNoCancel:
            buttons = {kIdYes, kIdNo, kIdCancel};
            break;
        case kMbYesNo:
            buttons = {kIdYes, kIdNo};
            break;
        case kMbRetryCancel:
            buttons = {kIdRetry, kIdCancel};
            break;
        default:
            buttons = {kIdOk};
            break;
    }
    const unsigned which = (type & kMbDefMask) >> 8;
    // A default past the last button is the first, as the platform has it.
    return which < buttons.size() ? buttons[which] : buttons[0];
}

}  // namespace test_support
