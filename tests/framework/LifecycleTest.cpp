// GL set-up and tear-down of an instance, with the two vertex-array entry points stubbed so
// that no GL context is needed.
#include <gtest/gtest.h>

#include "ProbeEffect.h"
#include "gl/GlEntryPoints.h"
#include "gl/GlTestSeams.h"

namespace {

using fxtest::ProbeEffect;

int gGenerated = 0;
int gDeleted = 0;
GLuint gNextName = 11;

void APIENTRY stubGenVertexArrays(GLsizei n, GLuint* arrays) {
    for (GLsizei i = 0; i < n; ++i) arrays[i] = gNextName;
    ++gGenerated;
}
void APIENTRY stubDeleteVertexArrays(GLsizei, const GLuint*) {
    ++gDeleted;
}

class LifecycleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        saved = fx::saveGlLoadStateForTesting();
        fx::gl.glGenVertexArrays = &stubGenVertexArrays;
        fx::gl.glDeleteVertexArrays = &stubDeleteVertexArrays;
        gGenerated = 0;
        gDeleted = 0;
        gNextName = 11;
    }
    void TearDown() override { fx::restoreGlLoadStateForTesting(saved); }

    fx::GlLoadStateForTesting saved;
    const FFGLViewportStruct viewport{10, 20, 640, 480};
};

TEST_F(LifecycleTest, SuccessfulInitGLSetsBothFlagsAndKeepsTheViewport) {
    ProbeEffect effect;
    ASSERT_EQ(effect.InitGL(&viewport), FF_SUCCESS);
    EXPECT_TRUE(effect.glReady);
    EXPECT_TRUE(effect.effectGLReady);
    EXPECT_EQ(effect.initCalls, 1);
    EXPECT_EQ(effect.deinitCalls, 0);
    EXPECT_EQ(effect.drawContext.vertexArray(), 11u);
    EXPECT_EQ(effect.GetViewport().x, 10u);
    EXPECT_EQ(effect.GetViewport().y, 20u);
    EXPECT_EQ(effect.GetViewport().width, 640u);
    EXPECT_EQ(effect.GetViewport().height, 480u);

    ASSERT_EQ(effect.DeInitGL(), FF_SUCCESS);
    EXPECT_FALSE(effect.glReady);
    EXPECT_FALSE(effect.effectGLReady);
    EXPECT_EQ(effect.deinitCalls, 1);
    EXPECT_EQ(gDeleted, 1);
    EXPECT_EQ(effect.drawContext.vertexArray(), 0u);

    // A second tear-down neither calls the hook nor deletes again.
    ASSERT_EQ(effect.DeInitGL(), FF_SUCCESS);
    EXPECT_EQ(effect.deinitCalls, 1);
    EXPECT_EQ(gDeleted, 1);

    // Frames are refused once GL is gone.
    FFGLTextureStruct texture{64, 64, 64, 64, 5};
    FFGLTextureStruct* inputs[1] = {&texture};
    ProcessOpenGLStruct frame{1, inputs, 0};
    EXPECT_EQ(effect.ProcessOpenGL(&frame), FF_FAIL);
    EXPECT_EQ(effect.renderCalls, 0);
    EXPECT_EQ(effect.frameCounter, 0u);
}

// A set-up that fails and one that throws part-way (an allocation failure) are undone alike:
// the effect's tear-down runs once, for whatever it had built, and InitGL answers FF_FAIL.
TEST_F(LifecycleTest, FailedEffectSetUpIsUndoneOnce) {
    for (const bool throws : {false, true}) {
        SCOPED_TRACE(throws ? "initGL throws" : "initGL fails");
        gDeleted = 0;
        ProbeEffect effect;
        effect.initResult = false;
        effect.initThrows = throws;
        EXPECT_EQ(effect.InitGL(&viewport), FF_FAIL);
        EXPECT_EQ(effect.initCalls, 1);
        EXPECT_EQ(effect.deinitCalls, 1);
        EXPECT_EQ(gDeleted, 1);
        EXPECT_EQ(effect.drawContext.vertexArray(), 0u);
        EXPECT_FALSE(effect.glReady);
        EXPECT_FALSE(effect.effectGLReady);
        EXPECT_EQ(effect.GetViewport().width, 0u);

        // The tear-down that follows a failed set-up is harmless.
        EXPECT_EQ(effect.DeInitGL(), FF_SUCCESS);
        EXPECT_EQ(effect.deinitCalls, 1);
        EXPECT_EQ(gDeleted, 1);
    }
}

TEST_F(LifecycleTest, MissingVertexArrayFailsBeforeTheEffectHook) {
    gNextName = 0;
    ProbeEffect effect;
    EXPECT_EQ(effect.InitGL(&viewport), FF_FAIL);
    EXPECT_EQ(effect.initCalls, 0);
    EXPECT_EQ(effect.deinitCalls, 0);
    EXPECT_FALSE(effect.glReady);
    EXPECT_EQ(effect.InitGL(nullptr), FF_FAIL);
}

TEST_F(LifecycleTest, ParametersAndClockSurviveGLReinitialisation) {
    ProbeEffect effect;
    ASSERT_EQ(effect.SetFloatParameter(0, 0.08f), FF_SUCCESS);
    ASSERT_EQ(effect.SetTextParameter(7, "kept"), FF_SUCCESS);
    ASSERT_EQ(effect.InitGL(&viewport), FF_SUCCESS);
    effect.frameCounter = 42;
    ASSERT_EQ(effect.DeInitGL(), FF_SUCCESS);
    ASSERT_EQ(effect.InitGL(&viewport), FF_SUCCESS);
    EXPECT_EQ(effect.GetFloatParameter(0), 0.08f);
    EXPECT_STREQ(effect.GetTextParameter(7), "kept");
    EXPECT_EQ(effect.frameCounter, 42u);
    EXPECT_EQ(effect.initCalls, 2);
    ASSERT_EQ(effect.DeInitGL(), FF_SUCCESS);
}

}  // namespace
