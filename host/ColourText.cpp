/*
 * Parses colours typed as text and formats channel values back to "#rrggbb". parseColour trims
 * blanks, then sends a '#' form to parseHex and anything else through a word loop that hands each
 * word to parseNumber. That loop writes into a local array and copies to the caller only once
 * exactly three channels passed, so a failed parse leaves the output untouched. channelByte is the
 * shared rounding rule that colourText uses for each of its three channels.
 */
#include "host/ColourText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace fxhost {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A whole decimal (or C hexadecimal) floating-point number, with an optional sign.
bool parseNumber(const char* begin, const char* end, double& value) {
    bool negative = false;
    if (begin != end && (*begin == '+' || *begin == '-')) {
        negative = *begin == '-';
        ++begin;
    }
    // Rejects an empty word and a second sign, so "+-0.5" and "--1" fail here instead of being
    // passed to from_chars.
    if (begin == end || *begin == '+' || *begin == '-') return false;
    std::chars_format format = std::chars_format::general;
    // from_chars in hex format does not accept a "0x" prefix, so the prefix is skipped here; the
    // length must be above 2 so that a bare "0x" stays in general format and fails there.
    if (end - begin > 2 && begin[0] == '0' && (begin[1] == 'x' || begin[1] == 'X')) {
        format = std::chars_format::hex;
        begin += 2;
    }
    double v = 0.0;
    const std::from_chars_result read = std::from_chars(begin, end, v, format);
    // A read that stops early ("0.5x") fails on ptr != end; from_chars also accepts "inf" and
    // "nan", which isfinite turns away.
    if (read.ec != std::errc() || read.ptr != end || !std::isfinite(v)) return false;
    value = negative ? -v : v;
    return true;
}

bool parseHex(const std::string& digits, float rgb[3]) {
    if (digits.size() != 6 && digits.size() != 3) return false;
    int bytes[3];
    for (std::size_t c = 0; c < 3; ++c) {
        const bool shortForm = digits.size() == 3;
        // In the three-digit form both nibbles come from the same digit: "f80" gives 0xff, 0x88,
        // 0x00, that is 255, 136 and 0.
        const int high = hexDigit(digits[shortForm ? c : 2 * c]);
        const int low = hexDigit(digits[shortForm ? c : 2 * c + 1]);
        if (high < 0 || low < 0) return false;
        bytes[c] = high * 16 + low;
    }
    for (int c = 0; c < 3; ++c) rgb[c] = static_cast<float>(bytes[c]) / 255.0f;
    return true;
}

}  // namespace

bool parseColour(const std::string& text, float rgb[3]) {
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && isBlank(text[first])) ++first;
    while (last > first && isBlank(text[last - 1])) --last;
    if (first < last && text[first] == '#') {
        // Blanks inside the hex digits are not trimmed, so hexDigit rejects them and "# fff"
        // fails.
        return parseHex(text.substr(first + 1, last - first - 1), rgb);
    }
    float channels[3];
    int count = 0;
    std::size_t i = first;
    while (i < last) {
        // Commas and blanks are interchangeable and may repeat, so "1,,0 0" and ",1 0 1," both
        // give three channels.
        if (isBlank(text[i]) || text[i] == ',') {
            ++i;
            continue;
        }
        std::size_t wordEnd = i;
        while (wordEnd < last && !isBlank(text[wordEnd]) && text[wordEnd] != ',') ++wordEnd;
        double v = 0.0;
        // The count test comes first, so a fourth word fails before anything is written past
        // channels[2].
        if (count >= 3 || !parseNumber(text.data() + i, text.data() + wordEnd, v) || v < 0.0 ||
            v > 1.0) {
            return false;
        }
        channels[count++] = static_cast<float>(v);
        i = wordEnd;
    }
    if (count != 3) return false;
    std::copy(channels, channels + 3, rgb);
    return true;
}

int channelByte(float value) {
    const float v = std::isfinite(value) ? std::clamp(value, 0.0f, 1.0f) : 0.0f;
    // Rounds to the nearest byte: 0.5 * 255 = 127.5 rounds to 128, and -2 and NaN both give 0.
    return static_cast<int>(std::lround(v * 255.0f));
}

std::string colourText(float red, float green, float blue) {
    // 8 bytes hold '#', six hex digits and the terminator; channelByte keeps each value in 0..255,
    // so each one takes exactly two digits.
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", channelByte(red), channelByte(green),
                  channelByte(blue));
    return text;
}

}  // namespace fxhost
