#include "base/NumberText.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

namespace fx {

namespace {

bool isSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// For a decimal number without sign, [first, last), too large or too small for a double: true
// when it is too large, that is when its first significant digit stands at the units or above.
bool beyondLargest(const char* first, const char* last) {
    bool found = false;
    long long power = 0;  // power of ten of the first significant digit, exponent aside
    long long integerDigits = 0;
    long long firstIndex = 0;
    const char* p = first;
    for (; p != last && isDigit(*p); ++p, ++integerDigits) {
        if (!found && *p != '0') {
            found = true;
            firstIndex = integerDigits;
        }
    }
    if (found) power = integerDigits - 1 - firstIndex;
    if (p != last && *p == '.') {
        ++p;
        for (long long position = 1; p != last && isDigit(*p); ++p, ++position) {
            if (!found && *p != '0') {
                found = true;
                power = -position;
            }
        }
    }
    long long exponent = 0;
    if (p != last && (*p == 'e' || *p == 'E')) {
        ++p;
        const bool negative = p != last && *p == '-';
        if (p != last && (*p == '-' || *p == '+')) ++p;
        // Saturates: far beyond any double either way.
        for (; p != last && isDigit(*p); ++p) {
            if (exponent < 1000000000LL) exponent = exponent * 10 + (*p - '0');
        }
        if (negative) exponent = -exponent;
    }
    return found && power + exponent >= 0;
}

}  // namespace

double readDecimal(const char* text) {
    if (text == nullptr) return 0.0;
    const char* p = text;
    while (isSpace(*p)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    // from_chars takes no '+' and reads a '-' of its own: after a sign, neither is a number.
    if (*p == '+' || *p == '-') return 0.0;
    const char* const last = p + std::strlen(p);
    double value = 0.0;
    const std::from_chars_result read = std::from_chars(p, last, value, std::chars_format::general);
    if (read.ec == std::errc::invalid_argument) return 0.0;
    if (read.ec == std::errc::result_out_of_range) {
        value = beyondLargest(p, read.ptr) ? std::numeric_limits<double>::infinity() : 0.0;
    }
    return negative ? -value : value;
}

std::size_t formatTwoDecimals(double value, char* buffer, std::size_t size) {
    if (buffer == nullptr || size == 0) return 0;
    const std::to_chars_result written =
        std::to_chars(buffer, buffer + size - 1, value, std::chars_format::fixed, 2);
    if (written.ec != std::errc()) {
        buffer[0] = '\0';
        return 0;
    }
    *written.ptr = '\0';
    return static_cast<std::size_t>(written.ptr - buffer);
}

}  // namespace fx
