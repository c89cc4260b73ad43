// The host's own table of OpenGL entry points. The host never shares the module's GL table:
// it reaches the module only through plugMain, so it resolves every function it calls itself,
// GL 1.1 ones included, through the context's procedure lookup (HeadlessGl::procAddress).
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
#define GL_GLEXT_LEGACY  // keep <GL/gl.h> to GL 1.1; newer names are added below
#endif
#include <GL/gl.h>

#include <cstddef>
#include <string>

#ifndef APIENTRY
#define APIENTRY
#endif

// Constants beyond GL 1.1 that the host and the tests use (values from the OpenGL registry).
#ifndef GL_TEXTURE0
#define GL_TEXTURE0 0x84C0
#endif
#ifndef GL_ACTIVE_TEXTURE
// Each constant sits under #ifndef, so a system gl.h that already declares it keeps its own
// definition. glGetIntegerv with this name returns the active unit as GL_TEXTURE0 plus its index:
// unit 2 reads back as GL_TEXTURE0 + 2, so subtracting GL_TEXTURE0 gives the index.
#define GL_ACTIVE_TEXTURE 0x84E0
#endif
#ifndef GL_FUNC_ADD
// GL's initial blend equation, adding source and destination; glBlendEquation or
// glBlendEquationSeparate with it restores that default.
#define GL_FUNC_ADD 0x8006
#endif
#ifndef GL_BLEND_EQUATION_RGB
// This and the alpha query below read the current blend equations, the two values
// glBlendEquationSeparate takes back, RGB first.
#define GL_BLEND_EQUATION_RGB 0x8009
#endif
#ifndef GL_BLEND_EQUATION_ALPHA
#define GL_BLEND_EQUATION_ALPHA 0x883D
#endif
#ifndef GL_BLEND_SRC_RGB
// These four glGetIntegerv queries read the factors set by glBlendFuncSeparate; restoring them
// needs the order source RGB, destination RGB, source alpha, destination alpha, which is not the
// order of the defines here.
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
// Buffer target for glBindBuffer and glBufferData; GL_ARRAY_BUFFER_BINDING below reads which
// buffer is bound to it.
#define GL_ARRAY_BUFFER 0x8892
#endif
#ifndef GL_ARRAY_BUFFER_BINDING
#define GL_ARRAY_BUFFER_BINDING 0x8894
#endif
#ifndef GL_STATIC_DRAW
// Usage hint for glBufferData: data set once and drawn many times.
#define GL_STATIC_DRAW 0x88E4
#endif
#ifndef GL_CURRENT_PROGRAM
// glGetIntegerv returns the program in use, 0 when there is none.
#define GL_CURRENT_PROGRAM 0x8B8D
#endif
#ifndef GL_TEXTURE_2D_ARRAY
// Target for array textures in glBindTexture and glTexImage calls; the binding query that follows
// reads it for the active unit only.
#define GL_TEXTURE_2D_ARRAY 0x8C1A
#endif
#ifndef GL_TEXTURE_BINDING_2D_ARRAY
#define GL_TEXTURE_BINDING_2D_ARRAY 0x8C1D
#endif
#ifndef GL_VERTEX_ARRAY_BINDING
// Reads the bound vertex array object; a core profile context refuses glDrawArrays with
// GL_INVALID_OPERATION while none is bound.
#define GL_VERTEX_ARRAY_BINDING 0x85B5
#endif
#ifndef GL_FRAMEBUFFER
// Binding to GL_FRAMEBUFFER sets both the read and the draw framebuffer; the two targets below set
// one each.
#define GL_FRAMEBUFFER 0x8D40
#endif
#ifndef GL_READ_FRAMEBUFFER
#define GL_READ_FRAMEBUFFER 0x8CA8
#endif
#ifndef GL_DRAW_FRAMEBUFFER
#define GL_DRAW_FRAMEBUFFER 0x8CA9
#endif
#ifndef GL_FRAMEBUFFER_BINDING
// Same value as GL_DRAW_FRAMEBUFFER_BINDING below, so both names query the draw binding.
#define GL_FRAMEBUFFER_BINDING 0x8CA6
#endif
#ifndef GL_DRAW_FRAMEBUFFER_BINDING
#define GL_DRAW_FRAMEBUFFER_BINDING 0x8CA6
#endif
#ifndef GL_READ_FRAMEBUFFER_BINDING
// Reads the read framebuffer, which differs from the draw one only after separate binds.
#define GL_READ_FRAMEBUFFER_BINDING 0x8CAA
#endif
#ifndef GL_FRAMEBUFFER_COMPLETE
// glCheckFramebufferStatus returns this when the bound framebuffer can be drawn to; any other
// value names why it cannot.
#define GL_FRAMEBUFFER_COMPLETE 0x8CD5
#endif
#ifndef GL_COLOR_ATTACHMENT0
// First colour attachment point for glFramebufferTexture2D.
#define GL_COLOR_ATTACHMENT0 0x8CE0
#endif
#ifndef GL_RGBA8
// Sized internal format for glTexImage2D: 8 bits for each of four channels, stored as unsigned
// normalised values.
#define GL_RGBA8 0x8058
#endif
#ifndef GL_RG
// GL_RG is the two-channel format argument of pixel transfers, GL_RG8 the matching sized internal
// format.
#define GL_RG 0x8227
#endif
#ifndef GL_RG8
#define GL_RG8 0x822B
#endif
#ifndef GL_RGBA16F
// Floating-point internal formats with 16 and 32 bits per channel; GL_HALF_FLOAT is the pixel type
// for uploading 16-bit float data.
#define GL_RGBA16F 0x881A
#endif
#ifndef GL_RGBA32F
#define GL_RGBA32F 0x8814
#endif
#ifndef GL_HALF_FLOAT
#define GL_HALF_FLOAT 0x140B
#endif
#ifndef GL_CLAMP_TO_EDGE
// Wrap mode for glTexParameteri: lookups outside [0, 1] take the nearest edge texel instead of
// repeating.
#define GL_CLAMP_TO_EDGE 0x812F
#endif
#ifndef GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS
// Number of texture units across all shader stages; valid units run from GL_TEXTURE0 to
// GL_TEXTURE0 plus that number minus one.
#define GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS 0x8B4D
#endif
#ifndef GL_MAJOR_VERSION
// Integer version queries for glGetIntegerv; they exist from GL 3.0, so older contexts report an
// error instead of a number.
#define GL_MAJOR_VERSION 0x821B
#endif
#ifndef GL_MINOR_VERSION
#define GL_MINOR_VERSION 0x821C
#endif
#ifndef GL_CONTEXT_PROFILE_MASK
// glGetIntegerv with the mask returns the context's profile bits, and the core bit set means a
// core profile; both values equal the WGL attribute constants used on Windows.
#define GL_CONTEXT_PROFILE_MASK 0x9126
#endif
#ifndef GL_CONTEXT_CORE_PROFILE_BIT
#define GL_CONTEXT_CORE_PROFILE_BIT 0x00000001
#endif
#ifndef GL_SAMPLER_BINDING
// Sampler object bound to the active unit; while it is nonzero, its parameters replace the bound
// texture's own.
#define GL_SAMPLER_BINDING 0x8919
#endif
#ifndef GL_PIXEL_UNPACK_BUFFER
// While a buffer is bound here, the pointer passed to glTexImage2D or glTexSubImage2D is read as
// an offset into that buffer; HostFrameStep::run binds 0 so plain client pointers work.
#define GL_PIXEL_UNPACK_BUFFER 0x88EC
#endif
#ifndef GL_FRAMEBUFFER_SRGB
// Capability for glEnable and glIsEnabled: writes to sRGB targets are then converted from linear
// values.
#define GL_FRAMEBUFFER_SRGB 0x8DB9
#endif
#ifndef GL_FRAGMENT_SHADER
// Shader types for glCreateShader.
#define GL_FRAGMENT_SHADER 0x8B30
#endif
#ifndef GL_VERTEX_SHADER
#define GL_VERTEX_SHADER 0x8B31
#endif
#ifndef GL_COMPILE_STATUS
// Queries for glGetShaderiv and glGetProgramiv; GL_TRUE means the compile or link worked,
// otherwise the info log explains.
#define GL_COMPILE_STATUS 0x8B81
#endif
#ifndef GL_LINK_STATUS
#define GL_LINK_STATUS 0x8B82
#endif

namespace fxhost {

// X(return type, name, parameter list) for each entry point the host resolves.
#define VYRFX_HOST_GL_ENTRY_POINTS(X)                                                              \
    X(GLenum, glGetError, (void))                                                                  \
    X(const GLubyte*, glGetString, (GLenum name))                                                  \
    X(void, glGetIntegerv, (GLenum pname, GLint * data))                                           \
    X(void, glGetFloatv, (GLenum pname, GLfloat * data))                                           \
    X(void, glGetBooleanv, (GLenum pname, GLboolean * data))                                       \
    X(GLboolean, glIsEnabled, (GLenum cap))                                                        \
    X(void, glEnable, (GLenum cap))                                                                \
    X(void, glDisable, (GLenum cap))                                                               \
    X(void, glViewport, (GLint x, GLint y, GLsizei width, GLsizei height))                         \
    X(void, glScissor, (GLint x, GLint y, GLsizei width, GLsizei height))                          \
    X(void, glClearColor, (GLclampf red, GLclampf green, GLclampf blue, GLclampf alpha))           \
    X(void, glClear, (GLbitfield mask))                                                            \
    X(void, glColorMask, (GLboolean red, GLboolean green, GLboolean blue, GLboolean alpha))        \
    X(void, glFinish, (void))                                                                      \
    X(void, glFlush, (void))                                                                       \
    X(void, glPixelStorei, (GLenum pname, GLint param))                                            \
    X(void, glReadPixels,                                                                          \
      (GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type, void* pixels)) \
    X(void, glGenTextures, (GLsizei n, GLuint * textures))                                         \
    X(void, glDeleteTextures, (GLsizei n, const GLuint* textures))                                 \
    X(void, glBindTexture, (GLenum target, GLuint texture))                                        \
    X(GLboolean, glIsTexture, (GLuint texture))                                                    \
    X(void, glTexImage2D,                                                                          \
      (GLenum target, GLint level, GLint internalformat, GLsizei width, GLsizei height,            \
       GLint border, GLenum format, GLenum type, const void* pixels))                              \
    X(void, glTexSubImage2D,                                                                       \
      (GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width, GLsizei height,    \
       GLenum format, GLenum type, const void* pixels))                                            \
    X(void, glTexParameteri, (GLenum target, GLenum pname, GLint param))                           \
    X(void, glGetTexImage, (GLenum target, GLint level, GLenum format, GLenum type, void* pixels)) \
    X(void, glGetTexLevelParameteriv, (GLenum target, GLint level, GLenum pname, GLint * params))  \
    X(void, glBlendFunc, (GLenum sfactor, GLenum dfactor))                                         \
    X(void, glActiveTexture, (GLenum texture))                                                     \
    X(void, glBlendEquation, (GLenum mode))                                                        \
    X(void, glBlendEquationSeparate, (GLenum modeRGB, GLenum modeAlpha))                           \
    X(void, glBlendFuncSeparate,                                                                   \
      (GLenum sfactorRGB, GLenum dfactorRGB, GLenum sfactorAlpha, GLenum dfactorAlpha))            \
    X(void, glGenFramebuffers, (GLsizei n, GLuint * framebuffers))                                 \
    X(void, glDeleteFramebuffers, (GLsizei n, const GLuint* framebuffers))                         \
    X(void, glBindFramebuffer, (GLenum target, GLuint framebuffer))                                \
    X(GLboolean, glIsFramebuffer, (GLuint framebuffer))                                            \
    X(void, glFramebufferTexture2D,                                                                \
      (GLenum target, GLenum attachment, GLenum textarget, GLuint texture, GLint level))           \
    X(GLenum, glCheckFramebufferStatus, (GLenum target))                                           \
    X(void, glGenVertexArrays, (GLsizei n, GLuint * arrays))                                       \
    X(void, glDeleteVertexArrays, (GLsizei n, const GLuint* arrays))                               \
    X(void, glBindVertexArray, (GLuint array))                                                     \
    X(GLboolean, glIsVertexArray, (GLuint array))                                                  \
    X(void, glGenBuffers, (GLsizei n, GLuint * buffers))                                           \
    X(void, glDeleteBuffers, (GLsizei n, const GLuint* buffers))                                   \
    X(void, glBindBuffer, (GLenum target, GLuint buffer))                                          \
    X(void, glBufferData, (GLenum target, std::ptrdiff_t size, const void* data, GLenum usage))    \
    X(GLboolean, glIsBuffer, (GLuint buffer))                                                      \
    X(void, glUseProgram, (GLuint program))                                                        \
    X(GLboolean, glIsProgram, (GLuint program))                                                    \
    X(const GLubyte*, glGetStringi, (GLenum name, GLuint index))                                   \
    X(GLuint, glCreateShader, (GLenum type))                                                       \
    X(void, glShaderSource,                                                                        \
      (GLuint shader, GLsizei count, const char* const* string, const GLint* length))              \
    X(void, glCompileShader, (GLuint shader))                                                      \
    X(void, glGetShaderiv, (GLuint shader, GLenum pname, GLint * params))                          \
    X(void, glGetShaderInfoLog, (GLuint shader, GLsizei bufSize, GLsizei * length, char* infoLog)) \
    X(void, glDeleteShader, (GLuint shader))                                                       \
    X(GLuint, glCreateProgram, (void))                                                             \
    X(void, glAttachShader, (GLuint program, GLuint shader))                                       \
    X(void, glLinkProgram, (GLuint program))                                                       \
    X(void, glGetProgramiv, (GLuint program, GLenum pname, GLint * params))                        \
    X(void, glGetProgramInfoLog,                                                                   \
      (GLuint program, GLsizei bufSize, GLsizei * length, char* infoLog))                          \
    X(void, glDeleteProgram, (GLuint program))                                                     \
    X(GLint, glGetUniformLocation, (GLuint program, const char* name))                             \
    X(void, glUniform1i, (GLint location, GLint v0))                                               \
    X(void, glDrawArrays, (GLenum mode, GLint first, GLsizei count))

// Looks up one GL function by name in the current context; null when it has none.
using GlProcLoader = void* (*)(const char* name);

// The resolved table. A value type: copy it freely; it is valid for every context of the
// same driver (all contexts made by HeadlessGl in one process).
struct HostGl {
// Turns one entry into a function-pointer member with GL's calling convention, starting null:
// X(void, glFinish, (void)) becomes void(APIENTRY* glFinish)(void) = nullptr. The null defaults
// make HostGl{} the empty table that load() assigns on failure and loaded() detects.
#define VYRFX_HOST_GL_MEMBER(ret, name, params) ret(APIENTRY* name) params = nullptr;
    // Expands the list once, so the members follow its order, the same order in which load()
    // resolves them and lists missing names.
    VYRFX_HOST_GL_ENTRY_POINTS(VYRFX_HOST_GL_MEMBER)
#undef VYRFX_HOST_GL_MEMBER

    // Resolves every entry. On failure lists the missing names in `error` and leaves the
    // table empty (every member null).
    bool load(GlProcLoader loader, std::string& error);
    // True when every entry is resolved.
    bool loaded() const;
};

}  // namespace fxhost
