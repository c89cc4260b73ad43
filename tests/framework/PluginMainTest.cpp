// The plugMain dispatch: module information, prototype queries, instance calls with null or
// bad records, retired and unknown codes, and the instantiation sequence. A recording plug-in
// stands in for the effect where GL would be needed.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "ffgl/FFGLPluginMain.h"
#include "ffgl/FFGLPluginMainTestSeams.h"

namespace {

// Clears the pointer member before the 32-bit integer is written, so the bytes of the value that
// the integer does not cover hold zero rather than indeterminate contents; tests later read
// PointerValue of answers and compare whole values.
FFMixed mixedUInt(FFUInt32 value) {
    FFMixed m;
    m.PointerValue = nullptr;
    m.UIntValue = value;
    return m;
}
// The const is cast away only because the FFMixed pointer member is a plain void*, which lets
// tests pass the addresses of const records and globals.
FFMixed mixedPointer(const void* pointer) {
    FFMixed m;
    m.PointerValue = const_cast<void*>(pointer);
    return m;
}
// Every call goes through ffglDispatch from the test-seams header; with the default null instance
// it takes the module-level path, and the input defaults to integer zero.
FFMixed call(FFUInt32 code, FFMixed input = mixedUInt(0), FFInstanceID instance = nullptr) {
    return ffglDispatch(code, input, instance);
}
// Status answers are read from the integer member only and compared as FFUInt32 values such as
// FF_SUCCESS and FF_FAIL.
FFUInt32 callUInt(FFUInt32 code, FFMixed input = mixedUInt(0), FFInstanceID instance = nullptr) {
    return call(code, input, instance).UIntValue;
}
bool isFailedInstance(FFMixed answer) {
    return answer.PointerValue == reinterpret_cast<void*>(std::uintptr_t{0xFFFFFFFFu});
}

// ---- A plug-in that records what the dispatch asks of it ------------------------------------

std::vector<std::string> gLog;

// Knobs read by the recording plug-in and its factory; a default-constructed value makes every
// step succeed, and DispatchTest::SetUp restores it before each fixture test.
struct Behaviour {
    bool factoryFails = false;
    // Index of the parameter whose setter reports FF_FAIL while defaults are applied; -1 matches
    // none of the indices these tests use.
    int failDefaultAt = -1;
    bool initFails = false;
    bool initThrows = false;
    bool factoryThrows = false;
    bool displayThrows = false;
};
// Plain TEST cases do not reset these globals, but they also never install the recording
// registration, so only fixture tests read them.
Behaviour gBehaviour;
// Value returned by fakeGlLoader; false makes instantiation stop right after the loader runs.
bool gGlLoads = true;

// Logs each load so the tests can check where GL loading falls relative to the factory, the
// default setters and InitGL.
bool fakeGlLoader() {
    gLog.push_back("loadGl");
    return gGlLoads;
}

// One input, three parameters (standard, text, boolean) with defaults 0.5, "abc" and 1.0; every
// override logs a line, so tests compare the exact sequence of calls the dispatch makes.
class RecordingPlugin : public CFFGLPlugin {
  public:
    RecordingPlugin() : CFFGLPlugin(false) {
        SetMinInputs(1);
        SetMaxInputs(1);
        SetParamInfo(0, "Level", FF_TYPE_STANDARD, 0.5f);
        SetParamInfo(1, "Label", FF_TYPE_TEXT, "abc");
        SetParamInfo(2, "On", FF_TYPE_BOOLEAN, 1.0f);
        SetParamGroup(0, "Main Group");
    }
    // Logging "delete" lets the tests check that deletion comes last, after Disconnect and
    // DeInitGL.
    ~RecordingPlugin() override { gLog.push_back("delete"); }

    // Logs the viewport width so tests can see the instantiation viewport was passed through (320
    // from instantiate). Throwing and returning FF_FAIL are both expected to lead to DeInitGL and
    // then deletion.
    FFResult InitGL(const FFGLViewportStruct* viewport) override {
        gLog.push_back("InitGL " + std::to_string(viewport->width));
        if (gBehaviour.initThrows) throw std::runtime_error("init");
        return gBehaviour.initFails ? FF_FAIL : FF_SUCCESS;
    }
    FFResult DeInitGL() override {
        gLog.push_back("DeInitGL");
        return FF_SUCCESS;
    }
    // std::to_string prints six decimals, hence log lines such as "SetFloat 0 0.500000". The
    // boolean default also arrives here, as 1.0. Only index 0 is stored.
    FFResult SetFloatParameter(FFUInt32 index, float value) override {
        gLog.push_back("SetFloat " + std::to_string(index) + " " + std::to_string(value));
        if (static_cast<int>(index) == gBehaviour.failDefaultAt) return FF_FAIL;
        if (index == 0) level = value;
        return FF_SUCCESS;
    }
    // Stores the text for any index; the dispatch routes only text-typed parameters here, so index
    // 1 is the one that arrives.
    FFResult SetTextParameter(FFUInt32 index, const char* value) override {
        gLog.push_back("SetText " + std::to_string(index) + " " + value);
        if (static_cast<int>(index) == gBehaviour.failDefaultAt) return FF_FAIL;
        label = value;
        return FF_SUCCESS;
    }
    const char* GetParameterDisplay(FFUInt32) override {
        // Stands for an allocation failure while the display text is built.
        if (gBehaviour.displayThrows) throw std::bad_alloc();
        return "display";
    }
    // Returns level for any index; out-of-range indices are rejected by the dispatch before
    // reaching here.
    float GetFloatParameter(FFUInt32) override { return level; }
    const char* GetTextParameter(FFUInt32) override { return label.c_str(); }
    // IsConnected shows whether the dispatch connected the instance before handing it a frame.
    FFResult ProcessOpenGL(ProcessOpenGLStruct*) override {
        gLog.push_back(IsConnected() ? "Process connected" : "Process unconnected");
        return FF_SUCCESS;
    }
    FFResult Connect() override {
        gLog.push_back("Connect");
        return FF_SUCCESS;
    }
    FFResult Disconnect() override {
        gLog.push_back("Disconnect");
        return FF_SUCCESS;
    }
    // Logs both values with six decimals, e.g. "Beat 128.000000 0.250000".
    void SetBeatInfo(float bpm, float phase) override {
        gLog.push_back("Beat " + std::to_string(bpm) + " " + std::to_string(phase));
    }

    // Starts at 0 but holds 0.5 after instantiation, since the default is pushed through
    // SetFloatParameter.
    float level = 0.0f;
    std::string label;
};

// Logs "create" before any failure so failing paths still show the attempt; *instance is set only
// on success, so nothing is deleted when the factory fails or throws.
FFResult recordingFactory(CFFGLPlugin** instance) {
    gLog.push_back("create");
    if (gBehaviour.factoryThrows) throw std::bad_alloc();
    if (gBehaviour.factoryFails) return FF_FAIL;
    *instance = new RecordingPlugin();
    return FF_SUCCESS;
}

// Starts from the module's own registration, keeping its info records, and replaces only the
// factory.
FFGLPluginRegistration recordingRegistration() {
    FFGLPluginRegistration r = ffglPluginRegistration();
    r.factory = &recordingFactory;
    return r;
}

// Installs the recording registration and fake loader per test; TearDown hands back nullptr, so
// plain TEST cases see the module's own plug-in, which has 26 parameters instead of three.
class DispatchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        gLog.clear();
        gBehaviour = Behaviour{};
        gGlLoads = true;
        registration = recordingRegistration();
        ffgl_test::setRegistration(&registration);
        ffgl_test::setGlLoader(&fakeGlLoader);
    }
    void TearDown() override {
        ffgl_test::setRegistration(nullptr);
        ffgl_test::setGlLoader(nullptr);
    }

    // Turns the FF_FAIL pointer into nullptr so callers can simply ASSERT_NE against nullptr; the
    // default width 320 is what shows up as "InitGL 320".
    FFInstanceID instantiate(FFUInt32 width = 320) {
        const FFGLViewportStruct viewport{0, 0, width, 240};
        const FFMixed answer = call(FF_INSTANTIATE_GL, mixedPointer(&viewport));
        return isFailedInstance(answer) ? nullptr : answer.PointerValue;
    }

    // Its address is handed to the seam, and FailureAnswerTest expects info queries to answer
    // pointers into this very object.
    FFGLPluginRegistration registration{};
};

// ---- Module information ---------------------------------------------------------------------

TEST(ModuleInfo, PluginInformationRecords) {
    // PluginUniqueID and PluginName are fixed-size character arrays that need not be
    // NUL-terminated, so they are compared by explicit length, 4 and 16.
    const auto* info = static_cast<const PluginInfoStruct*>(call(FF_GET_INFO).PointerValue);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->APIMajorVersion, 2u);
    EXPECT_EQ(info->APIMinorVersion, 1u);
    EXPECT_EQ(std::string(info->PluginUniqueID, 4), "Y7KQ");
    EXPECT_EQ(std::string(info->PluginName, 16), "Vyr FX Wisptrail");
    EXPECT_EQ(info->PluginType, FF_EFFECT);

    const auto* extended =
        static_cast<const PluginExtendedInfoStruct*>(call(FF_GET_EXTENDED_INFO).PointerValue);
    ASSERT_NE(extended, nullptr);
    EXPECT_EQ(extended->PluginMajorVersion, 1u);
    EXPECT_EQ(extended->PluginMinorVersion, 0u);
    EXPECT_STREQ(extended->Description,
                 "Red-pop duotone performer with delayed ghost echoes (negative, RGB, neon, "
                 "rainbow, x-ray...).");
    ASSERT_NE(extended->About, nullptr);
    EXPECT_GT(std::strlen(extended->About), 0u);
    // The About text must be non-empty and a single line.
    EXPECT_EQ(std::strchr(extended->About, '\n'), nullptr);
    EXPECT_EQ(extended->FreeFrameExtendedDataSize, 0u);
    EXPECT_EQ(extended->FreeFrameExtendedDataBlock, nullptr);
}

TEST(ModuleInfo, WisptrailPrototypeAnswersParameterQueries) {
    // Drops any prototype an earlier test created, so the count query below can be seen creating
    // it on demand.
    ASSERT_EQ(callUInt(FF_DEINITIALISE), FF_SUCCESS);
    EXPECT_EQ(ffgl_test::prototype(), nullptr);
    EXPECT_EQ(callUInt(FF_GET_NUM_PARAMETERS), 26u);
    EXPECT_NE(ffgl_test::prototype(), nullptr);
    // Index 26 is one past the last of the 26 parameters, so text queries answer a null pointer
    // and status queries answer FF_FAIL.
    EXPECT_STREQ(static_cast<const char*>(call(FF_GET_PARAMETER_NAME, mixedUInt(2)).PointerValue),
                 "Fill Color_green");
    EXPECT_EQ(call(FF_GET_PARAMETER_NAME, mixedUInt(26)).PointerValue, nullptr);
    EXPECT_EQ(callUInt(FF_GET_PARAMETER_TYPE, mixedUInt(21)), FF_TYPE_EVENT);
    EXPECT_EQ(callUInt(FF_GET_PARAMETER_TYPE, mixedUInt(26)), FF_FAIL);
    // Defaults come back as the bit pattern of a float; ffBitsToFloat reinterprets it, and an
    // exact comparison with 0.878f holds because the bits round-trip unchanged.
    EXPECT_EQ(ffBitsToFloat(callUInt(FF_GET_PARAMETER_DEFAULT, mixedUInt(15))), 1.0f);
    EXPECT_EQ(ffBitsToFloat(callUInt(FF_GET_PARAMETER_DEFAULT, mixedUInt(1))), 0.878f);
    EXPECT_EQ(callUInt(FF_GET_PARAMETER_DEFAULT, mixedUInt(26)), FF_FAIL);
    // Parameter 0 has ten elements, numbered 0 to 9; parameter 10 has none.
    EXPECT_EQ(callUInt(FF_GET_NUM_PARAMETER_ELEMENTS, mixedUInt(0)), 10u);
    EXPECT_EQ(callUInt(FF_GET_NUM_PARAMETER_ELEMENTS, mixedUInt(10)), 0u);
    EXPECT_EQ(callUInt(FF_GET_NUM_PARAMETER_ELEMENTS, mixedUInt(26)), FF_FAIL);

    // Element 9 is the last of parameter 0's ten; its value comes back as float bits, 9.0.
    const ElementRefStruct stutter{0, 9};
    EXPECT_STREQ(static_cast<const char*>(
                     call(FF_GET_PARAMETER_ELEMENT_NAME, mixedPointer(&stutter)).PointerValue),
                 "Stutter");
    EXPECT_EQ(ffBitsToFloat(callUInt(FF_GET_PARAMETER_ELEMENT_VALUE, mixedPointer(&stutter))),
              9.0f);
    const ElementRefStruct beyond{0, 10};
    EXPECT_EQ(call(FF_GET_PARAMETER_ELEMENT_NAME, mixedPointer(&beyond)).PointerValue, nullptr);
    EXPECT_EQ(callUInt(FF_GET_PARAMETER_ELEMENT_VALUE, mixedPointer(&beyond)), FF_FAIL);

    // Pre-filled with -5 so the test sees the call overwrite both bounds, giving 0 to 0.5 for
    // parameter 24.
    GetRangeStruct range{24, {-5.0f, -5.0f}};
    ASSERT_EQ(callUInt(FF_GET_RANGE, mixedPointer(&range)), FF_SUCCESS);
    EXPECT_EQ(range.range.min, 0.0f);
    EXPECT_EQ(range.range.max, 0.5f);
    GetRangeStruct outside{26, {-5.0f, -5.0f}};
    EXPECT_EQ(callUInt(FF_GET_RANGE, mixedPointer(&outside)), FF_FAIL);

    // The '#' fill shows exactly what is written: with maxToWrite 4 the group name "Output"
    // becomes "Outp" and the fifth byte stays '#'; with 16 all six characters arrive and byte 6 is
    // still '#', so no terminator is written in either case.
    char buffer[16];
    std::memset(buffer, '#', sizeof buffer);
    GetStringStruct group{25, {buffer, 4}};
    ASSERT_EQ(callUInt(FF_GET_PARAM_GROUP, mixedPointer(&group)), FF_SUCCESS);
    EXPECT_EQ(std::string(buffer, 7), "Outp###");
    group.stringBuffer.maxToWrite = 16;
    std::memset(buffer, '#', sizeof buffer);
    ASSERT_EQ(callUInt(FF_GET_PARAM_GROUP, mixedPointer(&group)), FF_SUCCESS);
    EXPECT_EQ(std::string(buffer, 8), "Output##");

    // Prototype created by the first query, dropped by de-initialisation, made again by 34.
    ASSERT_EQ(callUInt(FF_DEINITIALISE), FF_SUCCESS);
    EXPECT_EQ(ffgl_test::prototype(), nullptr);
    ASSERT_EQ(callUInt(FF_INITIALISE_V2), FF_SUCCESS);
    EXPECT_NE(ffgl_test::prototype(), nullptr);
    ASSERT_EQ(callUInt(FF_DEINITIALISE), FF_SUCCESS);
}

// Capabilities answer 1 when supported and 0 otherwise, including code 0 and the unknown 99; the
// other queries answer constant zero for this plug-in.
TEST(ModuleInfo, CapabilitiesAndConstantQueries) {
    struct Case {
        FFUInt32 code;
        FFUInt32 input;
        FFUInt32 answer;
    };
    const Case cases[] = {
        {FF_GET_PLUGIN_CAPS, FF_CAP_SET_TIME, 1},
        {FF_GET_PLUGIN_CAPS, FF_CAP_MINIMUM_INPUT_FRAMES, 1},
        {FF_GET_PLUGIN_CAPS, FF_CAP_MAXIMUM_INPUT_FRAMES, 1},
        {FF_GET_PLUGIN_CAPS, FF_CAP_TOP_LEFT_TEXTURE_ORIENTATION, 0},
        {FF_GET_PLUGIN_CAPS, 0, 0},
        {FF_GET_PLUGIN_CAPS, 99, 0},
        {FF_GET_PARAMETER_VISIBILITY, 3, 1},
        {FF_GET_NUM_ELEMENT_SEPARATORS, 0, 0},
        {FF_GET_NUM_FILE_PARAMETER_EXTENSIONS, 0, 0},
        {FF_GET_PARAMETER_USAGE, 5, 0},
        {FF_GET_PLUGIN_SHORT_NAME, 0, 0},
    };
    for (const Case& c : cases) {
        // Streaming the code and input into the failure message identifies which row of the table
        // failed.
        EXPECT_EQ(callUInt(c.code, mixedUInt(c.input)), c.answer)
            << "code " << c.code << " input " << c.input;
    }
    EXPECT_EQ(call(FF_GET_PLUGIN_SHORT_NAME).PointerValue, nullptr);

    // Pre-filled 64 by 48; the test expects the failing call to zero both sizes, and a null record
    // to fail as well.
    ThumbnailStruct thumbnail{64, 48, nullptr};
    EXPECT_EQ(callUInt(FF_GET_THUMBNAIL, mixedPointer(&thumbnail)), FF_FAIL);
    EXPECT_EQ(thumbnail.width, 0u);
    EXPECT_EQ(thumbnail.height, 0u);
    EXPECT_EQ(callUInt(FF_GET_THUMBNAIL, mixedPointer(nullptr)), FF_FAIL);
}

// Code 1000 is unknown; the whole pointer must equal FF_FAIL, so on a 64-bit build the upper half
// must be zero.
TEST(ModuleInfo, FailuresReadAsFailInTheWholeValue) {
    const FFMixed answer = call(1000);
    EXPECT_EQ(answer.UIntValue, FF_FAIL);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(answer.PointerValue), std::uintptr_t{0xFFFFFFFFu});
}

// ---- Null instance, null records, retired and unknown codes ---------------------------------

TEST_F(DispatchTest, RetiredAndUnknownCodesFail) {
    // Retired and unknown codes fail with and without an instance, and the instance is still torn
    // down normally afterwards.
    FFInstanceID instance = instantiate();
    ASSERT_NE(instance, nullptr);
    for (FFUInt32 code : {1u, 3u, 11u, 12u, 14u, 24u, 25u, 30u, 44u, 48u, 52u, 100u, 0xFFFFFFFFu}) {
        EXPECT_EQ(callUInt(code, mixedUInt(0), nullptr), FF_FAIL) << code;
        EXPECT_EQ(callUInt(code, mixedUInt(0), instance), FF_FAIL) << code;
    }
    EXPECT_EQ(callUInt(FF_DEINSTANTIATE_GL, mixedUInt(0), instance), FF_SUCCESS);
}

// Every instance-only code is sent with each kind of record and no instance; the empty log at the
// end shows neither the factory nor the loader ran.
TEST_F(DispatchTest, InstanceCallsWithoutAnInstanceFail) {
    const SetParameterStruct set{0, mixedUInt(0)};
    const double time = 1.0;
    const SetBeatinfoStruct beat{120.0f, 0.5f};
    const FFGLViewportStruct viewport{0, 0, 8, 8};
    char buffer[8] = {};
    const GetStringStruct name{0, {buffer, 8}};
    const FFUInt32 codes[] = {FF_DEINSTANTIATE_GL,
                              FF_PROCESS_OPENGL,
                              FF_CONNECT,
                              FF_DISCONNECT,
                              FF_RESIZE,
                              FF_GET_PARAMETER_DISPLAY,
                              FF_SET_PARAMETER,
                              FF_GET_PARAMETER,
                              FF_GET_INPUT_STATUS,
                              FF_SET_TIME,
                              FF_SET_BEAT_INFO,
                              FF_SET_HOST_INFO,
                              FF_SET_SAMPLE_RATE,
                              FF_SET_PARAMETER_ELEMENT_VALUE,
                              FF_GET_PARAM_DISPLAY_NAME,
                              FF_GET_PARAMETER_EVENTS,
                              FF_ENABLE_PLUGIN_CAP};
    // Covering each record type shows the failure comes from the missing instance, not from a
    // mismatched record.
    const void* inputs[] = {&set, &time, &beat, &viewport, &name};
    for (FFUInt32 code : codes) {
        for (const void* input : inputs) {
            EXPECT_EQ(callUInt(code, mixedPointer(input), nullptr), FF_FAIL) << code;
        }
    }
    // Not even the prototype was needed.
    EXPECT_TRUE(gLog.empty());
}

TEST_F(DispatchTest, NullRecordsFail) {
    // The prototype exists and the log is cleared before the null-record calls, so those failures
    // cannot come from a missing prototype and any call reaching the plug-in would show in the
    // log.
    FFInstanceID instance = instantiate();
    ASSERT_NE(instance, nullptr);
    ASSERT_EQ(callUInt(FF_INITIALISE_V2), FF_SUCCESS);
    gLog.clear();
    for (FFUInt32 code :
         {FF_SET_PARAMETER, FF_SET_TIME, FF_RESIZE, FF_SET_BEAT_INFO, FF_SET_HOST_INFO,
          FF_SET_PARAMETER_ELEMENT_VALUE, FF_GET_PARAM_DISPLAY_NAME, FF_PROCESS_OPENGL}) {
        EXPECT_EQ(callUInt(code, mixedPointer(nullptr), instance), FF_FAIL) << code;
    }
    for (FFUInt32 code : {FF_GET_PARAMETER_ELEMENT_VALUE, FF_GET_RANGE, FF_GET_PARAM_GROUP}) {
        EXPECT_EQ(callUInt(code, mixedPointer(nullptr)), FF_FAIL) << code;
    }
    // A null viewport fails before the factory runs.
    EXPECT_TRUE(isFailedInstance(call(FF_INSTANTIATE_GL, mixedPointer(nullptr))));
    // Nothing reached the instance.
    EXPECT_EQ(gLog, std::vector<std::string>{});

    // A string request with room for nothing, or nowhere to write, fails too.
    char buffer[4] = {'#', '#', '#', '#'};
    // maxToWrite 0 leaves no room, a null buffer nowhere to write, and index 3 is past the
    // recording plug-in's three parameters; the buffer still reads "####" afterwards, so none of
    // these calls wrote anything.
    GetStringStruct none{0, {buffer, 0}};
    EXPECT_EQ(callUInt(FF_GET_PARAM_GROUP, mixedPointer(&none)), FF_FAIL);
    EXPECT_EQ(callUInt(FF_GET_PARAM_DISPLAY_NAME, mixedPointer(&none), instance), FF_FAIL);
    GetStringStruct nowhere{0, {nullptr, 4}};
    EXPECT_EQ(callUInt(FF_GET_PARAM_GROUP, mixedPointer(&nowhere)), FF_FAIL);
    GetStringStruct beyond{3, {buffer, 4}};
    EXPECT_EQ(callUInt(FF_GET_PARAM_GROUP, mixedPointer(&beyond)), FF_FAIL);
    EXPECT_EQ(callUInt(FF_GET_PARAM_DISPLAY_NAME, mixedPointer(&beyond), instance), FF_FAIL);
    EXPECT_EQ(std::string(buffer, 4), "####");

    EXPECT_EQ(callUInt(FF_DEINSTANTIATE_GL, mixedUInt(0), instance), FF_SUCCESS);
}

// ---- What a failure answers -----------------------------------------------------------------

// A query whose answer is a pointer (a text or a record) answers null when it fails: a host
// reads that answer as an address. A status answer fails with FF_FAIL in the whole value, and
// a failed instantiation with the FF_FAIL pointer value, as hosts compare it.
enum class Prototype { Made, FactoryFails, FactoryThrows };
// Names which answer a case expects: a null pointer, the address of the registration's info or
// extended info record, or FF_FAIL as the whole value.
enum class Answer { Null, InfoRecord, ExtendedInfoRecord, FailValue };

// One row of the failure table; prototype selects how the factory behaves when the call below has
// to create the prototype.
struct FailureCase {
    const char* label;
    FFUInt32 code;
    FFMixed input;
    Prototype prototype;
    bool withInstance;  // the call goes to an instance whose display text throws
    Answer answer;
};

// gtest finds this overload by argument-dependent lookup and prints only the label instead of
// dumping the record's raw bytes.
void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.label;
}

// These live at namespace scope because the cases are built once at registration and keep their
// addresses until the tests run; gRangeRequest is non-const since FF_GET_RANGE writes into it.
const ElementRefStruct kFirstElement{0, 0};
const FFGLViewportStruct kViewport{0, 0, 64, 48};
GetRangeStruct gRangeRequest{0, {0.0f, 1.0f}};

// Each case pairs a code with how the prototype fails; info queries must still answer their
// records even when the factory fails or throws.
std::vector<FailureCase> failureCases() {
    const FFMixed none = mixedUInt(0);
    const FFMixed nullRecord = mixedPointer(nullptr);
    const FFMixed element = mixedPointer(&kFirstElement);
    return {
        // Pointer answers.
        {"ElementNameNullRecord", FF_GET_PARAMETER_ELEMENT_NAME, nullRecord, Prototype::Made, false,
         Answer::Null},
        {"ElementNameNoPrototype", FF_GET_PARAMETER_ELEMENT_NAME, element, Prototype::FactoryFails,
         false, Answer::Null},
        {"ElementNamePrototypeThrows", FF_GET_PARAMETER_ELEMENT_NAME, element,
         Prototype::FactoryThrows, false, Answer::Null},
        {"NameNoPrototype", FF_GET_PARAMETER_NAME, none, Prototype::FactoryFails, false,
         Answer::Null},
        {"NamePrototypeThrows", FF_GET_PARAMETER_NAME, none, Prototype::FactoryThrows, false,
         Answer::Null},
        {"ShortNameNoPrototype", FF_GET_PLUGIN_SHORT_NAME, none, Prototype::FactoryFails, false,
         Answer::Null},
        {"ShortNamePrototypeThrows", FF_GET_PLUGIN_SHORT_NAME, none, Prototype::FactoryThrows,
         false, Answer::Null},
        {"DisplayThrows", FF_GET_PARAMETER_DISPLAY, none, Prototype::Made, true, Answer::Null},
        // The module's records do not depend on the prototype.
        {"InfoNoPrototype", FF_GET_INFO, none, Prototype::FactoryFails, false, Answer::InfoRecord},
        {"InfoPrototypeThrows", FF_GET_INFO, none, Prototype::FactoryThrows, false,
         Answer::InfoRecord},
        {"ExtendedInfoNoPrototype", FF_GET_EXTENDED_INFO, none, Prototype::FactoryFails, false,
         Answer::ExtendedInfoRecord},
        {"ExtendedInfoPrototypeThrows", FF_GET_EXTENDED_INFO, none, Prototype::FactoryThrows, false,
         Answer::ExtendedInfoRecord},
        // Status answers.
        {"InitialiseNoPrototype", FF_INITIALISE_V2, none, Prototype::FactoryFails, false,
         Answer::FailValue},
        {"InitialisePrototypeThrows", FF_INITIALISE_V2, none, Prototype::FactoryThrows, false,
         Answer::FailValue},
        {"CountNoPrototype", FF_GET_NUM_PARAMETERS, none, Prototype::FactoryFails, false,
         Answer::FailValue},
        {"RangeNoPrototype", FF_GET_RANGE, mixedPointer(&gRangeRequest), Prototype::FactoryFails,
         false, Answer::FailValue},
        {"ElementValueNullRecord", FF_GET_PARAMETER_ELEMENT_VALUE, nullRecord, Prototype::Made,
         false, Answer::FailValue},
        {"DisplayWithoutInstance", FF_GET_PARAMETER_DISPLAY, none, Prototype::Made, false,
         Answer::FailValue},
        {"InstantiateNoFactory", FF_INSTANTIATE_GL, mixedPointer(&kViewport),
         Prototype::FactoryFails, false, Answer::FailValue},
        {"InstantiateFactoryThrows", FF_INSTANTIATE_GL, mixedPointer(&kViewport),
         Prototype::FactoryThrows, false, Answer::FailValue},
    };
}

class FailureAnswerTest : public DispatchTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailureAnswerTest, PointerAnswersAreNullAndStatusAnswersFail) {
    const FailureCase& c = GetParam();
    // The instance is made before any knob is set, so instantiation succeeds with default
    // behaviour and the knobs affect only the call under test.
    FFInstanceID instance = c.withInstance ? instantiate() : nullptr;
    ASSERT_EQ(instance != nullptr, c.withInstance);
    // De-initialising drops the prototype, so the call below must create it again through the
    // factory configured next.
    ASSERT_EQ(callUInt(FF_DEINITIALISE), FF_SUCCESS);
    gBehaviour.factoryFails = c.prototype == Prototype::FactoryFails;
    gBehaviour.factoryThrows = c.prototype == Prototype::FactoryThrows;
    gBehaviour.displayThrows = c.withInstance;

    // The answer is checked through PointerValue, so the whole value is compared, not just its low
    // 32 bits.
    const FFMixed answer = call(c.code, c.input, instance);
    const auto address = reinterpret_cast<std::uintptr_t>(answer.PointerValue);
    switch (c.answer) {
        case Answer::Null:
            // The hex address in the message shows which non-null value came back.
            EXPECT_EQ(answer.PointerValue, nullptr) << std::hex << address;
            break;
        case Answer::InfoRecord:
            EXPECT_EQ(answer.PointerValue, &registration.info);
            break;
        case Answer::ExtendedInfoRecord:
            EXPECT_EQ(answer.PointerValue, &registration.extendedInfo);
            break;
        case Answer::FailValue:
            EXPECT_EQ(address, std::uintptr_t{FF_FAIL});
            break;
    }

    // Restored before de-instantiation so the knobs affect only the call under test.
    gBehaviour = Behaviour{};
    if (instance != nullptr) {
        EXPECT_EQ(callUInt(FF_DEINSTANTIATE_GL, mixedUInt(0), instance), FF_SUCCESS);
    }
}

// Test names come from the labels, which gtest requires to be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Codes, FailureAnswerTest, ::testing::ValuesIn(failureCases()),
                         [](const ::testing::TestParamInfo<FailureCase>& param) {
                             return std::string(param.param.label);
                         });

// ---- Instance calls -------------------------------------------------------------------------

TEST_F(DispatchTest, ParameterCallsFollowTheRegisteredType) {
    FFInstanceID instance = instantiate();
    ASSERT_NE(instance, nullptr);
    gLog.clear();

    // The setter is picked by the registered type: parameter 0 takes float bits from
    // ffFloatToBits, parameter 1 a text pointer. Index 3 fails without reaching the plug-in, as
    // the two-entry log confirms.
    const SetParameterStruct level{0, mixedUInt(ffFloatToBits(0.25f))};
    EXPECT_EQ(callUInt(FF_SET_PARAMETER, mixedPointer(&level), instance), FF_SUCCESS);
    const char* text = "new label";
    const SetParameterStruct label{1, mixedPointer(text)};
    EXPECT_EQ(callUInt(FF_SET_PARAMETER, mixedPointer(&label), instance), FF_SUCCESS);
    const SetParameterStruct beyond{3, mixedUInt(0)};
    EXPECT_EQ(callUInt(FF_SET_PARAMETER, mixedPointer(&beyond), instance), FF_FAIL);
    EXPECT_EQ(gLog, (std::vector<std::string>{"SetFloat 0 0.250000", "SetText 1 new label"}));

    EXPECT_EQ(ffBitsToFloat(callUInt(FF_GET_PARAMETER, mixedUInt(0), instance)), 0.25f);
    EXPECT_STREQ(
        static_cast<const char*>(call(FF_GET_PARAMETER, mixedUInt(1), instance).PointerValue),
        "new label");
    EXPECT_EQ(callUInt(FF_GET_PARAMETER, mixedUInt(3), instance), FF_FAIL);

    char buffer[8];
    std::memset(buffer, '#', sizeof buffer);
    // maxToWrite 3 gives "Lev", and the '#' after it shows no terminator was written.
    GetStringStruct name{0, {buffer, 3}};
    EXPECT_EQ(callUInt(FF_GET_PARAM_DISPLAY_NAME, mixedPointer(&name), instance), FF_SUCCESS);
    EXPECT_EQ(std::string(buffer, 5), "Lev##");

    // Input 0 is in use; input 1 is past the single input the plug-in declares and fails.
    EXPECT_EQ(callUInt(FF_GET_INPUT_STATUS, mixedUInt(0), instance), FF_INPUT_INUSE);
    EXPECT_EQ(callUInt(FF_GET_INPUT_STATUS, mixedUInt(1), instance), FF_FAIL);
    // Enabling top-left orientation fails, in line with FF_GET_PLUGIN_CAPS answering 0 for it.
    EXPECT_EQ(
        callUInt(FF_ENABLE_PLUGIN_CAP, mixedUInt(FF_CAP_TOP_LEFT_TEXTURE_ORIENTATION), instance),
        FF_FAIL);
    EXPECT_EQ(callUInt(FF_GET_PARAMETER_EVENTS, mixedUInt(0), instance), FF_SUCCESS);

    const double time = 12.5;
    EXPECT_EQ(callUInt(FF_SET_TIME, mixedPointer(&time), instance), FF_SUCCESS);
    const SetHostinfoStruct host{"TestHost", "9.1"};
    EXPECT_EQ(callUInt(FF_SET_HOST_INFO, mixedPointer(&host), instance), FF_SUCCESS);
    // The instance ID is the plug-in object itself, so the test can read back what host info,
    // sample rate and resize stored.
    auto* plugin = static_cast<CFFGLPlugin*>(instance);
    EXPECT_EQ(plugin->GetHostName(), "TestHost");
    EXPECT_EQ(plugin->GetHostVersion(), "9.1");
    EXPECT_EQ(callUInt(FF_SET_SAMPLE_RATE, mixedUInt(48000), instance), FF_SUCCESS);
    EXPECT_EQ(plugin->GetSampleRate(), 48000u);
    const FFGLViewportStruct resized{0, 0, 1024, 768};
    EXPECT_EQ(callUInt(FF_RESIZE, mixedPointer(&resized), instance), FF_SUCCESS);
    EXPECT_EQ(plugin->GetViewport().width, 1024u);
    EXPECT_EQ(plugin->GetViewport().height, 768u);

    EXPECT_EQ(callUInt(FF_DEINSTANTIATE_GL, mixedUInt(0), instance), FF_SUCCESS);
}

// No FF_CONNECT is sent: the dispatch connects once before the first frame, the second frame does
// not connect again, and de-instantiation disconnects before DeInitGL and deletion.
TEST_F(DispatchTest, FramesConnectFirstAndDeInstantiationDisconnects) {
    FFInstanceID instance = instantiate();
    ASSERT_NE(instance, nullptr);
    gLog.clear();
    FFGLTextureStruct texture{16, 16, 16, 16, 1};
    FFGLTextureStruct* inputs[1] = {&texture};
    ProcessOpenGLStruct frame{1, inputs, 0};
    const SetBeatinfoStruct beat{128.0f, 0.25f};
    EXPECT_EQ(callUInt(FF_SET_BEAT_INFO, mixedPointer(&beat), instance), FF_SUCCESS);
    EXPECT_EQ(callUInt(FF_PROCESS_OPENGL, mixedPointer(&frame), instance), FF_SUCCESS);
    EXPECT_EQ(callUInt(FF_PROCESS_OPENGL, mixedPointer(&frame), instance), FF_SUCCESS);
    EXPECT_EQ(callUInt(FF_DEINSTANTIATE_GL, mixedUInt(0), instance), FF_SUCCESS);
    EXPECT_EQ(gLog,
              (std::vector<std::string>{"Beat 128.000000 0.250000", "Connect", "Process connected",
                                        "Process connected", "Disconnect", "DeInitGL", "delete"}));
}

// After an explicit disconnect, de-instantiation goes straight to DeInitGL and deletion.
TEST_F(DispatchTest, ExplicitDisconnectIsNotRepeatedAtDeInstantiation) {
    FFInstanceID instance = instantiate();
    ASSERT_NE(instance, nullptr);
    gLog.clear();
    EXPECT_EQ(callUInt(FF_CONNECT, mixedUInt(0), instance), FF_SUCCESS);
    EXPECT_EQ(callUInt(FF_DISCONNECT, mixedUInt(0), instance), FF_SUCCESS);
    EXPECT_EQ(callUInt(FF_DEINSTANTIATE_GL, mixedUInt(0), instance), FF_SUCCESS);
    EXPECT_EQ(gLog, (std::vector<std::string>{"Connect", "Disconnect", "DeInitGL", "delete"}));
}

// ---- Instantiation --------------------------------------------------------------------------

struct InstantiateCase {
    const char* label;
    Behaviour behaviour;
    bool glLoads;
    bool succeeds;
    // The exact expected contents of gLog after instantiation, in order.
    std::vector<std::string> log;
};

void PrintTo(const InstantiateCase& c, std::ostream* os) {
    *os << c.label << (c.succeeds ? " (succeeds)" : " (fails)");
}

class InstantiateTest : public DispatchTest,
                        public ::testing::WithParamInterface<InstantiateCase> {};

// On success the label equals the registered default "abc", which shows the defaults were applied
// through the setters.
TEST_P(InstantiateTest, StepsInOrderAndCleanUpOnFailure) {
    const InstantiateCase& c = GetParam();
    gBehaviour = c.behaviour;
    gGlLoads = c.glLoads;
    FFInstanceID instance = instantiate(320);
    EXPECT_EQ(instance != nullptr, c.succeeds);
    EXPECT_EQ(gLog, c.log);
    if (instance != nullptr) {
        EXPECT_EQ(static_cast<RecordingPlugin*>(instance)->label, "abc");
        EXPECT_EQ(callUInt(FF_DEINSTANTIATE_GL, mixedUInt(0), instance), FF_SUCCESS);
    }
}

// Creation is followed by one setter call per parameter in index order, with the boolean set as a
// float.
const std::vector<std::string> kDefaults = {"create", "SetFloat 0 0.500000", "SetText 1 abc",
                                            "SetFloat 2 1.000000"};

// Takes the tail by value and appends it to a copy of the default sequence.
std::vector<std::string> withDefaults(std::vector<std::string> tail) {
    std::vector<std::string> log = kDefaults;
    log.insert(log.end(), tail.begin(), tail.end());
    return log;
}

// Behaviour fields are listed as factoryFails, failDefaultAt, initFails, initThrows. GL loads only
// after all defaults; a failing default at index 1 skips index 2 and the loader; missing GL
// deletes without InitGL; a failing or throwing InitGL is still followed by DeInitGL before
// deletion.
INSTANTIATE_TEST_SUITE_P(
    Paths, InstantiateTest,
    ::testing::Values(
        InstantiateCase{"Success", {}, true, true, withDefaults({"loadGl", "InitGL 320"})},
        InstantiateCase{"FactoryFails", {true, -1, false, false}, true, false, {"create"}},
        InstantiateCase{"DefaultFails",
                        {false, 1, false, false},
                        true,
                        false,
                        {"create", "SetFloat 0 0.500000", "SetText 1 abc", "delete"}},
        InstantiateCase{
            "GlEntryPointsMissing", {}, false, false, withDefaults({"loadGl", "delete"})},
        InstantiateCase{"InitGLFails",
                        {false, -1, true, false},
                        true,
                        false,
                        withDefaults({"loadGl", "InitGL 320", "DeInitGL", "delete"})},
        InstantiateCase{"InitGLThrows",
                        {false, -1, false, true},
                        true,
                        false,
                        withDefaults({"loadGl", "InitGL 320", "DeInitGL", "delete"})}),
    [](const ::testing::TestParamInfo<InstantiateCase>& param) {
        // Uses the label as the test name, as for the failure cases.
        return std::string(param.param.label);
    });

// Runs without the fixture, so the module's own registration is used; the captureless lambda
// converts to the loader function pointer, and the loader is reset afterwards since EXPECT_TRUE
// does not leave the test.
TEST(WisptrailInstantiation, RefusedWithoutGlEntryPointsAndNothingTouched) {
    ffgl_test::setGlLoader([] { return false; });
    const FFGLViewportStruct viewport{0, 0, 640, 360};
    EXPECT_TRUE(isFailedInstance(call(FF_INSTANTIATE_GL, mixedPointer(&viewport))));
    ffgl_test::setGlLoader(nullptr);
}

}  // namespace
