// Per-instance GL state for drawing: the empty vertex array of full-screen passes, the host's
// framebuffer for this frame, the texture units bound during the frame, and the end-of-frame
// reset to the fixed baseline that hosts rely on.
//
// Owner of one vertex array: not copyable (a copy would delete it twice), not movable (one lives
// in each plug-in instance). Every call except the accessors needs the owning instance's GL
// context current on the calling thread; beginFrame() makes no GL call. The framework calls
// release() with that context current before the instance is destroyed; the destructor makes no
// GL call and, in a debug build, stops the process when a vertex array is still held.
#pragma once

#include <cstdint>

#include "gl/GlApi.h"

namespace fx {

class DrawContext {
  public:
    DrawContext() = default;
    ~DrawContext();
    DrawContext(const DrawContext&) = delete;
    DrawContext& operator=(const DrawContext&) = delete;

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

    // The empty vertex array of full-screen draws; 0 when none.
    std::uint32_t vertexArray() const { return vertexArray_; }
    // Highest texture unit bound through bindTexture since the frame began; -1 when none.
    std::int32_t highestUnit() const { return highestUnit_; }
    // Bit u set when a 2D array texture was bound on unit u since the last endFrame.
    std::uint32_t arrayUnitMask() const { return arrayUnitMask_; }

  private:
    std::uint32_t vertexArray_ = 0;
    std::uint32_t hostFramebuffer_ = 0;
    std::int32_t highestUnit_ = -1;
    std::uint32_t arrayUnitMask_ = 0;
};

}  // namespace fx
