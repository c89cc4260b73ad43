// The parameter model: registration into the one parameter table that hosts' queries and the
// setters both read, clamps and thresholds by kind, display strings, events, texts, option
// elements, and the answers for indices that are not parameters.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "ProbeEffect.h"

namespace {

using fxtest::ProbeEffect;

// Non-finite inputs are used twice below: as values every setter must refuse, and as an element
// value an option must refuse.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Nine parameters are registered, but only seven have a member index. Indices 5 and 6 are the
// green and blue entries that follow the red "Tint" at 4, named from it with a suffix.
TEST(ParameterRegistration, HostQueriesAndTheSettersReadOneRecord) {
    ProbeEffect effect;
    EXPECT_EQ(effect.floatParam, 0);
    EXPECT_EQ(effect.optionParam, 1);
    EXPECT_EQ(effect.boolParam, 2);
    EXPECT_EQ(effect.eventParam, 3);
    EXPECT_EQ(effect.colorParam, 4);
    EXPECT_EQ(effect.textParam, 7);
    EXPECT_EQ(effect.wideParam, 8);

    // type is what hosts are told, kind is the model's own classification. sdkDefault is what
    // GetParamDefault answers and value is the stored current value. They match on every row,
    // which shows that registration stores defaults unscaled.
    struct Row {
        const char* name;
        FFUInt32 type;
        fx::ParamKind kind;
        float sdkDefault;
        float value;
        float min;
        float max;
        const char* group;
    };
    const std::vector<Row> rows = {
        {"Offset", FF_TYPE_STANDARD, fx::ParamKind::Float, 0.05f, 0.05f, -0.1f, 0.1f, "Main"},
        {"Mode", FF_TYPE_OPTION, fx::ParamKind::Option, 0.0f, 0.0f, 0.0f, 5.0f, "Main"},
        {"Switch", FF_TYPE_BOOLEAN, fx::ParamKind::Bool, 1.0f, 1.0f, 0.0f, 1.0f, ""},
        {"Trigger", FF_TYPE_EVENT, fx::ParamKind::Event, 0.0f, 0.0f, 0.0f, 1.0f, "Main"},
        {"Tint", FF_TYPE_RED, fx::ParamKind::Red, 0.25f, 0.25f, 0.0f, 1.0f, "Look"},
        {"Tint_green", FF_TYPE_GREEN, fx::ParamKind::Green, 0.5f, 0.5f, 0.0f, 1.0f, "Look"},
        {"Tint_blue", FF_TYPE_BLUE, fx::ParamKind::Blue, 0.75f, 0.75f, 0.0f, 1.0f, "Look"},
        {"Caption", FF_TYPE_TEXT, fx::ParamKind::Text, 0.0f, 0.0f, 0.0f, 1.0f, "Text"},
        // Outside [0, 1]: hosts are told the true default, not one on the unit scale.
        {"Wide", FF_TYPE_STANDARD, fx::ParamKind::Float, 3.0f, 3.0f, 1.0f, 8.0f, ""},
    };
    // The record table and the per-parameter value and text stores are all indexed by the same
    // parameter index, so their sizes must match the host-visible count before the loop indexes
    // them.
    ASSERT_EQ(effect.GetNumParams(), rows.size());
    ASSERT_EQ(effect.ParamRecords().size(), rows.size());
    ASSERT_EQ(effect.values.size(), rows.size());
    ASSERT_EQ(effect.texts.size(), rows.size());
    for (FFUInt32 i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        EXPECT_STREQ(effect.GetParamName(i), rows[i].name);
        EXPECT_EQ(effect.ParamRecords()[i].name, rows[i].name);
        EXPECT_EQ(effect.GetParamType(i), rows[i].type);
        EXPECT_EQ(effect.ParamRecords()[i].kind, rows[i].kind);
        EXPECT_EQ(effect.GetParamDefault(i), rows[i].sdkDefault);
        EXPECT_EQ(effect.values[i], rows[i].value);
        EXPECT_EQ(effect.ParamRecords()[i].min, rows[i].min);
        EXPECT_EQ(effect.ParamRecords()[i].max, rows[i].max);
        // A parameter without a group answers an empty string, not nullptr; EXPECT_STREQ against
        // "" would fail on a null pointer.
        EXPECT_STREQ(effect.GetParamGroup(i), rows[i].group);
    }

    // The range comes from the record's own min and max, so "Wide" reports 1 to 8 and a boolean
    // reports 0 to 1.
    RangeStruct range{};
    ASSERT_TRUE(effect.GetParamRange(0, range));
    EXPECT_EQ(range.min, -0.1f);
    EXPECT_EQ(range.max, 0.1f);
    ASSERT_TRUE(effect.GetParamRange(8, range));
    EXPECT_EQ(range.min, 1.0f);
    EXPECT_EQ(range.max, 8.0f);
    ASSERT_TRUE(effect.GetParamRange(2, range));
    EXPECT_EQ(range.min, 0.0f);
    EXPECT_EQ(range.max, 1.0f);

    // Option elements take their index as value: element 3 is "Three" with value 3.0. Element 6,
    // one past the last, has no name.
    const char* modes[] = {"Zero", "One", "Two", "Three", "Four", "Five"};
    ASSERT_EQ(effect.GetNumParamElements(1), 6u);
    EXPECT_EQ(effect.GetNumParamElements(0), 0u);
    for (FFUInt32 e = 0; e < 6; ++e) {
        EXPECT_STREQ(effect.GetParamElementName(1, e), modes[e]);
        EXPECT_EQ(effect.ParamRecords()[1].options[e], modes[e]);
        float value = -1.0f;
        ASSERT_TRUE(effect.GetParamElementValue(1, e, value));
        EXPECT_EQ(value, static_cast<float>(e));
    }
    EXPECT_EQ(effect.GetParamElementName(1, 6), nullptr);

    // Index 7 is the only text parameter. A non-text index answers an empty string from
    // GetTextParameter, whereas an index that is not a parameter answers nullptr (see the
    // out-of-range test).
    EXPECT_STREQ(effect.GetParamDefaultText(7), "hello");
    EXPECT_EQ(effect.texts[7], "hello");
    EXPECT_STREQ(effect.GetTextParameter(7), "hello");
    EXPECT_STREQ(effect.GetTextParameter(0), "");

    // Counter and display stores are sized by finishParameters, all counters at zero.
    EXPECT_EQ(effect.textChanges, std::vector<std::uint64_t>(rows.size(), 0u));
    // With no edge seen yet, consumeEvent has nothing to report.
    EXPECT_EQ(effect.eventCounts, std::vector<std::int32_t>(rows.size(), 0));
    EXPECT_EQ(effect.eventsSeen, std::vector<std::int32_t>(rows.size(), 0));
    EXPECT_FALSE(effect.consumeEvent(effect.eventParam));
}

// Registration stores defaults as given; only a set clamps them.
class OddDefaults : public fx::FxPlugin {
  public:
    // Three registrations whose defaults lie outside what a set would allow: option index 9 of
    // three elements, 5 on a range of -1 to 1, and a one-element option.
    OddDefaults() {
        addOption("Pick", {"A", "B", "C"}, 9);
        addFloat("Far", 5.0f, -1.0f, 1.0f);
        addOption("Single", {"Only"}, 0);
        finishParameters();
    }
    // Empty hooks make the class concrete without touching GL.
    bool initGL() override { return true; }
    void deinitGL() override {}
    void render(const fx::FrameContext&) override {}
};

TEST(ParameterRegistration, DefaultsOutsideTheRangeWaitForTheFirstSet) {
    OddDefaults effect;
    // The raw default 9 is read back unclamped, and its display is empty because 9 names no
    // element.
    EXPECT_EQ(effect.GetFloatParameter(0), 9.0f);
    EXPECT_STREQ(effect.GetParameterDisplay(0), "");
    EXPECT_EQ(effect.GetFloatParameter(1), 5.0f);
    EXPECT_EQ(effect.GetParamDefault(1), 5.0f);
    EXPECT_STREQ(effect.GetParameterDisplay(2), "Only");

    // Feeding the reported default back through the setter clamps it. 9 becomes 2, the last of A,
    // B and C, shown as "C", and 5 becomes the maximum 1.
    ASSERT_EQ(effect.SetFloatParameter(0, effect.GetParamDefault(0)), FF_SUCCESS);
    EXPECT_EQ(effect.GetFloatParameter(0), 2.0f);
    EXPECT_STREQ(effect.GetParameterDisplay(0), "C");
    ASSERT_EQ(effect.SetFloatParameter(1, effect.GetParamDefault(1)), FF_SUCCESS);
    EXPECT_EQ(effect.GetFloatParameter(1), 1.0f);
    // A one-element option has range 0 to 0, so any value, here 3, is stored as 0.
    EXPECT_EQ(effect.SetFloatParameter(2, 3.0f), FF_SUCCESS);
    EXPECT_EQ(effect.GetFloatParameter(2), 0.0f);
}

// Each case gives the value expected after clamping and the display string expected for it.
struct SetCase {
    const char* label;
    FFUInt32 index;
    float input;
    float stored;
    const char* display;
};

// Lets gtest name a failing case by its label and input instead of dumping bytes.
void PrintTo(const SetCase& c, std::ostream* os) {
    *os << c.label << " (parameter " << c.index << " set to " << c.input << ")";
}

class SetFloatParameterCases : public ::testing::TestWithParam<SetCase> {};

// A fresh effect per case keeps earlier sets, and event edges in particular, from leaking into
// later cases.
TEST_P(SetFloatParameterCases, ClampsByKindAndDisplays) {
    const SetCase& c = GetParam();
    ProbeEffect effect;
    ASSERT_EQ(effect.SetFloatParameter(c.index, c.input), FF_SUCCESS);
    EXPECT_EQ(effect.GetFloatParameter(c.index), c.stored);
    EXPECT_EQ(effect.values[c.index], c.stored);
    EXPECT_STREQ(effect.GetParameterDisplay(c.index), c.display);
}

// Floats show two decimals (0.033 shows "0.03"). Options are stored unrounded and shown by the
// nearest element, with a half rounding up: 2.4 shows "Two", 2.5 shows "Three", 4.6 shows "Five".
// Booleans and events are on only strictly above 0.5. A text kind still clamps to 0 to 1 but
// displays its text. The lambda names each case after its label.
INSTANTIATE_TEST_SUITE_P(
    AllKinds, SetFloatParameterCases,
    ::testing::Values(SetCase{"FloatAboveMax", 0, 5.0f, 0.1f, "0.10"},
                      SetCase{"FloatBelowMin", 0, -1.0f, -0.1f, "-0.10"},
                      SetCase{"FloatInside", 0, 0.033f, 0.033f, "0.03"},
                      SetCase{"FloatWideBelow", 8, 0.0f, 1.0f, "1.00"},
                      SetCase{"FloatWideAbove", 8, 9.0f, 8.0f, "8.00"},
                      SetCase{"FloatLargestFinite", 8, 3.4028235e38f, 8.0f, "8.00"},
                      SetCase{"OptionAboveLast", 1, 7.3f, 5.0f, "Five"},
                      SetCase{"OptionNegative", 1, -2.0f, 0.0f, "Zero"},
                      SetCase{"OptionNotRounded", 1, 2.4f, 2.4f, "Two"},
                      SetCase{"OptionHalfRoundsUp", 1, 2.5f, 2.5f, "Three"},
                      SetCase{"OptionJustBelowLast", 1, 4.6f, 4.6f, "Five"},
                      SetCase{"BoolExactlyHalfIsOff", 2, 0.5f, 0.0f, "Off"},
                      SetCase{"BoolAboveHalfIsOn", 2, 0.51f, 1.0f, "On"},
                      SetCase{"BoolHugeIsOn", 2, 1e30f, 1.0f, "On"},
                      SetCase{"BoolNegativeIsOff", 2, -3.0f, 0.0f, "Off"},
                      SetCase{"EventHalfIsOff", 3, 0.5f, 0.0f, "Off"},
                      SetCase{"EventHighIsOn", 3, 0.9f, 1.0f, "On"},
                      SetCase{"RedAboveOne", 4, 1.7f, 1.0f, "1.00"},
                      SetCase{"GreenBelowZero", 5, -0.2f, 0.0f, "0.00"},
                      SetCase{"BlueInside", 6, 0.333f, 0.333f, "0.33"},
                      SetCase{"TextKindUnitClamp", 7, 1.5f, 1.0f, "hello"}),
    [](const ::testing::TestParamInfo<SetCase>& param) { return std::string(param.param.label); });

// Each index is first set to 0.75 so there is a known value to keep. For the event parameter that
// set is itself a rising edge, which is why the count is captured after it.
TEST(SetFloatParameter, NonFiniteValuesAreRefusedAndKeepTheOldValue) {
    ProbeEffect effect;
    for (FFUInt32 i = 0; i < effect.GetNumParams(); ++i) {
        ASSERT_EQ(effect.SetFloatParameter(i, 0.75f), FF_SUCCESS);
        const float before = effect.GetFloatParameter(i);
        const std::int32_t countsBefore = effect.eventCounts[i];
        for (float bad : {kNaN, kInf, -kInf}) {
            SCOPED_TRACE(testing::Message() << "index " << i << " value " << bad);
            EXPECT_EQ(effect.SetFloatParameter(i, bad), FF_FAIL);
            EXPECT_EQ(effect.GetFloatParameter(i), before);
            EXPECT_EQ(effect.eventCounts[i], countsBefore);
        }
    }
}

// A host may not give an option element another value: the effect reads an option's value as
// the element's index, so a changed element value would select another element than the host
// meant. Setting the value an element already has is accepted.
TEST(OptionElements, ValuesStayTheIndicesTheEffectSelectsBy) {
    // The cases show that only the value an element already has is accepted: element 0 as 0 and
    // element 5 as 5. 7, 2.5 and NaN are refused, as are element 6, the largest index, a float
    // parameter and an index past the table.
    ProbeEffect effect;
    const auto option = static_cast<FFUInt32>(effect.optionParam);
    struct Case {
        FFUInt32 index;
        FFUInt32 element;
        float value;
        bool accepted;
    };
    const Case cases[] = {
        {option, 0, 0.0f, true},
        {option, 5, 5.0f, true},
        {option, 2, 7.0f, false},
        {option, 2, 2.5f, false},
        {option, 3, kNaN, false},
        {option, 6, 6.0f, false},
        {option, 0xFFFFFFFFu, 0.0f, false},
        // Not an option: no elements.
        {static_cast<FFUInt32>(effect.floatParam), 0, 0.0f, false},
        {effect.GetNumParams(), 0, 0.0f, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(effect.SetParamElementValue(c.index, c.element, c.value), c.accepted)
            << c.index << "/" << c.element << " = " << c.value;
    }
    // Every element still selects itself: its value, set as the parameter, displays its name.
    for (FFUInt32 e = 0; e < effect.GetNumParamElements(option); ++e) {
        // -1 is a sentinel that a successful read must overwrite.
        float value = -1.0f;
        ASSERT_TRUE(effect.GetParamElementValue(option, e, value));
        EXPECT_EQ(value, static_cast<float>(e));
        // Round trip: each element's value, set as the parameter, must display that element's
        // name.
        ASSERT_EQ(effect.SetFloatParameter(option, value), FF_SUCCESS);
        EXPECT_STREQ(effect.GetParameterDisplay(option), effect.GetParamElementName(option, e));
    }
}

// Indices at and beyond the count, up to the largest unsigned value, must fail on every entry
// point. Getters answer 0.0, nullptr or FF_FAIL.
TEST(ParameterIndices, OutOfRangeOnEveryOperationFailsAndChangesNothing) {
    ProbeEffect effect;
    // Snapshots taken before the loop prove afterwards that no failed call wrote into a store.
    const std::vector<float> values = effect.values;
    const std::vector<std::string> texts = effect.texts;
    const std::vector<std::int32_t> counts = effect.eventCounts;
    const FFUInt32 count = effect.GetNumParams();
    for (FFUInt32 index : {count, count + 1, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(effect.SetFloatParameter(index, 0.5f), FF_FAIL);
        EXPECT_EQ(effect.SetTextParameter(index, "x"), FF_FAIL);
        EXPECT_EQ(effect.GetFloatParameter(index), 0.0f);
        EXPECT_EQ(effect.GetTextParameter(index), nullptr);
        EXPECT_EQ(effect.GetParameterDisplay(index), nullptr);
        EXPECT_EQ(effect.GetParamName(index), nullptr);
        EXPECT_EQ(effect.GetParamType(index), FF_FAIL);
        EXPECT_EQ(effect.GetParamGroup(index), nullptr);
        RangeStruct range{};
        EXPECT_FALSE(effect.GetParamRange(index, range));
    }
    // consumeEvent takes a signed index, so a negative one is checked as well.
    for (std::int32_t index : {-1, static_cast<std::int32_t>(count), 1 << 30}) {
        EXPECT_FALSE(effect.consumeEvent(index));
    }
    EXPECT_EQ(effect.values, values);
    EXPECT_EQ(effect.texts, texts);
    EXPECT_EQ(effect.eventCounts, counts);
}

// Only a rise from off to on counts. The second set to 1.0 finds the value already on, so the
// count stays 1.
TEST(Events, RisingEdgesAreCountedAndConsumedOnce) {
    ProbeEffect effect;
    const FFUInt32 ev = static_cast<FFUInt32>(effect.eventParam);

    ASSERT_EQ(effect.SetFloatParameter(ev, 1.0f), FF_SUCCESS);
    ASSERT_EQ(effect.SetFloatParameter(ev, 1.0f), FF_SUCCESS);
    EXPECT_EQ(effect.eventCounts[ev], 1);
    EXPECT_TRUE(effect.consumeEvent(effect.eventParam));
    EXPECT_FALSE(effect.consumeEvent(effect.eventParam));
    // Dropping to 0 re-arms the edge, so the next 1.0 makes the count 2 and consumeEvent true once
    // more.
    ASSERT_EQ(effect.SetFloatParameter(ev, 0.0f), FF_SUCCESS);
    EXPECT_EQ(effect.GetFloatParameter(ev), 0.0f);
    ASSERT_EQ(effect.SetFloatParameter(ev, 1.0f), FF_SUCCESS);
    EXPECT_EQ(effect.eventCounts[ev], 2);
    EXPECT_EQ(effect.GetFloatParameter(ev), 1.0f);
    EXPECT_TRUE(effect.consumeEvent(effect.eventParam));
    EXPECT_FALSE(effect.consumeEvent(effect.eventParam));
    // Consuming leaves the value following the host.
    EXPECT_EQ(effect.GetFloatParameter(ev), 1.0f);
}

// Rises happen at 1.0 (from 0), at 0.9 (from 0) and at 0.7 (from 0.5, which is off), giving 3. One
// consume answers true once and catches eventsSeen up to 3.
TEST(Events, SeveralEdgesBetweenLooksGiveOneTrue) {
    ProbeEffect effect;
    const FFUInt32 ev = static_cast<FFUInt32>(effect.eventParam);
    // FF_SUCCESS is compared as 0 here.
    for (float v : {1.0f, 0.0f, 0.9f, 0.5f, 0.7f}) ASSERT_EQ(effect.SetFloatParameter(ev, v), 0u);
    EXPECT_EQ(effect.eventCounts[ev], 3);
    EXPECT_TRUE(effect.consumeEvent(effect.eventParam));
    EXPECT_FALSE(effect.consumeEvent(effect.eventParam));
    EXPECT_EQ(effect.eventsSeen[ev], 3);
}

// Setting 0 then 1 would be an edge on an event, yet no other kind may ever report one.
TEST(Events, OnlyEventParametersEverFire) {
    ProbeEffect effect;
    for (FFUInt32 i = 0; i < effect.GetNumParams(); ++i) {
        if (i == static_cast<FFUInt32>(effect.eventParam)) continue;
        effect.SetFloatParameter(i, 0.0f);
        effect.SetFloatParameter(i, 1.0f);
        EXPECT_FALSE(effect.consumeEvent(static_cast<std::int32_t>(i))) << i;
    }
}

// 5000 bytes cycling a to z, so a cut at the wrong place would compare unequal.
TEST(TextParameters, LongTextsAreCutAndOnlyRealChangesCount) {
    ProbeEffect effect;
    const FFUInt32 t = static_cast<FFUInt32>(effect.textParam);
    std::string longText(5000, 'a');
    for (std::size_t i = 0; i < longText.size(); ++i) longText[i] = static_cast<char>('a' + i % 26);

    ASSERT_EQ(effect.SetTextParameter(t, longText.c_str()), FF_SUCCESS);
    // Storage keeps the first 4096 bytes and counts one change.
    EXPECT_EQ(effect.texts[t], longText.substr(0, 4096));
    EXPECT_EQ(std::strlen(effect.GetTextParameter(t)), 4096u);
    EXPECT_EQ(effect.textChanges[t], 1u);

    // The same text, and a text that differs only beyond the cut, change nothing.
    ASSERT_EQ(effect.SetTextParameter(t, longText.c_str()), FF_SUCCESS);
    std::string other = longText;
    // Byte 4500 lies past the cut, so the stored text, and the change count, stay the same.
    other[4500] = '#';
    ASSERT_EQ(effect.SetTextParameter(t, other.c_str()), FF_SUCCESS);
    EXPECT_EQ(effect.textChanges[t], 1u);

    // Exactly 4096 bytes is kept whole; a shorter prefix is a change in length.
    ASSERT_EQ(effect.SetTextParameter(t, longText.substr(0, 4096).c_str()), FF_SUCCESS);
    EXPECT_EQ(effect.textChanges[t], 1u);
    ASSERT_EQ(effect.SetTextParameter(t, longText.substr(0, 4095).c_str()), FF_SUCCESS);
    EXPECT_EQ(effect.texts[t].size(), 4095u);
    EXPECT_EQ(effect.textChanges[t], 2u);

    // One differing byte at the same length is a change; null means empty.
    ASSERT_EQ(effect.SetTextParameter(t, "hellp"), FF_SUCCESS);
    ASSERT_EQ(effect.SetTextParameter(t, "hello"), FF_SUCCESS);
    EXPECT_EQ(effect.textChanges[t], 4u);
    ASSERT_EQ(effect.SetTextParameter(t, nullptr), FF_SUCCESS);
    EXPECT_STREQ(effect.GetTextParameter(t), "");
    EXPECT_STREQ(effect.GetParameterDisplay(t), "");
    EXPECT_EQ(effect.textChanges[t], 5u);
}

// Every non-text index refuses text, reads back empty and keeps its float value.
TEST(TextParameters, OnlyTextParametersTakeText) {
    ProbeEffect effect;
    for (FFUInt32 i = 0; i < effect.GetNumParams(); ++i) {
        if (i == static_cast<FFUInt32>(effect.textParam)) continue;
        const float before = effect.values[i];
        EXPECT_EQ(effect.SetTextParameter(i, "text"), FF_FAIL) << i;
        EXPECT_STREQ(effect.GetTextParameter(i), "") << i;
        EXPECT_EQ(effect.values[i], before);
    }
}

// All four pointers are taken before any is checked, so each must still read its own string after
// later display calls. The boolean default 1 shows "On" and the event default 0 shows "Off".
TEST(ParameterDisplay, EachParameterKeepsItsOwnString) {
    ProbeEffect effect;
    ASSERT_EQ(effect.SetFloatParameter(0, 0.07f), FF_SUCCESS);
    const char* offset = effect.GetParameterDisplay(0);
    const char* mode = effect.GetParameterDisplay(1);
    const char* tint = effect.GetParameterDisplay(4);
    const char* caption = effect.GetParameterDisplay(7);
    EXPECT_STREQ(offset, "0.07");
    EXPECT_STREQ(mode, "Zero");
    EXPECT_STREQ(tint, "0.25");
    EXPECT_STREQ(caption, "hello");
    EXPECT_STREQ(effect.GetParameterDisplay(2), "On");
    EXPECT_STREQ(effect.GetParameterDisplay(3), "Off");
}

}  // namespace
