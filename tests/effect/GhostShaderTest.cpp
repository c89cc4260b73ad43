// The capture and composite programs on small frames in the headless context, read back as
// floats. The programs are driven the way the render hook drives them: DrawContext targets
// and units, uniforms through echo::setCaptureUniforms / setCompositeUniforms.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "effect/EchoSchedule.h"
#include "effect/GhostPasses.h"
#include "gl/DrawContext.h"
#include "gl/GlEntryPoints.h"
#include "gl/ShaderProgram.h"
#include "gl/TextureArray.h"
#include "tests/support/GlTestSupport.h"

namespace {

using Rgba = std::array<float, 4>;

constexpr float kTol = 2e-6f;

// Holds the two built programs, a DrawContext, the history array, and every texture and
// framebuffer a test creates, so TearDown can free them all together.
class GhostShaderTest : public fxtest::GlTest {
  protected:
    void SetUp() override {
        fxtest::GlTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(fx::ensureGlEntryPoints());
        ASSERT_TRUE(draw.init());
        // Source 0 builds the capture program, and every other index builds the composite program.
        for (std::size_t i = 0; i < echo::kProgramCount; ++i) {
            const echo::ProgramSource source = echo::programSource(i);
            fx::ShaderProgram& program = i == 0 ? capture : composite;
            ASSERT_TRUE(program.build(source.fragment, source.name, source.vertex))
                << program.log();
        }
    }

    void TearDown() override {
        // Every release below makes GL calls, so nothing is freed when no shared context exists.
        if (fxtest::sharedGl() == nullptr) return;
        capture.release();
        composite.release();
        history.release();
        draw.release();
        for (GLuint t : textures) fxtest::deleteTexture(t);
        for (auto& fb : framebuffers) fb.release(gl());
    }

    // Repeats one RGBA pixel over w x h texels and uploads it as a float texture that TearDown
    // deletes.
    GLuint solidInput(int w, int h, const Rgba& px) {
        std::vector<float> pixels;
        for (int i = 0; i < w * h; ++i) pixels.insert(pixels.end(), px.begin(), px.end());
        return input(w, h, pixels);
    }

    GLuint input(int w, int h, const std::vector<float>& pixels) {
        const GLuint t = fxtest::makeTextureRgba32F(w, h, pixels);
        textures.push_back(t);
        return t;
    }

    // A w x h history of 48 layers; `layer` gets (luma, matte) bytes from `texel(x)` per column.
    void makeHistory(int w, int h) { ASSERT_TRUE(history.ensure(w, h, 48, GL_RG8)); }

    // Writes one history layer at two bytes per texel, with the same texel(x) value on every row.
    // Unpack alignment drops to 1 for the tightly packed RG rows, then returns to 4, the GL
    // default, so later uploads are unaffected.
    template <typename F>
    void fillLayer(int layer, F texel) {
        std::vector<std::uint8_t> bytes;
        for (int y = 0; y < history.height(); ++y) {
            for (int x = 0; x < history.width(); ++x) {
                const std::array<std::uint8_t, 2> v = texel(x);
                bytes.push_back(v[0]);
                bytes.push_back(v[1]);
            }
        }
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glBindTexture(GL_TEXTURE_2D_ARRAY, history.texture());
        fx::gl.glTexSubImage3D(GL_TEXTURE_2D_ARRAY, 0, 0, 0, layer, history.width(),
                               history.height(), 1, GL_RG, GL_UNSIGNED_BYTE, bytes.data());
        glBindTexture(GL_TEXTURE_2D_ARRAY, 0);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    }

    // Each call adds a fresh float framebuffer, so a readback never sees an earlier draw and
    // results are not quantised to bytes. The returned reference is used only until the next call,
    // because emplace_back may move the stored framebuffers.
    fxhost::HostFramebuffer& target(int w, int h) {
        framebuffers.emplace_back();
        EXPECT_TRUE(framebuffers.back().create(gl(), static_cast<std::uint32_t>(w),
                                               static_cast<std::uint32_t>(h),
                                               fxhost::PixelFormat::Rgba32F));
        return framebuffers.back();
    }

    // Draws the capture program over the input into a new w x h target and reads back four floats
    // per texel. The tests expect them laid out as (luma, matte, 0, 1).
    std::vector<float> runCapture(GLuint in, int w, int h, const echo::CaptureUniforms& u) {
        fxhost::HostFramebuffer& fb = target(w, h);
        draw.beginFrame(fb.framebuffer());
        draw.bindHostTarget(w, h);
        capture.use();
        draw.bindTexture(echo::kInputUnit, in, GL_TEXTURE_2D);
        echo::setCaptureUniforms(capture, u);
        draw.drawFullscreenTriangle();
        draw.endFrame();
        return fxtest::readRgba32F(fb.framebuffer(), w, h);
    }

    // Works like runCapture, but the composite also samples the history array on kHistoryUnit, so
    // every composite test calls makeHistory first.
    std::vector<float> runComposite(GLuint in, int w, int h, const echo::CompositeUniforms& u) {
        fxhost::HostFramebuffer& fb = target(w, h);
        draw.beginFrame(fb.framebuffer());
        draw.bindHostTarget(w, h);
        composite.use();
        draw.bindTexture(echo::kInputUnit, in, GL_TEXTURE_2D);
        draw.bindTexture(echo::kHistoryUnit, history.texture(), GL_TEXTURE_2D_ARRAY);
        echo::setCompositeUniforms(composite, u);
        draw.drawFullscreenTriangle();
        draw.endFrame();
        return fxtest::readRgba32F(fb.framebuffer(), w, h);
    }

    // Pixels are row-major at four floats per texel. In a 4-wide frame, texel (1, 2) starts at (2
    // x 4 + 1) x 4 = 36.
    static Rgba at(const std::vector<float>& px, int w, int x, int y) {
        const std::size_t i = (static_cast<std::size_t>(y) * w + x) * 4;
        return {px[i], px[i + 1], px[i + 2], px[i + 3]};
    }

    fx::DrawContext draw;
    fx::ShaderProgram capture;
    fx::ShaderProgram composite;
    fx::TextureArray history;
    std::vector<GLuint> textures;
    std::vector<fxhost::HostFramebuffer> framebuffers;
};

void expectRgba(const Rgba& got, const Rgba& want, float tol, const std::string& what) {
    for (int c = 0; c < 4; ++c) {
        EXPECT_NEAR(got[c], want[c], tol) << what << ", channel " << c;
    }
}

// Key modes as the cases use them: 0 takes the input's alpha as matte, 5 keys the whole picture, 3
// is green screen, 1 is bright subject and 2 is dark subject. The half-covered red (0.5, 0, 0,
// 0.5) is divided by its alpha to full red first, so its luma is the Rec. 709 red weight, 0.2126,
// not half of it.
TEST_F(GhostShaderTest, CaptureStoresLumaAndMatte) {
    struct Case {
        const char* what;
        Rgba pixel;
        std::int32_t mode;
        float lumaValue, matte;
    };
    const Case cases[] = {
        {"opaque grey, input alpha", {0.5f, 0.5f, 0.5f, 1.0f}, 0, 0.5f, 1.0f},
        {"transparent, whole picture", {0.0f, 0.0f, 0.0f, 0.0f}, 5, 0.0f, 1.0f},
        {"transparent, input alpha", {0.0f, 0.0f, 0.0f, 0.0f}, 0, 0.0f, 0.0f},
        // Straight colour is luma'd, not weighted by the matte.
        {"half-covered red", {0.5f, 0.0f, 0.0f, 0.5f}, 0, 0.2126f, 0.5f},
        // Green screen: pure green keys out, and its colour loses the green spill.
        {"pure green, green screen", {0.0f, 1.0f, 0.0f, 1.0f}, 3, 0.0f, 0.0f},
        {"white, bright subject", {1.0f, 1.0f, 1.0f, 1.0f}, 1, 1.0f, 1.0f},
        {"black, dark subject", {0.0f, 0.0f, 0.0f, 1.0f}, 2, 0.0f, 1.0f},
    };
    for (const Case& c : cases) {
        echo::CaptureUniforms u;
        u.matte = c.mode;
        const std::vector<float> out = runCapture(solidInput(4, 4, c.pixel), 4, 4, u);
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 4; ++x) {
                expectRgba(at(out, 4, x, y), {c.lumaValue, c.matte, 0.0f, 1.0f}, 1e-5f, c.what);
            }
        }
    }
}

// Captures into layer 7 through the history's own layer framebuffer instead of a host target. RG8
// storage turns luma 0.5 into 127.5, so 128 is accepted within 1, and the full matte becomes 255.
TEST_F(GhostShaderTest, CaptureIntoHistoryLayerQuantisesToBytes) {
    makeHistory(4, 4);
    const GLuint in = solidInput(4, 4, {0.5f, 0.5f, 0.5f, 1.0f});
    draw.beginFrame(0);
    history.bindLayerTarget(7);
    capture.use();
    draw.bindTexture(echo::kInputUnit, in, GL_TEXTURE_2D);
    echo::setCaptureUniforms(capture, echo::CaptureUniforms{});
    draw.drawFullscreenTriangle();
    draw.endFrame();
    // readRgba8 returns four bytes per texel, 64 for 4 x 4. The layer's luma and matte are bytes 0
    // and 1 of each texel.
    const std::vector<std::uint8_t> layer = fxtest::readRgba8(history.framebuffers()[7], 4, 4);
    ASSERT_EQ(layer.size(), 64u);
    for (int i = 0; i < 16; ++i) {
        EXPECT_NEAR(layer[i * 4 + 0], 128, 1) << "texel " << i;
        EXPECT_EQ(layer[i * 4 + 1], 255) << "texel " << i;
    }
    // Other layers stay cleared.
    const std::vector<std::uint8_t> other = fxtest::readRgba8(history.framebuffers()[6], 4, 4);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(other[i * 4 + 1], 0) << "texel " << i;
}

// Mix 0 must return the input bit for bit, checked with EXPECT_EQ rather than a tolerance,
// whatever the look, background, key mode, flash or echoes. The input is premultiplied, with
// alphas cycling through 0, 0.25, ..., 1 by i % 5.
TEST_F(GhostShaderTest, MixZeroReturnsTheInputExactly) {
    makeHistory(8, 4);
    fillLayer(0, [](int) { return std::array<std::uint8_t, 2>{40, 255}; });
    std::vector<float> pixels;
    for (int i = 0; i < 8 * 4; ++i) {
        const float a = static_cast<float>(i % 5) * 0.25f;
        pixels.insert(pixels.end(), {0.13f * a, 0.71f * a, static_cast<float>(i) / 64.0f * a, a});
    }
    const GLuint in = input(8, 4, pixels);
    const struct {
        std::int32_t style, background, matte;
        float flash;
    } cases[] = {{0, 0, 0, 0.25f}, {5, 3, 1, 0.0f}, {7, 4, 5, 0.1f}, {2, 5, 3, 0.0f}};
    for (const auto& c : cases) {
        echo::CompositeUniforms u;
        u.style = c.style;
        u.background = c.background;
        u.matte = c.matte;
        u.flash = c.flash;
        u.echoes = 8;
        for (float& a : u.alpha) a = 1.0f;
        u.mix = 0.0f;
        const std::vector<float> out = runComposite(in, 8, 4, u);
        ASSERT_EQ(out.size(), pixels.size());
        for (std::size_t i = 0; i < out.size(); ++i) {
            EXPECT_EQ(out[i], pixels[i]) << "style " << c.style << ", value " << i;
        }
    }
}

TEST_F(GhostShaderTest, PerformerBackgroundFlashAndMix) {
    makeHistory(4, 4);
    struct Case {
        const char* what;
        Rgba pixel;
        std::int32_t style, background;
        float flash, mix;
        Rgba expected;
        // Cases that stop before matte keep 0, the input's alpha.
        std::int32_t matte = 0;
    };
    // Flash moves each straight channel toward 1 by the flash amount: 0.2 + 0.25 x 0.8 = 0.4. The
    // half-matte case flashes straight (0.2, 0.4, 0.6) to (0.4, 0.55, 0.7) and halves it over
    // black. Mix 0.5 averages composite and input, alpha included: the half-matte performer over
    // white, (0.7, 0.6, 0.5, 1), and the input (0.2, 0.1, 0, 0.5) give (0.45, 0.35, 0.25, 0.75).
    // With the original background and a half subject, 0.1 + 0.5 x 0.05 = 0.125.
    const Case cases[] = {
        {"transparent bg, nothing keyed", {0, 0, 0, 0}, 0, 4, 0.0f, 1.0f, {0, 0, 0, 0}},
        {"cream", {0, 0, 0, 0}, 0, 0, 0.0f, 1.0f, {0.902f, 0.886f, 0.851f, 1}},
        {"black", {0, 0, 0, 0}, 1, 1, 0.0f, 1.0f, {0, 0, 0, 1}},
        {"white", {0, 0, 0, 0}, 0, 2, 0.0f, 1.0f, {1, 1, 1, 1}},
        {"custom colour", {0, 0, 0, 0}, 0, 5, 0.0f, 1.0f, {0.9f, 0.88f, 0.85f, 1}},
        {"own colours, opaque", {0.2f, 0.4f, 0.6f, 1}, 2, 1, 0.0f, 1.0f, {0.2f, 0.4f, 0.6f, 1}},
        {"flash 0.25", {0.2f, 0.4f, 0.6f, 1}, 2, 1, 0.25f, 1.0f, {0.4f, 0.55f, 0.7f, 1}},
        // Half matte: the flashed colour is weighted by the matte, then over black.
        {"flash, half matte",
         {0.1f, 0.2f, 0.3f, 0.5f},
         3,
         1,
         0.25f,
         1.0f,
         {0.2f, 0.275f, 0.35f, 1}},
        {"mix 0.5 over white", {0, 0, 0, 0}, 2, 2, 0.0f, 0.5f, {0.5f, 0.5f, 0.5f, 0.5f}},
        {"mix 0.5, half matte",
         {0.2f, 0.1f, 0.0f, 0.5f},
         2,
         2,
         0.0f,
         0.5f,
         {0.45f, 0.35f, 0.25f, 0.75f}},
        // Duotone with "Detail" 0.55 of a black performer: mix(fill, shadow, 0.55).
        {"duotone of black",
         {0, 0, 0, 1},
         0,
         1,
         0.0f,
         1.0f,
         {0.878f * 0.45f + 0.12f * 0.55f, 0.086f * 0.45f + 0.62f * 0.55f,
          0.118f * 0.45f + 0.58f * 0.55f, 1}},
        {"duotone of white", {1, 1, 1, 1}, 9, 1, 0.0f, 1.0f, {0.878f, 0.086f, 0.118f, 1}},
        {"x-ray of white", {1, 1, 1, 1}, 7, 1, 0.0f, 1.0f, {0.1f, 0.4f, 0.6f, 1}},
        {"x-ray of black", {0, 0, 0, 1}, 7, 1, 0.0f, 1.0f, {0.85f, 1.0f, 1.0f, 1}},
        // Original background: the subject leaves a hole the performer covers.
        {"original bg, subject", {0.2f, 0.4f, 0.6f, 1}, 2, 3, 0.0f, 1.0f, {0.2f, 0.4f, 0.6f, 1}},
        {"original bg, half subject",
         {0.1f, 0.2f, 0.3f, 0.5f},
         2,
         3,
         0.0f,
         1.0f,
         {0.125f, 0.25f, 0.375f, 0.625f}},
        // Bright-subject key on a dark pixel: no subject, the input itself is the background.
        {"original bg, no subject",
         {0.1f, 0.1f, 0.1f, 1},
         2,
         3,
         0.0f,
         1.0f,
         {0.1f, 0.1f, 0.1f, 1},
         1},
        {"green screen keys out", {0, 1, 0, 1}, 2, 1, 0.0f, 1.0f, {0, 0, 0, 1}, 3},
    };
    for (const Case& c : cases) {
        echo::CompositeUniforms u;
        u.style = c.style;
        u.background = c.background;
        u.flash = c.flash;
        u.mix = c.mix;
        u.matte = c.matte;
        const std::vector<float> out = runComposite(solidInput(4, 4, c.pixel), 4, 4, u);
        // The input is solid, so the single texel (1, 2) stands for the whole frame.
        expectRgba(at(out, 4, 1, 2), c.expected, 1e-5f, c.what);
    }
}

// Runs the schedule's background rule and the composite together. planFrame on a reset frame turns
// Red Pop Dark on cream into black, and the composite draws the background the plan names over a
// transparent input.
TEST_F(GhostShaderTest, RedPopDarkOnCreamIsBlack) {
    makeHistory(4, 4);
    struct Case {
        float style, background;
        Rgba expected;
    };
    const Case cases[] = {
        {1.0f, 0.0f, {0, 0, 0, 1}},
        {1.0f, 2.0f, {1, 1, 1, 1}},
        {0.0f, 0.0f, {0.902f, 0.886f, 0.851f, 1}},
    };
    for (const Case& c : cases) {
        echo::EchoState state;
        echo::EchoInputs in;
        in.deltaTime = 1.0f / 60.0f;
        in.params.style = c.style;
        in.params.background = c.background;
        const echo::EchoPlan plan = echo::planFrame(state, true, in);
        echo::CompositeUniforms u;
        u.style = plan.style;
        u.background = plan.background;
        const std::vector<float> out = runComposite(solidInput(4, 4, {0, 0, 0, 0}), 4, 4, u);
        expectRgba(at(out, 4, 2, 2), c.expected, 1e-6f,
                   "style " + std::to_string(c.style) + ", bg " + std::to_string(c.background));
    }
}

// One echo alone over black, from a layer of luma 0 or 1 and full matte, per look and slot.
TEST_F(GhostShaderTest, EchoColoursPerLookAndSlot) {
    makeHistory(4, 4);
    fillLayer(3, [](int) { return std::array<std::uint8_t, 2>{0, 255}; });    // L = 0
    fillLayer(9, [](int) { return std::array<std::uint8_t, 2>{255, 255}; });  // L = 1
    struct Case {
        const char* what;
        std::int32_t style, slot;
        float layer, time;
        Rgba expected;
    };
    const float red = 0.55f, green = 0.55f;
    const Case cases[] = {
        {"rgb trail 1", 2, 1, 3, 0, {0.95f * red, 0.12f * red, 0.10f * red, 1}},
        {"rgb trail 2", 2, 2, 3, 0, {0.05f * green, 0.85f * green, 0.55f * green, 1}},
        {"rgb trail 3", 2, 3, 3, 0, {0.95f * red, 0.12f * red, 0.10f * red, 1}},
        {"rgb trail 4", 2, 4, 3, 0, {0.05f * green, 0.85f * green, 0.55f * green, 1}},
        {"rgb trail 5", 2, 5, 3, 0, {0.95f * red, 0.12f * red, 0.10f * red, 1}},
        {"rgb trail 6", 2, 6, 3, 0, {0.05f * green, 0.85f * green, 0.55f * green, 1}},
        {"rgb trail 7", 2, 7, 3, 0, {0.95f * red, 0.12f * red, 0.10f * red, 1}},
        {"rgb trail 8, bright", 2, 8, 9, 0, {0.05f * 1.15f, 0.85f * 1.15f, 0.55f * 1.15f, 1}},
        {"red pop, dark", 0, 1, 3, 0, {0.98f, 0.98f, 0.98f, 1}},
        {"red pop dark, bright", 1, 2, 9, 0, {0.15f, 0.15f, 0.15f, 1}},
        {"ghost negative, dark", 3, 5, 3, 0, {0.98f, 0.98f, 0.98f, 1}},
        {"neon slot 1 (hue 0.94)", 4, 1, 3, 0, {0.6f, 0.09f, 0.2736f, 1}},
        {"neon slot 2 (hue 0.05)", 4, 2, 3, 0, {0.6f, 0.243f, 0.09f, 1}},
        // Rainbow slot 1 at t = 8.7 s: hue fract(0.13 + 0.87) = 0, red; independent of L.
        {"rainbow slot 1, t 8.7", 5, 1, 9, 8.7f, {1.0f, 0.1f, 0.1f, 1}},
        {"shadow trail",
         6,
         3,
         9,
         0,
         {0.05f + 0.15f * 0.12f, 0.05f + 0.15f * 0.62f, 0.05f + 0.15f * 0.58f, 1}},
        {"x-ray, dark (clamped)", 7, 1, 3, 0, {0.72f, 1.0f, 1.0f, 1}},
        {"duotone custom, bright", 8, 1, 9, 0, {1.0f, 1.0f, 1.0f, 1}},
        {"duotone custom, dark", 8, 1, 3, 0, {0.5f, 0.5f, 0.5f, 1}},
        {"stutter, dark", 9, 1, 3, 0, {1, 1, 1, 1}},
        {"stutter, bright", 9, 1, 9, 0, {0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        echo::CompositeUniforms u;
        u.style = c.style;
        u.background = 1;
        u.echoes = 8;
        u.time = c.time;
        // Only the slot under test gets a layer and an alpha; the other slots keep their
        // CompositeUniforms defaults.
        u.layer[c.slot - 1] = c.layer;
        u.alpha[c.slot - 1] = 1.0f;
        const std::vector<float> out = runComposite(solidInput(4, 4, {0, 0, 0, 0}), 4, 4, u);
        expectRgba(at(out, 4, 2, 1), c.expected, 1e-4f, c.what);
    }
}

// Uses Stutter over black: layer 1 (L 0) draws white, layer 2 (L 1) draws black, and layer 4 has
// no matte. Slot 1 is the newest and lies on top, so a half-black slot 1 over a half-white slot 2
// gives 0.5 x 0.5 = 0.25. With echoes 1 only slot 1 is read, so its matte-less layer 4 leaves
// black even though the other slots point at white.
TEST_F(GhostShaderTest, EchoLimitsAlphaAndLayering) {
    makeHistory(4, 4);
    fillLayer(1, [](int) { return std::array<std::uint8_t, 2>{0, 255}; });
    fillLayer(2, [](int) { return std::array<std::uint8_t, 2>{255, 255}; });
    fillLayer(4, [](int) { return std::array<std::uint8_t, 2>{0, 0}; });  // no matte
    struct Case {
        const char* what;
        std::int32_t echoes;
        // Entries a case leaves out are 0, meaning layer 0 and alpha 0, so those slots draw
        // nothing.
        std::array<float, 8> layer, alpha;
        Rgba expected;
    };
    const Case cases[] = {
        {"slots beyond the echo count are not read",
         1,
         {4, 1, 1, 1, 1, 1, 1, 1},
         {1, 1, 1, 1, 1, 1, 1, 1},
         {0, 0, 0, 1}},
        {"a layer with no matte leaves the background",
         8,
         {4, 4, 4, 4, 4, 4, 4, 4},
         {1, 1, 1, 1, 1, 1, 1, 1},
         {0, 0, 0, 1}},
        {"alpha at the threshold is skipped", 1, {1}, {0.001f}, {0, 0, 0, 1}},
        // Stutter: layer 1 is white (L 0), layer 2 black (L 1); slot 1 lies on top of slot 2.
        {"newer echo on top", 2, {2, 1}, {1, 1}, {0, 0, 0, 1}},
        {"older echo behind a half newer one", 2, {2, 1}, {0.5f, 1}, {0.5f, 0.5f, 0.5f, 1}},
        {"half older under a half newer", 2, {1, 2}, {0.5f, 0.5f}, {0.5f, 0.5f, 0.5f, 1}},
        {"half white over black", 1, {1}, {0.5f}, {0.5f, 0.5f, 0.5f, 1}},
        {"half white under half black", 2, {2, 1}, {0.5f, 0.5f}, {0.25f, 0.25f, 0.25f, 1}},
    };
    for (const Case& c : cases) {
        echo::CompositeUniforms u;
        u.style = 9;
        u.background = 1;
        u.echoes = c.echoes;
        for (int i = 0; i < 8; ++i) {
            u.layer[i] = c.layer[i];
            u.alpha[i] = c.alpha[i];
        }
        const std::vector<float> out = runComposite(solidInput(4, 4, {0, 0, 0, 0}), 4, 4, u);
        expectRgba(at(out, 4, 1, 1), c.expected, 1e-5f, c.what);
    }
}

// Echo 8 shifts by 8 x offset[0] of the width, 0.8 x 20 = 16 columns. At offset 0.1, output
// columns 16..19 sample history columns 0..3, so the left-edge subject in columns 0 and 1 appears
// at 16 and 17, and lower columns sample left of the frame and show nothing. At offset -0.1,
// columns 0..3 sample history columns 16..19.
TEST_F(GhostShaderTest, OffsetEchoEightOnlyOnTheRightFifth) {
    constexpr int w = 20, h = 4;
    makeHistory(w, h);
    // Subject only in the two leftmost history columns (x < 0.1).
    fillLayer(5, [](int x) {
        return std::array<std::uint8_t, 2>{0, x < 2 ? std::uint8_t{255} : std::uint8_t{0}};
    });
    fillLayer(6, [](int) { return std::array<std::uint8_t, 2>{0, 255}; });
    struct Case {
        const char* what;
        float offsetX, layer;
        int firstEcho, lastEcho;  // output columns that show the echo
    };
    const Case cases[] = {
        {"subject at the left edge", 0.1f, 5, 16, 17},
        {"subject everywhere", 0.1f, 6, 16, 19},
        // Shifted left: echo 8 samples at uv.x + 0.8 and shows only on the left fifth.
        {"shifted left", -0.1f, 6, 0, 3},
    };
    for (const Case& c : cases) {
        echo::CompositeUniforms u;
        u.style = 9;  // white echo (L 0) over black
        u.background = 1;
        u.echoes = 8;
        u.offset[0] = c.offsetX;
        u.layer[7] = c.layer;
        u.alpha[7] = 1.0f;
        const std::vector<float> out = runComposite(solidInput(w, h, {0, 0, 0, 0}), w, h, u);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const bool echo = x >= c.firstEcho && x <= c.lastEcho;
                const float v = echo ? 1.0f : 0.0f;
                expectRgba(
                    at(out, w, x, y), {v, v, v, 1}, 1e-5f,
                    std::string(c.what) + " at " + std::to_string(x) + "," + std::to_string(y));
            }
        }
    }
}

// Look, background, key mode and echo count outside their ranges take the row the composite
// gives every other value: the Stutter echo with the performer in its own colours, the custom
// background colour, the input's alpha, and the echo count held to 0..8.
TEST_F(GhostShaderTest, ValuesOutsideTheirRangesTakeTheOtherRow) {
    makeHistory(4, 4);
    fillLayer(2, [](int) { return std::array<std::uint8_t, 2>{0, 255}; });  // L = 0, matte 1
    // Half covered: the performer lets half of what lies behind it through.
    const GLuint half = solidInput(4, 4, {0.1f, 0.2f, 0.3f, 0.5f});
    // All eight slots point at layer 2, which Stutter draws white, at alpha 0.5 unless given.
    auto uniforms = [](std::int32_t style, std::int32_t background, std::int32_t matte,
                       std::int32_t echoes, float alpha = 0.5f) {
        echo::CompositeUniforms u;
        u.style = style;
        u.background = background;
        u.matte = matte;
        u.echoes = echoes;
        for (int i = 0; i < 8; ++i) {
            u.layer[i] = 2.0f;
            u.alpha[i] = alpha;
        }
        return u;
    };
    struct Case {
        const char* what;
        echo::CompositeUniforms outside, inside;
    };
    const Case cases[] = {
        {"background 6 is the custom colour", uniforms(2, 6, 0, 1), uniforms(2, 5, 0, 1)},
        {"background -1 is the custom colour", uniforms(2, -1, 0, 1), uniforms(2, 5, 0, 1)},
        {"key mode 6 is the input's alpha", uniforms(2, 1, 6, 3), uniforms(2, 1, 0, 3)},
        {"key mode -1 is the input's alpha", uniforms(2, 1, -1, 3), uniforms(2, 1, 0, 3)},
        {"12 echoes are 8", uniforms(9, 1, 0, 12), uniforms(9, 1, 0, 8)},
        {"no echo at 0", uniforms(9, 1, 0, 0), uniforms(9, 1, 0, 8, 0.0f)},
        {"no echo at -3", uniforms(9, 1, 0, -3), uniforms(9, 1, 0, 8, 0.0f)},
    };
    // Each case renders once with the out-of-range value and once with its in-range counterpart,
    // and compares every float exactly.
    for (const Case& c : cases) {
        const std::vector<float> outside = runComposite(half, 4, 4, c.outside);
        const std::vector<float> inside = runComposite(half, 4, 4, c.inside);
        EXPECT_EQ(outside, inside) << c.what;
    }
    // The echoes do show where they are drawn: eight differ from none.
    EXPECT_NE(runComposite(half, 4, 4, uniforms(9, 1, 0, 8)),
              runComposite(half, 4, 4, uniforms(9, 1, 0, 8, 0.0f)));
    // Looks past the list: the Stutter echo (white for L 0, alpha 0.5 over black) behind the
    // performer in its own colours, (0.2, 0.4, 0.6) at half matte.
    for (std::int32_t style : {10, 12, -1}) {
        const std::vector<float> out = runComposite(half, 4, 4, uniforms(style, 1, 0, 1));
        // 0.1 + 0.5 x 0.5 = 0.35: the performer's premultiplied red plus half of the half-white
        // echo behind it.
        expectRgba(at(out, 4, 1, 1),
                   {0.1f + 0.5f * 0.5f, 0.2f + 0.5f * 0.5f, 0.3f + 0.5f * 0.5f, 1.0f}, 1e-5f,
                   "look " + std::to_string(style));
    }
}

}  // namespace
