#include "Passthrough.h"

#include <vector>

namespace bench {

const char* const kFullscreenVertex = R"(#version 410 core
out vec2 vUV;
void main() {
    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    vUV = p;
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)";

namespace {

const char* const kFragment = R"(#version 410 core
in vec2 vUV;
out vec4 fragColor;
uniform sampler2D uIn;
uniform vec2 uMaxUV;
void main() {
    fragColor = texture(uIn, vUV * uMaxUV);
}
)";

}  // namespace

bool BenchGl::load(fxhost::GlProcLoader loader, std::string& error) {
    std::string missing;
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
    program_ = buildProgram(gl, kFullscreenVertex, kFragment, error);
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
    extra_->glUniform2f(maxUVLocation_, maxU, maxV);
    gl.glBindVertexArray(vertexArray_);
    gl.glDrawArrays(GL_TRIANGLES, 0, 3);
    gl.glBindVertexArray(0);
    gl.glBindTexture(GL_TEXTURE_2D, 0);
    gl.glUseProgram(0);
}

void Passthrough::release() {
    if (gl_ == nullptr) return;
    if (vertexArray_ != 0) gl_->glDeleteVertexArrays(1, &vertexArray_);
    if (program_ != 0) gl_->glDeleteProgram(program_);
    vertexArray_ = 0;
    program_ = 0;
}

}  // namespace bench
