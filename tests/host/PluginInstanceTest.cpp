// One GL instance driven through plugMain: parameters as a host sets and reads them, and the
// bad input a careless host may send, none of which may crash or corrupt the instance.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tests/host/PluginFixture.h"
#include "tests/support/WisptrailParameterTable.h"

namespace {

using fxhost::FfMixed;
using hosttest::GlInstanceTest;
using hosttest::kParameterCount;
namespace ff = fxhost;

// Defaults are compared as raw float bits, so a stored -0.0 against a default of 0.0 would fail.
// The display checks pin the text six of the parameters show straight after instantiation.
TEST_F(GlInstanceTest, NewInstanceHoldsTheDefaults) {
    ASSERT_EQ(description.parameters.size(), kParameterCount);
    for (const ff::ParameterInfo& parameter : description.parameters) {
        SCOPED_TRACE(parameter.name);
        // Every default here lies inside its range, so applying it stores it unchanged.
        EXPECT_EQ(ffFloatToBits(instance.getFloat(parameter.index)),
                  ffFloatToBits(parameter.defaultValue));
    }
    EXPECT_STREQ(instance.display(0), "Red Pop");
    EXPECT_STREQ(instance.display(11), "Cream");
    EXPECT_STREQ(instance.display(22), "Input Alpha (keyed)");
    EXPECT_STREQ(instance.display(15), "1.00");
    EXPECT_STREQ(instance.display(20), "Off");
    EXPECT_STREQ(instance.display(21), "Off");
}

// Every case runs on the same instance and in table order, so each case starts from whatever the
// earlier cases stored. One set is checked twice: the stored value bit for bit, and the string it
// displays.
TEST_F(GlInstanceTest, SetValuesAreClampedByKindAndDisplayed) {
    for (const wisptrailtable::SetCase& c : wisptrailtable::setCases()) {
        SCOPED_TRACE(std::to_string(c.index) + " <- " + std::to_string(c.value));
        // The set must succeed for every table case; any clamping shows only in the stored value
        // that is read back.
        EXPECT_TRUE(instance.setFloat(c.index, c.value));
        EXPECT_EQ(ffFloatToBits(instance.getFloat(c.index)), ffFloatToBits(c.stored))
            << instance.getFloat(c.index);
        const char* shown = instance.display(c.index);
        ASSERT_NE(shown, nullptr);
        EXPECT_STREQ(shown, c.display);
    }
}

TEST_F(GlInstanceTest, NonFiniteValuesAreRefusedAndKeepTheValue) {
    // The four values are a quiet NaN, both infinities and a NaN built from raw bits. Each must be
    // refused at every index listed below.
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(),
                         std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity(),
                         ffBitsToFloat(0x7F800001u) /* signalling NaN bits */};
    struct Case {
        std::uint32_t index;
        float kept;
    };
    // Each kept value is stored explicitly before the bad ones are sent. The check therefore shows
    // that a refused write left that stored value in place, and not just the default.
    const Case cases[] = {{0, 3.0f},  {2, 0.5f},  {10, 0.75f}, {15, 4.0f},
                          {20, 1.0f}, {21, 1.0f}, {22, 5.0f},  {25, 0.5f}};
    for (const Case& c : cases) {
        ASSERT_TRUE(instance.setFloat(c.index, c.kept));
        for (const float value : bad) {
            SCOPED_TRACE(std::to_string(c.index) + " <- " + std::to_string(value));
            EXPECT_FALSE(instance.setFloat(c.index, value));
            EXPECT_EQ(ffFloatToBits(instance.getFloat(c.index)), ffFloatToBits(c.kept));
        }
    }
}

// Clamp range by type: what a value stored for the parameter must lie in.
void expectStoredInRange(const ff::ParameterInfo& parameter, float stored) {
    // A type that is neither standard nor option falls back to 0..1.
    float low = 0.0f;
    float high = 1.0f;
    // Standard parameters clamp to their own declared range. Options clamp to 0 up to the element
    // count minus one, so an option with 4 names gives 0..3.
    if (parameter.type == ff::kTypeStandard) {
        low = parameter.rangeMin;
        high = parameter.rangeMax;
    } else if (parameter.type == ff::kTypeOption) {
        high = static_cast<float>(parameter.elementNames.size()) - 1.0f;
    }
    EXPECT_TRUE(std::isfinite(stored)) << stored;
    EXPECT_GE(stored, low);
    EXPECT_LE(stored, high);
}

TEST_F(GlInstanceTest, TextPointersSentToNumericParametersStayInRange) {
    // No parameter of this plug-in is text, so a text sent to any of them reaches the
    // numeric setter as the pointer's low bits. Whatever they mean, the value stays valid.
    const std::string longText(5000, 'x');
    // The texts include an empty string and one of 5000 characters. All three are sent in turn to
    // each parameter, and the range is checked after each.
    const char* texts[] = {"hello", longText.c_str(), ""};
    for (const ff::ParameterInfo& parameter : description.parameters) {
        // If any parameter were text, the test stops here instead of checking a path it does not
        // mean to check.
        ASSERT_FALSE(parameter.isText()) << parameter.name;
        for (const char* text : texts) {
            SCOPED_TRACE(parameter.name);
            // The return value of setText is not checked. Only its effect on the stored value and
            // on the display is tested.
            instance.setText(parameter.index, text);
            expectStoredInRange(parameter, instance.getFloat(parameter.index));
            EXPECT_NE(instance.display(parameter.index), nullptr);
        }
    }
}

TEST_F(GlInstanceTest, OutOfRangeIndicesOnInstanceCalls) {
    // The indices are the first one past the end, one further along, and the largest 32-bit value.
    for (const std::uint32_t bad : {kParameterCount, kParameterCount + 7, 0xFFFFFFFFu}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(instance.setFloat(bad, 0.5f));
        EXPECT_FALSE(instance.setText(bad, "text"));
        // An unknown index gives a null display pointer, not an empty string.
        EXPECT_EQ(instance.display(bad), nullptr);
    }
    hosttest::HostDispatch dispatch(host, &instance);
    // The flag is true where the dispatch carries an instance, as here, and false in the query
    // tests that have none.
    dispatchrules::expectOutOfRangeIndicesFail(dispatch, kParameterCount, true);
    // Nothing in range changed meanwhile.
    for (const ff::ParameterInfo& parameter : description.parameters) {
        EXPECT_EQ(ffFloatToBits(instance.getFloat(parameter.index)),
                  ffFloatToBits(parameter.defaultValue))
            << parameter.name;
    }
    // Input 0 reports status 1, and any other input index fails. This agrees with the
    // description's single input frame.
    EXPECT_EQ(instance.inputStatus(0), 1u);
    EXPECT_EQ(instance.inputStatus(1), ff::kFfFail);
    EXPECT_EQ(instance.inputStatus(0xFFFFFFFFu), ff::kFfFail);
}

// What a host reads about an option's elements (codes 35, 36) selects them on the instance: each
// element's value, sent back, displays that element's name. A request to give an element another
// value is refused, so the two cannot part; its own value is accepted.
TEST_F(GlInstanceTest, OptionElementsSelectTheElementsTheHostWasTold) {
    // Counting the options catches a table where an option parameter has become another type.
    int options = 0;
    for (const ff::ParameterInfo& parameter : description.parameters) {
        if (parameter.type != ff::kTypeOption) continue;
        SCOPED_TRACE(parameter.name);
        ++options;
        ASSERT_EQ(parameter.elementValues.size(), parameter.elementNames.size());
        for (std::uint32_t e = 0; e < parameter.elementValues.size(); ++e) {
            const float value = parameter.elementValues[e];
            // The element value crosses as its float bits packed in the unsigned field of the
            // mixed value.
            ff::FfSetElementValue same{parameter.index, e, ff::ffUInt(ffFloatToBits(value))};
            EXPECT_EQ(instance.call(ff::kSetParameterElementValue, ff::ffPointer(&same)).uintValue,
                      ff::kFfSuccess);
            // Because value + 3 is not this element's own value, it must be refused, which keeps
            // the value-to-name pairing the host read.
            ff::FfSetElementValue other{parameter.index, e,
                                        ff::ffUInt(ffFloatToBits(value + 3.0f))};
            EXPECT_EQ(instance.call(ff::kSetParameterElementValue, ff::ffPointer(&other)).uintValue,
                      ff::kFfFail);
            // Sending the element's value as the parameter value selects that element, so the
            // display must show its name.
            ASSERT_TRUE(instance.setFloat(parameter.index, value));
            const char* display = instance.display(parameter.index);
            ASSERT_NE(display, nullptr);
            EXPECT_EQ(display, parameter.elementNames[e]) << "element " << e;
        }
    }
    EXPECT_EQ(options, 3);
}

TEST_F(GlInstanceTest, DisplayNameQueryCopiesTheName) {
    // The buffer is zeroed and only 39 bytes are offered, so the last byte stays a terminator even
    // if the call writes no NUL.
    char buffer[40];
    std::memset(buffer, 0, sizeof buffer);
    ff::FfGetString query{1, {buffer, 39}};
    ASSERT_EQ(instance.call(ff::kGetParamDisplayName, ff::ffPointer(&query)).uintValue,
              ff::kFfSuccess);
    EXPECT_STREQ(buffer, "Fill Color");
}

TEST_F(GlInstanceTest, NullRecordsAreRefused) {
    hosttest::HostDispatch dispatch(host, &instance);
    // After the null records are refused, a frame still renders and a value can still be set, so
    // the instance was left whole.
    dispatchrules::expectNullRecordsFail(dispatch, true);
    // The instance is still whole: a frame renders and a value can be set.
    EXPECT_TRUE(instance.process(inputRecord(), target.framebuffer()));
    EXPECT_TRUE(instance.setFloat(25, 0.5f));
}

TEST_F(GlInstanceTest, TimeBeatAndHostCallsAreAccepted) {
    EXPECT_TRUE(instance.setTime(12.5));
    EXPECT_TRUE(instance.setBeatInfo(128.0f, 0.25f));
    // Out-of-range tempo and phases are ignored by the instance, not refused by the call.
    EXPECT_TRUE(instance.setBeatInfo(std::numeric_limits<float>::quiet_NaN(),
                                     std::numeric_limits<float>::infinity()));
    EXPECT_TRUE(instance.setBeatInfo(-5.0f, -1e30f));
    // Host information is accepted both with real strings and with two null strings.
    const ff::FfSetHostInfo hostInfo{"vyrfx test host", "1.0"};
    EXPECT_EQ(instance.call(ff::kSetHostInfo, ff::ffPointer(&hostInfo)).uintValue, ff::kFfSuccess);
    const ff::FfSetHostInfo nullStrings{nullptr, nullptr};
    EXPECT_EQ(instance.call(ff::kSetHostInfo, ff::ffPointer(&nullStrings)).uintValue,
              ff::kFfSuccess);
    EXPECT_EQ(instance.call(ff::kSetSampleRate, ff::ffUInt(48000)).uintValue, ff::kFfSuccess);
    // A frame still renders after every one of these calls.
    EXPECT_TRUE(instance.process(inputRecord(), target.framebuffer()));
}

TEST_F(GlInstanceTest, TopLeftOrientationRequestIsRefused) {
    // Enabling the set-time capability is refused here, even though the description reports
    // set-time support. So asking whether a capability is supported and asking to enable it get
    // separate answers.
    EXPECT_FALSE(instance.enableCapability(ff::kCapTopLeftTextureOrientation));
    EXPECT_FALSE(instance.enableCapability(ff::kCapSetTime));
    EXPECT_FALSE(instance.enableCapability(0xFFFFFFFFu));
}

TEST_F(GlInstanceTest, BadFramesAreRefusedAndTheNextGoodOneRenders) {
    const ff::FfTexture good = inputRecord();
    struct Case {
        const char* label;
        std::uint32_t count;
        bool nullList;
        bool nullEntry;
        ff::FfTexture texture;
    };
    const Case cases[] = {
        {"no inputs", 0, false, false, good},
        {"null texture list", 1, true, false, good},
        {"null first entry", 1, false, true, good},
        {"zero handle",
         1,
         false,
         false,
         {good.width, good.height, good.hardwareWidth, good.hardwareHeight, 0}},
        {"zero width",
         1,
         false,
         false,
         {0, good.height, good.hardwareWidth, good.hardwareHeight, good.handle}},
        {"zero height",
         1,
         false,
         false,
         {good.width, 0, good.hardwareWidth, good.hardwareHeight, good.handle}},
    };
    // The target is cleared to opaque blue, so any drawing by a refused frame would change the
    // pixel read back below.
    target.clear(gl(), 0.0f, 0.0f, 1.0f, 1.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ff::FfTexture texture = c.texture;
        // The list holds one pointer; nullEntry puts a null in that slot. The "no inputs" case
        // keeps a valid list but sends a count of 0.
        ff::FfTexture* list[1] = {c.nullEntry ? nullptr : &texture};
        ff::FfProcessOpenGL frame{c.count, c.nullList ? nullptr : list, target.framebuffer()};
        EXPECT_EQ(instance.call(ff::kProcessOpenGL, ff::ffPointer(&frame)).uintValue, ff::kFfFail);
        // A refused frame draws nothing.
        const std::vector<std::uint8_t> pixels = fxtest::readRgba8(target.framebuffer(), 1, 1);
        EXPECT_EQ(pixels, (std::vector<std::uint8_t>{0, 0, 255, 255}));
    }
    // The good record must still render after all the refusals, so none of them left state behind
    // that blocks drawing.
    EXPECT_TRUE(instance.process(good, target.framebuffer()));
}

// The callback is a plain function pointer with no user data, so the count lives in a global that
// the test resets.
int gLogMessages = 0;
void countLogMessage(const char*) {
    ++gLogMessages;
}

TEST_F(GlInstanceTest, LogCallbackReceivesNothingInNormalUse) {
    gLogMessages = 0;
    // The callback is installed before the second instance is made, so messages from instantiation
    // are counted too.
    host.setLogCallback(&countLogMessage);
    fxhost::PluginInstance second;
    ASSERT_TRUE(second.instantiate(host, {0, 0, kWidth, kHeight})) << second.error();
    EXPECT_TRUE(second.process(inputRecord(), target.framebuffer()));
    EXPECT_TRUE(instance.process(inputRecord(), target.framebuffer()));
    second.deinstantiate();
    // The callback is removed before the assertion, so the host keeps no pointer to this function
    // after the test.
    host.setLogCallback(nullptr);
    EXPECT_EQ(gLogMessages, 0);
}

TEST_F(GlInstanceTest, InstancesAreIndependent) {
    fxhost::PluginInstance second;
    ASSERT_TRUE(second.instantiate(host, {0, 0, kWidth, kHeight})) << second.error();
    EXPECT_NE(second.id(), instance.id());
    // Setting the second instance's Mix to 0 must leave the first instance at its default of 1.0.
    ASSERT_TRUE(second.setFloat(25, 0.0f));
    EXPECT_EQ(instance.getFloat(25), 1.0f);
    EXPECT_EQ(second.getFloat(25), 0.0f);
    // The queries without an instance still answer while instances exist.
    EXPECT_EQ(host.callValue(ff::kGetNumParameters, 0), kParameterCount);
    // Deinstantiating one instance must leave the other able to render.
    second.deinstantiate();
    EXPECT_TRUE(instance.process(inputRecord(), target.framebuffer()));
}

}  // namespace
