/*
 * Captures the GL bindings and switches that OBS's renderer relies on into plain fields, and later
 * puts them back, so the filter's GL work leaves OBS's state untouched. capture() reads each value
 * with glGet or glIsEnabled; restore() writes the same values back through the matching setters.
 * The two must be called in that order, with the same context current and nothing in between that
 * depends on OBS's bindings. Both go through the function pointers of a fxhost::HostGl.
 */
#include "obs/GlStateSnapshot.h"

#ifndef GL_PIXEL_UNPACK_BUFFER_BINDING
// Older GL headers may lack this enum, so its standard value is given here so the query below
// still builds.
#define GL_PIXEL_UNPACK_BUFFER_BINDING 0x88EF
#endif

namespace vyrobs {

namespace {

// Maps a captured on/off flag back to glEnable or glDisable for one capability.
void setEnabled(const fxhost::HostGl& gl, GLenum capability, bool on) {
    if (on) {
        gl.glEnable(capability);
    } else {
        gl.glDisable(capability);
    }
}

}  // namespace

void GlStateSnapshot::capture(const fxhost::HostGl& gl) {
    gl.glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFramebuffer_);
    gl.glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFramebuffer_);
    gl.glGetIntegerv(GL_VIEWPORT, viewport_);
    // The active unit is read before the loop because the loop changes it to reach each unit's
    // binding.
    gl.glGetIntegerv(GL_ACTIVE_TEXTURE, &activeTexture_);
    for (int unit = 0; unit < kTextureUnits; ++unit) {
        gl.glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
        gl.glGetIntegerv(GL_TEXTURE_BINDING_2D, &textures_[unit]);
    }
    // Puts the active unit back, so capturing changes no state of its own.
    gl.glActiveTexture(static_cast<GLenum>(activeTexture_));
    gl.glGetIntegerv(GL_CURRENT_PROGRAM, &program_);
    gl.glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vertexArray_);
    gl.glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &arrayBuffer_);
    gl.glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &unpackBuffer_);
    gl.glGetIntegerv(GL_BLEND_SRC_RGB, &blendSrcRgb_);
    gl.glGetIntegerv(GL_BLEND_DST_RGB, &blendDstRgb_);
    gl.glGetIntegerv(GL_BLEND_SRC_ALPHA, &blendSrcAlpha_);
    gl.glGetIntegerv(GL_BLEND_DST_ALPHA, &blendDstAlpha_);
    gl.glGetIntegerv(GL_BLEND_EQUATION_RGB, &blendEquationRgb_);
    gl.glGetIntegerv(GL_BLEND_EQUATION_ALPHA, &blendEquationAlpha_);
    gl.glGetBooleanv(GL_COLOR_WRITEMASK, colourMask_);
    // Each enable flag is stored as a plain bool and compared with GL_TRUE, so restore() can pass
    // it straight to setEnabled.
    blend_ = gl.glIsEnabled(GL_BLEND) == GL_TRUE;
    scissor_ = gl.glIsEnabled(GL_SCISSOR_TEST) == GL_TRUE;
    depth_ = gl.glIsEnabled(GL_DEPTH_TEST) == GL_TRUE;
    stencil_ = gl.glIsEnabled(GL_STENCIL_TEST) == GL_TRUE;
    cull_ = gl.glIsEnabled(GL_CULL_FACE) == GL_TRUE;
    srgb_ = gl.glIsEnabled(GL_FRAMEBUFFER_SRGB) == GL_TRUE;
}

void GlStateSnapshot::restore(const fxhost::HostGl& gl) const {
    // Draw and read framebuffers are restored separately, since OBS may have had different ones
    // bound at capture.
    gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(drawFramebuffer_));
    gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(readFramebuffer_));
    gl.glViewport(viewport_[0], viewport_[1], viewport_[2], viewport_[3]);
    // Same order as capture: each unit is made active to rebind its texture, then the captured
    // active unit is restored last so it is the one left active.
    for (int unit = 0; unit < kTextureUnits; ++unit) {
        gl.glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
        gl.glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(textures_[unit]));
    }
    gl.glActiveTexture(static_cast<GLenum>(activeTexture_));
    gl.glUseProgram(static_cast<GLuint>(program_));
    gl.glBindVertexArray(static_cast<GLuint>(vertexArray_));
    // The GL_ARRAY_BUFFER binding is global rather than part of the vertex array object, so it is
    // rebound on its own after the VAO.
    gl.glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(arrayBuffer_));
    gl.glBindBuffer(GL_PIXEL_UNPACK_BUFFER, static_cast<GLuint>(unpackBuffer_));
    gl.glBlendFuncSeparate(static_cast<GLenum>(blendSrcRgb_), static_cast<GLenum>(blendDstRgb_),
                           static_cast<GLenum>(blendSrcAlpha_),
                           static_cast<GLenum>(blendDstAlpha_));
    gl.glBlendEquationSeparate(static_cast<GLenum>(blendEquationRgb_),
                               static_cast<GLenum>(blendEquationAlpha_));
    gl.glColorMask(colourMask_[0], colourMask_[1], colourMask_[2], colourMask_[3]);
    // Each switch is set explicitly whichever way it was, because the filter's work may have
    // turned any of them on or off.
    setEnabled(gl, GL_BLEND, blend_);
    setEnabled(gl, GL_SCISSOR_TEST, scissor_);
    setEnabled(gl, GL_DEPTH_TEST, depth_);
    setEnabled(gl, GL_STENCIL_TEST, stencil_);
    setEnabled(gl, GL_CULL_FACE, cull_);
    setEnabled(gl, GL_FRAMEBUFFER_SRGB, srgb_);
}

}  // namespace vyrobs
