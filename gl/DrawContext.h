// Per-instance GL state for drawing: the empty vertex array of full-screen passes, the host's
// framebuffer for this frame, the texture units bound during the frame, and the end-of-frame
// reset to the fixed baseline that hosts rely on.
#pragma once

#include <cstdint>

#include "gl/GlApi.h"

namespace fx {

class DrawContext {
  public:
    // Creates the vertex array if there is none; true when one exists afterwards.
    bool init();
    // Deletes the vertex array if there is one.
    void release();

    // Records the host's framebuffer for this frame. No GL call.
    void beginFrame(std::uint32_t hostFramebuffer);
    // Selects `unit` and binds `texture` to `target` on it (GL_TEXTURE_2D or GL_TEXTURE_2D_ARRAY).
    // Units outside 0..31 cannot be reset by endFrame and are ignored (no GL call).
    void bindTexture(std::int32_t unit, std::uint32_t texture, GLenum target);
    // Binds the host framebuffer and sets the viewport to (0, 0, width, height).
    void bindHostTarget(std::int32_t width, std::int32_t height);
    // One triangle of three vertices with the default vertex shader's layout.
    void drawFullscreenTriangle();
    // Resets the touched GL state to the baseline and leaves the host framebuffer bound.
    void endFrame();

    std::uint32_t vertexArray = 0;
    std::uint32_t hostFramebuffer = 0;
    std::int32_t highestUnit = -1;
    std::uint32_t arrayUnitMask = 0;
};

}  // namespace fx
