#include "host/PictureConverter.h"

#include <cassert>

#include "host/ShaderPrograms.h"

namespace fxhost {

namespace {

const char* const kVertexText = R"(#version 410 core
void main() {
    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)";

// Exact 8-bit arithmetic in floats (integer division costs several times more on a CPU
// rasteriser): every texel of an 8-bit texture reads as k / 255 and k / 255 written to an 8-bit
// target stores k. The sums below are whole numbers under 2^16, so a quotient by a divisor d up
// to 255 is either whole or at least 1/d from the next whole number; a margin of 1/1024, far
// above the GLSL division error and far below 1/255, makes floor() give the integer result
// even where a whole quotient comes out a hair low.
const char* const kFragmentText = R"(#version 410 core
uniform sampler2D uSource;
uniform int uHeight;
uniform int uToModule;
out vec4 fragColor;
const float kMargin = 1.0 / 1024.0;
void main() {
    ivec2 p = ivec2(gl_FragCoord.xy);
    vec4 q = round(clamp(texelFetch(uSource, ivec2(p.x, uHeight - 1 - p.y), 0), 0.0, 1.0) * 255.0);
    vec3 c;
    if (uToModule != 0) {
        c = floor((q.rgb * q.a + 127.0) / 255.0 + kMargin);
    } else if (q.a == 0.0) {
        c = vec3(0.0);
    } else {
        c = min(floor((q.rgb * 255.0 + floor(q.a * 0.5)) / q.a + kMargin), vec3(255.0));
    }
    fragColor = vec4(c, q.a) / 255.0;
}
)";

}  // namespace

PictureConverter::~PictureConverter() {
    assert(program_ == 0 && vertexArray_ == 0 &&
           "PictureConverter destroyed while it holds GL objects: release() it first");
}

bool PictureConverter::create(const HostGl& gl, std::string& error) {
    release();
    gl_ = &gl;
    program_ = buildProgram(gl, kVertexText, kFragmentText, error);
    if (program_ == 0) {
        error = "picture conversion: " + error;
        return false;
    }
    sourceLocation_ = gl.glGetUniformLocation(program_, "uSource");
    heightLocation_ = gl.glGetUniformLocation(program_, "uHeight");
    conversionLocation_ = gl.glGetUniformLocation(program_, "uToModule");
    gl.glGenVertexArrays(1, &vertexArray_);
    return true;
}

void setFullFrameWriteState(const HostGl& gl) {
    gl.glDisable(GL_CULL_FACE);
    gl.glDisable(GL_BLEND);
    gl.glDisable(GL_SCISSOR_TEST);
    gl.glDisable(GL_DEPTH_TEST);
    gl.glDisable(GL_STENCIL_TEST);
    gl.glDisable(GL_FRAMEBUFFER_SRGB);
    gl.glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

void PictureConverter::draw(PictureConversion conversion, GLuint source, GLuint framebuffer,
                            int width, int height) const {
    if (program_ == 0 || width <= 0 || height <= 0) return;
    const HostGl& gl = *gl_;
    gl.glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    gl.glViewport(0, 0, width, height);
    setFullFrameWriteState(gl);  // the full-frame triangle covers every pixel
    gl.glUseProgram(program_);
    gl.glUniform1i(sourceLocation_, 0);
    gl.glUniform1i(heightLocation_, height);
    gl.glUniform1i(conversionLocation_, conversion == PictureConversion::ToModule ? 1 : 0);
    gl.glActiveTexture(GL_TEXTURE0);
    gl.glBindTexture(GL_TEXTURE_2D, source);
    gl.glBindVertexArray(vertexArray_);
    gl.glDrawArrays(GL_TRIANGLES, 0, 3);
    gl.glBindVertexArray(0);
    gl.glBindTexture(GL_TEXTURE_2D, 0);
    gl.glUseProgram(0);
}

void PictureConverter::release() {
    if (gl_ != nullptr) {
        if (program_ != 0) gl_->glDeleteProgram(program_);
        if (vertexArray_ != 0) gl_->glDeleteVertexArrays(1, &vertexArray_);
    }
    program_ = 0;
    vertexArray_ = 0;
    sourceLocation_ = heightLocation_ = conversionLocation_ = -1;
}

}  // namespace fxhost
