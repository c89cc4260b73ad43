// The OpenGL types and constants the module uses, on top of the system's GL 1.1 header.
// Newer entry points are never declared here: they are reached through GlEntryPoints.
#pragma once

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

#ifndef GL_GLEXT_LEGACY
#define GL_GLEXT_LEGACY  // keep <GL/gl.h> to GL 1.1; everything newer is ours below
#endif
#include <GL/gl.h>

#include <cstddef>
#include <cstdint>

#ifndef APIENTRY
#define APIENTRY
#endif

namespace fx {
using GLcharT = char;
using GLsizeiptrT = std::ptrdiff_t;
using GLintptrT = std::ptrdiff_t;
using GLsyncT = struct __GLsync*;
using GLuint64T = std::uint64_t;
}  // namespace fx

// Constants beyond GL 1.1 (values from the OpenGL registry).
#ifndef GL_TEXTURE0
#define GL_TEXTURE0 0x84C0
#endif
#ifndef GL_ACTIVE_TEXTURE
// A glGetIntegerv query that answers the selected unit as GL_TEXTURE0 plus the unit index.
#define GL_ACTIVE_TEXTURE 0x84E0
#endif
#ifndef GL_FUNC_ADD
// The default blend equation, which endFrame restores through glBlendEquation.
#define GL_FUNC_ADD 0x8006
#endif
#ifndef GL_BLEND_EQUATION_RGB
// This and the blend names below are glGetIntegerv queries for the equation and for the separate
// RGB and alpha factors.
#define GL_BLEND_EQUATION_RGB 0x8009
#endif
#ifndef GL_BLEND_EQUATION_ALPHA
#define GL_BLEND_EQUATION_ALPHA 0x883D
#endif
#ifndef GL_BLEND_SRC_RGB
#define GL_BLEND_SRC_RGB 0x80C9
#endif
#ifndef GL_BLEND_DST_RGB
#define GL_BLEND_DST_RGB 0x80C8
#endif
#ifndef GL_BLEND_SRC_ALPHA
#define GL_BLEND_SRC_ALPHA 0x80CB
#endif
#ifndef GL_BLEND_DST_ALPHA
#define GL_BLEND_DST_ALPHA 0x80CA
#endif
#ifndef GL_ARRAY_BUFFER
// endFrame clears this binding point to 0; GL_ARRAY_BUFFER_BINDING reads back what is bound there.
#define GL_ARRAY_BUFFER 0x8892
#endif
#ifndef GL_ARRAY_BUFFER_BINDING
#define GL_ARRAY_BUFFER_BINDING 0x8894
#endif
#ifndef GL_FRAGMENT_SHADER
// Stage types for glCreateShader; ShaderProgram::build compiles the vertex stage before the
// fragment stage.
#define GL_FRAGMENT_SHADER 0x8B30
#endif
#ifndef GL_VERTEX_SHADER
#define GL_VERTEX_SHADER 0x8B31
#endif
#ifndef GL_COMPILE_STATUS
// Queried through glGetShaderiv and glGetProgramiv; a nonzero answer means the stage compiled or
// the program linked, which is the test compileStage and build apply.
#define GL_COMPILE_STATUS 0x8B81
#endif
#ifndef GL_LINK_STATUS
#define GL_LINK_STATUS 0x8B82
#endif
#ifndef GL_INFO_LOG_LENGTH
#define GL_INFO_LOG_LENGTH 0x8B84
#endif
#ifndef GL_CURRENT_PROGRAM
#define GL_CURRENT_PROGRAM 0x8B8D
#endif
#ifndef GL_TEXTURE_2D_ARRAY
// Layered textures: bindTexture flags units bound with this target so that endFrame also unbinds
// it there.
#define GL_TEXTURE_2D_ARRAY 0x8C1A
#endif
#ifndef GL_TEXTURE_BINDING_2D_ARRAY
#define GL_TEXTURE_BINDING_2D_ARRAY 0x8C1D
#endif
#ifndef GL_VERTEX_ARRAY_BINDING
#define GL_VERTEX_ARRAY_BINDING 0x85B5
#endif
#ifndef GL_FRAMEBUFFER
// Binds the read and draw framebuffers in one call, while the READ and DRAW names bind only one of
// them.
#define GL_FRAMEBUFFER 0x8D40
#endif
#ifndef GL_READ_FRAMEBUFFER
#define GL_READ_FRAMEBUFFER 0x8CA8
#endif
#ifndef GL_DRAW_FRAMEBUFFER
#define GL_DRAW_FRAMEBUFFER 0x8CA9
#endif
#ifndef GL_FRAMEBUFFER_BINDING
#define GL_FRAMEBUFFER_BINDING 0x8CA6
#endif
#ifndef GL_READ_FRAMEBUFFER_BINDING
#define GL_READ_FRAMEBUFFER_BINDING 0x8CAA
#endif
#ifndef GL_FRAMEBUFFER_COMPLETE
#define GL_FRAMEBUFFER_COMPLETE 0x8CD5
#endif
#ifndef GL_COLOR_ATTACHMENT0
// The first colour attachment; attachment i is this value plus i.
#define GL_COLOR_ATTACHMENT0 0x8CE0
#endif
#ifndef GL_RG
#define GL_RG 0x8227
#endif
#ifndef GL_RG8
#define GL_RG8 0x822B
#endif
#ifndef GL_R8
#define GL_R8 0x8229
#endif
#ifndef GL_RED
#define GL_RED 0x1903
#endif
#ifndef GL_RGBA8
#define GL_RGBA8 0x8058
#endif
#ifndef GL_RGBA16F
#define GL_RGBA16F 0x881A
#endif
#ifndef GL_RGBA32F
#define GL_RGBA32F 0x8814
#endif
#ifndef GL_CLAMP_TO_EDGE
#define GL_CLAMP_TO_EDGE 0x812F
#endif
#ifndef GL_MAX_TEXTURE_SIZE
#define GL_MAX_TEXTURE_SIZE 0x0D33
#endif
#ifndef GL_MAX_ARRAY_TEXTURE_LAYERS
// The highest depth, in layers, that a 2D array texture may have, read with glGetIntegerv.
#define GL_MAX_ARRAY_TEXTURE_LAYERS 0x88FF
#endif
#ifndef GL_TEXTURE_INTERNAL_FORMAT
#define GL_TEXTURE_INTERNAL_FORMAT 0x1003
#endif
#ifndef GL_TEXTURE_DEPTH
#define GL_TEXTURE_DEPTH 0x8071
#endif
#ifndef GL_TEXTURE_RED_SIZE
#define GL_TEXTURE_RED_SIZE 0x805C
#endif
#ifndef GL_TEXTURE_GREEN_SIZE
#define GL_TEXTURE_GREEN_SIZE 0x805D
#endif
#ifndef GL_COLOR
// The buffer kind for glClearBufferfv, where drawbuffer selects which colour output is cleared.
#define GL_COLOR 0x1800
#endif
#ifndef GL_NUM_EXTENSIONS
// The extension count; glGetStringi with GL_EXTENSIONS takes indices from 0 to this count minus
// one.
#define GL_NUM_EXTENSIONS 0x821D
#endif
