#include "journal/device_name.h"

#include <cctype>

namespace journal {

bool IsPciAddress(std::string_view text) {
    const auto hex = [](std::string_view part) {
        for (const char c : part) {
            if (std::isxdigit(static_cast<unsigned char>(c)) == 0) {
                return false;
            }
        }
        return true;
    };
    // DOMAIN:BB:DD.F
    const std::size_t dot = text.rfind('.');
    if (dot == std::string_view::npos || dot + 2 != text.size() || text[dot + 1] < '0' ||
        text[dot + 1] > '7' || dot < 10) {
        return false;
    }
    const std::string_view device = text.substr(dot - 2, 2);
    const std::string_view bus = text.substr(dot - 5, 2);
    const std::string_view domain = text.substr(0, dot - 6);
    return text[dot - 3] == ':' && text[dot - 6] == ':' && domain.size() >= 4 && hex(domain) &&
           hex(bus) && hex(device);
}

}  // namespace journal
