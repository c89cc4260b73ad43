// The colour text every host shares: the forms people type, the same answers in a comma
// locale, and the "#rrggbb" it writes back.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <string>

#include "host/ColourText.h"
#include "tests/support/CommaLocale.h"

namespace {

// One table row: the text handed to parseColour, whether it must be accepted, and the three
// channels in 0..1 an accepted text must yield; the channels of refused rows are zero and never
// compared.
struct ColourCase {
    const char* text;
    bool accepted;
    float r, g, b;
};

// Hex rows expect each byte over 255, so "#e0161e" must give 224/255, 22/255 and 30/255; the rows
// of three numbers expect the values as typed.
const ColourCase kColourCases[] = {
    {"#e0161e", true, 224 / 255.0f, 22 / 255.0f, 30 / 255.0f},
    {"#E0161E", true, 224 / 255.0f, 22 / 255.0f, 30 / 255.0f},
    {"  #e0161e\t", true, 224 / 255.0f, 22 / 255.0f, 30 / 255.0f},
    {"#fA0", true, 1.0f, 170 / 255.0f, 0.0f},  // each digit doubled
    {"1,0.5,0", true, 1.0f, 0.5f, 0.0f},
    {" 0.25  0.5 , 1 ", true, 0.25f, 0.5f, 1.0f},
    {"+.5,5e-1,0", true, 0.5f, 0.5f, 0.0f},
    {"0,0,0", true, 0.0f, 0.0f, 0.0f},
    {"", false, 0, 0, 0},
    {"#", false, 0, 0, 0},
    {"#e0161", false, 0, 0, 0},
    {"#e0161e0", false, 0, 0, 0},
    {"#g0161e", false, 0, 0, 0},
    {"# e0161e", false, 0, 0, 0},
    {"e0161e", false, 0, 0, 0},
    {"red", false, 0, 0, 0},
    {"1,0.5", false, 0, 0, 0},      // two channels
    {"1,0.5,0,1", false, 0, 0, 0},  // four
    {"1,1.5,0", false, 0, 0, 0},    // out of 0..1
    {"-0.1,0,0", false, 0, 0, 0},
    {"0,5;0,5;0", false, 0, 0, 0},  // comma decimals are separators, not numbers
    {"1,,0.5x,0", false, 0, 0, 0},
    {"nan,0,0", false, 0, 0, 0},
    {"inf,0,0", false, 0, 0, 0},
    {"1 0.5 0 #fff", false, 0, 0, 0},
};

void checkCases() {
    for (const ColourCase& c : kColourCases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        // Seeded with 7, outside 0..1, so a refused text that wrote into the first or last channel
        // shows up as a changed value.
        float rgb[3] = {7.0f, 7.0f, 7.0f};
        ASSERT_EQ(fxhost::parseColour(c.text, rgb), c.accepted);
        if (c.accepted) {
            EXPECT_FLOAT_EQ(rgb[0], c.r);
            EXPECT_FLOAT_EQ(rgb[1], c.g);
            EXPECT_FLOAT_EQ(rgb[2], c.b);
        } else {
            EXPECT_EQ(rgb[0], 7.0f) << "a refused text changed the colour";
            EXPECT_EQ(rgb[2], 7.0f);
        }
    }
}

TEST(ColourText, AcceptsHexAndThreeNumbersAndRefusesTheRest) {
    checkCases();
}

TEST(ColourText, ReadsTheSameInACommaLocale) {
    // If switching the locale fails fatally, the test returns before reading any case.
    fxtest::enterCommaLocale();
    if (HasFatalFailure()) return;
    checkCases();
    fxtest::leaveCommaLocale();
}

TEST(ColourText, EveryByteRoundTripsAndOutOfRangeIsClamped) {
    for (int v = 0; v < 256; ++v) {
        char text[8];
        // Mixed case on purpose: for v = 10 the text is "#0aF546" (255 - 10 = 245 is F5, 70 is
        // 46), while colourText must write it back all lower-case.
        std::snprintf(text, sizeof text, "#%02x%02X%02x", v, 255 - v, (v * 7) % 256);
        float rgb[3];
        ASSERT_TRUE(fxhost::parseColour(text, rgb)) << text;
        std::string lower = text;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_EQ(fxhost::colourText(rgb[0], rgb[1], rgb[2]), lower);
    }
    // Each channel is clamped on its own: -1 to 00, 2 to ff, and NaN to 00.
    EXPECT_EQ(fxhost::colourText(-1.0f, 2.0f, std::nanf("")), "#00ff00");
    // Rounds to nearest: 0.5 * 255 = 127.5 gives 80, 0.499 * 255 = 127.2 gives 7f, and 1/255 gives
    // 01.
    EXPECT_EQ(fxhost::colourText(0.5f, 0.499f, 1.0f / 255.0f), "#807f01");
}

}  // namespace
