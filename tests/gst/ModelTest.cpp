// The element's rules that need no GStreamer: names, the property plan made from a parameter
// table and the values the element starts at, which modules are accepted, and the
// process-wide clock step.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "gst/FrameStep.h"
#include "gst/FrameStepTestSeams.h"
#include "gst/PropertyPlan.h"
#include "host/ModuleSearch.h"
#include "tests/support/ParameterInfo.h"

namespace {

using ffglgst::PropertyPlan;
using Kind = fxhost::ControlKind;

// Dashing lowercases, turns each run of other characters into a single dash and trims dashes at
// both ends. Non-ASCII letters count as separators, so "Ünïcode Ö" keeps only "n-code". A name
// with nothing left gives "".
TEST(GstNames, DashedNamesFromModuleAndParameterNames) {
    const std::pair<const char*, const char*> cases[] = {
        {"Vyr FX Wisptrail", "vyr-fx-wisptrail"},
        {"Echo Offset Y", "echo-offset-y"},
        {"Fill Color_green", "fill-color-green"},
        {"  --Mix--  ", "mix"},
        {"X-Ray 2", "x-ray-2"},
        {"Ünïcode Ö", "n-code"},
        {"!!!", ""},
    };
    for (const auto& [text, dashed] : cases) EXPECT_EQ(ffglgst::dashedName(text), dashed) << text;
    fxhost::PluginDescription module;
    module.name = "Vyr FX Wisptrail";
    EXPECT_EQ(ffglgst::elementNameFor(module), "ffgl-vyr-fx-wisptrail");
    // A module name that dashes to nothing gets no element name at all, not a bare "ffgl-" prefix.
    module.name = "***";
    EXPECT_EQ(ffglgst::elementNameFor(module), "");
}

using fxtest::parameter;

// A table with every kind, a colour split by another parameter, and names that clash.
fxhost::PluginDescription mixedTable() {
    // Eleven parameters that exercise every rule of planProperties. The expected plans in the next
    // test are derived from this table.
    fxhost::PluginDescription d;
    d.name = "Mixed";
    auto& ps = d.parameters;
    // Red, green and blue in the same group "Look" merge into the one colour property "tint",
    // named after the red channel.
    ps.push_back(parameter(0, "Tint", fxhost::kTypeRed, "Look", 1.0f));
    ps.push_back(parameter(1, "Tint_green", fxhost::kTypeGreen, "Look", 0.5f));
    ps.push_back(parameter(2, "Tint_blue", fxhost::kTypeBlue, "Look", 0.0f));
    // "Lonely Red" and "Lonely Blue" have no full triple, so each stays its own unit float.
    ps.push_back(parameter(3, "Lonely Red", fxhost::kTypeRed, "", 0.25f));
    // A default outside the range is no table problem; the plan clamps it to 2.
    ps.push_back(parameter(4, "Gain", fxhost::kTypeStandard, "", 9.0f));  // default above its range
    ps[4].rangeMin = -2.0f;
    ps[4].rangeMax = 2.0f;
    ps.push_back(parameter(5, "Lonely Blue", fxhost::kTypeBlue, "", 0.75f));
    ps.push_back(parameter(6, "Mode", fxhost::kTypeOption, "Look", 2.0f));
    // The option names come out as {"Soft", "1", "Soft 2"}. The empty name becomes its index, and
    // the repeated name gets a count.
    ps[6].elementNames = {"Soft", "", "Soft"};
    ps[6].elementValues = {0.0f, 1.0f, 2.0f};
    // "Name" clashes with the reserved "name", so it gets its index as a suffix: "name-7".
    ps.push_back(parameter(7, "Name", fxhost::kTypeBoolean, "", 1.0f));
    ps.push_back(parameter(8, "Bang!", fxhost::kTypeEvent));
    // "3D" starts with a digit, so the plan names it "param-3d".
    ps.push_back(parameter(9, "3D", fxhost::kTypeText));
    ps[9].defaultText = "hello";
    // This second "Gain" clashes with index 4's "gain" and becomes "gain-10".
    ps.push_back(parameter(10, "Gain", fxhost::kTypeStandard, "", 0.5f));
    return d;
}

// Eleven parameters give nine plans. The three colour channels fold into one, and the plans keep
// table order by their first index.
TEST(GstPropertyPlan, EveryKindWithColoursGroupedAndNamesMadeUnique) {
    const std::vector<PropertyPlan> plans =
        ffglgst::planProperties(mixedTable(), {"name", "bpm", "clock"});
    struct Want {
        Kind kind;
        const char* name;
        std::uint32_t index;
    };
    const Want wants[] = {
        {Kind::Colour, "tint", 0},    {Kind::Float, "lonely-red", 3},
        {Kind::Float, "gain", 4},     {Kind::Float, "lonely-blue", 5},
        {Kind::Option, "mode", 6},    {Kind::Bool, "name-7", 7},
        {Kind::Event, "bang", 8},     {Kind::Text, "param-3d", 9},
        {Kind::Float, "gain-10", 10},
    };
    ASSERT_EQ(plans.size(), std::size(wants));
    for (std::size_t i = 0; i < plans.size(); ++i) {
        EXPECT_EQ(plans[i].control.kind, wants[i].kind) << wants[i].name;
        EXPECT_EQ(plans[i].name, wants[i].name);
        EXPECT_EQ(plans[i].control.index, wants[i].index) << wants[i].name;
    }
    // Worked colour: red 1.0 → ff, green 0.5 → 0x80 (0.5 × 255 = 127.5, rounded up), blue 0 → 00.
    EXPECT_EQ(plans[0].defaultString(), "#ff8000");
    EXPECT_EQ(plans[0].blurb(), "\"Tint\" as #rrggbb (group \"Look\")");
    EXPECT_EQ(plans[1].control.maximum, 1.0f);       // a lone channel is a unit float
    EXPECT_EQ(plans[2].control.defaultValue, 2.0f);  // clamped into the module's range
    EXPECT_EQ(plans[2].control.minimum, -2.0f);
    const std::vector<std::string> options = {"Soft", "1", "Soft 2"};
    EXPECT_EQ(plans[4].control.options, options);
    // The option default is the index of the element whose value equals the default 2.0.
    EXPECT_EQ(plans[4].control.defaultOption, 2);
    EXPECT_EQ(plans[5].control.defaultValue, 1.0f);
    EXPECT_NE(plans[6].blurb().find("action signal \"bang\""), std::string::npos);
    EXPECT_EQ(plans[7].defaultString(), "hello");
}

// tableProblem returns "" for the untouched table. For each spoiled copy it returns a message
// containing the listed phrase.
TEST(GstPropertyPlan, NonsenseTablesAreNamed) {
    struct Case {
        const char* what;
        void (*spoil)(fxhost::PluginDescription&);
        const char* reason;
    };
    const Case cases[] = {
        {"sound", [](fxhost::PluginDescription&) {}, ""},
        {"reversed range", [](fxhost::PluginDescription& d) { d.parameters[4].rangeMin = 3.0f; },
         "has the range"},
        {"NaN default",
         [](fxhost::PluginDescription& d) { d.parameters[10].defaultValue = std::nanf(""); },
         "default that is no number"},
        {"empty option", [](fxhost::PluginDescription& d) { d.parameters[6].elementNames.clear(); },
         "option without elements"},
    };
    for (const Case& c : cases) {
        fxhost::PluginDescription d = mixedTable();
        c.spoil(d);
        const std::string problem = fxhost::tableProblem(d);
        // An empty reason means the table must pass with no problem at all.
        if (*c.reason == '\0') {
            EXPECT_EQ(problem, "") << c.what;
        } else {
            EXPECT_NE(problem.find(c.reason), std::string::npos) << c.what << ": " << problem;
        }
    }
}

// Modules the element must skip, each with a reason that says why; and the real module, which
// it must accept.
TEST(GstModuleSearch, OnlyFfgl2EffectsWithOneInputAndASaneTableAreAccepted) {
    // Each path is either accepted, or rejected with a reason containing the given phrase.
    struct Case {
        const char* path;
        const char* reason;  // "" = accepted
    };
    const Case cases[] = {
        {VYRFX_GST_TEST_MODULE_PATH, ""},
        {VYRFX_GST_FAKE_MODULE_DIR "/fake_refusing.so", ""},
        {VYRFX_GST_FAKE_MODULE_DIR "/fake_source.so", "no effect"},
        {VYRFX_GST_FAKE_MODULE_DIR "/fake_two_inputs.so", "not one"},
        {VYRFX_GST_FAKE_MODULE_DIR "/fake_ffgl1.so", "not FFGL 2"},
        {VYRFX_GST_FAKE_MODULE_DIR "/fake_no_info.so", "no plug-in information"},
        {VYRFX_GST_FAKE_MODULE_DIR "/fake_reversed_range.so", "has the range"},
        {VYRFX_GST_FAKE_MODULE_DIR "/fake_empty_option.so", "option without elements"},
        {VYRFX_GST_NOT_A_PLUGIN_PATH, "no plugMain"},
        {VYRFX_GST_FAKE_MODULE_DIR "/no-such-module.so", "no-such-module.so"},
    };
    for (const Case& c : cases) {
        ffglgst::LoadedModule module;
        std::string reason;
        const bool accepted = ffglgst::loadEffectModule(c.path, module, reason);
        if (*c.reason == '\0') {
            ASSERT_TRUE(accepted) << c.path << ": " << reason;
            EXPECT_TRUE(module.host->loaded());
            EXPECT_EQ(module.path, c.path);
            // Each accepted module is unloaded before the next case loads another.
            module.host->unload();
        } else {
            EXPECT_FALSE(accepted) << c.path;
            // On rejection the host stays null, so a rejected module leaves nothing loaded.
            EXPECT_EQ(module.host, nullptr);
            EXPECT_NE(reason.find(c.reason), std::string::npos) << c.path << ": " << reason;
        }
    }
}

// The step is decided once per process; these cases reset that decision between them.
class GstFrameStep : public ::testing::Test {
  protected:
    // Clears the cached process-wide step and the variable. TearDown repeats this so later tests
    // start undecided.
    void SetUp() override {
        ffglgst::forgetFixedStepForTesting();
        unsetenv(ffglgst::kFixedStepVariable);
    }
    void TearDown() override { SetUp(); }
    // Returns "(unset)" so a failure message tells an absent variable from an empty one.
    static std::string variable() {
        const char* v = std::getenv(ffglgst::kFixedStepVariable);
        return v == nullptr ? "(unset)" : v;
    }
};

TEST_F(GstFrameStep, FirstElementWritesItsFrameAndLaterOnesOnlyHear) {
    // Reserving leaves the variable set but empty until some element settles a step.
    ffglgst::reserveFixedStepVariable();
    EXPECT_EQ(variable(), "");
    // The first element's step, 1/30, is written and then returned to every later caller, whatever
    // step they ask for.
    EXPECT_EQ(ffglgst::settleFixedStep(1.0 / 30.0), 1.0 / 30.0);
    EXPECT_EQ(std::strtod(variable().c_str(), nullptr), 1.0 / 30.0) << variable();
    EXPECT_EQ(ffglgst::settleFixedStep(1.0 / 25.0), 1.0 / 30.0);
    // A later 0 neither wins nor clears the written value.
    EXPECT_EQ(ffglgst::settleFixedStep(0.0), 1.0 / 30.0);
    EXPECT_EQ(std::strtod(variable().c_str(), nullptr), 1.0 / 30.0);
}

TEST_F(GstFrameStep, MonotonicFirstLeavesTheVariableEmpty) {
    ffglgst::reserveFixedStepVariable();
    // A first step of 0 is final. A later fixed step neither replaces it nor fills in the
    // variable.
    EXPECT_EQ(ffglgst::settleFixedStep(0.0), 0.0);
    EXPECT_EQ(ffglgst::settleFixedStep(1.0 / 30.0), 0.0);
    EXPECT_EQ(variable(), "");
}

TEST_F(GstFrameStep, TheUsersOwnValueWinsAndIsReadAsTheModuleReadsIt) {
    // A value the user set before reservation is kept as written, and it wins over the element's
    // 1/30.
    setenv(ffglgst::kFixedStepVariable, "0.02", 1);
    ffglgst::reserveFixedStepVariable();
    EXPECT_EQ(ffglgst::settleFixedStep(1.0 / 30.0), 0.02);
    EXPECT_EQ(variable(), "0.02");
    // Leading white space and trailing junk are ignored. Steps above 0.1 (including 1e999 and inf)
    // read as 0.1. Non-positive, unreadable, underflowing and NaN text read as 0.
    const std::pair<const char*, double> readings[] = {
        {"0.5", 0.1},    {"0.02abc", 0.02}, {"abc", 0.0},       {"-1", 0.0},
        {"0", 0.0},      {" +0.04", 0.04},  {"\n\v0.03", 0.03}, {"1e999", 0.1},
        {"1e-999", 0.0}, {"nan", 0.0},      {"inf", 0.1}};
    for (const auto& [text, step] : readings) {
        EXPECT_EQ(ffglgst::fixedStepOf(text), step) << text;
    }
}

// The element's parameter mailbox starts where its properties start: a property's default
// (clamped into its range, an option's element) rather than the module's, and the module's
// own default for what has no property of that kind.
TEST(GstPropertyPlan, StartingValuesAreWhatThePropertiesShow) {
    const fxhost::PluginDescription module = mixedTable();
    // No reserved names are passed here, so "Name" keeps its boolean property under its own name.
    const fxhost::ParameterValues start =
        ffglgst::startingValues(module, ffglgst::planProperties(module, {}));
    // Index 4 starts at its clamped 2.0 instead of 9, and option 6 at its element value 2.0. The
    // event and the text slot hold 0, and the second Gain holds 0.5.
    const std::vector<float> values = {1.0f, 0.5f, 0.0f, 0.25f, 2.0f, 0.75f,
                                       2.0f, 1.0f, 0.0f, 0.0f,  0.5f};
    EXPECT_EQ(start.values, values);
    EXPECT_EQ(start.texts[9], "hello");
    // No tempo is set at the start.
    EXPECT_EQ(start.bpm, 0.0);
}

}  // namespace
