// The Wisptrail parameter table as hosts and the effect see it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "effect/Wisptrail.h"
#include "tests/support/CommaLocale.h"
#include "tests/support/WisptrailParameterTable.h"

// Static pass-throughs that let the tests read the effect's stored parameter values and its
// parameter records, and call consumeEvent. Each one returns the effect's own result or reference
// unchanged.
struct WisptrailTestAccess {
    static const std::vector<float>& values(const Wisptrail& effect) { return effect.values; }
    static const std::vector<fx::ParamRecord>& params(const Wisptrail& effect) {
        return effect.ParamRecords();
    }
    static bool consumeEvent(Wisptrail& effect, std::int32_t index) {
        return effect.consumeEvent(index);
    }
};

namespace {

TEST(WisptrailParameters, TableAsHostsSeeIt) {
    Wisptrail effect;
    const auto& rows = wisptrailtable::parameters();
    // Both counts are asserted before the loop, so indexing rows, values and params by the same i
    // stays in range.
    ASSERT_EQ(effect.GetNumParams(), 26u);
    ASSERT_EQ(rows.size(), 26u);
    const auto& values = WisptrailTestAccess::values(effect);
    const auto& params = WisptrailTestAccess::params(effect);
    ASSERT_EQ(values.size(), 26u);
    for (FFUInt32 i = 0; i < rows.size(); ++i) {
        const wisptrailtable::Parameter& row = rows[i];
        // Failures inside the loop then name the parameter being checked, not just its index.
        SCOPED_TRACE(row.name);
        EXPECT_STREQ(effect.GetParamName(i), row.name);
        EXPECT_EQ(effect.GetParamType(i), row.type);
        // Exactly the nearest float of each decimal default, in both tables.
        EXPECT_EQ(effect.GetParamDefault(i), row.defaultValue);
        EXPECT_EQ(values[i], row.defaultValue);
        EXPECT_EQ(params[i].min, row.min);
        EXPECT_EQ(params[i].max, row.max);
        EXPECT_STREQ(effect.GetParamGroup(i), row.group);
        // The range a host is told is the clamp range: an option's runs over its elements.
        RangeStruct range{};
        ASSERT_TRUE(effect.GetParamRange(i, range));
        EXPECT_EQ(range.min, row.min);
        EXPECT_EQ(range.max, row.max);
        // This is an ASSERT and not an EXPECT because the inner loop indexes both option lists
        // with e.
        ASSERT_EQ(effect.GetNumParamElements(i), row.options.size());
        ASSERT_EQ(params[i].options.size(), row.options.size());
        for (FFUInt32 e = 0; e < row.options.size(); ++e) {
            EXPECT_STREQ(effect.GetParamElementName(i, e), row.options[e]);
            EXPECT_EQ(params[i].options[e], row.options[e]);
            float value = -1.0f;
            ASSERT_TRUE(effect.GetParamElementValue(i, e, value));
            // Each element's value is its position as a float: element 2 of an option reads 2.0f.
            EXPECT_EQ(value, static_cast<float>(e));
        }
    }
    // Index 26 is one past the last parameter, and its name comes back as nullptr.
    EXPECT_EQ(effect.GetParamName(26), nullptr);
}

TEST(WisptrailParameters, IndexFieldsAndInitialMembers) {
    Wisptrail effect;
    // The fields are the effect's host-visible parameter indices. The 18 listed here leave indices
    // 2, 3, 5, 6, 8, 9, 13 and 14 unnamed.
    const std::int32_t fields[] = {
        effect.styleParam,      effect.echoesParam,       effect.echoDelayParam,
        effect.echoFadeParam,   effect.echoOffsetXParam,  effect.echoOffsetYParam,
        effect.fillColorParam,  effect.shadowColorParam,  effect.ghostTintParam,
        effect.detailParam,     effect.backgroundParam,   effect.backgroundColorParam,
        effect.subjectKeyParam, effect.keyThresholdParam, effect.keySoftnessParam,
        effect.beatFlashParam,  effect.freezeEchoParam,   effect.mixParam};
    const std::int32_t expected[] = {0,  15, 16, 17, 18, 19, 1,  4,  7,
                                     10, 11, 12, 22, 23, 24, 20, 21, 25};
    for (std::size_t i = 0; i < 18; ++i) EXPECT_EQ(fields[i], expected[i]) << "field " << i;

    // State before InitGL. historyWrite -1 means no layer has been written yet, and the programs
    // and the history texture read 0 until GL objects are made.
    EXPECT_EQ(effect.historyWrite, -1);
    EXPECT_EQ(effect.historyFilled, 0);
    EXPECT_EQ(effect.captureClock, 1.0f);
    EXPECT_EQ(effect.freezeHold, 0.0f);
    EXPECT_EQ(effect.captureProgram.program(), 0u);
    EXPECT_EQ(effect.compositeProgram.program(), 0u);
    EXPECT_EQ(effect.history.texture(), 0u);
    // Exactly one input texture, no more and no fewer.
    EXPECT_EQ(effect.GetMinInputs(), 1u);
    EXPECT_EQ(effect.GetMaxInputs(), 1u);
    EXPECT_TRUE(effect.IsTimeSupported());
    EXPECT_FALSE(effect.IsTopLeftTextureOrientationSupported());
}

TEST(WisptrailParameters, HostSetsAreClampedForTheEffect) {
    // Each case gets a fresh effect, so a value set by an earlier case cannot change the stored
    // value or the display checked here.
    for (const wisptrailtable::SetCase& c : wisptrailtable::setCases()) {
        Wisptrail effect;
        SCOPED_TRACE(testing::Message() << effect.GetParamName(c.index) << " <- " << c.value);
        ASSERT_EQ(effect.SetFloatParameter(c.index, c.value), FF_SUCCESS);
        // The stored value is the host's value after clamping to the parameter's range, which the
        // case table gives as c.stored.
        EXPECT_EQ(effect.GetFloatParameter(c.index), c.stored);
        EXPECT_STREQ(effect.GetParameterDisplay(c.index), c.display);
    }
}

// A host that has set a comma-decimal locale reads numeric displays with a point all the same.
class WisptrailDisplays : public ::testing::Test {
  protected:
    // TearDown calls leaveCommaLocale after each test of this fixture, pairing with the
    // enterCommaLocale in SetUp.
    void SetUp() override { fxtest::enterCommaLocale(); }
    void TearDown() override { fxtest::leaveCommaLocale(); }
};

TEST_F(WisptrailDisplays, NumbersPrintWithAPointInACommaLocale) {
    struct Case {
        FFUInt32 index;
        float value;
        const char* display;
    };
    // Indices 18, 16, 15, 1, 10 and 25 are the echo X offset, echo delay, echoes, fill colour,
    // detail and mix. Displays use two decimals, and a small negative value keeps its sign
    // ("-0.00"). 0.555f is stored slightly above 0.555, so it prints "0.56".
    const Case cases[] = {{18, 0.1f, "0.10"},
                          {18, -0.1f, "-0.10"},
                          {18, -0.001f, "-0.00"},
                          {16, 0.22f, "0.22"},
                          {15, 8.0f, "8.00"},
                          {1, 1.0f, "1.00"},
                          {10, 0.555f, "0.56"},
                          {25, 0.0f, "0.00"},
                          // Exact halves round to even, as printf does.
                          {10, 0.125f, "0.12"},
                          {10, 0.375f, "0.38"}};
    // One instance serves every case; each case sets its value before reading the display back.
    Wisptrail effect;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << effect.GetParamName(c.index) << " = " << c.value);
        ASSERT_EQ(effect.SetFloatParameter(c.index, c.value), FF_SUCCESS);
        EXPECT_STREQ(effect.GetParameterDisplay(c.index), c.display);
    }
}

TEST(WisptrailParameters, FreezePressedTwiceWithinAFrameCountsOnce) {
    Wisptrail effect;
    const auto freeze = static_cast<FFUInt32>(effect.freezeEchoParam);
    // On, off, on before any frame consumes the event: the test expects one pending press, not
    // two.
    for (float v : {1.0f, 0.0f, 1.0f}) ASSERT_EQ(effect.SetFloatParameter(freeze, v), FF_SUCCESS);
    // The first consume reports the press and the second finds nothing, so consuming also clears
    // it.
    EXPECT_TRUE(WisptrailTestAccess::consumeEvent(effect, effect.freezeEchoParam));
    EXPECT_FALSE(WisptrailTestAccess::consumeEvent(effect, effect.freezeEchoParam));
}

TEST(WisptrailParameters, FactoryHandsOutOneInstance) {
    CFFGLPlugin* instance = nullptr;
    // createInstance writes a new instance through the out pointer, and the caller deletes it.
    // With a null out pointer it returns FF_FAIL.
    ASSERT_EQ(Wisptrail::createInstance(&instance), FF_SUCCESS);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->GetNumParams(), 26u);
    EXPECT_NE(dynamic_cast<Wisptrail*>(instance), nullptr);
    delete instance;
    EXPECT_EQ(Wisptrail::createInstance(nullptr), FF_FAIL);
}

}  // namespace
