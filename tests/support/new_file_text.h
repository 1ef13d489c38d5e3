// What the profile module writes for a new file on this platform.
#pragma once

#include <string>
#include <string_view>

#include "regfile/profile.h"

namespace test_support {

// text, written with LF line ends, as a new file of this platform holds it.
inline std::string NewFileText(std::string text) {
    const std::string_view end = profile::NewFileLineEnd();
    for (std::size_t at = 0; (at = text.find('\n', at)) != std::string::npos; at += end.size()) {
        text.replace(at, 1, end);
    }
    return text;
}

}  // namespace test_support
