// The GL layer's owners of GL objects: none can be copied (a copy would delete its objects
// twice) or moved (each lives as a member of its instance), and one destroyed while it still
// holds GL objects stops a debug build, while a release build's destructor makes no GL call.
#include <gtest/gtest.h>

#include <optional>
#include <type_traits>
#include <vector>

#include "gl/DrawContext.h"
#include "gl/GlEntryPoints.h"
#include "gl/ShaderProgram.h"
#include "gl/TextureArray.h"
#include "tests/gl/GlLayerTest.h"

namespace {

template <typename Owner>
constexpr bool kNeitherCopiedNorMoved =
    !std::is_copy_constructible_v<Owner> && !std::is_copy_assignable_v<Owner> &&
    !std::is_move_constructible_v<Owner> && !std::is_move_assignable_v<Owner>;

static_assert(kNeitherCopiedNorMoved<fx::ShaderProgram>, "a ShaderProgram copy would build");
static_assert(kNeitherCopiedNorMoved<fx::TextureArray>, "a TextureArray copy would build");
static_assert(kNeitherCopiedNorMoved<fx::DrawContext>, "a DrawContext copy would build");

using fxgltest::extraGl;

class OwnershipTest : public fxgltest::GlLayerTest {};

// Each owner holding its GL object is destroyed without release(). Debug: the destructor's
// check stops the (forked) process with the owner's message. Release: the statement runs here,
// and the object must still exist afterwards, since the destructor makes no GL call.
TEST_F(OwnershipTest, AnOwnerDestroyedBeforeReleaseStopsADebugBuildAndNeverCallsGl) {
    testing::FLAGS_gtest_death_test_style = "threadsafe";

    std::optional<fx::ShaderProgram> program(std::in_place);
    ASSERT_TRUE(
        program->build("#version 410 core\nout vec4 fragColor;\n"
                       "void main() { fragColor = vec4(1.0); }\n",
                       "held"))
        << program->log();
    const GLuint programName = program->program();
    EXPECT_DEBUG_DEATH(program.reset(), "ShaderProgram destroyed while it holds a program");
    EXPECT_EQ(extraGl().glIsProgram(programName), GL_TRUE);

    std::optional<fx::TextureArray> array(std::in_place);
    ASSERT_TRUE(array->ensure(4, 4, 2, GL_RG8));
    const GLuint arrayTexture = array->texture();
    const std::vector<GLuint> layerFramebuffers = array->framebuffers();
    EXPECT_DEBUG_DEATH(array.reset(), "TextureArray destroyed while it holds GL objects");
    EXPECT_EQ(glIsTexture(arrayTexture), GL_TRUE);
    for (const GLuint framebuffer : layerFramebuffers) {
        EXPECT_EQ(extraGl().glIsFramebuffer(framebuffer), GL_TRUE);
    }

    std::optional<fx::DrawContext> context(std::in_place);
    ASSERT_TRUE(context->init());
    const GLuint vertexArray = context->vertexArray();
    // A generated name becomes a vertex array object at its first binding.
    fx::gl.glBindVertexArray(vertexArray);
    fx::gl.glBindVertexArray(0);
    EXPECT_DEBUG_DEATH(context.reset(), "DrawContext destroyed while it holds a vertex array");
    EXPECT_EQ(extraGl().glIsVertexArray(vertexArray), GL_TRUE);

    // A debug build still owns all three here; a release build let them go without deleting.
    if (program) {
        program->release();
    } else {
        fx::gl.glDeleteProgram(programName);
    }
    if (array) {
        array->release();
    } else {
        fx::gl.glDeleteFramebuffers(static_cast<GLsizei>(layerFramebuffers.size()),
                                    layerFramebuffers.data());
        glDeleteTextures(1, &arrayTexture);
    }
    if (context) {
        context->release();
    } else {
        fx::gl.glDeleteVertexArrays(1, &vertexArray);
    }
}

}  // namespace
