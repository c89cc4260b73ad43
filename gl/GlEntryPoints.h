// The process-wide table of OpenGL entry points newer than GL 1.1, resolved by name at run
// time the first time a host asks for a GL instance. Every call goes through `fx::gl`.
#pragma once

#include "gl/GlApi.h"

namespace fx {

// X(return type, name, parameter list) for each entry point, in resolution order.
#define VYRFX_GL_ENTRY_POINTS(X)                                                                  \
    X(void, glActiveTexture, (GLenum texture))                                                    \
    X(void, glBlendEquation, (GLenum mode))                                                       \
    X(void, glBlendEquationSeparate, (GLenum modeRGB, GLenum modeAlpha))                          \
    X(void, glBlendFuncSeparate,                                                                  \
      (GLenum sfactorRGB, GLenum dfactorRGB, GLenum sfactorAlpha, GLenum dfactorAlpha))           \
    X(void, glBlendColor, (GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha))              \
    X(void, glTexImage3D,                                                                         \
      (GLenum target, GLint level, GLint internalformat, GLsizei width, GLsizei height,           \
       GLsizei depth, GLint border, GLenum format, GLenum type, const void* pixels))              \
    X(void, glTexSubImage3D,                                                                      \
      (GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint zoffset, GLsizei width,    \
       GLsizei height, GLsizei depth, GLenum format, GLenum type, const void* pixels))            \
    X(void, glGenBuffers, (GLsizei n, GLuint * buffers))                                          \
    X(void, glDeleteBuffers, (GLsizei n, const GLuint* buffers))                                  \
    X(void, glBindBuffer, (GLenum target, GLuint buffer))                                         \
    X(void, glBufferData, (GLenum target, GLsizeiptrT size, const void* data, GLenum usage))      \
    X(void, glBufferSubData,                                                                      \
      (GLenum target, GLintptrT offset, GLsizeiptrT size, const void* data))                      \
    X(void*, glMapBufferRange,                                                                    \
      (GLenum target, GLintptrT offset, GLsizeiptrT length, GLbitfield access))                   \
    X(GLboolean, glUnmapBuffer, (GLenum target))                                                  \
    X(GLuint, glCreateShader, (GLenum type))                                                      \
    X(void, glShaderSource,                                                                       \
      (GLuint shader, GLsizei count, const GLcharT* const* string, const GLint* length))          \
    X(void, glCompileShader, (GLuint shader))                                                     \
    X(void, glGetShaderiv, (GLuint shader, GLenum pname, GLint * params))                         \
    X(void, glGetShaderInfoLog,                                                                   \
      (GLuint shader, GLsizei bufSize, GLsizei * length, GLcharT * infoLog))                      \
    X(void, glDeleteShader, (GLuint shader))                                                      \
    X(GLuint, glCreateProgram, (void))                                                            \
    X(void, glAttachShader, (GLuint program, GLuint shader))                                      \
    X(void, glDetachShader, (GLuint program, GLuint shader))                                      \
    X(void, glLinkProgram, (GLuint program))                                                      \
    X(void, glGetProgramiv, (GLuint program, GLenum pname, GLint * params))                       \
    X(void, glGetProgramInfoLog,                                                                  \
      (GLuint program, GLsizei bufSize, GLsizei * length, GLcharT * infoLog))                     \
    X(void, glDeleteProgram, (GLuint program))                                                    \
    X(void, glUseProgram, (GLuint program))                                                       \
    X(GLint, glGetUniformLocation, (GLuint program, const GLcharT* name))                         \
    X(GLint, glGetAttribLocation, (GLuint program, const GLcharT* name))                          \
    X(void, glBindAttribLocation, (GLuint program, GLuint index, const GLcharT* name))            \
    X(void, glBindFragDataLocation, (GLuint program, GLuint color, const GLcharT* name))          \
    X(void, glUniform1f, (GLint location, GLfloat v0))                                            \
    X(void, glUniform2f, (GLint location, GLfloat v0, GLfloat v1))                                \
    X(void, glUniform3f, (GLint location, GLfloat v0, GLfloat v1, GLfloat v2))                    \
    X(void, glUniform4f, (GLint location, GLfloat v0, GLfloat v1, GLfloat v2, GLfloat v3))        \
    X(void, glUniform1i, (GLint location, GLint v0))                                              \
    X(void, glUniform2i, (GLint location, GLint v0, GLint v1))                                    \
    X(void, glUniform1fv, (GLint location, GLsizei count, const GLfloat* value))                  \
    X(void, glUniform2fv, (GLint location, GLsizei count, const GLfloat* value))                  \
    X(void, glUniform3fv, (GLint location, GLsizei count, const GLfloat* value))                  \
    X(void, glUniform4fv, (GLint location, GLsizei count, const GLfloat* value))                  \
    X(void, glUniform1iv, (GLint location, GLsizei count, const GLint* value))                    \
    X(void, glUniformMatrix3fv,                                                                   \
      (GLint location, GLsizei count, GLboolean transpose, const GLfloat* value))                 \
    X(void, glUniformMatrix4fv,                                                                   \
      (GLint location, GLsizei count, GLboolean transpose, const GLfloat* value))                 \
    X(void, glGenVertexArrays, (GLsizei n, GLuint * arrays))                                      \
    X(void, glDeleteVertexArrays, (GLsizei n, const GLuint* arrays))                              \
    X(void, glBindVertexArray, (GLuint array))                                                    \
    X(void, glEnableVertexAttribArray, (GLuint index))                                            \
    X(void, glDisableVertexAttribArray, (GLuint index))                                           \
    X(void, glVertexAttribPointer,                                                                \
      (GLuint index, GLint size, GLenum type, GLboolean normalized, GLsizei stride,               \
       const void* pointer))                                                                      \
    X(void, glVertexAttribDivisor, (GLuint index, GLuint divisor))                                \
    X(void, glDrawArraysInstanced,                                                                \
      (GLenum mode, GLint first, GLsizei count, GLsizei instancecount))                           \
    X(void, glDrawElementsInstanced,                                                              \
      (GLenum mode, GLsizei count, GLenum type, const void* indices, GLsizei instancecount))      \
    X(void, glGenFramebuffers, (GLsizei n, GLuint * framebuffers))                                \
    X(void, glDeleteFramebuffers, (GLsizei n, const GLuint* framebuffers))                        \
    X(void, glBindFramebuffer, (GLenum target, GLuint framebuffer))                               \
    X(void, glFramebufferTexture2D,                                                               \
      (GLenum target, GLenum attachment, GLenum textarget, GLuint texture, GLint level))          \
    X(void, glFramebufferTextureLayer,                                                            \
      (GLenum target, GLenum attachment, GLuint texture, GLint level, GLint layer))               \
    X(GLenum, glCheckFramebufferStatus, (GLenum target))                                          \
    X(void, glBlitFramebuffer,                                                                    \
      (GLint srcX0, GLint srcY0, GLint srcX1, GLint srcY1, GLint dstX0, GLint dstY0, GLint dstX1, \
       GLint dstY1, GLbitfield mask, GLenum filter))                                              \
    X(void, glDrawBuffers, (GLsizei n, const GLenum* bufs))                                       \
    X(void, glGenerateMipmap, (GLenum target))                                                    \
    X(void, glClearBufferfv, (GLenum buffer, GLint drawbuffer, const GLfloat* value))             \
    X(GLsyncT, glFenceSync, (GLenum condition, GLbitfield flags))                                 \
    X(GLenum, glClientWaitSync, (GLsyncT sync, GLbitfield flags, GLuint64T timeout))              \
    X(void, glDeleteSync, (GLsyncT sync))                                                         \
    X(const GLubyte*, glGetStringi, (GLenum name, GLuint index))

struct GlEntryPoints {
#define VYRFX_GL_DECLARE_SLOT(ret, name, params) ret(APIENTRY* name) params = nullptr;
    VYRFX_GL_ENTRY_POINTS(VYRFX_GL_DECLARE_SLOT)
#undef VYRFX_GL_DECLARE_SLOT
};

// The process-wide table. Filled by loadGlEntryPoints(); never emptied. Once the load has
// succeeded it is only read, from any thread, with that thread's own context current: a
// driver's entry points serve whichever of its contexts is current on the calling thread.
extern GlEntryPoints gl;

// Number of entries in the table (68).
constexpr int kGlEntryPointCount = 0
#define VYRFX_GL_COUNT_SLOT(ret, name, params) +1
    VYRFX_GL_ENTRY_POINTS(VYRFX_GL_COUNT_SLOT)
#undef VYRFX_GL_COUNT_SLOT
    ;

// The entry-point names in table (and resolution) order.
extern const char* const kGlEntryPointNames[kGlEntryPointCount];

// Address of one entry point by name from the current context's driver, falling back to the
// system GL library's exports; null when neither has it.
void* resolveGlProc(const char* name);

// Resolves all entry points into `gl`; true when every one resolved. After a success later
// calls return true at once; after a failure a later call resolves everything again. Resolves
// from the GL context current on the calling thread. Thread-safe: loads run one at a time.
bool loadGlEntryPoints();

// Runs the loader at most once per process and answers its outcome ever after. Thread-safe:
// when several threads call it at once, one loads (from its current context) and all answer
// that outcome; every caller sees the filled table when it returns. Only the first call needs a
// current context.
bool ensureGlEntryPoints();

}  // namespace fx
