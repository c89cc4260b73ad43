// The reference draw of the GPU benchmarks: the host copies its input picture into its own
// framebuffer with the simplest possible shader (one full-screen triangle, one texture sample
// per pixel). Effect costs are quoted as multiples of this draw at the same size in the same
// run, which cancels most of the noise of a shared machine.
#pragma once

#include <string>

#include "host/HostGl.h"

namespace bench {

// The few GL 2.0+ entry points the copy needs beyond the host's own table.
#define VYRFX_BENCH_GL_ENTRY_POINTS(X)                                                             \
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
    X(void, glUniform2f, (GLint location, GLfloat v0, GLfloat v1))                                 \
    X(void, glDrawArrays, (GLenum mode, GLint first, GLsizei count))

struct BenchGl {
#define VYRFX_BENCH_GL_MEMBER(ret, name, params) ret(APIENTRY* name) params = nullptr;
    VYRFX_BENCH_GL_ENTRY_POINTS(VYRFX_BENCH_GL_MEMBER)
#undef VYRFX_BENCH_GL_MEMBER

    // Resolves every entry with `loader`; false with the missing names in `error`.
    bool load(fxhost::GlProcLoader loader, std::string& error);
};

class Passthrough {
  public:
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
