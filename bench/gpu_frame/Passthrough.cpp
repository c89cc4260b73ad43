/*
 * Resolves the benchmark's extra GL entry points and draws the reference copy. BenchGl::load has
 * to succeed before Passthrough::create, which keeps pointers to both function tables, so both
 * tables have to outlive the Passthrough. draw then uses the program, uniform locations and vertex
 * array that create made, and release deletes them.
 */
#include "Passthrough.h"

#include <vector>

namespace bench {

bool BenchGl::load(fxhost::GlProcLoader loader, std::string& error) {
    std::string missing;
// Every entry is resolved even after a miss, so the error lists all missing names separated by
// commas, and the missed pointers stay null.
#define VYRFX_BENCH_GL_RESOLVE(ret, name, params)                                            \
    {                                                                                        \
        void* address = loader(#name);                                                       \
        if (address == nullptr) missing += std::string(missing.empty() ? "" : ", ") + #name; \
        name = reinterpret_cast<ret(APIENTRY*) params>(address);                             \
    }
    VYRFX_BENCH_GL_ENTRY_POINTS(VYRFX_BENCH_GL_RESOLVE)
#undef VYRFX_BENCH_GL_RESOLVE
    if (!missing.empty()) {
        error = "GL entry points missing: " + missing;
        return false;
    }
    return true;
}

bool Passthrough::create(const fxhost::HostGl& gl, const BenchGl& extra, std::string& error) {
    gl_ = &gl;
    extra_ = &extra;
    program_ = buildProgram(gl, kFullscreenVertex, kCopyFragment, error);
    if (program_ == 0) return false;
    inLocation_ = gl.glGetUniformLocation(program_, "uIn");
    maxUVLocation_ = gl.glGetUniformLocation(program_, "uMaxUV");
    gl.glGenVertexArrays(1, &vertexArray_);
    return true;
}

void Passthrough::draw(GLuint texture, float maxU, float maxV, GLuint framebuffer, int width,
                       int height) const {
    const fxhost::HostGl& gl = *gl_;
    gl.glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    gl.glViewport(0, 0, width, height);
    gl.glUseProgram(program_);
    gl.glActiveTexture(GL_TEXTURE0);
    gl.glBindTexture(GL_TEXTURE_2D, texture);
    gl.glUniform1i(inLocation_, 0);
    // glUniform2f comes from the extra table because the host's table does not carry it.
    extra_->glUniform2f(maxUVLocation_, maxU, maxV);
    gl.glBindVertexArray(vertexArray_);
    // Three vertices and no buffers; the vertex array is bound only because a draw needs one.
    gl.glDrawArrays(GL_TRIANGLES, 0, 3);
    gl.glBindVertexArray(0);
    gl.glBindTexture(GL_TEXTURE_2D, 0);
    gl.glUseProgram(0);
}

void Passthrough::release() {
    // A release before create, or a second release, does nothing because the names are zeroed
    // afterwards.
    if (gl_ == nullptr) return;
    if (vertexArray_ != 0) gl_->glDeleteVertexArrays(1, &vertexArray_);
    if (program_ != 0) gl_->glDeleteProgram(program_);
    vertexArray_ = 0;
    program_ = 0;
}

}  // namespace bench
