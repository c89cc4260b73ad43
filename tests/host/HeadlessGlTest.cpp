// The headless context and the host-side frame helpers.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/support/GlTestSupport.h"

namespace {

using fxtest::GlTest;

// Version 4.1 or later passes either on the major number (5.0) or on the minor one (4.1, 4.6); the
// profile mask must carry the core bit, the renderer string must be set, and the context's
// function table must be loaded.
TEST_F(GlTest, ContextIsCoreProfileOfAtLeast41) {
    const fxhost::HeadlessGl* context = fxtest::sharedGl();
    ASSERT_NE(context, nullptr);
    EXPECT_TRUE(context->majorVersion() > 4 ||
                (context->majorVersion() == 4 && context->minorVersion() >= 1))
        << context->versionText();
    GLint profile = 0;
    gl().glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
    EXPECT_NE(profile & GL_CONTEXT_CORE_PROFILE_BIT, 0);
    EXPECT_FALSE(context->renderer().empty());
    EXPECT_TRUE(context->gl().loaded());
}

// On one object: a second create while a context is live fails and says why, release may be called
// twice, makeCurrent after release fails with an error, and create then works again.
TEST(HeadlessGlLifecycle, CreateTwiceFailsAndReleaseIsRepeatable) {
    fxhost::HeadlessGl context;
    ASSERT_TRUE(context.create()) << context.error();
    EXPECT_FALSE(context.create());
    EXPECT_NE(context.error().find("live context"), std::string::npos) << context.error();
    context.release();
    EXPECT_FALSE(context.valid());
    context.release();
    EXPECT_FALSE(context.makeCurrent());
    EXPECT_FALSE(context.error().empty());
    // A released object can make a fresh context.
    ASSERT_TRUE(context.create()) << context.error();
    context.release();
}

// Version 9.9 cannot be reached, so create fails, the object stays invalid, and the error names
// headless GL.
TEST(HeadlessGlLifecycle, UnreachableVersionFailsWithReason) {
    fxhost::HeadlessGl context;
    EXPECT_FALSE(context.create(9, 9));
    EXPECT_FALSE(context.valid());
    EXPECT_NE(context.error().find("headless GL"), std::string::npos) << context.error();
}

// A loader that finds no function makes load fail, names glBindFramebuffer in the error, and
// leaves the table unloaded with null entries; a null loader fails as well.
TEST(HostGlTable, MissingEntryPointsAreNamedAndTableStaysEmpty) {
    fxhost::HostGl table;
    std::string error;
    EXPECT_FALSE(table.load([](const char*) -> void* { return nullptr; }, error));
    EXPECT_NE(error.find("glBindFramebuffer"), std::string::npos) << error;
    EXPECT_FALSE(table.loaded());
    EXPECT_EQ(table.glGetError, nullptr);
    EXPECT_FALSE(table.load(nullptr, error));
}

// Upload a picture into a larger texture, draw nothing, and read it back through a
// framebuffer: the helpers must keep rows bottom-up and leave the rest of the texture zero.
TEST_F(GlTest, UploadedPictureReadsBackInItsCorner) {
    // A 3x2 picture placed in the corner of a 4x4 texture.
    const int w = 3;
    const int h = 2;
    // Sized up front and filled by index: GCC 12 at -O2/-O3 misreads a growing
    // insert(end(), {...}) into an empty vector as a write past the end (-Wstringop-overflow).
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(w * h * 4));
    for (int i = 0; i < w * h; ++i) {
        std::uint8_t* texel = &pixels[static_cast<std::size_t>(i * 4)];
        texel[0] = static_cast<std::uint8_t>(10 * i);
        texel[1] = 200;
        texel[2] = 7;
        texel[3] = static_cast<std::uint8_t>(255 - i);
    }
    fxhost::HostTexture texture;
    // The last two arguments give the 4x4 hardware size, which hardwareWidth must report back.
    ASSERT_TRUE(texture.create(gl(), fxhost::PixelFormat::Rgba8, w, h, pixels.data(), 4, 4));
    EXPECT_EQ(texture.hardwareWidth(), 4u);
    GLuint fbo = 0;
    gl().glGenFramebuffers(1, &fbo);
    gl().glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    gl().glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture.name(),
                                0);
    ASSERT_EQ(gl().glCheckFramebufferStatus(GL_FRAMEBUFFER),
              static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    // Binding 0 before the read lets the check below show that readRgba8 put back this binding
    // rather than leaving fbo bound.
    gl().glBindFramebuffer(GL_FRAMEBUFFER, 0);
    const std::vector<std::uint8_t> all = fxtest::readRgba8(fbo, 4, 4);
    // 4 x 4 texels of 4 bytes each give 64 bytes.
    ASSERT_EQ(all.size(), 64u);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            for (int c = 0; c < 4; ++c) {
                // Row y of the read-back must equal row y of the upload, not flipped; e.g. x = 2,
                // y = 1 is texel 5, with red 50 and alpha 250.
                const std::uint8_t want =
                    (x < w && y < h) ? pixels[static_cast<std::size_t>((y * w + x) * 4 + c)] : 0;
                EXPECT_EQ(all[static_cast<std::size_t>((y * 4 + x) * 4 + c)], want)
                    << "x=" << x << " y=" << y << " c=" << c;
            }
        }
    }
    // The helper restored the framebuffer binding it found.
    GLint bound = -1;
    gl().glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(bound, 0);
    gl().glDeleteFramebuffers(1, &fbo);
    texture.release(gl());
}

TEST_F(GlTest, FramebufferClearsAndReadsBackInBothFormats) {
    struct Case {
        fxhost::PixelFormat format;
        float colour[4];
    };
    // Rgba8 clamps and quantises, so 0.5 reads as 127.5 rounded to 128, give or take one; Rgba32F
    // keeps 2.5 and -1.0 as given.
    const Case cases[] = {{fxhost::PixelFormat::Rgba8, {1.0f, 0.0f, 0.5f, 1.0f}},
                          {fxhost::PixelFormat::Rgba32F, {0.25f, 2.5f, -1.0f, 0.75f}}};
    for (const Case& c : cases) {
        fxhost::HostFramebuffer target = fxtest::makeFramebuffer(5, 3, c.format);
        ASSERT_NE(target.framebuffer(), 0u);
        target.clear(gl(), c.colour[0], c.colour[1], c.colour[2], c.colour[3]);
        if (c.format == fxhost::PixelFormat::Rgba8) {
            std::vector<std::uint8_t> got;
            target.readRgba8(gl(), got);
            ASSERT_EQ(got.size(), 5u * 3u * 4u);
            EXPECT_EQ(got[0], 255);
            EXPECT_EQ(got[1], 0);
            EXPECT_NEAR(got[2], 128, 1);
            EXPECT_EQ(got[got.size() - 1], 255);
        } else {
            std::vector<float> got;
            target.readRgba32F(gl(), got);
            ASSERT_EQ(got.size(), 5u * 3u * 4u);
            for (std::size_t i = 0; i < got.size(); ++i) {
                EXPECT_FLOAT_EQ(got[i], c.colour[i % 4]) << i;  // float targets keep range
            }
        }
        target.release(gl());
        // Release resets the framebuffer name to 0.
        EXPECT_EQ(target.framebuffer(), 0u);
    }
}

TEST_F(GlTest, BadSizesCreateNothing) {
    fxhost::HostTexture texture;
    // A zero width, 8x8 data with a 4x4 hardware size smaller than the picture, and a width of
    // 20000 are all refused, and the name stays 0.
    EXPECT_FALSE(texture.create(gl(), fxhost::PixelFormat::Rgba8, 0, 4, nullptr));
    EXPECT_FALSE(texture.create(gl(), fxhost::PixelFormat::Rgba8, 8, 8, nullptr, 4, 4));
    EXPECT_FALSE(texture.create(gl(), fxhost::PixelFormat::Rgba8, 20000, 4, nullptr));
    EXPECT_EQ(texture.name(), 0u);
    fxhost::HostFramebuffer target;
    // A 0x0 framebuffer is refused and keeps the name 0.
    EXPECT_FALSE(target.create(gl(), 0, 0));
    EXPECT_EQ(target.framebuffer(), 0u);
}

}  // namespace
