// Settings of the OBS filter from a module's table, without OBS: kinds, keys, groups, ranges,
// and what a stored value becomes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "obs/SettingsPlan.h"
#include "tests/support/ParameterInfo.h"

namespace {

using fxtest::parameter;

// Builds one module table that holds every parameter kind and the awkward cases planSettings has
// to handle: an option list with an empty name and a repeated name, a red/green/blue trio, an
// "Echoes" default of 9 outside its 1..8 range, an "Offset" name used twice, a module parameter
// called "BPM", a text parameter with no name, and a red with no green or blue beside it.
fxhost::PluginDescription mixedTable() {
    fxhost::PluginDescription d;
    d.name = "Vyr FX Wisptrail";
    d.description = "Echoes for tests";
    auto& ps = d.parameters;
    ps.push_back(parameter(0, "Style", fxhost::kTypeOption, "Look", 2.0f, 0.0f, 2.0f));
    // The empty name and the second "Soft" cannot become option labels as they stand. The plan is
    // expected to turn this list into "Soft", "1", "Soft 2": the empty name takes its number, and
    // the repeat gets a number added.
    ps[0].elementNames = {"Soft", "", "Soft"};
    ps[0].elementValues = {0.0f, 1.0f, 2.0f};
    // "Tint", "Tint_green" and "Tint_blue" are planned as one Colour setting keyed "Tint" at index
    // 1. No setting is expected for indexes 2 and 3.
    ps.push_back(parameter(1, "Tint", fxhost::kTypeRed, "Look", 1.0f));
    ps.push_back(parameter(2, "Tint_green", fxhost::kTypeGreen, "Look", 0.5f));
    ps.push_back(parameter(3, "Tint_blue", fxhost::kTypeBlue, "Look", 0.0f));
    ps.push_back(parameter(4, "Echoes", fxhost::kTypeStandard, "Echo", 9.0f, 1.0f, 8.0f));
    ps.push_back(parameter(5, "Offset", fxhost::kTypeStandard, "Echo", 0.0f, -0.1f, 0.1f));
    ps.push_back(parameter(6, "Flash", fxhost::kTypeBoolean, "Echo", 1.0f));
    ps.push_back(parameter(7, "Freeze", fxhost::kTypeEvent, "Echo"));
    // A module parameter named "BPM" takes the plain key, so the filter's own tempo setting has to
    // move to another key.
    ps.push_back(parameter(8, "BPM", fxhost::kTypeStandard, "", 0.5f));
    // This is the second "Offset", this time with no group. Its key gets its index, "Offset (9)",
    // so it stays apart from the first, while its label stays "Offset".
    ps.push_back(parameter(9, "Offset", fxhost::kTypeStandard, ""));
    // A text parameter with no name is expected to be keyed and labelled "Parameter 10" from its
    // index.
    ps.push_back(parameter(10, "", fxhost::kTypeText, ""));
    ps[10].defaultText = "hello";
    // A red with no green or blue to pair with is planned as a plain Float, not a Colour.
    ps.push_back(parameter(11, "Lone Red", fxhost::kTypeRed, "", 0.5f));
    return d;
}

TEST(ObsSettingsPlan, EveryKindKeyedByParameterNameGroupedAsTheModuleGroups) {
    // Every expectation below is read in plan order. Settings are therefore addressed by their
    // position in the plan, not by the module's parameter index.
    const vyrobs::SettingsPlan plan = vyrobs::planSettings(mixedTable());
    struct Want {
        fxhost::ControlKind kind;
        const char* key;
        const char* label;
        const char* group;
        std::uint32_t index;
    };
    using K = fxhost::ControlKind;
    // The expected plan, row by row. Parameters 2 and 3 have no row because they were folded into
    // the "Tint" colour, so from "Echoes" onwards the position in the plan and the module index
    // differ by two.
    const Want want[] = {
        {K::Option, "Style", "Style", "Look", 0},
        {K::Colour, "Tint", "Tint", "Look", 1},
        {K::Float, "Echoes", "Echoes", "Echo", 4},
        {K::Float, "Offset", "Offset", "Echo", 5},
        {K::Bool, "Flash", "Flash", "Echo", 6},
        {K::Event, "Freeze", "Freeze", "Echo", 7},
        {K::Float, "BPM", "BPM", "", 8},
        {K::Float, "Offset (9)", "Offset", "", 9},
        {K::Text, "Parameter 10", "Parameter 10", "", 10},
        {K::Float, "Lone Red", "Lone Red", "", 11},
    };
    // The row count is an ASSERT, so the indexed loop below never reads past the end of
    // plan.settings.
    ASSERT_EQ(plan.settings.size(), std::size(want));
    for (std::size_t i = 0; i < std::size(want); ++i) {
        const vyrobs::Setting& s = plan.settings[i];
        // One loop checks every row, so each failure is tagged with the key it belongs to.
        SCOPED_TRACE(want[i].key);
        EXPECT_EQ(s.control.kind, want[i].kind);
        EXPECT_EQ(s.key, want[i].key);
        EXPECT_EQ(s.label, want[i].label);
        EXPECT_EQ(s.control.group, want[i].group);
        EXPECT_EQ(s.control.index, want[i].index);
    }
    // The groups come in order of first appearance. The empty group, shared by the ungrouped
    // parameters, is not listed.
    EXPECT_EQ(plan.groups, (std::vector<std::string>{"Look", "Echo"}));
    // The module has a parameter called "BPM": the filter's own tempo takes another key.
    EXPECT_EQ(plan.bpmKey, "BPM (filter)");
    EXPECT_EQ(plan.description, "Echoes for tests");

    const vyrobs::Setting& style = plan.settings[0];
    // The option names with the blank filled in and the repeat numbered. The default option is 2,
    // the default of 2.0 taken as a position in the list.
    EXPECT_EQ(style.control.options, (std::vector<std::string>{"Soft", "1", "Soft 2"}));
    EXPECT_EQ(style.control.defaultOption, 2);
    // The colour is packed with alpha in the top byte and red in the low byte. Red 1 gives ff in
    // the low byte, green 0.5 gives 0x80 (127.5 rounded up), blue 0 gives 00, and alpha is ff.
    EXPECT_EQ(plan.settings[1].defaultColour, 0xff0080ffu);  // red 1, green 0.5, blue 0
    EXPECT_EQ(plan.settings[2].slider.defaultValue, 8.0);    // the default clamped to the range
    // Position 4 in the plan is "Flash", the Bool. Its default of 1.0 is kept as a float on the
    // control.
    EXPECT_EQ(plan.settings[4].control.defaultValue, 1.0f);
    // Position 8 is the nameless text parameter. Its default text passes through unchanged.
    EXPECT_EQ(plan.settings[8].control.defaultText, "hello");
}

// The slider a person gets for a number: every value the module's display tells apart is
// reachable (the step is the display's precision in the parameter's own units), both ends are
// on the steps, and a count moves in whole numbers. The expectations are worked out by hand
// from the display texts.
TEST(ObsSettingsPlan, SliderStepsFollowTheModulesDisplay) {
    // Each case is one control's range and default, the texts the module's display shows at the
    // low and high sample points, and the step and whole-number flag the slider must end up with.
    struct Case {
        const char* what;
        float minimum, maximum, defaultValue;
        const char* lowText;  // what the display shows a quarter and three quarters in
        const char* highText;
        double step;
        bool whole;
    };
    // Worked examples. For 1..8 with a default of 1, the quarter points are 1 + 7/4 = 2.75 and 1 +
    // 21/4 = 6.25, and integer ends and default make it a count with step 1. For 0..2 shown in
    // milliseconds, "500 ms" means a display step of 1 ms, which is 0.001 in the parameter's
    // units.
    const Case cases[] = {
        {"0..1 shown with two decimals", 0.0f, 1.0f, 0.35f, "0.25", "0.75", 0.01, false},
        {"a count shown with two decimals", 1.0f, 8.0f, 1.0f, "2.75", "6.25", 1.0, true},
        {"0.03..1 shown with two decimals", 0.03f, 1.0f, 0.22f, "0.27", "0.76", 0.01, false},
        {"-0.1..0.1", -0.1f, 0.1f, 0.0f, "-0.05", "0.05", 0.01, false},
        {"0..0.5", 0.0f, 0.5f, 0.08f, "0.12", "0.38", 0.01, false},
        {"shown in percent", 0.0f, 1.0f, 0.5f, "25 %", "75 %", 0.01, false},
        {"shown in milliseconds", 0.0f, 2.0f, 0.5f, "500 ms", "1500 ms", 0.001, false},
        {"shown with a decimal comma", 0.0f, 1.0f, 0.5f, "0,250", "0,750", 0.001, false},
        {"whole numbers shown whole", 0.0f, 255.0f, 128.0f, "64", "191", 1.0, true},
        {"an end between the display's steps", 0.033f, 1.0f, 0.5f, "0.27", "0.76", 0.001, false},
        {"no display: a hundredth of the range", 0.0f, 1.0f, 0.5f, "", "", 0.01, false},
        {"no display, a default between whole numbers", 0.0f, 10.0f, 2.5f, "", "", 0.1, false},
        {"a display that shows no number", 0.0f, 1.0f, 0.5f, "low", "high", 0.01, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fxhost::ParameterControl control;
        control.minimum = c.minimum;
        control.maximum = c.maximum;
        control.defaultValue = c.defaultValue;
        vyrobs::DisplaySample display;
        // The sample points come from the plan's own lowSample/highSample, and the case's texts
        // are paired with them as if the module had rendered those values.
        display.low = vyrobs::lowSample(control);
        display.high = vyrobs::highSample(control);
        display.lowText = c.lowText;
        display.highText = c.highText;
        const vyrobs::NumberSlider slider = vyrobs::numberSlider(control, display);
        EXPECT_DOUBLE_EQ(slider.step, c.step);
        EXPECT_EQ(slider.whole, c.whole);
        // The ends as decimals, on the steps.
        EXPECT_EQ(slider.minimum, std::stod(std::to_string(c.minimum).substr(0, 8)));
        // The range divided by the step must be a whole count, which means the maximum lies on a
        // step. For example, 0.033..1 with step 0.001 gives 967 steps.
        const double steps = (slider.maximum - slider.minimum) / slider.step;
        EXPECT_NEAR(steps, std::round(steps), 1e-6);
    }
}

TEST(ObsSettingsPlan, SourceIdsFromModuleNames) {
    // The expected ids are lower case, with each run of other characters turned into one
    // underscore, the ends trimmed, and the prefix "ffgl_" added. "  Glow--2000!" becomes
    // "ffgl_glow_2000". A name with no letter or digit gives an empty id, not a bare "ffgl_".
    const std::pair<const char*, const char*> cases[] = {
        {"Vyr FX Wisptrail", "ffgl_vyr_fx_wisptrail"},
        {"  Glow--2000!", "ffgl_glow_2000"},
        {"***", ""},
    };
    for (const auto& c : cases) {
        fxhost::PluginDescription d;
        d.name = c.first;
        EXPECT_EQ(vyrobs::sourceIdFor(d), c.second) << c.first;
    }
}

// What a stored (possibly hand-edited) value becomes before it reaches the module.
TEST(ObsSettingsPlan, StoredValuesAreClampedAndUnknownNamesFallBackToTheDefault) {
    const vyrobs::SettingsPlan plan = vyrobs::planSettings(mixedTable());
    // Positions 2 and 3 in the plan are "Echoes" and the first "Offset". The three Tint parameters
    // take only one position, which is why these are not 4 and 5.
    const vyrobs::NumberSlider& echoes = plan.settings[2].slider;  // a count, 1..8
    const vyrobs::NumberSlider& offset = plan.settings[3].slider;  // -0.1..0.1
    struct Stored {
        const vyrobs::NumberSlider* slider;
        double stored;
        double taken;
    };
    // For the count, stored values are rounded to whole numbers (5.5 to 6, 4.4 to 4), out-of-range
    // values are clamped to the ends, including infinity to 8, and NaN gives the slider's default.
    // That default is 8 for "Echoes" after clamping its 9, and 0 for "Offset".
    const Stored numbers[] = {
        {&echoes, 3.0, 3.0},      {&echoes, 99.0, 8.0},         {&echoes, -4.0, 1.0},
        {&echoes, 5.5, 6.0},      {&echoes, 4.4, 4.0},          {&echoes, std::nan(""), 8.0},
        {&echoes, INFINITY, 8.0}, {&offset, 0.05, 0.05},        {&offset, 5.0, 0.1},
        {&offset, -5.0, -0.1},    {&offset, std::nan(""), 0.0},
    };
    for (const Stored& n : numbers) {
        // Exactly: a clamped value is the decimal end (0.1), not the float's 0.10000000149.
        EXPECT_EQ(vyrobs::clampedValue(*n.slider, n.stored), n.taken) << n.stored;
    }
    const fxhost::ParameterControl& style = plan.settings[0].control;
    // "1" is the name given to the blank second option, so it selects index 1. "Soft" selects the
    // first of the two options that start as "Soft".
    EXPECT_EQ(vyrobs::optionNamed(style, "1"), 1);
    EXPECT_EQ(vyrobs::optionNamed(style, "Soft"), 0);
    // A name that is not in the list falls back to the default option, 2.
    EXPECT_EQ(vyrobs::optionNamed(style, "Hard"), 2);
    // The tempo is clamped to 0..300, and NaN gives kDefaultBpm instead of a clamped end.
    EXPECT_EQ(vyrobs::clampedBpm(128.5), 128.5);
    EXPECT_EQ(vyrobs::clampedBpm(-3.0), 0.0);
    EXPECT_EQ(vyrobs::clampedBpm(5000.0), 300.0);
    EXPECT_EQ(vyrobs::clampedBpm(std::nan("")), vyrobs::kDefaultBpm);
    // Converting from packed colour to float channels and back must give each 8-bit value back
    // exactly: black, white, and mixed channels.
    for (std::uint32_t colour : {0xff000000u, 0xff204060u, 0xffffffffu, 0xff0a0b0cu}) {
        float rgb[3];
        vyrobs::colourChannels(colour, rgb);
        EXPECT_EQ(vyrobs::obsColourOf(rgb[0], rgb[1], rgb[2]), colour) << std::hex << colour;
    }
    float rgb[3];
    vyrobs::colourChannels(0xff604020u, rgb);  // OBS keeps red in the low byte
    EXPECT_FLOAT_EQ(rgb[0], 0x20 / 255.0f);
    EXPECT_FLOAT_EQ(rgb[2], 0x60 / 255.0f);
    // decimalOf must give the short decimal the float was written as. That is why 0.878f compares
    // equal to the double 0.878 and not to the float's binary value widened to double.
    const std::pair<float, double> decimals[] = {
        {0.03f, 0.03}, {0.878f, 0.878}, {-0.1f, -0.1}, {8.0f, 8.0}, {0.35f, 0.35}};
    for (const auto& d : decimals) EXPECT_EQ(vyrobs::decimalOf(d.first), d.second) << d.second;
}

}  // namespace
