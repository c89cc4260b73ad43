// Settings of the OBS filter from a module's table, without OBS: kinds, keys, groups, ranges,
// and what a stored value becomes.
#include <gtest/gtest.h>

#include <cmath>

#include "obs/SettingsPlan.h"
#include "tests/support/ParameterInfo.h"

namespace {

using fxtest::parameter;

fxhost::PluginDescription mixedTable() {
    fxhost::PluginDescription d;
    d.name = "Vyr FX Wisptrail";
    auto& ps = d.parameters;
    ps.push_back(parameter(0, "Style", fxhost::kTypeOption, "Look", 2.0f, 0.0f, 2.0f));
    ps[0].elementNames = {"Soft", "", "Soft"};
    ps[0].elementValues = {0.0f, 1.0f, 2.0f};
    ps.push_back(parameter(1, "Tint", fxhost::kTypeRed, "Look", 1.0f));
    ps.push_back(parameter(2, "Tint_green", fxhost::kTypeGreen, "Look", 0.5f));
    ps.push_back(parameter(3, "Tint_blue", fxhost::kTypeBlue, "Look", 0.0f));
    ps.push_back(parameter(4, "Echoes", fxhost::kTypeStandard, "Echo", 9.0f, 1.0f, 8.0f));
    ps.push_back(parameter(5, "Offset", fxhost::kTypeStandard, "Echo", 0.0f, -0.1f, 0.1f));
    ps.push_back(parameter(6, "Flash", fxhost::kTypeBoolean, "Echo", 1.0f));
    ps.push_back(parameter(7, "Freeze", fxhost::kTypeEvent, "Echo"));
    ps.push_back(parameter(8, "BPM", fxhost::kTypeStandard, "", 0.5f));
    ps.push_back(parameter(9, "Offset", fxhost::kTypeStandard, ""));
    ps.push_back(parameter(10, "", fxhost::kTypeText, ""));
    ps[10].defaultText = "hello";
    ps.push_back(parameter(11, "Lone Red", fxhost::kTypeRed, "", 0.5f));
    return d;
}

TEST(ObsSettingsPlan, EveryKindKeyedByParameterNameGroupedAsTheModuleGroups) {
    const vyrobs::SettingsPlan plan = vyrobs::planSettings(mixedTable());
    struct Want {
        vyrobs::SettingKind kind;
        const char* key;
        const char* group;
        std::uint32_t index;
    };
    using K = vyrobs::SettingKind;
    const Want want[] = {
        {K::Option, "Style", "Look", 0},   {K::Colour, "Tint", "Look", 1},
        {K::Float, "Echoes", "Echo", 4},   {K::Float, "Offset", "Echo", 5},
        {K::Bool, "Flash", "Echo", 6},     {K::Event, "Freeze", "Echo", 7},
        {K::Float, "BPM", "", 8},          {K::Float, "Offset (9)", "", 9},
        {K::Text, "Parameter 10", "", 10}, {K::Float, "Lone Red", "", 11},
    };
    ASSERT_EQ(plan.settings.size(), std::size(want));
    for (std::size_t i = 0; i < std::size(want); ++i) {
        const vyrobs::Setting& s = plan.settings[i];
        EXPECT_EQ(s.kind, want[i].kind) << i;
        EXPECT_EQ(s.key, want[i].key) << i;
        EXPECT_EQ(s.group, want[i].group) << i;
        EXPECT_EQ(s.index, want[i].index) << i;
    }
    EXPECT_EQ(plan.groups, (std::vector<std::string>{"Look", "Echo"}));
    // The module has a parameter called "BPM": the filter's own tempo takes another key.
    EXPECT_EQ(plan.bpmKey, "BPM (filter)");

    const vyrobs::Setting& style = plan.settings[0];
    EXPECT_EQ(style.options, (std::vector<std::string>{"Soft", "1", "Soft 2"}));
    EXPECT_EQ(style.defaultOption, 2);
    EXPECT_EQ(plan.settings[1].defaultColour, 0xff0080ffu);  // red 1, green 0.5, blue 0
    const vyrobs::Setting& echoes = plan.settings[2];
    EXPECT_EQ(echoes.defaultValue, 8.0);  // the module's default clamped to its range
    EXPECT_EQ(echoes.step, 1.0);          // a count: whole steps
    EXPECT_NEAR(plan.settings[3].step, 0.0002, 1e-9);
    EXPECT_EQ(plan.settings[4].defaultValue, 1.0);
    EXPECT_EQ(plan.settings[8].defaultText, "hello");
}

TEST(ObsSettingsPlan, SourceIdsFromModuleNames) {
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
    const vyrobs::Setting& echoes = plan.settings[2];
    const std::pair<double, double> numbers[] = {
        {3.0, 3.0}, {99.0, 8.0}, {-4.0, 1.0}, {std::nan(""), 8.0}, {INFINITY, 8.0}};
    for (const auto& n : numbers) {
        EXPECT_EQ(vyrobs::clampedValue(echoes, n.first), n.second) << n.first;
    }
    const vyrobs::Setting& style = plan.settings[0];
    EXPECT_EQ(vyrobs::optionNamed(style, "1"), 1);
    EXPECT_EQ(vyrobs::optionNamed(style, "Soft"), 0);
    EXPECT_EQ(vyrobs::optionNamed(style, "Hard"), 2);
    EXPECT_EQ(vyrobs::clampedBpm(128.5), 128.5);
    EXPECT_EQ(vyrobs::clampedBpm(-3.0), 0.0);
    EXPECT_EQ(vyrobs::clampedBpm(5000.0), fxhost::kMaxBpm);
    EXPECT_EQ(vyrobs::clampedBpm(std::nan("")), vyrobs::kDefaultBpm);
    for (std::uint32_t colour : {0xff000000u, 0xff204060u, 0xffffffffu, 0xff0a0b0cu}) {
        float rgb[3];
        vyrobs::colourChannels(colour, rgb);
        EXPECT_EQ(vyrobs::obsColourOf(rgb[0], rgb[1], rgb[2]), colour) << std::hex << colour;
    }
    float rgb[3];
    vyrobs::colourChannels(0xff604020u, rgb);  // OBS keeps red in the low byte
    EXPECT_FLOAT_EQ(rgb[0], 0x20 / 255.0f);
    EXPECT_FLOAT_EQ(rgb[2], 0x60 / 255.0f);
}

}  // namespace
