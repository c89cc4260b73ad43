// The dispatch behind plugMain: prototype queries, instance calls with null or bad records,
// retired and unknown codes, and the instantiation sequence, with a recording plug-in handed to
// the dispatch in a registration of the test's own. The rules every level shares walk the table
// of function codes (tests/support/DispatchRules.h); this file adds what only the dispatch itself
// shows: which calls reach the plug-in, and in what order.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "ffgl/FFGLFunctionCodes.h"
#include "ffgl/FFGLPluginMain.h"
#include "tests/support/DirectDispatch.h"
#include "tests/support/DispatchRules.h"

namespace {

// Writes PointerValue to null first so the whole union word is zero; only then does the 32-bit
// UIntValue go in, and comparisons of the full PointerValue (as ModuleCallTest makes) see no
// leftover upper bits.
FFMixed mixedUInt(FFUInt32 value) {
    FFMixed m;
    m.PointerValue = nullptr;
    m.UIntValue = value;
    return m;
}
FFMixed mixedPointer(const void* pointer) {
    FFMixed m;
    m.PointerValue = const_cast<void*>(pointer);
    return m;
}
// The recording plug-in's registration and the dispatch made from it (defined below).
extern FFGLDispatch gDispatch;

// Defaults to a zero input and a null instance, the form in which module- and prototype-level
// codes are sent; instance calls pass the handle from instantiate().
FFMixed call(FFUInt32 code, FFMixed input = mixedUInt(0), FFInstanceID instance = nullptr) {
    return gDispatch.call(code, input, instance);
}
FFUInt32 callUInt(FFUInt32 code, FFMixed input = mixedUInt(0), FFInstanceID instance = nullptr) {
    return call(code, input, instance).UIntValue;
}
// FF_INSTANTIATE_GL reports failure as a pointer holding the all-ones 32-bit value rather than as
// null, so it is compared through uintptr_t; instantiate() maps it to nullptr for the tests.
bool isFailedInstance(FFMixed answer) {
    return answer.PointerValue == reinterpret_cast<void*>(std::uintptr_t{0xFFFFFFFFu});
}

// The test's dispatch as a level of the shared rules, with `instance` as its live instance.
fxtest::DirectDispatch directDispatch(FFInstanceID instance = nullptr) {
    // Wraps the same gDispatch.call in a callable so the shared rule checks in DispatchRules.h
    // drive this test's registration exactly as call() does.
    return fxtest::DirectDispatch(
        [](FFUInt32 code, FFMixed input, FFInstanceID i) { return gDispatch.call(code, input, i); },
        instance);
}

// ---- A plug-in that records what the dispatch asks of it ------------------------------------

std::vector<std::string> gLog;

// Switches read by the fake factory and plug-in; SetUp restores these defaults before each test,
// since the global outlives a single test.
struct Behaviour {
    bool factoryFails = false;
    // Index whose setter returns FF_FAIL; -1 matches none of the three parameter indices used
    // here.
    int failDefaultAt = -1;
    bool initFails = false;
    bool initThrows = false;
    bool factoryThrows = false;
    bool displayThrows = false;
};
// Positional initialisation in the InstantiateTest cases follows this field order: factoryFails,
// failDefaultAt, initFails, initThrows.
Behaviour gBehaviour;
// Answer of fakeGlLoader; false makes instantiation fail at the GL loading step after the defaults
// are set.
bool gGlLoads = true;

// Logs "loadGl" so the instantiation tests can see where GL loading falls between the default
// setters and InitGL.
bool fakeGlLoader() {
    gLog.push_back("loadGl");
    return gGlLoads;
}

// Every override appends one line to gLog, and the tests compare the whole vector, so both which
// calls arrive and their order are checked.
class RecordingPlugin : public CFFGLPlugin {
  public:
    static fx::ParamRecord param(fx::ParamKind kind, const char* name, float defaultValue,
                                 const char* defaultText, const char* group) {
        fx::ParamRecord record;
        record.kind = kind;
        record.name = name;
        record.defaultValue = defaultValue;
        record.defaultText = defaultText;
        record.group = group;
        return record;
    }

    // Three parameters: index 0 a float defaulting to 0.5, index 1 a text defaulting to "abc",
    // index 2 a bool defaulting to 1.0; kDefaults shows the bool default arriving through
    // SetFloatParameter.
    RecordingPlugin() : CFFGLPlugin(false) {
        SetMinInputs(1);
        SetMaxInputs(1);
        AddParam(param(fx::ParamKind::Float, "Level", 0.5f, "", "Main Group"));
        AddParam(param(fx::ParamKind::Text, "Label", 0.0f, "abc", ""));
        AddParam(param(fx::ParamKind::Bool, "On", 1.0f, "", ""));
    }
    // The "delete" entry marks the point at which the dispatch destroys the instance, whether
    // after a failed instantiation or at FF_DEINSTANTIATE_GL.
    ~RecordingPlugin() override { gLog.push_back("delete"); }

    // Logs the viewport width so the tests can check that InitGL gets the instantiation viewport
    // ("InitGL 320"); a throw or FF_FAIL here drives the InitGLThrows and InitGLFails paths.
    FFResult InitGL(const FFGLViewportStruct* viewport) override {
        gLog.push_back("InitGL " + std::to_string(viewport->width));
        if (gBehaviour.initThrows) throw std::runtime_error("init");
        return gBehaviour.initFails ? FF_FAIL : FF_SUCCESS;
    }
    FFResult DeInitGL() override {
        gLog.push_back("DeInitGL");
        return FF_SUCCESS;
    }
    // std::to_string prints six decimals, so 0.25 logs as "SetFloat 0 0.250000"; the line is
    // logged before the failure check, so a failing default still shows up in the log; only index
    // 0 is kept, in level.
    FFResult SetFloatParameter(FFUInt32 index, float value) override {
        gLog.push_back("SetFloat " + std::to_string(index) + " " + std::to_string(value));
        if (static_cast<int>(index) == gBehaviour.failDefaultAt) return FF_FAIL;
        if (index == 0) level = value;
        return FF_SUCCESS;
    }
    // Stores any index that does not fail into label; InstantiateTest reads label to confirm that
    // the "abc" default was applied.
    FFResult SetTextParameter(FFUInt32 index, const char* value) override {
        gLog.push_back("SetText " + std::to_string(index) + " " + value);
        if (static_cast<int>(index) == gBehaviour.failDefaultAt) return FF_FAIL;
        label = value;
        return FF_SUCCESS;
    }
    const char* GetParameterDisplay(FFUInt32 index) override {
        // Stands for an allocation failure while the display text is built.
        if (gBehaviour.displayThrows) throw std::bad_alloc();
        // Out-of-range indices give null; the dispatch's own range check keeps such indices from
        // reaching here in the tests.
        return index < GetNumParams() ? "display" : nullptr;
    }
    // Ignores the index and answers level, which only index 0 writes.
    float GetFloatParameter(FFUInt32) override { return level; }
    const char* GetTextParameter(FFUInt32) override { return label.c_str(); }
    FFResult ProcessOpenGL(ProcessOpenGLStruct*) override {
        // Logging IsConnected shows whether the dispatch connected the instance before handing it
        // the frame.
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
    void SetBeatInfo(float bpm, float phase) override {
        gLog.push_back("Beat " + std::to_string(bpm) + " " + std::to_string(phase));
    }

    float level = 0.0f;
    std::string label;
};

// "create" is logged before either failure, so both failing paths still show that the factory was
// reached; a throw takes precedence over factoryFails.
FFResult recordingFactory(CFFGLPlugin** instance) {
    gLog.push_back("create");
    if (gBehaviour.factoryThrows) throw std::bad_alloc();
    if (gBehaviour.factoryFails) return FF_FAIL;
    *instance = new RecordingPlugin();
    return FF_SUCCESS;
}

// Value-initialised with {} so every field not set here is zero; the factory and prepareGL hooks
// route creation and GL loading through the recording functions.
FFGLPluginRegistration recordingRegistration() {
    FFGLPluginRegistration r{};
    r.info.APIMajorVersion = 2;
    r.info.APIMinorVersion = 1;
    std::memcpy(r.info.PluginUniqueID, "TREC", sizeof r.info.PluginUniqueID);
    std::memcpy(r.info.PluginName, "Recording       ", sizeof r.info.PluginName);
    r.info.PluginType = FF_EFFECT;
    r.extendedInfo = {1, 0, "Records what the dispatch asks of it.", "Test", 0, nullptr};
    r.factory = &recordingFactory;
    r.prepareGL = &fakeGlLoader;
    return r;
}

// Defined before gDispatch in the same translation unit, so it is initialised first and the
// dispatch is built from a complete registration.
const FFGLPluginRegistration gRegistration = recordingRegistration();
FFGLDispatch gDispatch{gRegistration};

class DispatchTest : public ::testing::Test {
  protected:
    // The log and switches are globals, so each test starts from an empty log, a succeeding
    // factory and GL entry points that load.
    void SetUp() override {
        gLog.clear();
        gBehaviour = Behaviour{};
        gGlLoads = true;
    }
    // Each test starts without a prototype, as a freshly loaded module does.
    void TearDown() override { EXPECT_EQ(callUInt(FF_DEINITIALISE), FF_SUCCESS); }

    // The viewport is local and only has to outlive the call; the default width of 320 is what the
    // instantiation logs expect in "InitGL 320".
    FFInstanceID instantiate(FFUInt32 width = 320) {
        const FFGLViewportStruct viewport{0, 0, width, 240};
        const FFMixed answer = call(FF_INSTANTIATE_GL, mixedPointer(&viewport));
        return isFailedInstance(answer) ? nullptr : answer.PointerValue;
    }
};

// ---- The table of function codes ------------------------------------------------------------

TEST(FunctionCodeTable, SaysOfEveryCodeWhatTheHostInterfaceSays) {
    dispatchrules::expectTableAsTheInterfaceStatesIt();
}

// ---- Null instance, null records, retired and unknown codes ---------------------------------

TEST_F(DispatchTest, RetiredAndUnknownCodesFail) {
    // The log is cleared after instantiation so that only calls caused by the retired and unknown
    // codes would appear in it.
    FFInstanceID instance = instantiate();
    ASSERT_NE(instance, nullptr);
    gLog.clear();
    fxtest::DirectDispatch dispatch = directDispatch(instance);
    dispatchrules::expectRetiredAndUnknownCodesFail(dispatch, true);
    // Neither the instance nor the factory was asked anything.
    EXPECT_EQ(gLog, std::vector<std::string>{});
    // Each test that instantiates deinstantiates at its end, so no live instance leaks into the
    // next test.
    EXPECT_EQ(callUInt(FF_DEINSTANTIATE_GL, mixedUInt(0), instance), FF_SUCCESS);
}

TEST_F(DispatchTest, InstanceCallsWithoutAnInstanceFail) {
    // No instance is made, so an empty log also shows that the factory was never called to build a
    // prototype.
    fxtest::DirectDispatch dispatch = directDispatch();
    dispatchrules::expectInstanceCallsFailWithoutAnInstance(dispatch);
    // Not even the prototype was needed.
    EXPECT_EQ(gLog, std::vector<std::string>{});
}

TEST_F(DispatchTest, NullRecordsFail) {
    FFInstanceID instance = instantiate();
    ASSERT_NE(instance, nullptr);
    // Brings the module to its initialised state before the null records are tried, with the
    // instance already live.
    ASSERT_EQ(callUInt(FF_INITIALISE_V2), FF_SUCCESS);
    gLog.clear();
    fxtest::DirectDispatch dispatch = directDispatch(instance);
    dispatchrules::expectNullRecordsFail(dispatch, true);
    // Nothing reached the instance.
    EXPECT_EQ(gLog, std::vector<std::string>{});

    // A string request with room for nothing, or nowhere to write, fails too.
    char buffer[4] = {'#', '#', '#', '#'};
    // The buffer is pre-filled with '#', so any write at all would show in the final comparison; a
    // capacity of 0 and a null pointer are each tried at prototype level (no instance) and at
    // instance level.
    GetStringStruct none{0, {buffer, 0}};
    EXPECT_EQ(callUInt(FF_GET_PARAM_GROUP, mixedPointer(&none)), FF_FAIL);
    EXPECT_EQ(callUInt(FF_GET_PARAM_DISPLAY_NAME, mixedPointer(&none), instance), FF_FAIL);
    GetStringStruct nowhere{0, {nullptr, 4}};
    EXPECT_EQ(callUInt(FF_GET_PARAM_GROUP, mixedPointer(&nowhere)), FF_FAIL);
    EXPECT_EQ(callUInt(FF_GET_PARAM_DISPLAY_NAME, mixedPointer(&nowhere), instance), FF_FAIL);
    EXPECT_EQ(std::string(buffer, 4), "####");

    EXPECT_EQ(callUInt(FF_DEINSTANTIATE_GL, mixedUInt(0), instance), FF_SUCCESS);
}

TEST_F(DispatchTest, OutOfRangeIndicesFailWithoutReachingTheSetters) {
    FFInstanceID instance = instantiate();
    ASSERT_NE(instance, nullptr);
    ASSERT_EQ(callUInt(FF_INITIALISE_V2), FF_SUCCESS);
    gLog.clear();
    fxtest::DirectDispatch dispatch = directDispatch(instance);
    // 3 is the registered parameter count, so index 3 is the first one out of range; the empty log
    // shows no setter was reached.
    dispatchrules::expectOutOfRangeIndicesFail(dispatch, 3, true);
    EXPECT_EQ(gLog, std::vector<std::string>{});
    EXPECT_EQ(callUInt(FF_DEINSTANTIATE_GL, mixedUInt(0), instance), FF_SUCCESS);
}

// ---- What a failure answers -----------------------------------------------------------------

enum class Prototype { FactoryFails, FactoryThrows };

// Keeps pointers to the objects that forEachCode passes, so those objects must still exist when
// the parameterised tests run.
struct PrototypeCase {
    const ffgl::FunctionCode* row;
    const hostinterface::Expected* expected;
    Prototype prototype;
};

// Code name plus the failure kind gives each parameterised case a distinct test name, e.g.
// "<code>_FactoryFails".
std::string caseName(const PrototypeCase& c) {
    return std::string(c.row->name) +
           (c.prototype == Prototype::FactoryFails ? "_FactoryFails" : "_FactoryThrows");
}

void PrintTo(const PrototypeCase& c, std::ostream* os) {
    *os << caseName(c);
}

// The codes that need `scope` by the host interface, each with both ways a factory fails.
std::vector<PrototypeCase> casesOfScope(ffgl::Scope scope) {
    std::vector<PrototypeCase> cases;
    dispatchrules::forEachCode(
        [&](const ffgl::FunctionCode& row, const hostinterface::Expected& expected) {
            if (expected.needs != scope || expected.answer == ffgl::Answer::Instance) return;
            cases.push_back({&row, &expected, Prototype::FactoryFails});
            cases.push_back({&row, &expected, Prototype::FactoryThrows});
        });
    return cases;
}

// Input for a call whose failure must come from the missing prototype: a record that is there.
dispatchrules::ZeroRecord gRecord;

FFMixed inputFor(const hostinterface::Expected& expected) {
    return expected.input == ffgl::Input::Record ? mixedPointer(&gRecord) : mixedUInt(0);
}

class WithoutPrototypeTest : public DispatchTest,
                             public ::testing::WithParamInterface<PrototypeCase> {
  protected:
    // FF_DEINITIALISE first drops any prototype left by an earlier call, so the next call has to
    // build one with the failing factory; ASSERT_EQ here returns only from this helper.
    void makeFactory(Prototype prototype) {
        ASSERT_EQ(callUInt(FF_DEINITIALISE), FF_SUCCESS);
        gBehaviour.factoryFails = prototype == Prototype::FactoryFails;
        gBehaviour.factoryThrows = prototype == Prototype::FactoryThrows;
    }
};

// A query answered from the prototype fails as its kind fails when no prototype can be made:
// null where the answer is a pointer (FF_FAIL would be a wild address), FF_FAIL in the whole
// value otherwise.
class PrototypeQueryTest : public WithoutPrototypeTest {};

TEST_P(PrototypeQueryTest, FailsAsItsKindFails) {
    const ffgl::FunctionCode& row = *GetParam().row;
    makeFactory(GetParam().prototype);
    const FFMixed answer = call(row.code, inputFor(*GetParam().expected));
    // Compares the full pointer-width value, so a pointer answer must be exactly null and a
    // numeric one exactly FF_FAIL with nothing in the upper bits.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(answer.PointerValue),
              hostinterface::failureOf(GetParam().expected->answer));
    // A failed factory leaves no prototype behind, so the next call tries to build one again.
    EXPECT_EQ(gDispatch.hasPrototype(), false);
}

INSTANTIATE_TEST_SUITE_P(Codes, PrototypeQueryTest,
                         ::testing::ValuesIn(casesOfScope(ffgl::Scope::Prototype)),
                         [](const ::testing::TestParamInfo<PrototypeCase>& param) {
                             return caseName(param.param);
                         });

// The module's own calls answer the same whether or not a prototype can be made.
class ModuleCallTest : public WithoutPrototypeTest {};

TEST_P(ModuleCallTest, AnswersWithoutThePrototype) {
    const ffgl::FunctionCode& row = *GetParam().row;
    // The reference answer is taken while the factory still works; the same call is then repeated
    // after makeFactory and must answer identically.
    const FFMixed expected = call(row.code, inputFor(*GetParam().expected));
    makeFactory(GetParam().prototype);
    const FFMixed answer = call(row.code, inputFor(*GetParam().expected));
    EXPECT_EQ(answer.PointerValue, expected.PointerValue);
    EXPECT_EQ(gDispatch.hasPrototype(), false);
}

INSTANTIATE_TEST_SUITE_P(Codes, ModuleCallTest,
                         ::testing::ValuesIn(casesOfScope(ffgl::Scope::Module)),
                         [](const ::testing::TestParamInfo<PrototypeCase>& param) {
                             return caseName(param.param);
                         });

TEST_F(DispatchTest, InstantiationWithoutAFactoryAnswersTheFailurePointer) {
    const FFGLViewportStruct viewport{0, 0, 64, 48};
    // No instance comes into being on either path, so nothing needs deinstantiating; the prototype
    // is dropped at TearDown.
    for (const Prototype prototype : {Prototype::FactoryFails, Prototype::FactoryThrows}) {
        gBehaviour.factoryFails = prototype == Prototype::FactoryFails;
        gBehaviour.factoryThrows = prototype == Prototype::FactoryThrows;
        EXPECT_TRUE(isFailedInstance(call(FF_INSTANTIATE_GL, mixedPointer(&viewport))));
    }
}

// An exception inside an instance call that answers a text: null, never the FF_FAIL value.
TEST_F(DispatchTest, DisplayThatThrowsAnswersNull) {
    FFInstanceID instance = instantiate();
    ASSERT_NE(instance, nullptr);
    gBehaviour.displayThrows = true;
    EXPECT_EQ(call(FF_GET_PARAMETER_DISPLAY, mixedUInt(0), instance).PointerValue, nullptr);
    gBehaviour = Behaviour{};
    EXPECT_EQ(callUInt(FF_DEINSTANTIATE_GL, mixedUInt(0), instance), FF_SUCCESS);
}

// ---- Instance calls -------------------------------------------------------------------------

TEST_F(DispatchTest, ParameterCallsFollowTheRegisteredType) {
    FFInstanceID instance = instantiate();
    ASSERT_NE(instance, nullptr);
    gLog.clear();

    // A float value travels as its bit pattern in UIntValue and a text value as a pointer; the
    // dispatch picks which setter to call from the registered parameter type.
    const SetParameterStruct level{0, mixedUInt(ffFloatToBits(0.25f))};
    EXPECT_EQ(callUInt(FF_SET_PARAMETER, mixedPointer(&level), instance), FF_SUCCESS);
    const char* text = "new label";
    const SetParameterStruct label{1, mixedPointer(text)};
    EXPECT_EQ(callUInt(FF_SET_PARAMETER, mixedPointer(&label), instance), FF_SUCCESS);
    const SetParameterStruct beyond{3, mixedUInt(0)};
    // Index 3 is past the three parameters and fails before any setter runs, so the log ends with
    // the two accepted sets.
    EXPECT_EQ(callUInt(FF_SET_PARAMETER, mixedPointer(&beyond), instance), FF_FAIL);
    EXPECT_EQ(gLog, (std::vector<std::string>{"SetFloat 0 0.250000", "SetText 1 new label"}));

    // The float comes back as bits through ffBitsToFloat, while the text comes back as a pointer
    // to the stored label.
    EXPECT_EQ(ffBitsToFloat(callUInt(FF_GET_PARAMETER, mixedUInt(0), instance)), 0.25f);
    EXPECT_STREQ(
        static_cast<const char*>(call(FF_GET_PARAMETER, mixedUInt(1), instance).PointerValue),
        "new label");
    EXPECT_EQ(callUInt(FF_GET_PARAMETER, mixedUInt(3), instance), FF_FAIL);

    char buffer[8];
    std::memset(buffer, '#', sizeof buffer);
    GetStringStruct name{0, {buffer, 3}};
    EXPECT_EQ(callUInt(FF_GET_PARAM_DISPLAY_NAME, mixedPointer(&name), instance), FF_SUCCESS);
    // A capacity of 3 takes the first three characters of "Level" and writes nothing past them;
    // the '#' at positions 3 and 4 stay untouched.
    EXPECT_EQ(std::string(buffer, 5), "Lev##");

    // One input is allowed, so input 0 is in use and index 1 fails.
    EXPECT_EQ(callUInt(FF_GET_INPUT_STATUS, mixedUInt(0), instance), FF_INPUT_INUSE);
    EXPECT_EQ(callUInt(FF_GET_INPUT_STATUS, mixedUInt(1), instance), FF_FAIL);
    EXPECT_EQ(
        callUInt(FF_ENABLE_PLUGIN_CAP, mixedUInt(FF_CAP_TOP_LEFT_TEXTURE_ORIENTATION), instance),
        FF_FAIL);
    EXPECT_EQ(callUInt(FF_GET_PARAMETER_EVENTS, mixedUInt(0), instance), FF_SUCCESS);

    // FF_SET_TIME takes a pointer to a double, not a value in the mixed word.
    const double time = 12.5;
    EXPECT_EQ(callUInt(FF_SET_TIME, mixedPointer(&time), instance), FF_SUCCESS);
    const SetHostinfoStruct host{"TestHost", "9.1"};
    EXPECT_EQ(callUInt(FF_SET_HOST_INFO, mixedPointer(&host), instance), FF_SUCCESS);
    // The instance handle is the plug-in object itself, so the stored host info, sample rate and
    // viewport can be read back directly.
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

// Beat info reaches the plug-in without a connection; Connect comes only before the first frame,
// the second frame does not repeat it, and deinstantiation runs Disconnect, DeInitGL and the
// destructor in that order.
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

// After an explicit FF_DISCONNECT, deinstantiation goes straight to DeInitGL and delete, with no
// second Disconnect.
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
    // The log is the complete expected gLog from the first "create" on, since SetUp clears it and
    // instantiate is the first call.
    const char* label;
    Behaviour behaviour;
    bool glLoads;
    bool succeeds;
    std::vector<std::string> log;
};

void PrintTo(const InstantiateCase& c, std::ostream* os) {
    *os << c.label << (c.succeeds ? " (succeeds)" : " (fails)");
}

class InstantiateTest : public DispatchTest,
                        public ::testing::WithParamInterface<InstantiateCase> {};

TEST_P(InstantiateTest, StepsInOrderAndCleanUpOnFailure) {
    const InstantiateCase& c = GetParam();
    // Applies the case's switches before the single instantiation whose log is compared.
    gBehaviour = c.behaviour;
    gGlLoads = c.glLoads;
    FFInstanceID instance = instantiate(320);
    EXPECT_EQ(instance != nullptr, c.succeeds);
    EXPECT_EQ(gLog, c.log);
    if (instance != nullptr) {
        // The text default "abc" reaching label shows the defaults were applied through the
        // setters.
        EXPECT_EQ(static_cast<RecordingPlugin*>(instance)->label, "abc");
        EXPECT_EQ(callUInt(FF_DEINSTANTIATE_GL, mixedUInt(0), instance), FF_SUCCESS);
    }
}

// Creation, then each parameter default in index order; the bool at index 2 is set as the float
// 1.0.
const std::vector<std::string> kDefaults = {"create", "SetFloat 0 0.500000", "SetText 1 abc",
                                            "SetFloat 2 1.000000"};

std::vector<std::string> withDefaults(std::vector<std::string> tail) {
    std::vector<std::string> log = kDefaults;
    log.insert(log.end(), tail.begin(), tail.end());
    return log;
}

// FactoryFails leaves nothing to delete; DefaultFails stops at the failing text default, skips
// index 2 and deletes; GL loading comes only after all defaults; a failing or throwing InitGL is
// still followed by DeInitGL before the delete.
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
        return std::string(param.param.label);
    });

}  // namespace
