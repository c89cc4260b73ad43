// Faults a stage machine meets: a history that cannot be allocated, shaders that do not
// compile or link, entry points that do not load, frames at the wrong time, nonsense from the
// host's clock and beat, a host that never connects. Each has its outcome and none crashes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "effect/Wisptrail.h"
#include "ffgl/FFGLTypes.h"
#include "gl/GlEntryPoints.h"
#include "tests/robustness/RobustFixture.h"

namespace rbtest {
namespace {

class Faults : public RobustGlTest {};

// What a history allocation failure must give: every frame accepted, the baseline state,
// no history object left behind after any frame, and on screen the performer over the
// background without echoes, exactly as a fresh instance shows the same input.
void runWithoutHistory(const rb::HostSurfaces& host, bool oversize) {
    constexpr int kFrames = 12;
    std::vector<rb::Input> inputs;
    for (int i = 0; i < kFrames; ++i) {
        inputs.push_back(
            host.makeInput(64, 48, 64, 48, 3u, 0.2f + 0.05f * static_cast<float>(i), 0.5f));
    }
    rb::Target target = host.makeTarget(64, 48);
    rb::Target reference = host.makeTarget(64, 48);

    // A healthy instance over the same frames shows echoes: the check below can see them.
    void* healthy = rb::instantiate(64, 48);
    ASSERT_NE(healthy, nullptr);
    for (const rb::Input& in : inputs)
        ASSERT_EQ(host.process(healthy, in, reference), fxhost::kFfSuccess);
    const std::vector<std::uint8_t> withEchoes = host.readPixels(reference);
    EXPECT_TRUE(rb::deinstantiate(healthy));

    void* instance = rb::instantiate(64, 48);
    ASSERT_NE(instance, nullptr);
    if (oversize) {
        rb::GlTracker::faults().oversizeTexImage3D = true;
    } else {
        rb::GlTracker::faults().incompleteFramebuffer = true;
    }
    for (int i = 0; i < kFrames; ++i) {
        ASSERT_EQ(host.process(instance, inputs[static_cast<std::size_t>(i)], target),
                  fxhost::kFfSuccess);
        const GLint viewport[4] = {0, 0, 64, 48};
        if (oversize) {
            // The refused allocation raised GL_INVALID_VALUE inside the module; nothing else may.
            const GLenum error = host.gl().glGetError();
            EXPECT_TRUE(error == GL_NO_ERROR || error == GL_INVALID_VALUE) << error;
            while (host.gl().glGetError() != GL_NO_ERROR) {
            }
        }
        EXPECT_EQ(host.baselineMismatch(target.framebuffer, viewport), "") << "frame " << i;
        EXPECT_TRUE(rb::GlTracker::live().framebuffers.empty()) << "frame " << i;
    }
    const std::vector<std::uint8_t> faulted = host.readPixels(target);
    rb::GlTracker::faults() = rb::GlFaults{};

    // A fresh instance's first frame has no echoes yet: the faulted one must look the same.
    void* fresh = rb::instantiate(64, 48);
    ASSERT_NE(fresh, nullptr);
    ASSERT_EQ(host.process(fresh, inputs.back(), reference), fxhost::kFfSuccess);
    const std::vector<std::uint8_t> noEchoes = host.readPixels(reference);
    EXPECT_EQ(differingBytes(faulted, noEchoes), 0u);
    EXPECT_GT(differingBytes(withEchoes, noEchoes), 0u);

    // Once the GL can allocate again, the history comes back on the next frame.
    for (const rb::Input& in : inputs)
        ASSERT_EQ(host.process(instance, in, target), fxhost::kFfSuccess);
    EXPECT_EQ(rb::GlTracker::live().framebuffers.size(), 2u * 48u);
    EXPECT_EQ(differingBytes(host.readPixels(target), withEchoes), 0u);

    EXPECT_TRUE(rb::deinstantiate(instance));
    EXPECT_TRUE(rb::deinstantiate(fresh));
    host.release(target);
    host.release(reference);
    for (rb::Input& in : inputs) host.release(in);
}

TEST_F(Faults, IncompleteHistoryFramebufferDrawsPerformerWithoutEchoes) {
    runWithoutHistory(host(), false);
    expectNoModuleObjectsLeft();
}

TEST_F(Faults, HistoryBeyondMaxTextureSizeDrawsPerformerWithoutEchoes) {
    runWithoutHistory(host(), true);
    expectNoModuleObjectsLeft();
}

enum class BuildFault { Compile, Link, Throw };

struct ShaderFault {
    int fragment;  // 0: the capture program's fragment stage, 1: the composite program's
    BuildFault how;
    const char* message;  // null: no message (a throw is no build failure to report)
};

void PrintTo(const ShaderFault& f, std::ostream* os) {
    *os << (f.fragment == 0 ? "capture" : "composite") << " program broken at "
        << (f.how == BuildFault::Compile ? "compile"
            : f.how == BuildFault::Link  ? "link"
                                         : "a throw");
}

class ShaderFaults : public Faults, public ::testing::WithParamInterface<ShaderFault> {};

TEST_P(ShaderFaults, InstantiationFailsWithItsMessageAndNoLeak) {
    const ShaderFault fault = GetParam();
    rb::GlTracker::faults().breakFragment = fault.fragment;
    rb::GlTracker::faults().breakByLink = fault.how == BuildFault::Link;
    rb::GlTracker::faults().breakByThrow = fault.how == BuildFault::Throw;
    rb::GlTracker::faults().fragmentsSeen = 0;

    ::testing::internal::CaptureStderr();
    const fxhost::FfMixed answer = [] {
        fxhost::FfViewport viewport{0, 0, 64, 48};
        return rb::call(fxhost::kInstantiateGL, fxhost::ffPointer(&viewport));
    }();
    const std::string text = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(answer.pointerValue,
              reinterpret_cast<void*>(static_cast<std::uintptr_t>(fxhost::kFfFail)));
    std::size_t messages = 0;
    for (std::size_t at = text.find("[VyrFX]"); at != std::string::npos;
         at = text.find("[VyrFX]", at + 1)) {
        ++messages;
    }
    if (fault.message != nullptr) {
        EXPECT_EQ(messages, 1u) << text;
        EXPECT_EQ(text.rfind(fault.message, 0), 0u) << text;
    } else {
        EXPECT_EQ(messages, 0u) << text;
    }
    // Whatever the build had made by then is gone: the first program, the half-built
    // second one's shader objects, the vertex array.
    expectNoModuleObjectsLeft();

    // The fault was one shader: the next instantiation builds and runs.
    rb::GlTracker::faults().breakFragment = -1;
    void* instance = rb::instantiate(64, 48);
    ASSERT_NE(instance, nullptr);
    rb::Input input = host().makeInput(64, 48, 64, 48, 1u);
    rb::Target target = host().makeTarget(64, 48);
    EXPECT_EQ(host().processChecked(instance, input, target), "");
    EXPECT_TRUE(rb::deinstantiate(instance));
    host().release(input);
    host().release(target);
    expectNoModuleObjectsLeft();
}

INSTANTIATE_TEST_SUITE_P(
    Builds, ShaderFaults,
    ::testing::Values(ShaderFault{0, BuildFault::Compile, "[VyrFX] shader ghost_capture failed:\n"},
                      ShaderFault{1, BuildFault::Compile, "[VyrFX] shader ghost_main failed:\n"},
                      ShaderFault{0, BuildFault::Link, "[VyrFX] link ghost_capture failed:\n"},
                      ShaderFault{1, BuildFault::Link, "[VyrFX] link ghost_main failed:\n"},
                      ShaderFault{0, BuildFault::Throw, nullptr},
                      ShaderFault{1, BuildFault::Throw, nullptr}),
    [](const ::testing::TestParamInfo<ShaderFault>& param) {
        const char* how = param.param.how == BuildFault::Compile ? "Compile"
                          : param.param.how == BuildFault::Link  ? "Link"
                                                                 : "Throw";
        return std::string(how) + (param.param.fragment == 0 ? "Capture" : "Composite");
    });

TEST_F(Faults, EntryPointsThatFailToLoadFailEveryInstantiationWithoutRetry) {
    // A required entry point the module never calls is missing from the context.
    rb::GlTracker::faults().unresolvedName = "glDeleteSync";
    EXPECT_EQ(rb::instantiate(64, 48), nullptr);
    const long resolvedOnce = rb::GlTracker::resolveCalls();
    EXPECT_EQ(resolvedOnce, fx::kGlEntryPointCount) << "every name is asked for once";

    // A better context later changes nothing: the load is not tried again.
    rb::GlTracker::faults().unresolvedName.clear();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(rb::instantiate(64, 48), nullptr);
    EXPECT_EQ(rb::GlTracker::resolveCalls(), resolvedOnce);
    // Queries without GL still answer.
    EXPECT_EQ(rb::parameterCount(), static_cast<std::uint32_t>(kParamCount));
    expectNoModuleObjectsLeft();
}

TEST_F(Faults, FrameBeforeInitGLAndAfterDeInitGLIsRefused) {
    ASSERT_TRUE(fx::ensureGlEntryPoints());
    rb::Input input = host().makeInput(32, 32, 32, 32, 2u);
    rb::Target target = host().makeTarget(32, 32);
    FFGLTextureStruct texture{32, 32, 32, 32, input.texture};
    FFGLTextureStruct* list[1] = {&texture};
    ProcessOpenGLStruct frame{1, list, target.framebuffer};
    FFGLViewportStruct viewport{0, 0, 32, 32};

    Wisptrail* effect = new Wisptrail();
    gl().glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
    EXPECT_EQ(effect->ProcessOpenGL(&frame), FF_FAIL);
    EXPECT_TRUE(rb::GlTracker::live().framebuffers.empty()) << "a refused frame draws nothing";
    ASSERT_EQ(effect->InitGL(&viewport), FF_SUCCESS);
    EXPECT_EQ(effect->ProcessOpenGL(&frame), FF_SUCCESS);
    EXPECT_EQ(effect->DeInitGL(), FF_SUCCESS);
    EXPECT_EQ(rb::GlTracker::live().total(), 0u);
    EXPECT_EQ(effect->ProcessOpenGL(&frame), FF_FAIL);
    EXPECT_EQ(rb::GlTracker::live().total(), 0u) << "a refused frame allocates nothing";
    EXPECT_EQ(effect->DeInitGL(), FF_SUCCESS) << "a second DeInitGL is harmless";
    // And it comes back: InitGL again, frames again.
    ASSERT_EQ(effect->InitGL(&viewport), FF_SUCCESS);
    EXPECT_EQ(effect->ProcessOpenGL(&frame), FF_SUCCESS);
    EXPECT_EQ(effect->DeInitGL(), FF_SUCCESS);
    delete effect;
    host().release(input);
    host().release(target);
    expectNoModuleObjectsLeft();
}

// Non-finite tempo and bar phase, and any host time, leave the picture exactly as if they had
// never been sent; the beat keeps running from the tempo the instance had.
TEST_F(Faults, BeatInfoAndTimeWithNonFiniteAndNegativeValues) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float badBeats[][2] = {{nan, nan},  {inf, inf},   {-inf, -inf},   {-120.0f, nan},
                                 {0.0f, inf}, {1.0f, -inf}, {1000.0f, nan}, {-0.0f, nan}};
    const double times[] = {std::nan(""),
                            std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity(),
                            -1.0,
                            -1e300,
                            0.0};
    rb::Input input = host().makeInput(48, 32, 64, 32, 5u);
    rb::Target a = host().makeTarget(48, 32);
    rb::Target b = host().makeTarget(48, 32);
    void* fed = rb::instantiate(48, 32);
    void* clean = rb::instantiate(48, 32);
    ASSERT_NE(fed, nullptr);
    ASSERT_NE(clean, nullptr);
    for (void* instance : {fed, clean}) {
        rb::setFloat(instance, kBeatFlash, 1.0f);
        rb::setFloat(instance, kEchoes, 4.0f);
    }
    for (int frame = 0; frame < 40; ++frame) {
        const float* beat = badBeats[frame % 8];
        EXPECT_EQ(rb::setBeat(fed, beat[0], beat[1]), fxhost::kFfSuccess);
        EXPECT_EQ(rb::setTime(fed, times[frame % 6]), fxhost::kFfSuccess);
        ASSERT_EQ(host().processChecked(fed, input, a), "");
        ASSERT_EQ(host().processChecked(clean, input, b), "");
        ASSERT_EQ(differingBytes(host().readPixels(a), host().readPixels(b)), 0u)
            << "frame " << frame;
    }
    EXPECT_EQ(rb::call(fxhost::kSetTime, fxhost::ffPointer(nullptr), fed).uintValue,
              fxhost::kFfFail);
    EXPECT_EQ(rb::call(fxhost::kSetBeatInfo, fxhost::ffPointer(nullptr), fed).uintValue,
              fxhost::kFfFail);

    // A negative bar phase is a position like any other (-0.25 is 0.75 of the bar): taken,
    // and frames go on.
    for (float phase : {-0.25f, -3.5f, -1e30f, -1e-42f}) {
        EXPECT_EQ(rb::setBeat(fed, 120.0f, phase), fxhost::kFfSuccess);
        EXPECT_EQ(host().processChecked(fed, input, a), "");
    }
    EXPECT_TRUE(rb::deinstantiate(fed));
    EXPECT_TRUE(rb::deinstantiate(clean));
    host().release(input);
    host().release(a);
    host().release(b);
    expectNoModuleObjectsLeft();
}

TEST_F(Faults, HostThatNeverConnects) {
    rb::Input input = host().makeInput(32, 32, 32, 32, 9u);
    rb::Target target = host().makeTarget(32, 32);
    void* instance = rb::instantiate(32, 32);
    ASSERT_NE(instance, nullptr);
    for (int frame = 0; frame < 5; ++frame) {
        std::uint32_t answer = fxhost::kFfFail;
        EXPECT_EQ(host().processChecked(instance, input, target, &answer), "");
        EXPECT_EQ(answer, fxhost::kFfSuccess);
    }
    EXPECT_TRUE(rb::deinstantiate(instance));
    // Connect and disconnect in any number and order are harmless too.
    instance = rb::instantiate(32, 32);
    ASSERT_NE(instance, nullptr);
    for (std::uint32_t code : {fxhost::kDisconnect, fxhost::kConnect, fxhost::kConnect,
                               fxhost::kDisconnect, fxhost::kDisconnect}) {
        EXPECT_EQ(rb::call(code, fxhost::ffUInt(0), instance).uintValue, fxhost::kFfSuccess);
    }
    EXPECT_EQ(host().processChecked(instance, input, target), "");
    EXPECT_TRUE(rb::deinstantiate(instance));
    host().release(input);
    host().release(target);
    expectNoModuleObjectsLeft();
}

// Outputs far beyond any texture size: the viewport is the host's affair, the history stays
// within its cap, and the frame is drawn without a fault.
TEST_F(Faults, OutputFarBeyondMaxTextureSize) {
    GLint maxSize = 0;
    gl().glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    ASSERT_GT(maxSize, 0);
    rb::Input input = host().makeInput(32, 32, 32, 32, 4u);
    rb::Target target = host().makeTarget(32, 32);
    const std::uint32_t big = static_cast<std::uint32_t>(maxSize) * 4u;
    void* instance = rb::instantiate(big, 16);
    ASSERT_NE(instance, nullptr);
    const std::uint32_t sizes[][2] = {{big, 16}, {big, big}, {16, big}, {0xFFFFFFFFu, 0xFFFFFFFFu}};
    for (const auto& size : sizes) {
        ASSERT_EQ(rb::resize(instance, size[0], size[1]), fxhost::kFfSuccess);
        EXPECT_EQ(host().process(instance, input, target), fxhost::kFfSuccess);
        while (gl().glGetError() != GL_NO_ERROR) {
        }
        GLint program = -1;
        gl().glGetIntegerv(GL_CURRENT_PROGRAM, &program);
        EXPECT_EQ(program, 0);
        EXPECT_LE(rb::GlTracker::live().framebuffers.size(), 48u);
    }
    EXPECT_TRUE(rb::deinstantiate(instance));
    host().release(input);
    host().release(target);
    expectNoModuleObjectsLeft();
}

}  // namespace
}  // namespace rbtest
