// The Windows test host: loads VyrFXWisptrail.dll with LoadLibrary, talks to it only through
// plugMain, gives it a real WGL core context (under Wine: Mesa's llvmpipe on Xvfb), and
// renders the shared frame set into VYRFX_FRAMES_DIR for the Linux comparison.
//
// Environment: VYRFX_MODULE_PATH (the DLL; default: the one this build made),
// VYRFX_FRAMES_DIR (where frames and the parameter table go), FXVYR_FIXED_DT (see FrameSet.h).
// WineFreshProcess.* must run first in its own process (the entry points load once per
// process); scripts/wine/run-wine-tests.sh runs it that way.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "host/FfglAbi.h"
#include "host/Frames.h"
#include "host/HeadlessGl.h"
#include "tests/support/MixedCallDispatch.h"
#include "tests/support/WisptrailParameterTable.h"
#include "tests/windows/FrameSet.h"
#include "tests/windows/ModuleDriver.h"

namespace {

using fxhost::ffPointer;
using fxhost::ffUInt;
using fxhost::kFfFail;
using fxhost::kFfSuccess;
using wintest::ModuleDriver;

// Process-wide flags set on the first context attempt and the first instantiation; the
// fresh-process test reads them and refuses to run once either has happened.
bool contextEverMade = false;
bool instantiatedEver = false;

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    // An unset variable reads as empty, which callers treat as not given.
    return value != nullptr ? value : "";
}

std::string modulePath() {
    const std::string fromEnvironment = environment("VYRFX_MODULE_PATH");
    // An empty VYRFX_MODULE_PATH falls back to the DLL path fixed at build time.
    return fromEnvironment.empty() ? std::string(VYRFX_WIN_MODULE_PATH) : fromEnvironment;
}

ModuleDriver* loadedModule(std::string& error) {
    // Loaded once per process and shared by every test, since the module's entry points load once
    // per process; tried keeps a failed load from being retried, and each later caller gets the
    // same stored error.
    static ModuleDriver module;
    static std::string loadError;
    static bool tried = false;
    if (!tried) {
        tried = true;
        if (!module.load(modulePath(), loadError)) loadError = "cannot load the DLL: " + loadError;
    }
    error = loadError;
    // Null when loading failed, so fixtures can assert on it and show the stored message.
    return module.loaded() ? &module : nullptr;
}

fxhost::HeadlessGl* sharedContext(std::string& error) {
    // One 4.1 core context is shared by every GL test; contextEverMade is set even if creation
    // fails, because the attempt alone already spoils the fresh-process test.
    static fxhost::HeadlessGl context;
    static std::string createError;
    static bool tried = false;
    if (!tried) {
        tried = true;
        contextEverMade = true;
        if (!context.create(4, 1)) createError = context.error();
    }
    error = createError;
    return context.valid() ? &context : nullptr;
}

// The DLL through plugMain, as the shared dispatch rules call a level.
class WineDispatch : public fxtest::MixedCallDispatch {
  public:
    // The first call always goes to plugMain without an instance; the second, built only when an
    // instance is given, sends instance calls to it, and is an empty Call otherwise. Both lambdas
    // hold module by reference, so the driver must outlive the dispatch.
    explicit WineDispatch(const ModuleDriver& module, void* instance = nullptr)
        : MixedCallDispatch(
              [&module](std::uint32_t code, fxhost::FfMixed input) {
                  return module.call(code, input, nullptr);
              },
              instance == nullptr
                  ? Call()
                  : Call([&module, instance](std::uint32_t code, fxhost::FfMixed input) {
                        return module.call(code, input, instance);
                    })) {}
};

class WineModule : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        module_ = loadedModule(error);
        // Every test of this fixture stops here when the DLL did not load, with the load error as
        // the message.
        ASSERT_NE(module_, nullptr) << error;
    }
    const ModuleDriver& module() const { return *module_; }

  private:
    ModuleDriver* module_ = nullptr;
};

// With a current 4.1 core WGL context, the host's framebuffer bound and a live instance.
class WineGl : public WineModule {
  protected:
    // The order matters: the context must be current before the target framebuffer, the input
    // texture and the instance are made, because a GL instance made without a current context is
    // refused for the rest of the process (see the fresh-process test).
    void SetUp() override {
        WineModule::SetUp();
        if (HasFatalFailure()) return;
        std::string error;
        context_ = sharedContext(error);
        ASSERT_NE(context_, nullptr) << "no WGL core context: " << error;
        ASSERT_TRUE(context_->makeCurrent()) << context_->error();
        ASSERT_TRUE(target_.create(gl(), wintest::kFrameWidth, wintest::kFrameHeight));
        const std::vector<std::uint8_t> picture = wintest::inputPicture(
            wintest::InputKind::KeyedAlpha, 0, wintest::kFrameWidth, wintest::kFrameHeight);
        ASSERT_TRUE(input_.create(gl(), fxhost::PixelFormat::Rgba8, wintest::kFrameWidth,
                                  wintest::kFrameHeight, picture.data()));
        // The host framebuffer and viewport are bound before instantiating, so the module meets
        // the state a host gives it.
        gl().glBindFramebuffer(GL_FRAMEBUFFER, target_.framebuffer());
        gl().glViewport(0, 0, wintest::kFrameWidth, wintest::kFrameHeight);
        instance_ = module().instantiate(wintest::kFrameWidth, wintest::kFrameHeight);
        // Set before the assertion, so the flag records the attempt even when the instance is
        // refused.
        instantiatedEver = true;
        ASSERT_NE(instance_, nullptr) << "the DLL refused a GL instance with a current context";
    }
    void TearDown() override {
        // Every instance this fixture made must deinstantiate with success.
        if (instance_ != nullptr) {
            EXPECT_EQ(module().deinstantiate(instance_), kFfSuccess);
        }
        // GL objects are released only when a context was obtained, since gl() goes through
        // context_.
        if (context_ != nullptr) {
            input_.release(gl());
            target_.release(gl());
        }
    }

    const fxhost::HostGl& gl() const { return context_->gl(); }

    // A texture record naming the shared input picture at frame size; tests copy it and then break
    // single fields.
    fxhost::FfTexture goodTexture() const {
        return fxhost::FfTexture{static_cast<std::uint32_t>(wintest::kFrameWidth),
                                 static_cast<std::uint32_t>(wintest::kFrameHeight), 0, 0,
                                 input_.name()};
    }
    std::uint32_t process(const fxhost::FfProcessOpenGL* record, void* instance) const {
        // Rebinds the host framebuffer and viewport before each call, so every frame starts from
        // the host's state whatever an earlier call left.
        gl().glBindFramebuffer(GL_FRAMEBUFFER, target_.framebuffer());
        gl().glViewport(0, 0, wintest::kFrameWidth, wintest::kFrameHeight);
        return module().callPointer(fxhost::kProcessOpenGL, record, instance);
    }
    std::uint32_t processGood() const {
        fxhost::FfTexture texture = goodTexture();
        fxhost::FfTexture* list[1] = {&texture};
        // One input texture, with the host framebuffer as the output target.
        const fxhost::FfProcessOpenGL record{1, list, target_.framebuffer()};
        return process(&record, instance_);
    }

    fxhost::HeadlessGl* context_ = nullptr;
    fxhost::HostFramebuffer target_;
    fxhost::HostTexture input_;
    void* instance_ = nullptr;
};

// The first GL instantiation of the process comes with no current context: the driver resolves
// nothing, opengl32.dll exports only GL 1.1, the load fails, and the module refuses that and
// every later GL instance of the process, also once a good context is current.
TEST(WineFreshProcess, GlInstanceWithoutContextFailsAndKeepsFailing) {
    // Either flag means an earlier test already made a context or asked for an instance, after
    // which the no-context case can no longer be observed.
    ASSERT_FALSE(contextEverMade || instantiatedEver)
        << "this test needs a fresh process: run it alone (--gtest_filter=WineFreshProcess.*)";
    std::string error;
    ModuleDriver* module = loadedModule(error);
    ASSERT_NE(module, nullptr) << error;
    // No context may be current here; that is the precondition under test.
    ASSERT_EQ(wglGetCurrentContext(), nullptr);

    const fxhost::FfViewport viewport{0, 0, 64, 48};
    fxhost::FfMixed answer = module->instantiateRaw(&viewport);
    instantiatedEver = true;
    // A refusal shows in both halves: the unsigned value is the fail code and the pointer value is
    // 0xFFFFFFFF, not null, which is why instantiate also checks uintValue.
    EXPECT_EQ(answer.uintValue, kFfFail);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(answer.pointerValue),
              static_cast<std::uintptr_t>(0xFFFFFFFFu));

    fxhost::HeadlessGl* context = sharedContext(error);
    ASSERT_NE(context, nullptr) << "no WGL core context: " << error;
    // Confirms that creating the shared context left it current before the retries.
    ASSERT_NE(wglGetCurrentContext(), nullptr);
    fxhost::HostFramebuffer target;
    ASSERT_TRUE(target.create(context->gl(), 64, 48));
    context->gl().glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer());
    context->gl().glViewport(0, 0, 64, 48);
    // Three attempts with a good context and a bound framebuffer show that the refusal is kept,
    // not a one-off.
    for (int attempt = 0; attempt < 3; ++attempt) {
        answer = module->instantiateRaw(&viewport);
        EXPECT_EQ(answer.uintValue, kFfFail) << "attempt " << attempt;
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(answer.pointerValue),
                  static_cast<std::uintptr_t>(0xFFFFFFFFu))
            << "attempt " << attempt;
    }
    // Queries keep working without a GL instance.
    EXPECT_EQ(module->parameterCount(), 26u);
    target.release(context->gl());
}

TEST_F(WineModule, ExportsAndInformationRecord) {
    EXPECT_TRUE(module().hasSetLogCallback()) << "SetLogCallback is not exported undecorated";
    // Initialise is sent before the dispatch rules query the records.
    EXPECT_EQ(module().callUInt(fxhost::kInitialise, 0), kFfSuccess);
    WineDispatch dispatch(module());
    dispatchrules::expectInformationRecords(dispatch);
    dispatchrules::expectFixedAnswers(dispatch);
}

// The whole table through the DLL; the Linux comparison also checks the text of it against the
// Linux module's answers.
TEST_F(WineModule, ParameterTable) {
    WineDispatch dispatch(module());
    wisptrailtable::expectParameterTable(dispatch);

    const std::string directory = environment("VYRFX_FRAMES_DIR");
    // The table is written only when a frames folder is given, so this test also runs alone; the
    // Linux agreement test reads parameters.txt and compares it with its own describe().
    if (!directory.empty()) {
        std::string error;
        EXPECT_TRUE(wintest::writeText(directory + "/parameters.txt", module().describe(), error))
            << error;
    }
}

TEST_F(WineModule, OutOfRangeIndicesNullRecordsAndUnknownCodesFail) {
    // parameterCount is also the first index past the table, which the out-of-range rules use.
    const std::uint32_t past = module().parameterCount();
    ASSERT_EQ(past, 26u);
    WineDispatch dispatch(module());
    dispatchrules::expectOutOfRangeIndicesFail(dispatch, past, false);
    dispatchrules::expectNullRecordsFail(dispatch, false);
    dispatchrules::expectRetiredAndUnknownCodesFail(dispatch, false);
    dispatchrules::expectInstanceCallsFailWithoutAnInstance(dispatch);
    // An option's element past its last.
    const fxhost::FfElementRef pastElement{0, 10};  // "Style" has 10 names
    EXPECT_EQ(module().callText(fxhost::kGetParameterElementName, ffPointer(&pastElement)),
              nullptr);
    char group[8] = {};
    // A maxToWrite of zero leaves no room even for the terminator, so the group query must fail
    // rather than write.
    fxhost::FfGetString noRoom{0, {group, 0}};
    EXPECT_EQ(module().callPointer(fxhost::kGetParamGroup, &noRoom), kFfFail);
}

TEST_F(WineGl, NullAndZeroInputFramesAreRefusedAndTheNextGoodFrameRenders) {
    fxhost::FfTexture texture = goodTexture();
    fxhost::FfTexture* list[1] = {&texture};
    fxhost::FfTexture* nullEntry[1] = {nullptr};
    struct Case {
        const char* what;
        std::uint32_t count;
        fxhost::FfTexture** textures;
        std::uint32_t handle;
        std::uint32_t width;
        std::uint32_t height;
    };
    const std::uint32_t w = wintest::kFrameWidth;
    const std::uint32_t h = wintest::kFrameHeight;
    // Each case breaks exactly one thing in an otherwise good record: the count, the list, its
    // first entry, the handle, the width or the height.
    const Case cases[] = {
        {"no input textures", 0, list, input_.name(), w, h},
        {"null texture list", 1, nullptr, input_.name(), w, h},
        {"null first texture", 1, nullEntry, input_.name(), w, h},
        {"zero texture handle", 1, list, 0, w, h},
        {"zero width", 1, list, input_.name(), 0, h},
        {"zero height", 1, list, input_.name(), w, 0},
    };
    for (const Case& c : cases) {
        // Reset every round, so only the current case's fields differ from the good texture.
        texture = goodTexture();
        texture.handle = c.handle;
        texture.width = c.width;
        texture.height = c.height;
        const fxhost::FfProcessOpenGL record{c.count, c.textures, target_.framebuffer()};
        EXPECT_EQ(process(&record, instance_), kFfFail) << c.what;
    }
    EXPECT_EQ(process(nullptr, instance_), kFfFail) << "null record";
    // A good frame straight after the refusals shows they left the instance usable.
    EXPECT_EQ(processGood(), kFfSuccess);
    // Reset because the last case left the height at zero, and list still points at this texture.
    texture = goodTexture();
    const fxhost::FfProcessOpenGL good{1, list, target_.framebuffer()};
    EXPECT_EQ(process(&good, nullptr), kFfFail) << "null instance";
    WineDispatch dispatch(module(), instance_);
    dispatchrules::expectNullRecordsFail(dispatch, true);
    // Input 0 answers 1 and index 1 fails, both asked with a live instance.
    EXPECT_EQ(module().callUInt(fxhost::kGetInputStatus, 0, instance_), 1u);
    EXPECT_EQ(module().callUInt(fxhost::kGetInputStatus, 1, instance_), kFfFail);
    EXPECT_EQ(processGood(), kFfSuccess);
}

TEST_F(WineGl, NonFiniteAndOutOfRangeSetsChangeNothing) {
    const int detail = module().parameterIndex("Detail");
    const int style = module().parameterIndex("Style");
    ASSERT_GE(detail, 0);
    ASSERT_GE(style, 0);
    // Known good values are set first, so the reads below can show that the refused sets left them
    // unchanged.
    ASSERT_EQ(module().setFloat(instance_, static_cast<std::uint32_t>(detail), 0.3f), kFfSuccess);
    ASSERT_EQ(module().setFloat(instance_, static_cast<std::uint32_t>(style), 4.0f), kFfSuccess);
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(),
                         std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
    // Each non-finite value is refused on both a continuous parameter and an option parameter.
    for (float value : bad) {
        EXPECT_EQ(module().setFloat(instance_, static_cast<std::uint32_t>(detail), value), kFfFail);
        EXPECT_EQ(module().setFloat(instance_, static_cast<std::uint32_t>(style), value), kFfFail);
    }
    EXPECT_FLOAT_EQ(module().getFloat(instance_, static_cast<std::uint32_t>(detail)), 0.3f);
    EXPECT_FLOAT_EQ(module().getFloat(instance_, static_cast<std::uint32_t>(style)), 4.0f);

    WineDispatch dispatch(module(), instance_);
    dispatchrules::expectOutOfRangeIndicesFail(dispatch, module().parameterCount(), true);
    // Clamping by kind and the displays, through the DLL.
    for (const wisptrailtable::SetCase& c : wisptrailtable::setCases()) {
        SCOPED_TRACE(std::to_string(c.index) + " <- " + std::to_string(c.value));
        EXPECT_EQ(module().setFloat(instance_, c.index, c.value), kFfSuccess);
        // Compared as bits, so a stored value that is off in the last bit or in the sign of zero
        // fails.
        EXPECT_EQ(ffFloatToBits(module().getFloat(instance_, c.index)), ffFloatToBits(c.stored));
        const char* display =
            module().callText(fxhost::kGetParameterDisplay, ffUInt(c.index), instance_);
        ASSERT_NE(display, nullptr);
        EXPECT_STREQ(display, c.display);
    }
    // Bad beat information is ignored and frames still render.
    EXPECT_EQ(module().setBeatInfo(instance_, std::numeric_limits<float>::quiet_NaN(),
                                   std::numeric_limits<float>::infinity()),
              kFfSuccess);
    EXPECT_EQ(processGood(), kFfSuccess);
}

// A host that has set a comma-decimal locale (the C runtime's locale, which the DLL shares)
// reads the numeric displays with a point all the same.
TEST_F(WineGl, NumericDisplaysPrintAPointUnderACommaLocale) {
    const int offset = module().parameterIndex("Echo Offset X");
    ASSERT_GE(offset, 0);
    const auto index = static_cast<std::uint32_t>(offset);
    // A Windows locale name; the test fails rather than skips when the locale is missing.
    ASSERT_NE(std::setlocale(LC_ALL, "German_Germany.1252"), nullptr) << "no German locale";
    char probe[16] = {};
    // probe is written under the comma locale and checked after switching back, proving the locale
    // was really active while the displays were read.
    std::snprintf(probe, sizeof probe, "%.2f", 0.5);
    std::vector<std::string> displays;
    for (float value : {0.1f, -0.1f}) {
        EXPECT_EQ(module().setFloat(instance_, index, value), kFfSuccess);
        const char* display =
            module().callText(fxhost::kGetParameterDisplay, ffUInt(index), instance_);
        displays.push_back(display != nullptr ? display : "(null)");
    }
    // Restored before any assertion, so a failure cannot leave later tests under the comma locale.
    std::setlocale(LC_ALL, "C");
    ASSERT_STREQ(probe, "0,50") << "the locale writes a comma, or this test proves nothing";
    EXPECT_EQ(displays, (std::vector<std::string>{"0.10", "-0.10"}));
}

// After a frame the DLL leaves the host's GL state at the documented baseline, through Wine's
// WGL as on Linux: host framebuffer bound, blending off, no program, no vertex array, unit 0
// active with no texture on the units the effect uses, the host's viewport as it was.
TEST_F(WineGl, FrameLeavesTheHostStateAtTheBaseline) {
    const fxhost::HostGl& g = gl();
    for (int frame = 0; frame < 3; ++frame) {
        SCOPED_TRACE(frame);
        fxhost::FfTexture texture = goodTexture();
        fxhost::FfTexture* list[1] = {&texture};
        const fxhost::FfProcessOpenGL record{1, list, target_.framebuffer()};
        g.glBindFramebuffer(GL_FRAMEBUFFER, target_.framebuffer());
        // An offset viewport smaller than the frame, so a module that leaves its own full-size
        // viewport behind fails the check below.
        g.glViewport(3, 4, 150, 110);
        ASSERT_EQ(module().callPointer(fxhost::kProcessOpenGL, &record, instance_), kFfSuccess);
        GLint value = -1;
        g.glGetIntegerv(GL_FRAMEBUFFER_BINDING, &value);
        EXPECT_EQ(value, static_cast<GLint>(target_.framebuffer()));
        EXPECT_EQ(g.glIsEnabled(GL_BLEND), GL_FALSE);
        g.glGetIntegerv(GL_CURRENT_PROGRAM, &value);
        EXPECT_EQ(value, 0);
        g.glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &value);
        EXPECT_EQ(value, 0);
        g.glGetIntegerv(GL_ACTIVE_TEXTURE, &value);
        EXPECT_EQ(value, GL_TEXTURE0);
        GLint viewport[4] = {-1, -1, -1, -1};
        g.glGetIntegerv(GL_VIEWPORT, viewport);
        EXPECT_EQ(viewport[0], 3);
        EXPECT_EQ(viewport[1], 4);
        EXPECT_EQ(viewport[2], 150);
        EXPECT_EQ(viewport[3], 110);
        // Units 0 and 1 are checked for both 2D and array bindings.
        for (GLenum unit : {GL_TEXTURE0, GL_TEXTURE0 + 1}) {
            g.glActiveTexture(unit);
            GLint bound2d = -1;
            GLint boundArray = -1;
            g.glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound2d);
            g.glGetIntegerv(GL_TEXTURE_BINDING_2D_ARRAY, &boundArray);
            EXPECT_EQ(bound2d, 0) << "unit " << (unit - GL_TEXTURE0);
            EXPECT_EQ(boundArray, 0) << "unit " << (unit - GL_TEXTURE0);
        }
        // Unit 0 is made active again, so this test's own probing leaves the state as the next
        // frame expects it.
        g.glActiveTexture(GL_TEXTURE0);
        // Any GL error raised by the frame or by the queries fails that frame.
        EXPECT_EQ(g.glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
}

// Renders the frame set and writes it out for the Linux comparison.
TEST_F(WineGl, RendersTheFrameSet) {
    std::string error;
    // The same fixed-step check as on the Linux side, since frames rendered on different clocks
    // could not match.
    ASSERT_TRUE(wintest::fixedStepIsSet(error)) << error;
    const std::string directory = environment("VYRFX_FRAMES_DIR");
    ASSERT_FALSE(directory.empty()) << "VYRFX_FRAMES_DIR names no folder for the frames";
    int written = 0;
    for (const wintest::Scene& scene : wintest::scenes()) {
        SCOPED_TRACE(scene.id);
        std::vector<std::vector<std::uint8_t>> frames;
        ASSERT_TRUE(wintest::renderScene(module(), gl(), scene, frames, error)) << error;
        ASSERT_EQ(frames.size(), static_cast<std::size_t>(scene.frames));
        // The performer moves, so the last frame cannot equal the first.
        EXPECT_NE(frames.front(), frames.back());
        for (int f = 0; f < scene.frames; ++f) {
            // Names come from frameFileName, which the Linux test uses to find each frame again.
            ASSERT_TRUE(wintest::writeFrame(directory + "/" + wintest::frameFileName(scene, f),
                                            wintest::kFrameWidth, wintest::kFrameHeight,
                                            frames[static_cast<std::size_t>(f)], error))
                << error;
            ++written;
        }
    }
    std::printf("[wine] wrote %d frames to %s\n", written, directory.c_str());
}

}  // namespace
