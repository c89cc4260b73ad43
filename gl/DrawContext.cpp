#include "gl/DrawContext.h"

#include "gl/GlEntryPoints.h"

namespace fx {

namespace {
// Texture units the context keeps account of: one bit each in arrayUnitMask.
constexpr std::int32_t kMaxUnits = 32;
}  // namespace

bool DrawContext::init() {
    if (vertexArray == 0) {
        GLuint name = 0;
        gl.glGenVertexArrays(1, &name);
        vertexArray = name;
    }
    return vertexArray != 0;
}

void DrawContext::release() {
    if (vertexArray != 0) {
        const GLuint name = vertexArray;
        gl.glDeleteVertexArrays(1, &name);
    }
    vertexArray = 0;
}

void DrawContext::beginFrame(std::uint32_t framebuffer) {
    hostFramebuffer = framebuffer;
    highestUnit = -1;
}

void DrawContext::bindTexture(std::int32_t unit, std::uint32_t texture, GLenum target) {
    // Units outside the bookkept range could not be reset at the end of the frame.
    if (unit < 0 || unit >= kMaxUnits) return;
    gl.glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
    glBindTexture(target, texture);
    if (target == GL_TEXTURE_2D_ARRAY) arrayUnitMask |= (1u << unit);
    if (unit > highestUnit) highestUnit = unit;
}

void DrawContext::bindHostTarget(std::int32_t width, std::int32_t height) {
    gl.glBindFramebuffer(GL_FRAMEBUFFER, hostFramebuffer);
    glViewport(0, 0, width, height);
}

void DrawContext::drawFullscreenTriangle() {
    gl.glBindVertexArray(vertexArray);
    glDrawArrays(GL_TRIANGLES, 0, 3);
}

void DrawContext::endFrame() {
    glDisable(GL_BLEND);
    gl.glBlendEquation(GL_FUNC_ADD);
    glBlendFunc(GL_ONE, GL_ZERO);
    for (std::int32_t unit = highestUnit; unit >= 0; --unit) {
        gl.glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
        glBindTexture(GL_TEXTURE_2D, 0);
        if ((arrayUnitMask & (1u << unit)) != 0) glBindTexture(GL_TEXTURE_2D_ARRAY, 0);
    }
    arrayUnitMask = 0;
    gl.glActiveTexture(GL_TEXTURE0);
    highestUnit = -1;
    gl.glUseProgram(0);
    gl.glBindVertexArray(0);
    gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, hostFramebuffer);
}

}  // namespace fx
