/*
 * Tests fx::TextureArray, a 2D texture array with one framebuffer per layer. The fixture copies
 * the real table into gReal, then replaces eight entries with wrappers. The wrappers count calls,
 * record each glTexImage3D's parameters and note the framebuffer bound at each colour clear. Test
 * helpers call gReal directly, so their own GL work stays out of those records. The tests cover
 * one-time allocation, reallocation on any changed parameter, restored bindings, the transfer
 * format, zero layers, and a failed allocation whose layer targets no draw or clear reaches.
 */
#include <vector>

#include "gl/DrawContext.h"
#include "gl/GlEntryPoints.h"
#include "gl/ShaderProgram.h"
#include "gl/TextureArray.h"
#include "tests/gl/GlLayerTest.h"

namespace {

using fx::TextureArray;
using fxgltest::bindingOnUnit;
using fxgltest::getInteger;
using fxgltest::GlLayerTest;

#ifndef GL_INVALID_FRAMEBUFFER_OPERATION
// This is defined only when the included GL headers lack the name; the failed-target test compares
// draw errors against it.
#define GL_INVALID_FRAMEBUFFER_OPERATION 0x0506
#endif

// ---- counting wrappers around every table entry the array uses ----

int gCalls = 0;
int gFramebufferWork = 0;         // framebuffers made, attached, checked or cleared
std::vector<GLint> gClearedWith;  // the framebuffer bound at each colour clear
struct TexImageCall {
    GLint internalFormat;
    GLsizei depth;
    GLenum format;
    GLenum type;
};
std::vector<TexImageCall> gTexImages;
// A copy of the real table taken in SetUp; each wrapper forwards through it.
fx::GlEntryPoints gReal;

void APIENTRY cActiveTexture(GLenum t) {
    // The comma operator counts first, then forwards.
    ++gCalls, gReal.glActiveTexture(t);
}
void APIENTRY cTexImage3D(GLenum target, GLint level, GLint internalformat, GLsizei w, GLsizei h,
                          GLsizei d, GLint border, GLenum format, GLenum type, const void* px) {
    ++gCalls;
    // The parameters are recorded before forwarding, so the call is seen even if GL rejects it.
    gTexImages.push_back({internalformat, d, format, type});
    gReal.glTexImage3D(target, level, internalformat, w, h, d, border, format, type, px);
}
void APIENTRY cGenFramebuffers(GLsizei n, GLuint* f) {
    ++gCalls, gReal.glGenFramebuffers(n, f);
}
void APIENTRY cDeleteFramebuffers(GLsizei n, const GLuint* f) {
    ++gCalls, gReal.glDeleteFramebuffers(n, f);
}
void APIENTRY cBindFramebuffer(GLenum t, GLuint f) {
    ++gCalls, gReal.glBindFramebuffer(t, f);
}
void APIENTRY cFramebufferTextureLayer(GLenum t, GLenum a, GLuint tex, GLint l, GLint layer) {
    ++gCalls, ++gFramebufferWork, gReal.glFramebufferTextureLayer(t, a, tex, l, layer);
}
GLenum APIENTRY cCheckFramebufferStatus(GLenum t) {
    ++gCalls, ++gFramebufferWork;
    return gReal.glCheckFramebufferStatus(t);
}
void APIENTRY cClearBufferfv(GLenum b, GLint d, const GLfloat* v) {
    ++gCalls, ++gFramebufferWork;
    // glGetIntegerv is not a wrapped entry, so this query adds nothing to the counts.
    gClearedWith.push_back(fxgltest::getInteger(GL_FRAMEBUFFER_BINDING));
    gReal.glClearBufferfv(b, d, v);
}

class TextureArrayTest : public GlLayerTest {
  protected:
    void SetUp() override {
        GlLayerTest::SetUp();
        if (HasFatalFailure()) return;
        // The copy must happen before the replacements below, or gReal would hold the wrappers.
        gReal = fx::gl;
        gCalls = 0;
        gTexImages.clear();
        gClearedWith.clear();
        fx::gl.glActiveTexture = cActiveTexture;
        fx::gl.glTexImage3D = cTexImage3D;
        fx::gl.glGenFramebuffers = cGenFramebuffers;
        fx::gl.glDeleteFramebuffers = cDeleteFramebuffers;
        fx::gl.glBindFramebuffer = cBindFramebuffer;
        fx::gl.glFramebufferTextureLayer = cFramebufferTextureLayer;
        fx::gl.glCheckFramebufferStatus = cCheckFramebufferStatus;
        fx::gl.glClearBufferfv = cClearBufferfv;
    }

    // Every texel of every layer as RGBA floats (missing channels read as 0, alpha as 1).
    static std::vector<float> readLayers(const TextureArray& array) {
        // Every layer at 4 floats per texel: 8x4 with 3 layers gives 384 floats.
        std::vector<float> texels(static_cast<std::size_t>(array.width()) *
                                  static_cast<std::size_t>(array.height()) *
                                  static_cast<std::size_t>(array.layers()) * 4);
        const GLint unit = getInteger(GL_ACTIVE_TEXTURE);
        // Reads go through unit 0 via gReal, and both the unit and its array binding are restored,
        // so the helper leaves state and counts alone.
        gReal.glActiveTexture(GL_TEXTURE0);
        const GLint previous = getInteger(GL_TEXTURE_BINDING_2D_ARRAY);
        glBindTexture(GL_TEXTURE_2D_ARRAY, array.texture());
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        // glGetTexImage returns every layer of level 0 in one call, layer after layer, which
        // layerHolds indexes into.
        glGetTexImage(GL_TEXTURE_2D_ARRAY, 0, GL_RGBA, GL_FLOAT, texels.data());
        glBindTexture(GL_TEXTURE_2D_ARRAY, static_cast<GLuint>(previous));
        gReal.glActiveTexture(static_cast<GLenum>(unit));
        return texels;
    }
    static void fillLayer(TextureArray& array, int layer, float value) {
        array.bindLayerTarget(layer);
        const GLfloat colour[4] = {value, value, value, value};
        // The clear uses the real entry, so gClearedWith keeps only the array's own clears.
        gReal.glClearBufferfv(GL_COLOR, 0, colour);
        gReal.glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    // True when channels 0..channels-1 of every texel of `layer` equal `value`.
    static bool layerHolds(const std::vector<float>& texels, const TextureArray& array, int layer,
                           int channels, float value) {
        // One layer spans width * height * 4 floats; for 8x4 that is 128, so layer 2 starts at
        // index 256.
        const std::size_t perLayer = static_cast<std::size_t>(array.width() * array.height()) * 4;
        for (std::size_t i = perLayer * static_cast<std::size_t>(layer);
             i < perLayer * static_cast<std::size_t>(layer + 1); i += 4) {
            for (int c = 0; c < channels; ++c) {
                // The tolerance is one 8-bit step, since normalized 8-bit formats store a value
                // like 0.6 as the nearest n/255.
                if (std::abs(texels[i + static_cast<std::size_t>(c)] - value) > 1.0f / 255.0f) {
                    return false;
                }
            }
        }
        return true;
    }
};

TEST_F(TextureArrayTest, EnsureAllocatesClearedLayersOnceAndThenDoesNothing) {
    TextureArray array;
    // A true result means this call allocated.
    EXPECT_TRUE(array.ensure(8, 4, 3, GL_RG8));
    EXPECT_NE(array.texture(), 0u);
    // Fresh memory may happen to be zero; every layer is cleared all the same.
    EXPECT_EQ(gClearedWith,
              std::vector<GLint>(array.framebuffers().begin(), array.framebuffers().end()));
    EXPECT_EQ(array.width(), 8);
    EXPECT_EQ(array.height(), 4);
    EXPECT_EQ(array.layers(), 3);
    EXPECT_EQ(array.internalFormat(), static_cast<std::uint32_t>(GL_RG8));
    ASSERT_EQ(array.framebuffers().size(), 3u);
    for (std::uint32_t fb : array.framebuffers())
        EXPECT_EQ(fxgltest::extraGl().glIsFramebuffer(fb), GL_TRUE);

    gCalls = 0;
    const std::uint32_t texture = array.texture();
    // A matching request returns false and must make no wrapped call at all.
    EXPECT_FALSE(array.ensure(8, 4, 3, GL_RG8));
    EXPECT_EQ(gCalls, 0) << "a matching ensure made GL calls";
    EXPECT_EQ(array.texture(), texture);

    const std::vector<float> texels = readLayers(array);
    // Two channels are checked because GL_RG8 stores only red and green.
    for (int layer = 0; layer < 3; ++layer) EXPECT_TRUE(layerHolds(texels, array, layer, 2, 0.0f));

    // Each layer is its own target.
    fillLayer(array, 1, 0.6f);
    GLint viewport[4] = {};
    // Binding a layer target also sets the viewport to the array's size, 8x4 here.
    array.bindLayerTarget(2);
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 8);
    EXPECT_EQ(viewport[3], 4);
    EXPECT_EQ(getInteger(GL_FRAMEBUFFER_BINDING), static_cast<GLint>(array.framebuffers()[2]));
    gReal.glBindFramebuffer(GL_FRAMEBUFFER, 0);
    const std::vector<float> filled = readLayers(array);
    EXPECT_TRUE(layerHolds(filled, array, 0, 2, 0.0f));
    EXPECT_TRUE(layerHolds(filled, array, 1, 2, 0.6f));
    EXPECT_TRUE(layerHolds(filled, array, 2, 2, 0.0f));

    // The names are copied because release empties the vector before the deletion check.
    const std::vector<std::uint32_t> framebuffers = array.framebuffers();
    array.release();
    EXPECT_EQ(array.texture(), 0u);
    EXPECT_TRUE(array.framebuffers().empty());
    EXPECT_EQ(array.width() + array.height() + array.layers(), 0);
    EXPECT_EQ(glIsTexture(texture), GL_FALSE);
    for (std::uint32_t fb : framebuffers)
        EXPECT_EQ(fxgltest::extraGl().glIsFramebuffer(fb), GL_FALSE);
}

struct ChangeCase {
    const char* what;
    int width, height, layers;
    GLenum format;
    int channels;
};

TEST_F(TextureArrayTest, AnyChangedParameterReallocatesAndLosesTheOldContents) {
    const ChangeCase cases[] = {
        {"format only", 8, 4, 3, GL_RGBA8, 4},
        {"layers only", 8, 4, 5, GL_RG8, 2},
        {"width only", 6, 4, 3, GL_RG8, 2},
        {"height only", 8, 2, 3, GL_RG8, 2},
    };
    for (const ChangeCase& c : cases) {
        SCOPED_TRACE(c.what);
        TextureArray array;
        ASSERT_TRUE(array.ensure(8, 4, 3, GL_RG8));
        // All layers are filled with 0.8, so the zeros read after reallocation show the old
        // contents are gone.
        for (int layer = 0; layer < 3; ++layer) fillLayer(array, layer, 0.8f);
        ASSERT_TRUE(layerHolds(readLayers(array), array, 2, 2, 0.8f));

        EXPECT_TRUE(array.ensure(c.width, c.height, c.layers, c.format));
        EXPECT_EQ(array.layers(), c.layers);
        EXPECT_EQ(array.internalFormat(), static_cast<std::uint32_t>(c.format));
        EXPECT_EQ(array.framebuffers().size(), static_cast<std::size_t>(c.layers));
        const std::vector<float> texels = readLayers(array);
        for (int layer = 0; layer < c.layers; ++layer) {
            EXPECT_TRUE(layerHolds(texels, array, layer, c.channels, 0.0f)) << "layer " << layer;
        }
        // Once reallocated, the same request is a no-op again.
        EXPECT_FALSE(array.ensure(c.width, c.height, c.layers, c.format));
        array.release();
    }
}

TEST_F(TextureArrayTest, EnsureRestoresUnitArrayBindingAndFramebuffer) {
    fxgltest::FloatTarget host;
    ASSERT_TRUE(host.create(2, 2));
    GLuint hostsArray = 0;
    glGenTextures(1, &hostsArray);
    // hostsArray is bound on unit 0 while another unit is selected. The checks therefore see
    // whether ensure leaves the selected unit, unit 0's array binding and the host framebuffer as
    // they were.
    for (const int unit : {0, 3, 7}) {
        SCOPED_TRACE(unit);
        gReal.glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D_ARRAY, hostsArray);
        gReal.glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
        gReal.glBindFramebuffer(GL_FRAMEBUFFER, host.framebuffer());

        TextureArray array;
        ASSERT_TRUE(array.ensure(4, 4, 2, GL_RG8));
        EXPECT_EQ(getInteger(GL_FRAMEBUFFER_BINDING), static_cast<GLint>(host.framebuffer()));
        EXPECT_EQ(getInteger(GL_ACTIVE_TEXTURE), static_cast<GLint>(GL_TEXTURE0 + unit));
        EXPECT_EQ(bindingOnUnit(0, GL_TEXTURE_BINDING_2D_ARRAY), static_cast<GLint>(hostsArray));
        array.release();
    }
    gReal.glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteTextures(1, &hostsArray);
    host.release();
}

struct FormatCase {
    GLenum internalFormat;
    GLenum format;
    GLenum type;
};

TEST_F(TextureArrayTest, TransferFormatFollowsTheInternalFormat) {
    // The expected transfer pair for each internal format. RGBA32F is expected with
    // GL_UNSIGNED_BYTE, and only RGBA16F with GL_FLOAT.
    const FormatCase cases[] = {
        {GL_RG8, GL_RG, GL_UNSIGNED_BYTE},       {GL_R8, GL_RED, GL_UNSIGNED_BYTE},
        {GL_RGBA16F, GL_RGBA, GL_FLOAT},         {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE},
        {GL_RGBA32F, GL_RGBA, GL_UNSIGNED_BYTE},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.internalFormat);
        gTexImages.clear();
        TextureArray array;
        EXPECT_TRUE(array.ensure(4, 2, 2, c.internalFormat));
        ASSERT_EQ(gTexImages.size(), 1u);
        EXPECT_EQ(gTexImages[0].internalFormat, static_cast<GLint>(c.internalFormat));
        EXPECT_EQ(gTexImages[0].depth, 2);
        EXPECT_EQ(gTexImages[0].format, c.format);
        EXPECT_EQ(gTexImages[0].type, c.type);
        EXPECT_NE(array.texture(), 0u);
        EXPECT_EQ(array.framebuffers().size(), 2u);
        gReal.glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D_ARRAY, array.texture());
        GLint stored = 0;
        // This reads what GL actually stored, not just the parameter that was passed.
        glGetTexLevelParameteriv(GL_TEXTURE_2D_ARRAY, 0, GL_TEXTURE_INTERNAL_FORMAT, &stored);
        EXPECT_EQ(stored, static_cast<GLint>(c.internalFormat));
        glBindTexture(GL_TEXTURE_2D_ARRAY, 0);
        array.release();
    }
}

TEST_F(TextureArrayTest, ZeroLayersMakeATextureWithoutFramebuffers) {
    TextureArray array;
    // SetUp does not reset this counter, so the test zeroes it itself.
    gFramebufferWork = 0;
    gTexImages.clear();
    EXPECT_TRUE(array.ensure(4, 4, 0, GL_RG8));
    EXPECT_NE(array.texture(), 0u);
    EXPECT_TRUE(array.framebuffers().empty());
    EXPECT_EQ(array.layers(), 0);
    ASSERT_EQ(gTexImages.size(), 1u);
    // The texture is still allocated with a depth of 0, but no per-layer framebuffer is made.
    EXPECT_EQ(gTexImages[0].depth, 0);
    EXPECT_EQ(gFramebufferWork, 0) << "a framebuffer was made for a layer that does not exist";
    EXPECT_FALSE(array.ensure(4, 4, 0, GL_RG8));
    array.release();
}

// A failed allocation leaves an empty array; a layer target chosen then, or any layer out of
// range, is a framebuffer that no draw or clear gets through.
TEST_F(TextureArrayTest, FailedAllocationEmptiesTheArrayAndNothingReachesAnyTarget) {
    fxgltest::FloatTarget host;
    ASSERT_TRUE(host.create(4, 4));
    // The host is filled with a known colour, so any draw or clear that strays onto it would
    // change the read-back values.
    gReal.glBindFramebuffer(GL_FRAMEBUFFER, host.framebuffer());
    const GLfloat hostColour[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    gReal.glClearBufferfv(GL_COLOR, 0, hostColour);

    TextureArray array;
    // A layer of width 0 cannot be a complete attachment.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // A failed request still reports true, and the second identical attempt behaves the same
        // as the first.
        EXPECT_TRUE(array.ensure(0, 4, 3, GL_RG8));
        EXPECT_EQ(array.texture(), 0u);
        EXPECT_TRUE(array.framebuffers().empty());
        EXPECT_EQ(array.width() + array.height() + array.layers(), 0);
        EXPECT_EQ(array.internalFormat(), 0u);
        // The caller's framebuffer is still bound after the failure.
        EXPECT_EQ(getInteger(GL_FRAMEBUFFER_BINDING), static_cast<GLint>(host.framebuffer()));
    }
    EXPECT_TRUE(array.ensure(4, 4, -2, GL_RG8));  // a negative count is no allocation either
    EXPECT_EQ(array.texture(), 0u);
    EXPECT_TRUE(array.framebuffers().empty());

    fx::ShaderProgram white;
    ASSERT_TRUE(
        white.build("#version 410 core\nout vec4 fragColor;\n"
                    "void main() { fragColor = vec4(1.0); }\n",
                    "white"));
    fx::DrawContext context;
    ASSERT_TRUE(context.init());

    TextureArray history;
    ASSERT_TRUE(history.ensure(4, 4, 2, GL_RG8));
    struct Attempt {
        TextureArray* target;
        int layer;
    };
    // The four cases are the empty array at layers 0 and -1, and the allocated two-layer array at
    // layer 2 (one past its last) and at -1.
    for (const Attempt& a :
         {Attempt{&array, 0}, Attempt{&array, -1}, Attempt{&history, 2}, Attempt{&history, -1}}) {
        SCOPED_TRACE(testing::Message() << (a.target == &array ? "empty" : "allocated")
                                        << " array, layer " << a.layer);
        gReal.glBindFramebuffer(GL_FRAMEBUFFER, host.framebuffer());
        a.target->bindLayerTarget(a.layer);
        // The target bound is neither the host nor the default framebuffer, and the viewport is
        // 0x0.
        const GLint bound = getInteger(GL_FRAMEBUFFER_BINDING);
        EXPECT_NE(bound, static_cast<GLint>(host.framebuffer()));
        EXPECT_NE(bound, 0);
        GLint viewport[4] = {-1, -1, -1, -1};
        glGetIntegerv(GL_VIEWPORT, viewport);
        EXPECT_EQ(viewport[2], 0);
        EXPECT_EQ(viewport[3], 0);

        glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        white.use();
        context.drawFullscreenTriangle();
        // The draw is expected to fail with GL_INVALID_FRAMEBUFFER_OPERATION. Any further flags
        // are drained so that later checks and TearDown's error check start clean.
        GLenum error = glGetError();
        EXPECT_EQ(error, static_cast<GLenum>(GL_INVALID_FRAMEBUFFER_OPERATION));
        while (error != GL_NO_ERROR) error = glGetError();
        context.beginFrame(host.framebuffer());
        context.endFrame();

        const std::vector<float> pixels = host.read();
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            // The host channel i % 4 is compared with the colour it was cleared to, so any change
            // to any pixel fails.
            ASSERT_NEAR(pixels[i], hostColour[i % 4], 1e-6f) << "host pixel value " << i;
        }
        // The allocated array's layers must still be zero after the out-of-range attempts.
        const std::vector<float> layers = readLayers(history);
        EXPECT_TRUE(layerHolds(layers, history, 0, 2, 0.0f));
        EXPECT_TRUE(layerHolds(layers, history, 1, 2, 0.0f));
    }
    // After the failed allocations the array holds a nonzero discard framebuffer; release deletes
    // it and resets the name to 0.
    const std::uint32_t discard = array.discardFramebuffer();
    EXPECT_NE(discard, 0u);
    array.release();
    EXPECT_EQ(array.discardFramebuffer(), 0u);
    EXPECT_EQ(fxgltest::extraGl().glIsFramebuffer(discard), GL_FALSE);

    // Once the request is sound again the array allocates normally.
    EXPECT_TRUE(array.ensure(4, 4, 3, GL_RG8));
    EXPECT_NE(array.texture(), 0u);
    EXPECT_EQ(array.framebuffers().size(), 3u);

    // Every owner is released while the context is current, before it goes out of scope.
    array.release();
    history.release();
    context.release();
    white.release();
    host.release();
}

}  // namespace
