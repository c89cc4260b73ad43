/*
 * Tracks the GL state an instance changes during a frame so that endFrame can put it back.
 * beginFrame records the host framebuffer and clears the unit high-water mark. bindTexture raises
 * that mark and flags units that received a 2D array texture. endFrame walks those units down to
 * 0, unbinds them, and rebinds the host framebuffer. init and release bracket the one vertex array
 * that drawFullscreenTriangle binds.
 */
#include "gl/DrawContext.h"

#include <cassert>

#include "gl/GlEntryPoints.h"

namespace fx {

namespace {
// Texture units the context keeps account of: one bit each in arrayUnitMask.
constexpr std::int32_t kMaxUnits = 32;
}  // namespace

DrawContext::~DrawContext() {
    assert(vertexArray_ == 0 &&
           "DrawContext destroyed while it holds a vertex array: release() it first");
}

bool DrawContext::init() {
    if (vertexArray_ == 0) {
        GLuint name = 0;
        gl.glGenVertexArrays(1, &name);
        vertexArray_ = name;
    }
    return vertexArray_ != 0;
}

void DrawContext::release() {
    if (vertexArray_ != 0) {
        const GLuint name = vertexArray_;
        gl.glDeleteVertexArrays(1, &name);
    }
    vertexArray_ = 0;
}

void DrawContext::beginFrame(std::uint32_t framebuffer) {
    hostFramebuffer_ = framebuffer;
    highestUnit_ = -1;
}

void DrawContext::bindTexture(std::int32_t unit, std::uint32_t texture, GLenum target) {
    // Units outside the bookkept range could not be reset at the end of the frame.
    if (unit < 0 || unit >= kMaxUnits) return;
    gl.glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
    glBindTexture(target, texture);
    // The shift is defined because unit is below 32 here; binding an array texture on unit 3 sets
    // bit 8.
    if (target == GL_TEXTURE_2D_ARRAY) arrayUnitMask_ |= (1u << unit);
    if (unit > highestUnit_) highestUnit_ = unit;
}

void DrawContext::bindHostTarget(std::int32_t width, std::int32_t height) {
    gl.glBindFramebuffer(GL_FRAMEBUFFER, hostFramebuffer_);
    glViewport(0, 0, width, height);
}

void DrawContext::drawFullscreenTriangle() {
    gl.glBindVertexArray(vertexArray_);
    glDrawArrays(GL_TRIANGLES, 0, 3);
}

void DrawContext::endFrame() {
    glDisable(GL_BLEND);
    gl.glBlendEquation(GL_FUNC_ADD);
    glBlendFunc(GL_ONE, GL_ZERO);
    // Counting down from the highest unit means a frame that bound units 0 and 2 resets units 2, 1
    // and 0. With highestUnit_ at -1 the loop does nothing.
    for (std::int32_t unit = highestUnit_; unit >= 0; --unit) {
        gl.glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
        glBindTexture(GL_TEXTURE_2D, 0);
        if ((arrayUnitMask_ & (1u << unit)) != 0) glBindTexture(GL_TEXTURE_2D_ARRAY, 0);
    }
    arrayUnitMask_ = 0;
    gl.glActiveTexture(GL_TEXTURE0);
    highestUnit_ = -1;
    gl.glUseProgram(0);
    gl.glBindVertexArray(0);
    gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, hostFramebuffer_);
}

}  // namespace fx
