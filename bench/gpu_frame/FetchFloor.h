// The second reference draw of the GPU benchmarks: only the texture fetches of the effect's
// frame, with no other per-pixel work. The composite part samples the input once and N history
// layers at the composite's coordinates (uv - offset * k, the offset a uniform like the
// effect's), and writes their sum; a capture frame first samples the input once per history
// texel into a history layer, as the capture pass does. The history is the benchmark's own
// 48-layer GL_RG8 array of the size the effect gives its history, filtered and clamped the same
// way. An effect frame that costs this floor does nothing but fetch; effect / floor is what
// its shaders add on top.
#pragma once

#include <string>

#include "Passthrough.h"
#include "host/HostGl.h"

namespace bench {

class FetchFloor {
  public:
    // Owns GL objects: not copyable (a copy would delete them twice); release() them.
    FetchFloor() = default;
    FetchFloor(const FetchFloor&) = delete;
    FetchFloor& operator=(const FetchFloor&) = delete;

    static constexpr int kMaxEchoes = 8;

    // Builds the programs (one per echo count) and the vertex array; the capture's fetch is
    // drawn with `copy`. False with `error`.
    bool create(const fxhost::HostGl& gl, const BenchGl& extra, const Passthrough& copy,
                std::string& error);
    // Makes the history for an output of width x height (the effect's history size rule),
    // filled with a pattern. False with `error` when its framebuffer is incomplete.
    bool resize(int width, int height, std::string& error);
    // The floor of one frame into `framebuffer` (width x height): with `capture`, first the
    // capture's fetch into a history layer, then the composite's fetches for `echoes` layers.
    // Restores the baseline state. Does not wait for the GPU.
    void draw(GLuint input, float maxU, float maxV, GLuint framebuffer, int width, int height,
              int echoes, bool capture) const;
    void release();

  private:
    void releaseHistory();

    const fxhost::HostGl* gl_ = nullptr;
    const BenchGl* extra_ = nullptr;
    const Passthrough* copy_ = nullptr;
    // Uniform locations of each composite program, looked up once when it is built.
    struct Uniforms {
        GLint input = -1;
        GLint history = -1;
        GLint maxUV = -1;
        GLint offset = -1;
        GLint layer = -1;
    };

    GLuint composite_[kMaxEchoes] = {};
    Uniforms uniforms_[kMaxEchoes];
    GLuint vertexArray_ = 0;
    GLuint history_ = 0;
    GLuint captureTarget_ = 0;
    int historyWidth_ = 0;
    int historyHeight_ = 0;
};

}  // namespace bench
