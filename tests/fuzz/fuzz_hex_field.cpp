// Fuzzes the hex-field reading against the C library's own "%X" conversion. The two must agree
// whenever the number fits 32 bits; beyond that the C library's result is not defined, and
// ours keeps the low 32 bits.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "panel/register_panel.h"

namespace {

// Significant hex digits of the number sscanf would read, or -1 when it reads none.
int SignificantDigits(const char* text) {
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) {
        ++p;
    }
    if (*p == '+' || *p == '-') {
        ++p;
    }
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        p += 2;
    }
    while (*p == '0') {
        ++p;
    }
    int digits = 0;
    while (std::strchr("0123456789abcdefABCDEF", *p) != nullptr && *p != '\0') {
        ++p;
        ++digits;
    }
    return digits;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A field gives at most 14 characters, ended by the terminator.
    std::string text(reinterpret_cast<const char*>(data),
                     size < kFieldTextMax ? size : kFieldTextMax);
    text = text.c_str();  // what a C string of these bytes holds

    const std::uint32_t ours = ParseHexValue(text);
    if (SignificantDigits(text.c_str()) > 8) {
        return 0;
    }
    unsigned int theirs = 0;
    if (std::sscanf(text.c_str(), "%X", &theirs) != 1) {
        theirs = 0;
    }
    if (ours != theirs) {
        std::fprintf(stderr, "\"%s\": ours %08x, C library %08x\n", text.c_str(), ours, theirs);
        std::abort();
    }
    return 0;
}
