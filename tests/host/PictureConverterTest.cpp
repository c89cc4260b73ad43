// The row flip and alpha conversion between a top-row-first, straight-alpha host and the
// module, checked exhaustively: every 8-bit colour value against every alpha, in both
// directions, against the renderer's CPU formulas.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/PictureConverter.h"
#include "tests/support/GlTestSupport.h"

namespace {

using fxhost::PictureConversion;
using fxtest::GlTest;

constexpr int kSide = 256;  // x: colour value 0..255; picture row (top first): alpha 0..255

// The picture, top row first: red = x, green = 255 - x, blue = (x * 7) % 256, alpha = row.
std::vector<std::uint8_t> allPairsTopFirst() {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(kSide) * kSide * 4);
    for (int row = 0; row < kSide; ++row) {
        for (int x = 0; x < kSide; ++x) {
            std::uint8_t* p = &pixels[(static_cast<std::size_t>(row) * kSide + x) * 4];
            p[0] = static_cast<std::uint8_t>(x);
            p[1] = static_cast<std::uint8_t>(255 - x);
            p[2] = static_cast<std::uint8_t>((x * 7) % 256);
            p[3] = static_cast<std::uint8_t>(row);
        }
    }
    return pixels;
}

unsigned premultiplied(unsigned c, unsigned a) {
    return (c * a + 127u) / 255u;
}
unsigned straight(unsigned c, unsigned a) {
    if (a == 0) return 0;
    const unsigned v = (c * 255u + a / 2u) / a;
    return v > 255u ? 255u : v;
}

// Draws `conversion` of a texture whose GL rows are `rows` and returns the target's GL rows.
std::vector<std::uint8_t> convert(const fxhost::HostGl& gl, PictureConversion conversion,
                                  const std::vector<std::uint8_t>& rows) {
    fxhost::PictureConverter converter;
    std::string error;
    EXPECT_TRUE(converter.create(gl, error)) << error;
    const GLuint source = fxtest::makeTextureRgba8(kSide, kSide, rows);
    fxhost::HostFramebuffer target = fxtest::makeFramebuffer(kSide, kSide);
    converter.draw(conversion, source, target.framebuffer(), kSide, kSide);

    GLint program = -1, vertexArray = -1, texture = -1, framebuffer = -1;
    gl.glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    gl.glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vertexArray);
    gl.glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
    gl.glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
    EXPECT_EQ(program, 0);
    EXPECT_EQ(vertexArray, 0);
    EXPECT_EQ(texture, 0);
    EXPECT_EQ(framebuffer, static_cast<GLint>(target.framebuffer()));

    std::vector<std::uint8_t> out = fxtest::readRgba8(target.framebuffer(), kSide, kSide);
    target.release(gl);
    fxtest::deleteTexture(source);
    converter.release();
    gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return out;
}

// Converts the all-pairs picture and compares every pixel with `formula`. Source GL row k lands
// in target GL row (255 - k) in both directions; alpha passes unchanged.
void expectEveryPixel(const fxhost::HostGl& gl, PictureConversion conversion,
                      unsigned (*formula)(unsigned, unsigned)) {
    const std::vector<std::uint8_t> source = allPairsTopFirst();
    const std::vector<std::uint8_t> out = convert(gl, conversion, source);
    ASSERT_EQ(out.size(), source.size());
    int wrong = 0;
    for (int glRow = 0; glRow < kSide && wrong < 10; ++glRow) {
        const int sourceRow = kSide - 1 - glRow;
        for (int x = 0; x < kSide && wrong < 10; ++x) {
            const std::uint8_t* in = &source[(static_cast<std::size_t>(sourceRow) * kSide + x) * 4];
            const std::uint8_t* got = &out[(static_cast<std::size_t>(glRow) * kSide + x) * 4];
            for (int c = 0; c < 4; ++c) {
                const unsigned want = c == 3 ? in[3] : formula(in[c], in[3]);
                if (got[c] != want) {
                    ADD_FAILURE() << "channel " << c << " value " << int(in[c]) << " alpha "
                                  << int(in[3]) << " at GL row " << glRow << ": got " << int(got[c])
                                  << ", want " << want;
                    ++wrong;
                }
            }
        }
    }
}

// The host's texture holds the top row in GL row 0; the module's must hold the bottom row there.
TEST_F(GlTest, ToModuleFlipsRowsAndPremultipliesEveryValueLikeTheRenderer) {
    expectEveryPixel(gl(), PictureConversion::ToModule, premultiplied);
}

// The module's output holds the bottom row in GL row 0, premultiplied; the host gets the top row
// first, straight, with fully transparent pixels zeroed.
TEST_F(GlTest, FromModuleFlipsRowsAndUnpremultipliesEveryValueLikeTheRenderer) {
    expectEveryPixel(gl(), PictureConversion::FromModule, straight);
}

}  // namespace
