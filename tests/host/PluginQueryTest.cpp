// What a host reads from the module before it makes any instance: the information records,
// the capabilities and the parameter table, all through plugMain with no GL.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/host/PluginFixture.h"
#include "tests/support/WisptrailParameterTable.h"

namespace {

using fxhost::FfMixed;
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
    // Both the minimum and the maximum number of input frames are 1: the module takes exactly one
    // input.
    EXPECT_EQ(description.minInputFrames, 1u);
    EXPECT_EQ(description.maxInputFrames, 1u);
    EXPECT_FALSE(description.supportsTopLeftTextures);
}

TEST_F(LoadedModuleTest, ParameterTableThroughPlugMain) {
    hosttest::HostDispatch dispatch(host);
    wisptrailtable::expectParameterTable(dispatch);
}

// The host's own reader (describe) gives the same table.
TEST_F(LoadedModuleTest, ParameterTableAsTheHostDescribesIt) {
    ff::PluginDescription description;
    ASSERT_TRUE(host.describe(description)) << host.error();
    const auto& rows = wisptrailtable::parameters();
    ASSERT_EQ(description.parameters.size(), rows.size());
    for (std::uint32_t i = 0; i < rows.size(); ++i) {
        const wisptrailtable::Parameter& want = rows[i];
        const ff::ParameterInfo& got = description.parameters[i];
        SCOPED_TRACE(std::string("parameter ") + std::to_string(i) + " " + want.name);
        EXPECT_EQ(got.index, i);
        EXPECT_EQ(got.name, want.name);
        EXPECT_EQ(got.type, want.type);
        // Defaults cross as exact float bits, not clamped into 0..1.
        EXPECT_EQ(ffFloatToBits(got.defaultValue), ffFloatToBits(want.defaultValue))
            << got.defaultValue << " vs " << want.defaultValue;
        EXPECT_EQ(got.group, want.group);
        // The ranges, like the defaults, are compared as exact float bits.
        EXPECT_EQ(ffFloatToBits(got.rangeMin), ffFloatToBits(want.min)) << got.rangeMin;
        EXPECT_EQ(ffFloatToBits(got.rangeMax), ffFloatToBits(want.max)) << got.rangeMax;
        ASSERT_EQ(got.elementNames.size(), want.options.size());
        ASSERT_EQ(got.elementValues.size(), want.options.size());
        for (std::size_t e = 0; e < want.options.size(); ++e) {
            EXPECT_EQ(got.elementNames[e], want.options[e]);
            // Element e carries the value e, so the third element's value is 2.0f.
            EXPECT_EQ(ffFloatToBits(got.elementValues[e]), ffFloatToBits(static_cast<float>(e)))
                << e;
        }
    }
    EXPECT_EQ(description.find("Mix"), 25);
    EXPECT_EQ(description.find("Echoes"), 15);
}

TEST_F(LoadedModuleTest, GroupNamesRespectTheBufferSize) {
    // Sentinel bytes after the allowed characters must stay untouched; no NUL is written.
    struct Case {
        std::uint32_t index;
        std::uint32_t maxToWrite;
        const char* expected;
    };
    // The cases are: a 3-byte limit that truncates "Look…" to "Loo", a limit exactly the length of
    // "Output" with no room for a NUL, an ample limit, and a 1-byte limit giving "E".
    const Case cases[] = {{0, 3, "Loo"}, {25, 6, "Output"}, {25, 64, "Output"}, {15, 1, "E"}};
    for (const Case& c : cases) {
        char buffer[80];
        // Filling the buffer with '#' shows exactly which bytes the call wrote.
        std::memset(buffer, '#', sizeof buffer);
        ff::FfGetString query{c.index, {buffer, c.maxToWrite}};
        ASSERT_EQ(host.callPointer(ff::kGetParamGroup, &query), ff::kFfSuccess);
        const std::size_t length = std::strlen(c.expected);
        EXPECT_EQ(std::string(buffer, length), c.expected);
        // When room is left, the byte after the name is either untouched or a NUL terminator.
        if (length < c.maxToWrite) {
            EXPECT_TRUE(buffer[length] == '#' || buffer[length] == '\0') << buffer[length];
        }
        // With 80 bytes and a largest limit of 64, the byte at maxToWrite is always inside the
        // buffer and must stay '#'.
        EXPECT_EQ(buffer[c.maxToWrite], '#') << "wrote past maxToWrite " << c.maxToWrite;
    }
    // A limit of 0 with a real buffer fails, and the buffer's first byte stays untouched.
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
    // Option 0 has no element 10, so its name query returns a null pointer rather than failing
    // with a code.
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
    // De-initialising twice in a row succeeds both times.
    EXPECT_EQ(host.callValue(ff::kDeinitialise, 0), ff::kFfSuccess);
    EXPECT_EQ(host.callValue(ff::kDeinitialise, 0), ff::kFfSuccess);
    // Queries after de-initialisation still answer (the prototype comes back on demand).
    EXPECT_EQ(host.callValue(ff::kGetNumParameters, 0), kParameterCount);
    const char* name =
        static_cast<const char*>(host.call(ff::kGetParameterName, ff::ffUInt(25)).pointerValue);
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, "Mix");
    // The default of parameter 16 after rebuilding must equal 0.22f exactly, as decoded from its
    // bits.
    EXPECT_EQ(ffBitsToFloat(host.callValue(ff::kGetParameterDefault, 16)), 0.22f);
}

}  // namespace
