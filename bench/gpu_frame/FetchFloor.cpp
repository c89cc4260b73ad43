/*
 * Draws a reference composite that does the echo composite's texture fetches and little else.
 * create builds one program per echo count and caches its uniform locations. resize allocates a
 * 48-layer RG8 history array and a framebuffer on its first layer. draw can first capture the
 * input into that layer through the passthrough copy, then runs the composite for the requested
 * echo count. create must run before resize and draw, and release frees what both made.
 */
#include "FetchFloor.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace bench {
namespace {

// Layer count of the history array; also the modulus that wraps echo layers.
constexpr int kLayers = 48;
// History scale: longest side at most 1280, each side at least 16.
constexpr int kLongestHistorySide = 1280;
constexpr int kShortestHistorySide = 16;
// History layer of echo slot k: spread over the ring like the effect's echoes at their default
// delay (about seven captures apart), so every echo reads a different layer.
constexpr int kLayerStep = 6;

// The composite's fetches: the input once, then `ECHOES` history layers at uv - offset * k.
const char* const kCompositeFloor = R"(
in vec2 vUV;
out vec4 fragColor;
uniform sampler2D uIn;
uniform sampler2DArray uHist;
uniform vec2 uMaxUV;
uniform vec2 uOffset;
uniform float uLayer[8];
void main() {
    vec4 sum = texture(uIn, vUV * uMaxUV);
    for (int k = 1; k <= ECHOES; ++k) {
        sum.rg += texture(uHist, vec3(vUV - uOffset * float(k), uLayer[k - 1])).rg;
    }
    fragColor = sum;
}
)";

// std::lround rounds halves away from zero: 2.5 gives 3.
int roundHalfAway(float v) {
    return static_cast<int>(std::lround(v));
}

}  // namespace

bool FetchFloor::create(const fxhost::HostGl& gl, const BenchGl& extra, const Passthrough& copy,
                        std::string& error) {
    // Keeps pointers only, so gl, extra and copy must outlive this object.
    gl_ = &gl;
    extra_ = &extra;
    copy_ = &copy;
    // ECHOES is baked in as a define so each program's loop has a constant bound; program n-1
    // serves n echoes.
    for (int n = 1; n <= kMaxEchoes; ++n) {
        const std::string text =
            "#version 410 core\n#define ECHOES " + std::to_string(n) + "\n" + kCompositeFloor;
        const GLuint program = buildProgram(gl, kFullscreenVertex, text.c_str(), error);
        if (program == 0) return false;
        composite_[n - 1] = program;
        Uniforms& u = uniforms_[n - 1];
        u.input = gl.glGetUniformLocation(program, "uIn");
        u.history = gl.glGetUniformLocation(program, "uHist");
        u.maxUV = gl.glGetUniformLocation(program, "uMaxUV");
        u.offset = gl.glGetUniformLocation(program, "uOffset");
        u.layer = gl.glGetUniformLocation(program, "uLayer");
    }
    gl.glGenVertexArrays(1, &vertexArray_);
    return true;
}

bool FetchFloor::resize(int width, int height, std::string& error) {
    const fxhost::HostGl& gl = *gl_;
    const int longest = std::max(width, height);
    // Example: 1920x1080 gives scale 1280/1920, so 1280x720; 100x8 keeps scale 1 and becomes
    // 100x16 after the minimum.
    const float scale =
        std::min(1.0f, static_cast<float>(kLongestHistorySide) / static_cast<float>(longest));
    const int w = std::max(roundHalfAway(static_cast<float>(width) * scale), kShortestHistorySide);
    const int h = std::max(roundHalfAway(static_cast<float>(height) * scale), kShortestHistorySide);
    // With a history already made at this size, nothing is rebuilt.
    if (history_ != 0 && w == historyWidth_ && h == historyHeight_) return true;
    releaseHistory();
    historyWidth_ = w;
    historyHeight_ = h;
    gl.glGenTextures(1, &history_);
    gl.glBindTexture(GL_TEXTURE_2D_ARRAY, history_);
    extra_->glTexImage3D(GL_TEXTURE_2D_ARRAY, 0, GL_RG8, w, h, kLayers, 0, GL_RG, GL_UNSIGNED_BYTE,
                         nullptr);
    gl.glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl.glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl.glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl.glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Two bytes per texel for RG8.
    std::vector<std::uint8_t> texels(static_cast<std::size_t>(w) * h * 2);
    for (int layer = 0; layer < kLayers; ++layer) {
        for (std::size_t i = 0; i < texels.size(); ++i) {
            // The per-layer shift of 29 gives every layer different contents.
            texels[i] =
                static_cast<std::uint8_t>((i * 7 + static_cast<std::size_t>(layer) * 29) % 251);
        }
        // Rows are 2*w bytes, not always a multiple of 4, so the unpack alignment drops to 1 for
        // the upload and returns to GL's default of 4.
        gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        extra_->glTexSubImage3D(GL_TEXTURE_2D_ARRAY, 0, 0, 0, layer, w, h, 1, GL_RG,
                                GL_UNSIGNED_BYTE, texels.data());
        gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    }
    gl.glBindTexture(GL_TEXTURE_2D_ARRAY, 0);
    gl.glGenFramebuffers(1, &captureTarget_);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, captureTarget_);
    // The capture target renders into layer 0 only.
    extra_->glFramebufferTextureLayer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, history_, 0, 0);
    const bool complete = gl.glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // An incomplete target frees the history and its framebuffer, so a later resize starts afresh.
    if (!complete) {
        error = "the fetch floor's history layer is not a complete framebuffer";
        releaseHistory();
        return false;
    }
    return true;
}

void FetchFloor::draw(GLuint input, float maxU, float maxV, GLuint framebuffer, int width,
                      int height, int echoes, bool capture) const {
    const fxhost::HostGl& gl = *gl_;
    const BenchGl& x = *extra_;
    // The capture's fetch is the copy's: the input once per history texel.
    if (capture) copy_->draw(input, maxU, maxV, captureTarget_, historyWidth_, historyHeight_);
    gl.glBindVertexArray(vertexArray_);
    gl.glActiveTexture(GL_TEXTURE0);
    gl.glBindTexture(GL_TEXTURE_2D, input);
    // Echo counts outside 1..kMaxEchoes use the nearest program, so 0 draws with one echo.
    const int slot = std::clamp(echoes, 1, kMaxEchoes) - 1;
    const Uniforms& u = uniforms_[slot];
    float layers[kMaxEchoes];
    // For k = 1 to 8, this gives layers 6, 12, ..., 42, then 48 % 48 = 0.
    for (int k = 1; k <= kMaxEchoes; ++k)
        layers[k - 1] = static_cast<float>((k * kLayerStep) % kLayers);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    gl.glViewport(0, 0, width, height);
    gl.glUseProgram(composite_[slot]);
    gl.glActiveTexture(GL_TEXTURE1);
    gl.glBindTexture(GL_TEXTURE_2D_ARRAY, history_);
    gl.glUniform1i(u.input, 0);
    gl.glUniform1i(u.history, 1);
    x.glUniform2f(u.maxUV, maxU, maxV);
    // A zero offset makes every echo sample the same uv, each on its own layer.
    x.glUniform2f(u.offset, 0.0f, 0.0f);
    x.glUniform1fv(u.layer, kMaxEchoes, layers);
    gl.glDrawArrays(GL_TRIANGLES, 0, 3);
    // Unbinds everything it bound, leaving units 1 and 0, the vertex array and the program at
    // zero.
    gl.glBindTexture(GL_TEXTURE_2D_ARRAY, 0);
    gl.glActiveTexture(GL_TEXTURE0);
    gl.glBindTexture(GL_TEXTURE_2D, 0);
    gl.glBindVertexArray(0);
    gl.glUseProgram(0);
}

void FetchFloor::releaseHistory() {
    // Nothing to free before create has stored the GL table.
    if (gl_ == nullptr) return;
    if (captureTarget_ != 0) gl_->glDeleteFramebuffers(1, &captureTarget_);
    if (history_ != 0) gl_->glDeleteTextures(1, &history_);
    captureTarget_ = 0;
    history_ = 0;
}

void FetchFloor::release() {
    if (gl_ == nullptr) return;
    releaseHistory();
    for (GLuint& program : composite_) {
        if (program != 0) gl_->glDeleteProgram(program);
        // Names are zeroed after deletion, so a second release deletes nothing.
        program = 0;
    }
    if (vertexArray_ != 0) gl_->glDeleteVertexArrays(1, &vertexArray_);
    vertexArray_ = 0;
}

}  // namespace bench
