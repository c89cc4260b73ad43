// The common shader library evaluated on the GPU: every case below is one GLSL expression of
// type vec4, compiled into one fragment shader that includes the library and written to its
// own pixel of an RGBA32F target, then read back and compared.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "gl/DrawContext.h"
#include "gl/GlEntryPoints.h"
#include "gl/ShaderProgram.h"
#include "tests/gl/GlLayerTest.h"

namespace {

// One GPU check: an expression evaluated in its own pixel and compared component by component.
struct LibraryCase {
    const char* expression;  // GLSL, type vec4
    // The four components expected in the pixel, in RGBA order.
    float expected[4];
    // The same absolute bound is used for all four components through EXPECT_NEAR; 0 demands an
    // exact match.
    float tolerance;
};

// Reference values of the hashes at non-zero points were computed on the CPU in single
// precision. The hashes amplify rounding (their last step takes fract of values near 1000), and
// the compiler may fold one call site at compile time and evaluate another at run time, so
// cases that compare two evaluations allow 1e-3: any real fault is far larger.
const LibraryCase kCases[] = {
    // hashes
    {"vec4(hash11(0.0), hash12(vec2(0.0)), hash13(vec3(0.0)), 0.0)", {0, 0, 0, 0}, 1e-6f},
    {"vec4(hash11(1.0), hash12(vec2(1.0, 2.0)), hash13(vec3(1.0, 2.0, 3.0)), hash11(7.5))",
     {0.762968f, 0.938904f, 0.178833f, 0.789551f},
     3e-3f},
    {"vec4(hash22(vec2(1.0, 2.0)), hash12(vec2(5.0, 9.0)), 0.0)",
     {0.615204f, 0.104340f, 0.160156f, 0},
     3e-3f},
    {"vec4(hash32(vec2(1.0, 2.0)), 0.0)", {0.649841f, 0.139069f, 0.729889f, 0}, 3e-3f},
    // noise at lattice points and between them
    {"vec4(gnoise(vec2(0.0)), gnoise(vec2(3.0, -7.0)), gnoise(vec2(-12.0, 5.0)),"
     " gnoise(vec2(101.0, 77.0)))",
     {0, 0, 0, 0},
     1e-6f},
    {"vec4(vnoise(vec2(5.0, 9.0)) - hash12(vec2(5.0, 9.0)),"
     " vnoise(vec2(-3.0, 2.0)) - hash12(vec2(-3.0, 2.0)),"
     " vnoise3(vec3(4.0, -1.0, 7.0)) - hash13(vec3(4.0, -1.0, 7.0)),"
     " vnoise(vec2(5.0, 9.25)) - mix(hash12(vec2(5.0, 9.0)), hash12(vec2(5.0, 10.0)), 0.15625))",
     {0, 0, 0, 0},
     1e-3f},
    {"vec4(gnoise(vec2(0.5, 0.25)) - 1.4 * mix(mix(dot(hash22(vec2(0.0)) * 2.0 - 1.0,"
     " vec2(0.5, 0.25)), dot(hash22(vec2(1.0, 0.0)) * 2.0 - 1.0, vec2(-0.5, 0.25)), 0.5),"
     " mix(dot(hash22(vec2(0.0, 1.0)) * 2.0 - 1.0, vec2(0.5, -0.75)),"
     " dot(hash22(vec2(1.0)) * 2.0 - 1.0, vec2(-0.5, -0.75)), 0.5), 0.103515625), 0.0, 0.0,"
     " 0.0)",
     {0, 0, 0, 0},
     1e-3f},
    // value noise fades with 3f^2 - 2f^3: 0.15625 at f = 0.25
    {"vec4(vnoise3(vec3(4.25, -1.0, 7.0)) - mix(hash13(vec3(4.0, -1.0, 7.0)),"
     " hash13(vec3(5.0, -1.0, 7.0)), 0.15625),"
     " vnoise3(vec3(4.0, -1.0, 7.25)) - mix(hash13(vec3(4.0, -1.0, 7.0)),"
     " hash13(vec3(4.0, -1.0, 8.0)), 0.15625), 0.0, 0.0)",
     {0, 0, 0, 0},
     1e-3f},
    // fractal sums: no octave for oct <= 0, at most eight
    {"vec4(fbm(vec2(0.3, 0.7), 0), fbm(vec2(0.3, 0.7), -2), fbm3(vec3(0.3, 0.7, 0.2), 0),"
     " fbm3(vec3(0.3, 0.7, 0.2), -5))",
     {0, 0, 0, 0},
     0.0f},
    {"vec4(fbm(vec2(0.37, 0.61), 20) - fbm(vec2(0.37, 0.61), 8),"
     " fbm3(vec3(0.37, 0.61, 0.2), 20) - fbm3(vec3(0.37, 0.61, 0.2), 8),"
     " fbm(vec2(0.37, 0.61), 9) - fbm(vec2(0.37, 0.61), 8),"
     " step(1e-7, abs(fbm(vec2(0.37, 0.61), 8) - fbm(vec2(0.37, 0.61), 7))))",
     {0, 0, 0, 1},
     1e-4f},
    {"vec4(fbm(vec2(0.37, 0.61), 1) - 0.5 * gnoise(vec2(0.37, 0.61)),"
     " fbm(vec2(0.37, 0.61), 2) - 0.5 * gnoise(vec2(0.37, 0.61))"
     " - 0.25 * gnoise(vec2(0.37, 0.61) * 2.03 + vec2(17.1, 9.2)),"
     " fbm3(vec3(0.37, 0.61, 0.2), 1) - 0.5 * (vnoise3(vec3(0.37, 0.61, 0.2)) * 2.0 - 1.0),"
     " fbm3(vec3(0.37, 0.61, 0.2), 2) - 0.5 * (vnoise3(vec3(0.37, 0.61, 0.2)) * 2.0 - 1.0)"
     " - 0.25 * (vnoise3(vec3(0.37, 0.61, 0.2) * 2.02 + vec3(11.3, 5.7, 3.1)) * 2.0 - 1.0))",
     {0, 0, 0, 0},
     1e-3f},
    // the curl field is the fbm gradient turned by +90 degrees: (d/dy, -d/dx)
    {"vec4(dot(curl2(vec2(0.3, 0.8), 0.0), vec2(fbm(vec2(0.35, 0.8), 3) - fbm(vec2(0.25, 0.8), 3),"
     " fbm(vec2(0.3, 0.85), 3) - fbm(vec2(0.3, 0.75), 3)) / 0.1),"
     " curl2(vec2(0.3, 0.8), 0.0) - vec2(fbm(vec2(0.3, 0.85), 3) - fbm(vec2(0.3, 0.75), 3),"
     " fbm(vec2(0.25, 0.8), 3) - fbm(vec2(0.35, 0.8), 3)) / 0.1, 0.0)",
     {0, 0, 0, 0},
     2e-2f},
    // the curl field adds t to both coordinates
    {"vec4(curl2(vec2(0.3, 0.8), 0.25) - curl2(vec2(0.55, 1.05), 0.0), 0.0, 0.0)",
     {0, 0, 0, 0},
     2e-3f},
    // colour
    {"vec4(PI, luma(vec3(1.0)), luma(vec3(1.0, 0.0, 0.0)), luma(vec3(0.0, 0.0, 1.0)))",
     {3.14159265f, 1.0f, 0.2126f, 0.0722f},
     1e-6f},
    {"vec4(hsv2rgb(vec3(0.0, 1.0, 1.0)), 0.0)", {1, 0, 0, 0}, 1e-6f},
    {"vec4(hsv2rgb(vec3(1.0 / 3.0, 1.0, 1.0)), 0.0)", {0, 1, 0, 0}, 1e-5f},
    {"vec4(hsv2rgb(vec3(2.0 / 3.0, 1.0, 1.0)), 0.0)", {0, 0, 1, 0}, 1e-5f},
    {"vec4(hsv2rgb(vec3(0.77, 0.0, 0.6)), 0.0)", {0.6f, 0.6f, 0.6f, 0}, 1e-6f},
    {"vec4(hsv2rgb(vec3(0.5, 0.5, 1.0)), 0.0)", {0.5f, 1, 1, 0}, 1e-5f},
    {"vec4(rgb2hsv(vec3(1.0, 0.0, 0.0)), 0.0)", {0, 1, 1, 0}, 1e-6f},
    {"vec4(rgb2hsv(vec3(0.0, 1.0, 0.0)), 0.0)", {1.0f / 3.0f, 1, 1, 0}, 1e-6f},
    {"vec4(rgb2hsv(vec3(0.0, 0.0, 1.0)), 0.0)", {2.0f / 3.0f, 1, 1, 0}, 1e-6f},
    {"vec4(rgb2hsv(vec3(0.0)), 0.0)", {0, 0, 0, 0}, 1e-6f},
    {"vec4(rgb2hsv(vec3(0.5)), 0.0)", {0, 0, 0.5f, 0}, 1e-6f},
    {"vec4(rgb2hsv(hsv2rgb(vec3(0.3, 0.6, 0.8))), 0.0)", {0.3f, 0.6f, 0.8f, 0}, 1e-5f},
    {"vec4(median3(vec3(0.3, 0.9, 0.1)), median3(vec3(0.9, 0.1, 0.5)),"
     " median3(vec3(0.2, 0.2, 0.8)), median3(vec3(0.7, 0.4, 0.6)))",
     {0.3f, 0.5f, 0.2f, 0.6f},
     1e-6f},
    {"vec4(screenBlend(vec3(0.5, 0.0, 1.0), vec3(0.5, 1.0, 0.2)), 0.0)", {0.75f, 1, 1, 0}, 1e-6f},
    // premultiplied alpha
    {"unpremul(vec4(0.5, 0.25, 0.0, 0.5))", {1, 0.5f, 0, 0.5f}, 1e-6f},
    {"unpremul(vec4(0.3, 0.2, 0.1, 1e-5))", {0, 0, 0, 0}, 0.0f},
    {"unpremul(vec4(0.3, 0.2, 0.1, 0.0))", {0, 0, 0, 0}, 0.0f},
    {"premul(vec4(2.0, 0.5, -1.0, 1.5))", {1, 0.5f, 0, 1}, 1e-6f},
    {"premul(vec4(0.5, 1.0, 0.25, 0.5))", {0.25f, 0.5f, 0.125f, 0.5f}, 1e-6f},
    {"over(vec4(0.2, 0.3, 0.4, 1.0), vec4(0.9, 0.8, 0.7, 0.6))", {0.2f, 0.3f, 0.4f, 1}, 1e-6f},
    {"over(vec4(0.0), vec4(0.9, 0.8, 0.7, 0.6))", {0.9f, 0.8f, 0.7f, 0.6f}, 1e-6f},
    {"over(vec4(0.25, 0.0, 0.0, 0.5), vec4(0.0, 0.5, 0.0, 1.0))", {0.25f, 0.25f, 0, 1}, 1e-6f},
    // keyer: whole picture, own alpha, modes outside 0..5
    {"vec4(matteOf(vec4(0.0), 5, 0.35, 0.08), matteOf(vec4(0.2, 0.1, 0.0, 0.4), 0, 0.35, 0.08),"
     " matteOf(vec4(1e-5, 0.0, 0.0, 1e-5), 0, 0.35, 0.08),"
     " matteOf(vec4(0.1, 0.1, 0.1, 0.7), 9, 0.35, 0.08))",
     {1, 0.4f, 0, 0.7f},
     1e-6f},
    {"vec4(matteOf(vec4(0.1, 0.1, 0.1, 0.7), -1, 0.35, 0.08),"
     " matteOf(vec4(0.0), 0, 0.35, 0.08), matteOf(vec4(0.0, 1.0, 0.0, 1.0), 5, 0.35, 0.08), 0.0)",
     {0.7f, 0, 1, 0},
     1e-6f},
    // luma keys (bright subject, dark subject), thr 0.35 soft 0.08: 0 up to 0.27, 1 from 0.4301
    {"vec4(matteOf(vec4(vec3(0.27), 1.0), 1, 0.35, 0.08),"
     " matteOf(vec4(vec3(0.4301), 1.0), 1, 0.35, 0.08),"
     " matteOf(vec4(vec3(0.2), 1.0), 1, 0.35, 0.08), matteOf(vec4(vec3(0.9), 1.0), 1, 0.35, 0.08))",
     {0, 1, 0, 1},
     1e-5f},
    {"vec4(matteOf(vec4(vec3(0.27), 1.0), 2, 0.35, 0.08),"
     " matteOf(vec4(vec3(0.4301), 1.0), 2, 0.35, 0.08),"
     " matteOf(vec4(vec3(0.35), 1.0), 1, 0.35, 0.08),"
     " matteOf(vec4(vec3(0.25), 0.5), 1, 0.35, 0.08))",
     {1, 0, 0.49953f, 0.5f},
     1e-4f},
    {"vec4(matteOf(vec4(vec3(0.3499), 1.0), 1, 0.35, 0.0),"
     " matteOf(vec4(vec3(0.3502), 1.0), 1, 0.35, 0.0),"
     " matteOf(vec4(vec3(0.3499), 1.0), 2, 0.35, 0.0),"
     " matteOf(vec4(vec3(0.3502), 1.0), 2, 0.35, 0.0))",
     {0, 1, 1, 0},
     1e-5f},
    // screen keys, thr 0.35 soft 0.08
    {"vec4(matteOf(vec4(0.0, 1.0, 0.0, 1.0), 3, 0.35, 0.08),"
     " matteOf(vec4(vec3(0.6), 1.0), 3, 0.35, 0.08), matteOf(vec4(1.0), 3, 0.35, 0.08),"
     " matteOf(vec4(0.2, 0.6, 0.2, 1.0), 3, 0.35, 0.08))",
     {0, 1, 1, 0.31750f},
     2e-4f},
    {"vec4(matteOf(vec4(0.0, 0.0, 1.0, 1.0), 4, 0.35, 0.08),"
     " matteOf(vec4(vec3(0.6), 1.0), 4, 0.35, 0.08),"
     " matteOf(vec4(0.0, 1.0, 0.0, 1.0), 4, 0.35, 0.08),"
     " matteOf(vec4(0.0, 0.5, 0.0, 0.5), 3, 0.35, 0.08))",
     {0, 1, 1, 0},
     1e-6f},
    // despill
    {"vec4(despill(vec3(0.2, 0.9, 0.3), 3), 0.0)", {0.2f, 0.3f, 0.3f, 0}, 1e-6f},
    {"vec4(despill(vec3(0.2, 0.3, 0.9), 4), 0.0)", {0.2f, 0.3f, 0.3f, 0}, 1e-6f},
    {"vec4(despill(vec3(0.2, 0.3, 0.9), 3), 0.0)", {0.2f, 0.3f, 0.9f, 0}, 1e-6f},
    {"vec4(despill(vec3(0.2, 0.9, 0.3), 4), 0.0)", {0.2f, 0.9f, 0.3f, 0}, 1e-6f},
    {"vec4(despill(vec3(0.2, 0.9, 0.3), 0), 0.0)", {0.2f, 0.9f, 0.3f, 0}, 1e-6f},
    {"vec4(despill(vec3(0.2, 0.9, 0.3), 1), 0.0)", {0.2f, 0.9f, 0.3f, 0}, 1e-6f},
    {"vec4(despill(vec3(0.2, 0.3, 0.9), 2), 0.0)", {0.2f, 0.3f, 0.9f, 0}, 1e-6f},
    {"vec4(despill(vec3(0.2, 0.9, 0.9), 5), 0.0)", {0.2f, 0.9f, 0.9f, 0}, 1e-6f},
};

// Builds one fragment shader whose evaluate(c) is a chain of ifs, one per case, in table order.
// main passes int(gl_FragCoord.x), so the pixel in column i has its centre at i + 0.5, which
// truncates to i and returns case i. The text defines none of the library functions the
// expressions call.
std::string caseShader() {
    std::string text =
        "#version 410 core\n"
        "//#include common\n"
        "in vec2 vUV;\n"
        "out vec4 fragColor;\n"
        "vec4 evaluate(int c) {\n";
    // Counts cases so each if-number equals the case's position in kCases; the third case becomes
    // "if (c == 2)".
    int index = 0;
    for (const LibraryCase& c : kCases) {
        // Each expression is pasted verbatim and must therefore be valid GLSL of type vec4, or the
        // whole build fails.
        text += "    if (c == " + std::to_string(index++) + ") return " + c.expression + ";\n";
    }
    // A column with no matching case would get -99, far outside every expected value and
    // tolerance.
    text +=
        "    return vec4(-99.0);\n"
        "}\n"
        "void main() { fragColor = evaluate(int(gl_FragCoord.x)); }\n";
    // The text holds one line per case, so the shader grows with kCases.
    return text;
}

using CommonLibraryTest = fxgltest::GlLayerTest;

// All cases run in a single draw, with one build, one frame and one read-back.
TEST_F(CommonLibraryTest, FunctionsEvaluateAsDefinedOnTheGpu) {
    // The target is made exactly this many pixels wide, so every case has one pixel and no column
    // falls to the -99 fallback.
    constexpr int kCount = static_cast<int>(sizeof(kCases) / sizeof(kCases[0]));
    fx::ShaderProgram program;
    // On a compile or link error the log is printed and the test stops, since no pixel could be
    // trusted.
    ASSERT_TRUE(program.build(caseShader().c_str(), "library_cases")) << program.log();
    fx::DrawContext context;
    ASSERT_TRUE(context.init());
    fxgltest::FloatTarget target;
    // kCount by 1 pixels, one row.
    ASSERT_TRUE(target.create(kCount, 1));

    // Order matters: the frame targets this framebuffer, bindHostTarget sets a kCount by 1
    // viewport, and the program must be in use before the triangle is drawn.
    context.beginFrame(target.framebuffer());
    context.bindHostTarget(kCount, 1);
    program.use();
    context.drawFullscreenTriangle();
    // endFrame comes before the read-back, so the context has left its baseline state when the
    // target reads its pixels.
    context.endFrame();
    // Four floats per pixel, pixel after pixel along the single row.
    const std::vector<float> pixels = target.read();

    for (int i = 0; i < kCount; ++i) {
        const LibraryCase& c = kCases[i];
        for (int k = 0; k < 4; ++k) {
            // Case i occupies floats 4i to 4i + 3; component 3 of case 2 is pixels[11].
            const float got = pixels[static_cast<std::size_t>(i) * 4 + static_cast<std::size_t>(k)];
            // The message names the expression and component, because the table index alone is
            // hard to trace back.
            EXPECT_NEAR(got, c.expected[k], c.tolerance) << c.expression << " component " << k;
        }
    }
    // Target, context and program are released only after every comparison has run.
    target.release();
    context.release();
    program.release();
}

// The text itself: framing lines and the order of definitions (each after what it calls).
TEST(CommonLibraryText, FramedAndInDefinitionOrder) {
    // Checks the library text itself, with no GL context involved.
    const std::string text = fx::kCommonShaderLibrary;
    // rfind from position 0 can only match at the start, so this is a prefix test, and it requires
    // the leading newline too.
    EXPECT_EQ(text.rfind("\n// ---- Vyr FX common GLSL ----\n", 0), 0u);
    const std::string end = "// ---- end common ----";
    // The last occurrence of the marker is taken, so a copy of it earlier in the text cannot
    // satisfy the checks below.
    const std::size_t endAt = text.rfind(end);
    ASSERT_NE(endAt, std::string::npos);
    // After the end marker only CR and LF may follow; find_first_not_of returns npos when nothing
    // else is there.
    EXPECT_EQ(text.find_first_not_of("\r\n", endAt + end.size()), std::string::npos);
    // Either word anywhere in the text fails these checks, comments included.
    EXPECT_EQ(text.find("#version"), std::string::npos);
    EXPECT_EQ(text.find("uniform"), std::string::npos);

    // Expected order of the definitions. The entries that begin with a comment line also check
    // that this comment sits directly above the signature, newline included.
    const char* const definitions[] = {
        "const float PI = 3.14159265359;",
        "float hash11(float p)",
        "float hash12(vec2 p)",
        "vec2 hash22(vec2 p)",
        "vec3 hash32(vec2 p)",
        "float hash13(vec3 p3)",
        "float vnoise(vec2 p)",
        "float vnoise3(vec3 p)",
        "// gradient noise in [-1,1]\nfloat gnoise(vec2 p)",
        "float fbm(vec2 p, int oct)",
        "float fbm3(vec3 p, int oct)",
        "vec2 curl2(vec2 p, float t)",
        "float luma(vec3 c)",
        "vec3 rgb2hsv(vec3 c)",
        "vec3 hsv2rgb(vec3 c)",
        "vec4 unpremul(vec4 c)",
        "vec4 premul(vec4 c)",
        "// premultiplied a over b\nvec4 over(vec4 a, vec4 b)",
        "float median3(vec3 v)",
        "vec3 screenBlend(vec3 a, vec3 b)",
        "// Subject matte. mode: 0 input alpha (keyed source), 1 bright subject (luma key), 2 dark "
        "subject,\n// 3 green screen, 4 blue screen, 5 whole picture\nfloat matteOf(vec4 pm, int "
        "mode, float thr, float soft)",
        "// colour of a keyed pixel with green / blue spill removed\nvec3 despill(vec3 c, int "
        "mode)",
    };
    // Starts at 0, so the first definition must lie past position 0, which the opening framing
    // line occupies.
    std::size_t previous = 0;
    for (const char* definition : definitions) {
        // Each definition must be present, lie after the one before it, and occur only once: the
        // second search starts at at + 1.
        const std::size_t at = text.find(definition);
        ASSERT_NE(at, std::string::npos) << definition;
        EXPECT_GT(at, previous) << definition;
        EXPECT_EQ(text.find(definition, at + 1), std::string::npos) << definition;
        previous = at;
    }
    // The last definition must also come before the end marker.
    EXPECT_GT(endAt, previous);
}

}  // namespace
