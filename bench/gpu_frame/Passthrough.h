// The reference draw of the GPU benchmarks: the host copies its input picture into its own
// framebuffer with the simplest possible shader (one full-screen triangle, one texture sample
// per pixel). Effect costs are quoted as multiples of this draw at the same size in the same
// run, which cancels most of the noise of a shared machine.
#pragma once

#include <string>

#include "bench/common/CopyShaders.h"
#include "host/HostGl.h"
#include "host/ShaderPrograms.h"

namespace bench {

// The few entry points the benchmark's own draws need beyond the host's table.
#define VYRFX_BENCH_GL_ENTRY_POINTS(X)                                                         \
    X(void, glUniform2f, (GLint location, GLfloat v0, GLfloat v1))                             \
    X(void, glUniform1fv, (GLint location, GLsizei count, const GLfloat* value))               \
    X(void, glTexImage3D,                                                                      \
      (GLenum target, GLint level, GLint internalformat, GLsizei width, GLsizei height,        \
       GLsizei depth, GLint border, GLenum format, GLenum type, const void* pixels))           \
    X(void, glTexSubImage3D,                                                                   \
      (GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint zoffset, GLsizei width, \
       GLsizei height, GLsizei depth, GLenum format, GLenum type, const void* pixels))         \
    X(void, glFramebufferTextureLayer,                                                         \
      (GLenum target, GLenum attachment, GLuint texture, GLint level, GLint layer))

struct BenchGl {
#define VYRFX_BENCH_GL_MEMBER(ret, name, params) ret(APIENTRY* name) params = nullptr;
    VYRFX_BENCH_GL_ENTRY_POINTS(VYRFX_BENCH_GL_MEMBER)
#undef VYRFX_BENCH_GL_MEMBER

    // Resolves every entry with `loader`; false with the missing names in `error`.
    bool load(fxhost::GlProcLoader loader, std::string& error);
};

// Compiles and links a program from a vertex and a fragment text (host/ShaderPrograms.h).
using fxhost::buildProgram;

class Passthrough {
  public:
    // Owns GL objects: not copyable (a copy would delete them twice); release() them.
    Passthrough() = default;
    Passthrough(const Passthrough&) = delete;
    Passthrough& operator=(const Passthrough&) = delete;

    // Builds the copy program and its vertex array. False with a readable `error`.
    bool create(const fxhost::HostGl& gl, const BenchGl& extra, std::string& error);
    // Draws `texture` (a picture of maxU x maxV of its texture) into `framebuffer` at
    // width x height, then restores the baseline state (no program, no vertex array, no
    // texture on unit 0). Does not wait for the GPU.
    void draw(GLuint texture, float maxU, float maxV, GLuint framebuffer, int width,
              int height) const;
    void release();

  private:
    const fxhost::HostGl* gl_ = nullptr;
    const BenchGl* extra_ = nullptr;
    GLuint program_ = 0;
    GLuint vertexArray_ = 0;
    GLint maxUVLocation_ = -1;
    GLint inLocation_ = -1;
};

}  // namespace bench
