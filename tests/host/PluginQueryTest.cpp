// What a host reads from the module before it makes any instance: the information records,
// the capabilities and the parameter table, all through plugMain with no GL.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/host/PluginFixture.h"

namespace {

using fxhost::FfMixed;
using hosttest::bitsOf;
using hosttest::floatOf;
using hosttest::kParameterCount;
using hosttest::LoadedModuleTest;
namespace ff = fxhost;

TEST_F(LoadedModuleTest, InformationRecords) {
    hosttest::HostDispatch dispatch(host);
    dispatchrules::expectInformationRecords(dispatch);
    // The host's own readers hand over the module's records.
    EXPECT_EQ(dispatchrules::pointerInput(host.info()), dispatch.withoutInstance(ff::kGetInfo, 0));
    EXPECT_EQ(dispatchrules::pointerInput(host.extendedInfo()),
              dispatch.withoutInstance(ff::kGetExtendedInfo, 0));
}

TEST_F(LoadedModuleTest, CapabilitiesAndFixedAnswers) {
    hosttest::HostDispatch dispatch(host);
    dispatchrules::expectFixedAnswers(dispatch);
    ff::PluginDescription description;
    ASSERT_TRUE(host.describe(description)) << host.error();
    EXPECT_TRUE(description.supportsSetTime);
    EXPECT_EQ(description.minInputFrames, 1u);
    EXPECT_EQ(description.maxInputFrames, 1u);
    EXPECT_FALSE(description.supportsTopLeftTextures);
}

struct ParameterRow {
    const char* name;
    std::uint32_t type;
    float defaultValue;
    float min;  // range as code 41 reports it (0..count-1 for an option)
    float max;
    const char* group;
};

// The host's view of the 26 parameters, in index order.
const ParameterRow kParameters[kParameterCount] = {
    {"Style", ff::kTypeOption, 0.0f, 0.0f, 9.0f, "Look"},
    {"Fill Color", ff::kTypeRed, 0.878f, 0.0f, 1.0f, "Look"},
    {"Fill Color_green", ff::kTypeGreen, 0.086f, 0.0f, 1.0f, "Look"},
    {"Fill Color_blue", ff::kTypeBlue, 0.118f, 0.0f, 1.0f, "Look"},
    {"Shadow Color", ff::kTypeRed, 0.12f, 0.0f, 1.0f, "Look"},
    {"Shadow Color_green", ff::kTypeGreen, 0.62f, 0.0f, 1.0f, "Look"},
    {"Shadow Color_blue", ff::kTypeBlue, 0.58f, 0.0f, 1.0f, "Look"},
    {"Ghost Tint", ff::kTypeRed, 1.0f, 0.0f, 1.0f, "Look"},
    {"Ghost Tint_green", ff::kTypeGreen, 1.0f, 0.0f, 1.0f, "Look"},
    {"Ghost Tint_blue", ff::kTypeBlue, 1.0f, 0.0f, 1.0f, "Look"},
    {"Detail", ff::kTypeStandard, 0.55f, 0.0f, 1.0f, "Look"},
    {"Background", ff::kTypeOption, 0.0f, 0.0f, 5.0f, "Look"},
    {"Background Color", ff::kTypeRed, 0.9f, 0.0f, 1.0f, "Look"},
    {"Background Color_green", ff::kTypeGreen, 0.88f, 0.0f, 1.0f, "Look"},
    {"Background Color_blue", ff::kTypeBlue, 0.85f, 0.0f, 1.0f, "Look"},
    {"Echoes", ff::kTypeStandard, 1.0f, 1.0f, 8.0f, "Echo"},
    {"Echo Delay", ff::kTypeStandard, 0.22f, 0.03f, 1.0f, "Echo"},
    {"Echo Fade", ff::kTypeStandard, 0.25f, 0.0f, 1.0f, "Echo"},
    {"Echo Offset X", ff::kTypeStandard, 0.0f, -0.1f, 0.1f, "Echo"},
    {"Echo Offset Y", ff::kTypeStandard, 0.0f, -0.1f, 0.1f, "Echo"},
    {"Beat Flash", ff::kTypeBoolean, 0.0f, 0.0f, 1.0f, "Echo"},
    {"Freeze Echo", ff::kTypeEvent, 0.0f, 0.0f, 1.0f, "Echo"},
    {"Subject Key", ff::kTypeOption, 0.0f, 0.0f, 5.0f, "Key"},
    {"Key Threshold", ff::kTypeStandard, 0.35f, 0.0f, 1.0f, "Key"},
    {"Key Softness", ff::kTypeStandard, 0.08f, 0.0f, 0.5f, "Key"},
    {"Mix", ff::kTypeStandard, 1.0f, 0.0f, 1.0f, "Output"},
};

struct OptionRow {
    std::uint32_t index;
    std::vector<std::string> names;
};

const OptionRow kOptions[] = {
    {0,
     {"Red Pop", "Red Pop Dark", "RGB Trail", "Ghost Negative", "Neon Trails", "Rainbow Echo",
      "Shadow Trail", "X-Ray", "Duotone Custom", "Stutter"}},
    {11, {"Cream", "Black", "White", "Original Background", "Transparent", "Custom Color"}},
    {22,
     {"Input Alpha (keyed)", "Bright Subject", "Dark Subject", "Green Screen", "Blue Screen",
      "Whole Picture"}},
};

TEST_F(LoadedModuleTest, ParameterTableAsAHostReadsIt) {
    ff::PluginDescription description;
    ASSERT_TRUE(host.describe(description)) << host.error();
    ASSERT_EQ(description.parameters.size(), kParameterCount);
    for (std::uint32_t i = 0; i < kParameterCount; ++i) {
        const ParameterRow& want = kParameters[i];
        const ff::ParameterInfo& got = description.parameters[i];
        SCOPED_TRACE(std::string("parameter ") + std::to_string(i) + " " + want.name);
        EXPECT_EQ(got.name, want.name);
        EXPECT_EQ(got.type, want.type);
        // Defaults cross as exact float bits, not clamped into 0..1.
        EXPECT_EQ(bitsOf(got.defaultValue), bitsOf(want.defaultValue))
            << got.defaultValue << " vs " << want.defaultValue;
        EXPECT_EQ(got.group, want.group);
        EXPECT_EQ(bitsOf(got.rangeMin), bitsOf(want.min)) << got.rangeMin;
        EXPECT_EQ(bitsOf(got.rangeMax), bitsOf(want.max)) << got.rangeMax;
        if (want.type != ff::kTypeOption) {
            EXPECT_TRUE(got.elementNames.empty());
            EXPECT_EQ(host.callValue(ff::kGetNumParameterElements, i), 0u);
        }
    }
    EXPECT_EQ(description.find("Mix"), 25);
    EXPECT_EQ(description.find("Echoes"), 15);
}

TEST_F(LoadedModuleTest, OptionElementsHaveTheirNamesAndIndexValues) {
    ff::PluginDescription description;
    ASSERT_TRUE(host.describe(description)) << host.error();
    ASSERT_EQ(description.parameters.size(), kParameterCount);
    for (const OptionRow& option : kOptions) {
        const ff::ParameterInfo& got = description.parameters[option.index];
        SCOPED_TRACE(got.name);
        EXPECT_EQ(got.elementNames, option.names);
        ASSERT_EQ(got.elementValues.size(), option.names.size());
        for (std::size_t e = 0; e < got.elementValues.size(); ++e) {
            EXPECT_EQ(bitsOf(got.elementValues[e]), bitsOf(static_cast<float>(e))) << e;
        }
        // One past the last element has no name and no value.
        ff::FfElementRef past{option.index, static_cast<std::uint32_t>(option.names.size())};
        EXPECT_EQ(host.call(ff::kGetParameterElementName, ff::ffPointer(&past)).pointerValue,
                  nullptr);
        EXPECT_EQ(host.callPointer(ff::kGetParameterElementValue, &past), ff::kFfFail);
    }
}

TEST_F(LoadedModuleTest, GroupNamesRespectTheBufferSize) {
    // Sentinel bytes after the allowed characters must stay untouched; no NUL is written.
    struct Case {
        std::uint32_t index;
        std::uint32_t maxToWrite;
        const char* expected;
    };
    const Case cases[] = {{0, 3, "Loo"}, {25, 6, "Output"}, {25, 64, "Output"}, {15, 1, "E"}};
    for (const Case& c : cases) {
        char buffer[80];
        std::memset(buffer, '#', sizeof buffer);
        ff::FfGetString query{c.index, {buffer, c.maxToWrite}};
        ASSERT_EQ(host.callPointer(ff::kGetParamGroup, &query), ff::kFfSuccess);
        const std::size_t length = std::strlen(c.expected);
        EXPECT_EQ(std::string(buffer, length), c.expected);
        if (length < c.maxToWrite) {
            EXPECT_TRUE(buffer[length] == '#' || buffer[length] == '\0') << buffer[length];
        }
        EXPECT_EQ(buffer[c.maxToWrite], '#') << "wrote past maxToWrite " << c.maxToWrite;
    }
    ff::FfGetString zero{0, {nullptr, 0}};
    char one[4] = {'#', '#', '#', '#'};
    zero.stringBuffer.address = one;
    EXPECT_EQ(host.callPointer(ff::kGetParamGroup, &zero), ff::kFfFail);
    EXPECT_EQ(one[0], '#');
    EXPECT_EQ(host.callPointer(ff::kGetParamGroup, nullptr), ff::kFfFail);
}

TEST_F(LoadedModuleTest, OutOfRangeIndicesOnEveryQuery) {
    hosttest::HostDispatch dispatch(host);
    dispatchrules::expectOutOfRangeIndicesFail(dispatch, kParameterCount, false);
    // A valid option with an element index out of range.
    ff::FfElementRef element{0, 10};
    EXPECT_EQ(host.call(ff::kGetParameterElementName, ff::ffPointer(&element)).pointerValue,
              nullptr);
    element.elementNumber = 0xFFFFFFFFu;
    EXPECT_EQ(host.callPointer(ff::kGetParameterElementValue, &element), ff::kFfFail);
    // An element query on a parameter that is no option.
    ff::FfElementRef notOption{15, 0};
    EXPECT_EQ(host.call(ff::kGetParameterElementName, ff::ffPointer(&notOption)).pointerValue,
              nullptr);
}

TEST_F(LoadedModuleTest, NullRecordsOnQueriesAreRefused) {
    hosttest::HostDispatch dispatch(host);
    dispatchrules::expectNullRecordsFail(dispatch, false);
}

TEST_F(LoadedModuleTest, RetiredAndUnknownCodesFail) {
    hosttest::HostDispatch dispatch(host);
    dispatchrules::expectRetiredAndUnknownCodesFail(dispatch, false);
}

TEST_F(LoadedModuleTest, InstanceOperationsWithoutAnInstanceFail) {
    hosttest::HostDispatch dispatch(host);
    dispatchrules::expectInstanceCallsFailWithoutAnInstance(dispatch);
}

TEST_F(LoadedModuleTest, DeinitialiseThenQueriesRebuildThePrototype) {
    EXPECT_EQ(host.callValue(ff::kInitialise, 0), ff::kFfSuccess);
    EXPECT_EQ(host.callValue(ff::kGetNumParameters, 0), kParameterCount);
    EXPECT_EQ(host.callValue(ff::kDeinitialise, 0), ff::kFfSuccess);
    EXPECT_EQ(host.callValue(ff::kDeinitialise, 0), ff::kFfSuccess);
    // Queries after de-initialisation still answer (the prototype comes back on demand).
    EXPECT_EQ(host.callValue(ff::kGetNumParameters, 0), kParameterCount);
    const char* name =
        static_cast<const char*>(host.call(ff::kGetParameterName, ff::ffUInt(25)).pointerValue);
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, "Mix");
    EXPECT_EQ(floatOf(host.callValue(ff::kGetParameterDefault, 16)), 0.22f);
}

}  // namespace
