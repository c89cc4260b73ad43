// The frame contract as a host observes it in its own GL context: the state the module
// leaves behind, where the picture is read from in the input texture, and how large the
// output is drawn.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/host/PluginFixture.h"

namespace {

using hosttest::GlInstanceTest;
namespace ff = fxhost;

constexpr GLenum kBlendMax = 0x8008;  // GL_MAX
// Units 0 to 7 are dirtied and inspected; units above these are not checked.
constexpr int kUnitsChecked = 8;

// GL objects that stand in for the host's own, kept across frames so the bindings left after each
// frame can be compared with their names; the 8x8 decoy is the framebuffer bound when the module
// is called.
struct DirtyState {
    GLuint sentinel2D = 0;
    GLuint sentinelArray = 0;
    GLuint vertexArray = 0;
    GLuint buffer = 0;
    GLuint decoyFramebuffer = 0;
    ff::HostFramebuffer decoy;
};

class FrameStateTest : public GlInstanceTest {
  protected:
    // Puts the GL into a state far from the baseline, the way a busy host might leave it.
    void dirty(DirtyState& s) {
        const ff::HostGl& g = gl();
        // Objects are made on the first call only; later calls rebind the same names, so the
        // sentinel values the checks compare against stay fixed across the whole loop.
        if (s.sentinel2D == 0) {
            g.glGenTextures(1, &s.sentinel2D);
            g.glGenTextures(1, &s.sentinelArray);
            g.glGenVertexArrays(1, &s.vertexArray);
            g.glGenBuffers(1, &s.buffer);
            s.decoy = fxtest::makeFramebuffer(8, 8);
        }
        // Every checked unit holds a host texture on both targets, so after the frame a unit
        // reading 0 was cleared by the module and one still holding a sentinel was left alone.
        for (int unit = 0; unit < kUnitsChecked; ++unit) {
            g.glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
            g.glBindTexture(GL_TEXTURE_2D, s.sentinel2D);
            g.glBindTexture(GL_TEXTURE_2D_ARRAY, s.sentinelArray);
        }
        // Unit 3 is left active rather than unit 0, so the later check on GL_ACTIVE_TEXTURE shows
        // the module resets it to GL_TEXTURE0 instead of merely keeping it.
        g.glActiveTexture(GL_TEXTURE0 + 3);
        g.glEnable(GL_BLEND);
        g.glBlendEquation(kBlendMax);
        g.glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE);
        g.glBindVertexArray(s.vertexArray);
        g.glBindBuffer(GL_ARRAY_BUFFER, s.buffer);
        // The decoy is bound and the viewport set to odd values, so the checks can tell which
        // framebuffer the module drew into and that the host's viewport survives the frame.
        g.glBindFramebuffer(GL_FRAMEBUFFER, s.decoy.framebuffer());
        g.glViewport(3, 5, 40, 30);
        // Drains errors left by the calls above, so the GL_NO_ERROR check after the frame reflects
        // only what the module did.
        while (g.glGetError() != GL_NO_ERROR) {
        }
    }

    void release(DirtyState& s) {
        const ff::HostGl& g = gl();
        g.glDeleteTextures(1, &s.sentinel2D);
        g.glDeleteTextures(1, &s.sentinelArray);
        g.glDeleteVertexArrays(1, &s.vertexArray);
        g.glDeleteBuffers(1, &s.buffer);
        s.decoy.release(g);
    }

    GLint integer(GLenum name) const {
        // Starts at -1 so a query that writes nothing does not pass for a binding of 0.
        GLint value = -1;
        gl().glGetIntegerv(name, &value);
        return value;
    }
};

TEST_F(FrameStateTest, StateAfterEachFrameIsTheBaseline) {
    DirtyState state;
    // Several frames with different settings: the first allocates history, later ones
    // capture or not, and one draws every echo.
    const float echoes[] = {1.0f, 8.0f, 3.0f};
    for (const float echoCount : echoes) {
        SCOPED_TRACE("echoes " + std::to_string(echoCount));
        ASSERT_TRUE(instance.setFloat(15, echoCount));
        dirty(state);
        ASSERT_TRUE(instance.process(inputRecord(), target.framebuffer()));

        // The baseline: blending off with equation ADD and factors ONE and ZERO, unit 0 active, no
        // program, vertex array or array buffer bound, both framebuffer bindings on the target
        // from the record, and the viewport exactly as the host set it.
        EXPECT_EQ(gl().glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        EXPECT_EQ(gl().glIsEnabled(GL_BLEND), GL_FALSE);
        EXPECT_EQ(integer(GL_BLEND_EQUATION_RGB), GL_FUNC_ADD);
        EXPECT_EQ(integer(GL_BLEND_EQUATION_ALPHA), GL_FUNC_ADD);
        EXPECT_EQ(integer(GL_BLEND_SRC_RGB), GL_ONE);
        EXPECT_EQ(integer(GL_BLEND_SRC_ALPHA), GL_ONE);
        EXPECT_EQ(integer(GL_BLEND_DST_RGB), GL_ZERO);
        EXPECT_EQ(integer(GL_BLEND_DST_ALPHA), GL_ZERO);
        EXPECT_EQ(integer(GL_ACTIVE_TEXTURE), GL_TEXTURE0);
        EXPECT_EQ(integer(GL_CURRENT_PROGRAM), 0);
        EXPECT_EQ(integer(GL_VERTEX_ARRAY_BINDING), 0);
        EXPECT_EQ(integer(GL_ARRAY_BUFFER_BINDING), 0);
        EXPECT_EQ(integer(GL_DRAW_FRAMEBUFFER_BINDING), static_cast<GLint>(target.framebuffer()));
        EXPECT_EQ(integer(GL_READ_FRAMEBUFFER_BINDING), static_cast<GLint>(target.framebuffer()));
        GLint viewport[4] = {-1, -1, -1, -1};
        gl().glGetIntegerv(GL_VIEWPORT, viewport);
        EXPECT_EQ(std::vector<GLint>(viewport, viewport + 4), (std::vector<GLint>{3, 5, 40, 30}));

        // A unit the module used is cleared; a unit it did not use keeps the host's texture.
        // Nothing of the module's own (its history, the input) stays bound anywhere.
        for (int unit = 0; unit < kUnitsChecked; ++unit) {
            SCOPED_TRACE("unit " + std::to_string(unit));
            gl().glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
            const GLint plain = integer(GL_TEXTURE_BINDING_2D);
            const GLint array = integer(GL_TEXTURE_BINDING_2D_ARRAY);
            EXPECT_TRUE(plain == 0 || plain == static_cast<GLint>(state.sentinel2D)) << plain;
            EXPECT_TRUE(array == 0 || array == static_cast<GLint>(state.sentinelArray)) << array;
            if (unit == 0) {
                EXPECT_EQ(plain, 0) << "the input was bound on unit 0";
            }
        }
        // Leaves unit 0 active again, as the module did, before the next pass and the read-backs
        // below.
        gl().glActiveTexture(GL_TEXTURE0);
    }
    // The frames went into the framebuffer named in the frame record, not into the one that
    // happened to be bound when the host called.
    const std::vector<std::uint8_t> decoy = fxtest::readRgba8(state.decoy.framebuffer(), 8, 8);
    // The decoy, created zeroed and never drawn to, must still read as all zero bytes.
    EXPECT_EQ(decoy, std::vector<std::uint8_t>(8 * 8 * 4, 0));
    const std::vector<std::uint8_t> drawn = fxtest::readRgba8(target.framebuffer(), 1, 1);
    // The target's corner pixel is not all zero, so the frames did land there.
    EXPECT_NE(drawn, std::vector<std::uint8_t>(4, 0));
    release(state);
}

// Opaque picture with a pattern that tells every pixel apart (red = x, green = y, blue 128),
// inside a texture whose unused area is a colour the picture never has.
std::vector<std::uint8_t> patternedTexture(std::uint32_t width, std::uint32_t height,
                                           std::uint32_t textureWidth,
                                           std::uint32_t textureHeight) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(textureWidth) * textureHeight * 4);
    for (std::uint32_t y = 0; y < textureHeight; ++y) {
        for (std::uint32_t x = 0; x < textureWidth; ++x) {
            std::uint8_t* p = &pixels[(static_cast<std::size_t>(y) * textureWidth + x) * 4];
            const bool inside = x < width && y < height;
            // Inside the picture blue is 128, outside the texel is (0, 255, 0, 255), so any sample
            // taken from the unused area differs from every picture texel.
            p[0] = inside ? static_cast<std::uint8_t>(x % 251) : 0;
            p[1] = inside ? static_cast<std::uint8_t>(y % 241) : 255;
            p[2] = inside ? 128 : 0;
            p[3] = 255;
        }
    }
    return pixels;
}

// The picture fills the first width x height texels of a larger texture; with the hardware size in
// the record the module must scale its reads, e.g. 1280 / 2048 = 0.625 and 720 / 1024 = 0.703125,
// and never sample the unused area.
TEST_F(GlInstanceTest, PictureIsReadWithinItsPartOfTheTexture) {
    struct Case {
        std::uint32_t width, height, textureWidth, textureHeight;
        std::uint32_t hardwareWidth, hardwareHeight;  // as told to the module
    };
    const Case cases[] = {
        {1280, 720, 2048, 1024, 2048, 1024},  // maxUV (0.625, 0.703125)
        {100, 50, 128, 64, 128, 64},
        {64, 48, 64, 48, 0, 0},  // hardware size unknown: the whole texture
        {64, 48, 64, 48, 64, 48},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " in " +
                     std::to_string(c.textureWidth) + "x" + std::to_string(c.textureHeight));
        const std::vector<std::uint8_t> pixels =
            patternedTexture(c.width, c.height, c.textureWidth, c.textureHeight);
        ff::HostTexture texture;
        ASSERT_TRUE(texture.create(gl(), ff::PixelFormat::Rgba8, c.textureWidth, c.textureHeight,
                                   pixels.data()));
        ff::HostFramebuffer output =
            fxtest::makeFramebuffer(static_cast<int>(c.width), static_cast<int>(c.height));
        ff::PluginInstance fx;
        // The viewport equals the picture size, so output pixel (x, y) must match input texel (x,
        // y).
        ASSERT_TRUE(fx.instantiate(host, {0, 0, c.width, c.height})) << fx.error();
        ASSERT_TRUE(fx.setFloat(25, 0.0f));  // Mix 0: the output is the input's own sample
        const ff::FfTexture record{c.width, c.height, c.hardwareWidth, c.hardwareHeight,
                                   texture.name()};
        ASSERT_TRUE(fx.process(record, output.framebuffer()));
        std::vector<std::uint8_t> got;
        output.readRgba8(gl(), got);
        fx.deinstantiate();

        // At most five failures per case are reported so a wholly wrong output does not flood the
        // log; a difference of one level is allowed for sampling and rounding.
        int mismatches = 0;
        for (std::uint32_t y = 0; y < c.height && mismatches < 5; ++y) {
            for (std::uint32_t x = 0; x < c.width && mismatches < 5; ++x) {
                const std::uint8_t* g = &got[(static_cast<std::size_t>(y) * c.width + x) * 4];
                // The expected texel is found with the texture's own row length, because the
                // picture sits inside wider rows.
                const std::uint8_t* w =
                    &pixels[(static_cast<std::size_t>(y) * c.textureWidth + x) * 4];
                for (int k = 0; k < 4; ++k) {
                    if (std::abs(int{g[k]} - int{w[k]}) > 1) {
                        ADD_FAILURE() << "pixel (" << x << ", " << y << ") channel " << k
                                      << ": got " << int{g[k]} << ", input has " << int{w[k]};
                        ++mismatches;
                        break;
                    }
                }
            }
        }
        output.release(gl());
        texture.release(gl());
    }
}

// Which part of the host framebuffer a frame covers: the instance's viewport size, or the
// input's size on an axis where the viewport is 0.
TEST_F(GlInstanceTest, OutputSizeFollowsViewportWithInputFallback) {
    // The viewport given at instantiate, an optional resize, and the size expected to be drawn
    // from the canvas origin.
    struct Case {
        std::uint32_t viewportWidth, viewportHeight;
        std::uint32_t resizeWidth, resizeHeight;  // 0, 0: no resize
        std::uint32_t drawnWidth, drawnHeight;
    };
    // The fixture's input is 64x48: {0, 30} falls back to width 64 and draws 64x30, {0, 0} draws
    // the whole 64x48, and a resize to {0, 20} draws 64x20.
    const Case cases[] = {
        {0, 30, 0, 0, 64, 30},  {40, 0, 0, 0, 40, 48},    {0, 0, 0, 0, 64, 48},
        {80, 56, 0, 0, 80, 56}, {64, 48, 32, 16, 32, 16}, {64, 48, 0, 20, 64, 20},
    };
    // Larger than any drawn size, so pixels outside the drawn area can be seen to stay untouched.
    constexpr std::uint32_t kCanvasW = 96;
    constexpr std::uint32_t kCanvasH = 64;
    const std::uint8_t clearColour[4] = {255, 0, 255, 255};
    for (const Case& c : cases) {
        SCOPED_TRACE("viewport " + std::to_string(c.viewportWidth) + "x" +
                     std::to_string(c.viewportHeight) + " resize " + std::to_string(c.resizeWidth) +
                     "x" + std::to_string(c.resizeHeight));
        ff::HostFramebuffer canvas = fxtest::makeFramebuffer(kCanvasW, kCanvasH);
        // Magenta, matching clearColour, a colour the flat input never has.
        canvas.clear(gl(), 1.0f, 0.0f, 1.0f, 1.0f);
        ff::PluginInstance fx;
        ASSERT_TRUE(fx.instantiate(host, {0, 0, c.viewportWidth, c.viewportHeight})) << fx.error();
        if (c.resizeWidth != 0 || c.resizeHeight != 0) {
            ASSERT_TRUE(fx.resize({0, 0, c.resizeWidth, c.resizeHeight}));
        }
        // Mix 0 makes the drawn area the input's own colour, so drawn and untouched pixels are
        // easy to tell apart.
        ASSERT_TRUE(fx.setFloat(25, 0.0f));
        ASSERT_TRUE(fx.process(inputRecord(), canvas.framebuffer()));
        std::vector<std::uint8_t> got;
        canvas.readRgba8(gl(), got);
        fx.deinstantiate();
        canvas.release(gl());

        int wrong = 0;
        for (std::uint32_t y = 0; y < kCanvasH && wrong < 5; ++y) {
            for (std::uint32_t x = 0; x < kCanvasW && wrong < 5; ++x) {
                const std::uint8_t* p = &got[(static_cast<std::size_t>(y) * kCanvasW + x) * 4];
                // The drawn area is anchored at the canvas origin (0, 0).
                const bool drawn = x < c.drawnWidth && y < c.drawnHeight;
                // The fixture's input is a flat (200, 60, 30) picture.
                const std::uint8_t want[4] = {200, 60, 30, 255};
                const std::uint8_t* expected = drawn ? want : clearColour;
                for (int k = 0; k < 4; ++k) {
                    if (std::abs(int{p[k]} - int{expected[k]}) > 1) {
                        ADD_FAILURE() << "(" << x << ", " << y << ") "
                                      << (drawn ? "should be drawn" : "should be untouched")
                                      << ": channel " << k << " is " << int{p[k]};
                        ++wrong;
                        break;
                    }
                }
            }
        }
    }
}

// After one frame and deinstantiate, no program and no vertex array may stay bound, and no GL
// error may be pending.
TEST_F(GlInstanceTest, DeinstantiatedInstanceLeavesNoBoundObjects) {
    ASSERT_TRUE(instance.process(inputRecord(), target.framebuffer()));
    instance.deinstantiate();
    GLint value = -1;
    gl().glGetIntegerv(GL_CURRENT_PROGRAM, &value);
    EXPECT_EQ(value, 0);
    gl().glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &value);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(gl().glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
