// Once the first frame has run, a frame allocates nothing on the heap: the schedule, the
// uniform lookups (cache hits) and both passes work in place. Global operator new is replaced
// in this binary (the allocation counter of the test support) to count the allocations that
// the code linked into it, the module's among it, makes while frames run.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "effect/Wisptrail.h"
#include "ffgl/FFGLTypes.h"
#include "gl/GlEntryPoints.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/GlTestSupport.h"

namespace {

class FrameAllocationTest : public fxtest::GlTest {};

TEST_F(FrameAllocationTest, FramesAfterTheFirstAllocateNothing) {
    // The frames capture into the history at the fixed step whatever the machine's speed.
    ASSERT_TRUE(fxtest::requireSixtiethStep());
    ASSERT_TRUE(fx::ensureGlEntryPoints());
    constexpr int w = 48, h = 24;
    fxhost::HostFramebuffer target = fxtest::makeFramebuffer(w, h);
    std::vector<std::uint8_t> px(w * h * 4, 0);
    for (std::size_t i = 0; i < px.size() / 2; ++i) px[i] = 255;
    const GLuint texture = fxtest::makeTextureRgba8(w, h, px);

    struct Setting {
        const char* what;
        float style, echoes, beatFlash, background;
        bool freeze;
    };
    const Setting settings[] = {
        {"defaults", 0.0f, 1.0f, 0.0f, 0.0f, false},
        {"8 echoes, beat flash, freeze", 2.0f, 8.0f, 1.0f, 3.0f, true},
        {"stutter, red pop dark", 9.0f, 4.0f, 0.0f, 0.0f, false},
    };
    for (const Setting& s : settings) {
        Wisptrail effect;
        const FFGLViewportStruct vp{0, 0, w, h};
        ASSERT_EQ(effect.InitGL(&vp), FF_SUCCESS);
        effect.SetFloatParameter(static_cast<FFUInt32>(effect.styleParam), s.style);
        effect.SetFloatParameter(static_cast<FFUInt32>(effect.echoesParam), s.echoes);
        effect.SetFloatParameter(static_cast<FFUInt32>(effect.beatFlashParam), s.beatFlash);
        effect.SetFloatParameter(static_cast<FFUInt32>(effect.backgroundParam), s.background);
        FFGLTextureStruct tex{w, h, w, h, texture};
        FFGLTextureStruct* inputs[] = {&tex};
        ProcessOpenGLStruct frame{1, inputs, target.framebuffer()};
        // The first frame allocates the history (its framebuffer list): the counter sees it.
        fxalloc::AllocationScope firstFrame;
        const FFResult first = effect.ProcessOpenGL(&frame);
        const std::uint64_t firstFrameAllocations = firstFrame.count();
        ASSERT_EQ(first, FF_SUCCESS);
        EXPECT_GT(firstFrameAllocations, 0u) << s.what;

        fxalloc::AllocationScope frames;
        bool ok = true;
        for (int n = 0; n < 40; ++n) {
            if (s.freeze && n == 10) {
                effect.SetFloatParameter(static_cast<FFUInt32>(effect.freezeEchoParam), 1.0f);
            }
            ok = ok && effect.ProcessOpenGL(&frame) == FF_SUCCESS;
        }
        const std::uint64_t frameAllocations = frames.count();
        EXPECT_TRUE(ok) << s.what;
        EXPECT_GE(effect.historyFilled, 2) << s.what;  // the frames did capture
        EXPECT_EQ(frameAllocations, 0u) << s.what;
        effect.DeInitGL();
    }
    fxtest::deleteTexture(texture);
    target.release(gl());
}

}  // namespace
