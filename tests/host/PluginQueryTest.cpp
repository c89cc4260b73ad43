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

TEST_F(LoadedModuleTest, InformationRecordHasTheDeclaredBytes) {
    const ff::FfPluginInfo* info = host.info();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->apiMajorVersion, 2u);
    EXPECT_EQ(info->apiMinorVersion, 1u);
    EXPECT_EQ(std::string(info->uniqueId, 4), "Y7KQ");
    // The 16-character name fills its field exactly, with no terminator inside the record.
    EXPECT_EQ(std::string(info->name, 16), "Vyr FX Wisptrail");
    EXPECT_EQ(info->pluginType, ff::kPluginTypeEffect);
    // The record stays put: a second query answers the same address.
    EXPECT_EQ(host.info(), info);
}

TEST_F(LoadedModuleTest, ExtendedInformation) {
    const ff::FfPluginExtendedInfo* info = host.extendedInfo();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->pluginMajorVersion, 1u);
    EXPECT_EQ(info->pluginMinorVersion, 0u);
    ASSERT_NE(info->description, nullptr);
    EXPECT_STREQ(info->description,
                 "Red-pop duotone performer with delayed ghost echoes (negative, RGB, neon, "
                 "rainbow, x-ray...).");
    ASSERT_NE(info->about, nullptr);
    const std::string about = info->about;
    EXPECT_FALSE(about.empty());
    EXPECT_EQ(about.find('\n'), std::string::npos) << "the about text is one line";
    EXPECT_EQ(info->extendedDataSize, 0u);
    EXPECT_EQ(info->extendedDataBlock, nullptr);
}

TEST_F(LoadedModuleTest, Capabilities) {
    struct Case {
        std::uint32_t capability;
        std::uint32_t answer;
    };
    const Case cases[] = {
        {ff::kCapSetTime, 1},
        {ff::kCapMinInputFrames, 1},
        {ff::kCapMaxInputFrames, 1},
        {ff::kCapTopLeftTextureOrientation, 0},
        {0, 0},
        {1, 0},
        {12, 0},
        {99, 0},
        {0xFFFFFFFFu, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(host.callValue(ff::kGetPluginCaps, c.capability), c.answer)
            << "capability " << c.capability;
    }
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

TEST_F(LoadedModuleTest, FixedAnswersOfTheMinorQueries) {
    struct Case {
        std::uint32_t code;
        std::uint32_t input;
        std::uint32_t answer;
    };
    const Case cases[] = {
        {ff::kGetParameterVisibility, 0, 1},
        {ff::kGetNumElementSeparators, 0, 0},
        {ff::kGetNumFileParameterExtensions, 0, 0},
        {ff::kGetParameterUsage, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(host.callValue(c.code, c.input), c.answer) << "code " << c.code;
    }
    EXPECT_EQ(host.call(ff::kGetPluginShortName, ff::ffUInt(0)).pointerValue, nullptr);
    ff::FfThumbnail thumbnail{7, 9, nullptr};
    EXPECT_EQ(host.callPointer(ff::kGetThumbnail, &thumbnail), ff::kFfFail);
    EXPECT_EQ(thumbnail.width, 0u);
    EXPECT_EQ(thumbnail.height, 0u);
    EXPECT_EQ(host.callPointer(ff::kGetThumbnail, nullptr), ff::kFfFail);
}

TEST_F(LoadedModuleTest, OutOfRangeIndicesOnEveryQuery) {
    for (const std::uint32_t bad : {kParameterCount, kParameterCount + 1, 0xFFFFFFFFu}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(host.call(ff::kGetParameterName, ff::ffUInt(bad)).pointerValue, nullptr);
        EXPECT_EQ(host.callValue(ff::kGetParameterDefault, bad), ff::kFfFail);
        EXPECT_EQ(host.callValue(ff::kGetParameterType, bad), ff::kFfFail);
        const std::uint32_t elements = host.callValue(ff::kGetNumParameterElements, bad);
        EXPECT_TRUE(elements == 0 || elements == ff::kFfFail) << elements;
        ff::FfElementRef ref{bad, 0};
        EXPECT_EQ(host.call(ff::kGetParameterElementName, ff::ffPointer(&ref)).pointerValue,
                  nullptr);
        EXPECT_EQ(host.callPointer(ff::kGetParameterElementValue, &ref), ff::kFfFail);
        ff::FfGetRange range{bad, {123.0f, 456.0f}};
        EXPECT_EQ(host.callPointer(ff::kGetRange, &range), ff::kFfFail);
        char buffer[16] = {};
        ff::FfGetString group{bad, {buffer, 15}};
        EXPECT_EQ(host.callPointer(ff::kGetParamGroup, &group), ff::kFfFail);
        EXPECT_EQ(buffer[0], '\0');
    }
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
    const std::uint32_t codes[] = {ff::kGetParameterElementValue, ff::kGetRange,
                                   ff::kGetParamGroup};
    for (const std::uint32_t code : codes) {
        EXPECT_EQ(host.callPointer(code, nullptr), ff::kFfFail) << "code " << code;
    }
    // A text answer is null, never the FF_FAIL value a host would read as an address.
    EXPECT_EQ(host.call(ff::kGetParameterElementName, ff::ffPointer(nullptr)).pointerValue,
              nullptr);
    // InstantiateGL without a viewport answers the FF_FAIL value, never null or an instance.
    const FfMixed instance = host.call(ff::kInstantiateGL, ff::ffPointer(nullptr));
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(instance.pointerValue),
              static_cast<std::uintptr_t>(ff::kFfFail));
}

TEST_F(LoadedModuleTest, RetiredAndUnknownCodesFail) {
    const std::uint32_t codes[] = {1,  3,  11, 12, 14,  24,   25,          26,
                                   44, 48, 52, 60, 100, 1000, 0x7FFFFFFFu, 0xFFFFFFFFu};
    for (const std::uint32_t code : codes) {
        EXPECT_EQ(host.callValue(code, 0), ff::kFfFail) << "code " << code;
        EXPECT_EQ(host.callValue(code, 5), ff::kFfFail) << "code " << code;
    }
}

TEST_F(LoadedModuleTest, InstanceOperationsWithoutAnInstanceFail) {
    double time = 1.0;
    ff::FfSetBeatInfo beat{120.0f, 0.5f};
    ff::FfViewport viewport{0, 0, 16, 16};
    ff::FfSetParameter set{0, ff::ffUInt(bitsOf(1.0f))};
    struct Case {
        std::uint32_t code;
        FfMixed input;
    };
    const Case cases[] = {
        {ff::kGetParameterDisplay, ff::ffUInt(0)},
        {ff::kSetParameter, ff::ffPointer(&set)},
        {ff::kGetParameter, ff::ffUInt(0)},
        {ff::kGetInputStatus, ff::ffUInt(0)},
        {ff::kProcessOpenGL, ff::ffPointer(nullptr)},
        {ff::kDeInstantiateGL, ff::ffUInt(0)},
        {ff::kSetTime, ff::ffPointer(&time)},
        {ff::kConnect, ff::ffUInt(0)},
        {ff::kDisconnect, ff::ffUInt(0)},
        {ff::kResize, ff::ffPointer(&viewport)},
        {ff::kSetParameterElementValue, ff::ffUInt(0)},
        {ff::kSetBeatInfo, ff::ffPointer(&beat)},
        {ff::kSetHostInfo, ff::ffUInt(0)},
        {ff::kSetSampleRate, ff::ffUInt(48000)},
        {ff::kGetParameterEvents, ff::ffUInt(0)},
        {ff::kEnablePluginCap, ff::ffUInt(ff::kCapTopLeftTextureOrientation)},
        {ff::kGetParamDisplayName, ff::ffUInt(0)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(host.call(c.code, c.input, nullptr).uintValue, ff::kFfFail) << "code " << c.code;
    }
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
