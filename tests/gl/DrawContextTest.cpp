/*
 * Checks DrawContext against a live GL context by driving it through beginFrame, bindTexture or
 * bindHostTarget, drawFullscreenTriangle and endFrame, then reading the GL state back through
 * getInteger and bindingOnUnit, or reading pixels from a FloatTarget. The tests pin down which
 * texture units endFrame unbinds, the fixed state and framebuffer it leaves, the viewport and UV
 * coverage of the fullscreen triangle, how often the vertex array is created and deleted, and the
 * range of units the context records. Its bookkeeping accessors highestUnit and arrayUnitMask are
 * checked after each frame, and some tests swap fx::gl function pointers for counting wrappers.
 */
#include <set>
#include <vector>

#include "gl/DrawContext.h"
#include "gl/GlEntryPoints.h"
#include "gl/ShaderProgram.h"
#include "tests/gl/GlLayerTest.h"

namespace {

using fx::DrawContext;
using fxgltest::bindingOnUnit;
using fxgltest::getInteger;
using fxgltest::GlLayerTest;

#ifndef GL_MAX
// Standard GL enum value, defined here only when the headers in use do not provide it.
#define GL_MAX 0x8008
#endif
#ifndef GL_STATIC_DRAW
#define GL_STATIC_DRAW 0x88E4
#endif

// Units 0 to 5; the first test makes unit 5 active just before endFrame.
constexpr int kUnitsChecked = 6;

// Every checked unit gets its own 2D and 2D array texture, so a cleared binding reads back as 0
// and an untouched one as that texture's name.
struct Textures {
    GLuint plain[kUnitsChecked] = {};
    GLuint array[kUnitsChecked] = {};
    // Leaves unit 5 active, since it binds the last unit last.
    void create() {
        glGenTextures(kUnitsChecked, plain);
        glGenTextures(kUnitsChecked, array);
        for (int u = 0; u < kUnitsChecked; ++u) {
            fx::gl.glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(u));
            glBindTexture(GL_TEXTURE_2D, plain[u]);
            glBindTexture(GL_TEXTURE_2D_ARRAY, array[u]);
        }
    }
    void release() {
        glDeleteTextures(kUnitsChecked, plain);
        glDeleteTextures(kUnitsChecked, array);
    }
};

struct Binding {
    int unit;
    GLenum target;
};

// Bindings made during the frame, and the units where endFrame is expected to zero each target.
struct UnitCase {
    const char* what;
    std::vector<Binding> bound;
    std::set<int> plainCleared;
    std::set<int> arrayCleared;
};

// From the cases: 2D bindings are cleared on every unit from 0 up to the highest unit used, but
// array bindings only where an array was bound. With arrays on units 4 and 2, 2D is cleared on 0
// to 4 and arrays on 2 and 4, while unit 5 keeps both.
TEST_F(GlLayerTest, EndFrameClearsExactlyTheUnitsTheFrameUsed) {
    const UnitCase cases[] = {
        {"nothing bound", {}, {}, {}},
        {"only unit 3", {{3, GL_TEXTURE_2D}}, {0, 1, 2, 3}, {}},
        {"2D on 0, array on 1", {{0, GL_TEXTURE_2D}, {1, GL_TEXTURE_2D_ARRAY}}, {0, 1}, {1}},
        {"arrays on 4 and 2",
         {{4, GL_TEXTURE_2D_ARRAY}, {2, GL_TEXTURE_2D_ARRAY}},
         {0, 1, 2, 3, 4},
         {2, 4}},
    };
    DrawContext context;
    ASSERT_TRUE(context.init());
    for (const UnitCase& c : cases) {
        SCOPED_TRACE(c.what);
        Textures before;
        before.create();  // every checked unit starts with its own 2D and 2D array texture
        GLuint fresh[2] = {};
        // fresh[0] is bound as a 2D texture and fresh[1] as an array, whatever the unit.
        glGenTextures(2, fresh);

        context.beginFrame(0);
        for (const Binding& b : c.bound) {
            context.bindTexture(b.unit, b.target == GL_TEXTURE_2D ? fresh[0] : fresh[1], b.target);
            // bindTexture leaves the unit it bound as the active one.
            EXPECT_EQ(getInteger(GL_ACTIVE_TEXTURE), static_cast<GLint>(GL_TEXTURE0 + b.unit));
        }
        // Unit 5 is active going into endFrame, so the next check shows that endFrame itself
        // returns to unit 0.
        fx::gl.glActiveTexture(GL_TEXTURE0 + 5);
        context.endFrame();

        EXPECT_EQ(getInteger(GL_ACTIVE_TEXTURE), static_cast<GLint>(GL_TEXTURE0));
        // The bookkeeping is reset by endFrame, with -1 meaning no unit and an empty mask.
        EXPECT_EQ(context.highestUnit(), -1);
        EXPECT_EQ(context.arrayUnitMask(), 0u);
        for (int u = 0; u < kUnitsChecked; ++u) {
            SCOPED_TRACE(u);
            const bool boundPlain = [&] {
                for (const Binding& b : c.bound)
                    if (b.unit == u && b.target == GL_TEXTURE_2D) return true;
                return false;
            }();
            const bool boundArray = [&] {
                for (const Binding& b : c.bound)
                    if (b.unit == u && b.target == GL_TEXTURE_2D_ARRAY) return true;
                return false;
            }();
            // A binding that is not cleared must still be the fresh texture if this frame bound
            // that target on u, and otherwise the one create placed there.
            const GLint plainLeft = static_cast<GLint>(boundPlain ? fresh[0] : before.plain[u]);
            const GLint arrayLeft = static_cast<GLint>(boundArray ? fresh[1] : before.array[u]);
            EXPECT_EQ(bindingOnUnit(u, GL_TEXTURE_BINDING_2D),
                      c.plainCleared.count(u) != 0 ? 0 : plainLeft);
            EXPECT_EQ(bindingOnUnit(u, GL_TEXTURE_BINDING_2D_ARRAY),
                      c.arrayCleared.count(u) != 0 ? 0 : arrayLeft);
        }
        glDeleteTextures(2, fresh);
        before.release();
    }
    context.release();
}

TEST_F(GlLayerTest, EndFrameLeavesTheFixedBaselineAndTheHostFramebufferBound) {
    fxgltest::FloatTarget host;
    ASSERT_TRUE(host.create(4, 4));
    fxgltest::FloatTarget elsewhere;
    ASSERT_TRUE(elsewhere.create(2, 2));
    fx::ShaderProgram program;
    ASSERT_TRUE(
        program.build("#version 410 core\nout vec4 fragColor;\n"
                      "void main() { fragColor = vec4(1.0); }\n",
                      "baseline"));
    GLuint vertexArray = 0;
    fx::gl.glGenVertexArrays(1, &vertexArray);
    GLuint buffer = 0;
    fx::gl.glGenBuffers(1, &buffer);

    // Run once with a framebuffer object and once with framebuffer 0.
    for (const GLuint hostFramebuffer : {host.framebuffer(), 0u}) {
        SCOPED_TRACE(hostFramebuffer);
        DrawContext context;
        ASSERT_TRUE(context.init());
        // Everything the baseline covers set to something else first.
        glEnable(GL_BLEND);
        fx::gl.glBlendEquation(GL_MAX);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        program.use();
        fx::gl.glBindVertexArray(vertexArray);
        fx::gl.glBindBuffer(GL_ARRAY_BUFFER, buffer);
        fx::gl.glBindFramebuffer(GL_FRAMEBUFFER, elsewhere.framebuffer());

        context.beginFrame(hostFramebuffer);
        // Leaves unit 2 active, which endFrame must put back to unit 0.
        context.bindTexture(2, 0, GL_TEXTURE_2D);
        context.endFrame();

        EXPECT_EQ(glIsEnabled(GL_BLEND), GL_FALSE);
        EXPECT_EQ(getInteger(GL_BLEND_EQUATION_RGB), GL_FUNC_ADD);
        EXPECT_EQ(getInteger(GL_BLEND_EQUATION_ALPHA), GL_FUNC_ADD);
        EXPECT_EQ(getInteger(GL_BLEND_SRC_RGB), GL_ONE);
        EXPECT_EQ(getInteger(GL_BLEND_SRC_ALPHA), GL_ONE);
        EXPECT_EQ(getInteger(GL_BLEND_DST_RGB), GL_ZERO);
        EXPECT_EQ(getInteger(GL_BLEND_DST_ALPHA), GL_ZERO);
        EXPECT_EQ(getInteger(GL_CURRENT_PROGRAM), 0);
        EXPECT_EQ(getInteger(GL_VERTEX_ARRAY_BINDING), 0);
        EXPECT_EQ(getInteger(GL_ARRAY_BUFFER_BINDING), 0);
        EXPECT_EQ(getInteger(GL_ACTIVE_TEXTURE), static_cast<GLint>(GL_TEXTURE0));
        // Both the draw and read bindings must end on the framebuffer given to beginFrame, not on
        // the one bound before it.
        EXPECT_EQ(getInteger(GL_FRAMEBUFFER_BINDING), static_cast<GLint>(hostFramebuffer));
        EXPECT_EQ(getInteger(GL_READ_FRAMEBUFFER_BINDING), static_cast<GLint>(hostFramebuffer));

        // bindHostTarget selects the same framebuffer, with the viewport asked for.
        fx::gl.glBindFramebuffer(GL_FRAMEBUFFER, elsewhere.framebuffer());
        // Rebinds the host framebuffer even though the test moved to another one after endFrame,
        // and sets the viewport to 0, 0, 3, 2.
        context.bindHostTarget(3, 2);
        EXPECT_EQ(getInteger(GL_FRAMEBUFFER_BINDING), static_cast<GLint>(hostFramebuffer));
        GLint viewport[4] = {-1, -1, -1, -1};
        glGetIntegerv(GL_VIEWPORT, viewport);
        EXPECT_EQ(viewport[0], 0);
        EXPECT_EQ(viewport[1], 0);
        EXPECT_EQ(viewport[2], 3);
        EXPECT_EQ(viewport[3], 2);
        context.release();
    }
    fx::gl.glDeleteBuffers(1, &buffer);
    fx::gl.glDeleteVertexArrays(1, &vertexArray);
    program.release();
    elsewhere.release();
    host.release();
}

// The viewport covers 4 by 3 of an 8 by 6 target, and each pixel gets its centre's UV; pixel (1,
// 2) expects (1.5 / 4, 2.5 / 3) = (0.375, 0.8333).
TEST_F(GlLayerTest, FullscreenTriangleCoversTheViewportWithUvFromCornerToCorner) {
    fx::ShaderProgram program;
    ASSERT_TRUE(
        program.build("#version 410 core\nin vec2 vUV;\nout vec4 fragColor;\n"
                      "void main() { fragColor = vec4(vUV, 0.5, 1.0); }\n",
                      "uv"));
    fxgltest::FloatTarget host;
    ASSERT_TRUE(host.create(8, 6));
    DrawContext context;
    ASSERT_TRUE(context.init());
    context.beginFrame(host.framebuffer());
    context.bindHostTarget(4, 3);  // the lower-left part only
    program.use();
    context.drawFullscreenTriangle();
    // The draw binds the context's own vertex array.
    EXPECT_EQ(getInteger(GL_VERTEX_ARRAY_BINDING), static_cast<GLint>(context.vertexArray()));
    context.endFrame();

    const std::vector<float> pixels = host.read();
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 8; ++x) {
            const float* p = &pixels[static_cast<std::size_t>((y * 8 + x) * 4)];
            SCOPED_TRACE(testing::Message() << "pixel " << x << "," << y);
            if (x < 4 && y < 3) {
                EXPECT_NEAR(p[0], (x + 0.5f) / 4.0f, 1e-5f);
                EXPECT_NEAR(p[1], (y + 0.5f) / 3.0f, 1e-5f);
                EXPECT_EQ(p[2], 0.5f);
                EXPECT_EQ(p[3], 1.0f);
            } else {
                // Alpha 0 outside the viewport shows the draw wrote nothing there, since the
                // shader writes alpha 1.
                EXPECT_EQ(p[3], 0.0f) << "drawn outside the viewport";
            }
        }
    }
    context.release();
    host.release();
    program.release();
}

// Calls seen by the counting wrappers, which forward to the saved real functions.
int gGenArrays = 0;
int gDeleteArrays = 0;
decltype(fx::gl.glGenVertexArrays) gRealGenArrays = nullptr;
decltype(fx::gl.glDeleteVertexArrays) gRealDeleteArrays = nullptr;
void APIENTRY countingGenArrays(GLsizei n, GLuint* arrays) {
    ++gGenArrays;
    gRealGenArrays(n, arrays);
}
void APIENTRY countingDeleteArrays(GLsizei n, const GLuint* arrays) {
    ++gDeleteArrays;
    gRealDeleteArrays(n, arrays);
}

TEST_F(GlLayerTest, VertexArrayIsMadeOnceAndDeletedOnce) {
    // The real pointers must be saved before the wrappers are installed, otherwise the wrappers
    // would forward to null.
    gRealGenArrays = fx::gl.glGenVertexArrays;
    gRealDeleteArrays = fx::gl.glDeleteVertexArrays;
    fx::gl.glGenVertexArrays = countingGenArrays;
    fx::gl.glDeleteVertexArrays = countingDeleteArrays;
    gGenArrays = gDeleteArrays = 0;

    DrawContext context;
    // Releasing before init must delete nothing.
    context.release();  // nothing to delete
    EXPECT_EQ(gDeleteArrays, 0);
    ASSERT_TRUE(context.init());
    const GLuint name = context.vertexArray();
    EXPECT_NE(name, 0u);
    // A second init keeps the same name and creates no new array, so the creation count stays at
    // 1.
    EXPECT_TRUE(context.init());
    EXPECT_EQ(context.vertexArray(), name);
    EXPECT_EQ(gGenArrays, 1);

    context.release();
    EXPECT_EQ(context.vertexArray(), 0u);
    // A second release must not delete again, so the deletion count stays at 1.
    context.release();
    EXPECT_EQ(gDeleteArrays, 1);
    EXPECT_EQ(fxgltest::extraGl().glIsVertexArray(name), GL_FALSE);
}

// Units -1, 32 and 40 are ignored entirely: no bookkeeping is recorded and no active-unit switch
// happens. Unit 31 is still recorded, as bit 31 of the mask.
TEST_F(GlLayerTest, UnitsOutsideTheBookkeptRangeAreIgnored) {
    DrawContext context;
    GLuint texture = 0;
    glGenTextures(1, &texture);
    // Unit 1 is made active so that any unit switch inside bindTexture would show.
    fx::gl.glActiveTexture(GL_TEXTURE0 + 1);
    context.beginFrame(0);
    for (const int unit : {-1, 32, 40}) {
        SCOPED_TRACE(unit);
        context.bindTexture(unit, texture, GL_TEXTURE_2D_ARRAY);
        EXPECT_EQ(context.highestUnit(), -1);
        EXPECT_EQ(context.arrayUnitMask(), 0u);
        EXPECT_EQ(getInteger(GL_ACTIVE_TEXTURE), static_cast<GLint>(GL_TEXTURE0 + 1));
    }
    context.bindTexture(31, texture, GL_TEXTURE_2D_ARRAY);
    EXPECT_EQ(context.highestUnit(), 31);
    EXPECT_EQ(context.arrayUnitMask(), 0x80000000u);
    context.endFrame();
    // endFrame clears the array binding even on the highest recorded unit.
    EXPECT_EQ(bindingOnUnit(31, GL_TEXTURE_BINDING_2D_ARRAY), 0);
    glDeleteTextures(1, &texture);
}

}  // namespace
