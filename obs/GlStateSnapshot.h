// The GL state that OBS's OpenGL renderer keeps in caches of its own (the draw framebuffer, the
// texture on each unit, the current program, face culling: it calls GL only when its cached
// value changes) or sets per draw and reads back (the viewport, blending, sRGB writes), taken
// before the filter's GL work and put back after it, so that OBS finds its GL as it left it.
// Plain values: capture() and restore() need the context current and allocate nothing.
#pragma once

#include "host/HostGl.h"

namespace vyrobs {

class GlStateSnapshot {
  public:
    // Texture units whose 2D binding is kept (OBS's renderer caches 8).
    static constexpr int kTextureUnits = 8;

    void capture(const fxhost::HostGl& gl);
    void restore(const fxhost::HostGl& gl) const;
    // The draw framebuffer bound at capture() (OBS's render target).
    GLuint drawFramebuffer() const { return static_cast<GLuint>(drawFramebuffer_); }

  private:
    GLint drawFramebuffer_ = 0;
    GLint readFramebuffer_ = 0;
    GLint viewport_[4] = {0, 0, 0, 0};
    GLint activeTexture_ = 0;
    GLint textures_[kTextureUnits] = {};
    GLint program_ = 0;
    GLint vertexArray_ = 0;
    GLint arrayBuffer_ = 0;
    GLint unpackBuffer_ = 0;
    GLint blendSrcRgb_ = 0, blendDstRgb_ = 0, blendSrcAlpha_ = 0, blendDstAlpha_ = 0;
    GLint blendEquationRgb_ = 0, blendEquationAlpha_ = 0;
    GLboolean colourMask_[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
    bool blend_ = false, scissor_ = false, depth_ = false, stencil_ = false, cull_ = false,
         srgb_ = false;
};

}  // namespace vyrobs
