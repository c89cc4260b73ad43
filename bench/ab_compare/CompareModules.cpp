// Pixel-for-pixel comparison of two builds of the module, for checking that a performance
// change leaves every output value unchanged. Both modules are loaded into one process and
// driven with identical inputs, parameters and frame steps; every frame of every case is read
// back from a 32-bit float framebuffer and compared bit for bit.
//
//   bench_ab_compare --module=BASELINE.so --module_b=CANDIDATE.so [--frames=N]
//
// Exit code 0 when every value matched, 1 on a difference or a failure.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "BenchHost.h"

namespace {

struct Case {
    float style;
    float echoes;
    float background;
    float beatFlash;
    float offsetX;
    float offsetY;
    float fade;
    float subjectKey;
};

std::string takeFlag(int& argc, char** argv, const char* flag) {
    std::string value;
    const std::size_t len = std::strlen(flag);
    int out = 0;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], flag, len) == 0) {
            value = argv[i] + len;
        } else {
            argv[out++] = argv[i];
        }
    }
    argc = out;
    return value;
}

// A moving input so that every history layer differs: the figure slides by `frame` pixels.
std::vector<std::uint8_t> movingInput(int w, int h, int frame) {
    std::vector<std::uint8_t> base = bench::syntheticInput(w, h);
    std::vector<std::uint8_t> out(base.size(), 0);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const int sx = (x + 3 * frame) % w;
            std::memcpy(&out[(static_cast<std::size_t>(y) * w + x) * 4],
                        &base[(static_cast<std::size_t>(y) * w + sx) * 4], 4);
        }
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string moduleB = takeFlag(argc, argv, "--module_b=");
    const std::string framesText = takeFlag(argc, argv, "--frames=");
    const std::string moduleA = bench::takeModulePath(argc, argv, VYRFX_BENCH_MODULE_PATH);
    if (moduleB.empty()) {
        std::fprintf(stderr, "usage: bench_ab_compare --module=A --module_b=B [--frames=N]\n");
        return 1;
    }
    const int frames = framesText.empty() ? 12 : std::atoi(framesText.c_str());
    setenv("FXVYR_FIXED_DT", "0.04", 1);

    bench::GpuSession a;
    std::string error;
    if (!a.open(moduleA, error)) {
        std::fprintf(stderr, "bench_ab_compare: %s: %s\n", moduleA.c_str(), error.c_str());
        a.close();
        return 1;
    }
    fxhost::PluginHost hostB;
    fxhost::PluginDescription descB;
    if (!hostB.load(moduleB) || !hostB.describe(descB)) {
        std::fprintf(stderr, "bench_ab_compare: %s: %s\n", moduleB.c_str(), hostB.error().c_str());
        a.close();
        return 1;
    }
    const fxhost::HostGl& gl = a.gl();
    const char* names[] = {"Style",         "Echoes",        "Background", "Beat Flash",
                           "Echo Offset X", "Echo Offset Y", "Echo Fade",  "Subject Key"};
    int index[8];
    for (int i = 0; i < 8; ++i) {
        index[i] = a.parameter(names[i]);
        if (index[i] < 0 || descB.find(names[i]) != index[i]) {
            std::fprintf(stderr, "bench_ab_compare: parameter \"%s\" differs or is missing\n",
                         names[i]);
            a.close();
            return 1;
        }
    }
    std::vector<Case> cases;
    for (int style = 0; style <= 9; ++style) {
        for (float echoes : {1.0f, 3.0f, 8.0f}) {
            cases.push_back({static_cast<float>(style), echoes, static_cast<float>(style % 6),
                             style % 2 == 0 ? 1.0f : 0.0f, 0.01f * static_cast<float>(style % 3),
                             -0.02f, 0.25f, 0.0f});
        }
    }
    cases.push_back({0, 8, 0, 0, 0.1f, 0.1f, 1.0f, 1.0f});
    cases.push_back({4, 8, 3, 1, -0.1f, 0.0f, 0.0f, 3.0f});
    cases.push_back({5, 6, 4, 1, 0.0f, -0.1f, 0.6f, 5.0f});

    const int w = 320;
    const int h = 180;
    int mismatches = 0;
    std::size_t values = 0;
    for (std::size_t c = 0; c < cases.size(); ++c) {
        const Case& k = cases[c];
        const float settings[8] = {k.style,   k.echoes,  k.background, k.beatFlash,
                                   k.offsetX, k.offsetY, k.fade,       k.subjectKey};
        fxhost::HostTexture input;
        fxhost::HostFramebuffer targetA;
        fxhost::HostFramebuffer targetB;
        fxhost::PluginInstance fxA;
        fxhost::PluginInstance fxB;
        std::vector<std::uint8_t> pixels = movingInput(w, h, 0);
        bool ok = input.create(gl, fxhost::PixelFormat::Rgba8, w, h, pixels.data()) &&
                  targetA.create(gl, w, h, fxhost::PixelFormat::Rgba32F) &&
                  targetB.create(gl, w, h, fxhost::PixelFormat::Rgba32F);
        gl.glBindFramebuffer(GL_FRAMEBUFFER, targetA.framebuffer);
        gl.glViewport(0, 0, w, h);
        ok = ok && fxA.instantiate(a.host, {0, 0, static_cast<std::uint32_t>(w),
                                            static_cast<std::uint32_t>(h)});
        ok = ok && fxB.instantiate(
                       hostB, {0, 0, static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)});
        for (int i = 0; ok && i < 8; ++i) {
            ok = fxA.setFloat(static_cast<std::uint32_t>(index[i]), settings[i]) &&
                 fxB.setFloat(static_cast<std::uint32_t>(index[i]), settings[i]);
        }
        std::vector<float> outA;
        std::vector<float> outB;
        int caseMismatch = -1;
        for (int f = 0; ok && f < frames; ++f) {
            pixels = movingInput(w, h, f);
            input.upload(gl, pixels.data());
            ok = fxA.process(input, targetA.framebuffer) && fxB.process(input, targetB.framebuffer);
            targetA.readRgba32F(gl, outA);
            targetB.readRgba32F(gl, outB);
            values += outA.size();
            if (outA.size() != outB.size() ||
                std::memcmp(outA.data(), outB.data(), outA.size() * sizeof(float)) != 0) {
                caseMismatch = f;
                break;
            }
        }
        if (!ok) {
            std::fprintf(stderr, "case %zu: a call failed\n", c);
            ++mismatches;
        } else if (caseMismatch >= 0) {
            std::fprintf(stderr,
                         "case %zu (style %.0f, echoes %.0f, background %.0f): frame %d differs\n",
                         c, static_cast<double>(k.style), static_cast<double>(k.echoes),
                         static_cast<double>(k.background), caseMismatch);
            ++mismatches;
        }
        fxA.deinstantiate();
        fxB.deinstantiate();
        targetA.release(gl);
        targetB.release(gl);
        input.release(gl);
    }
    hostB.unload();
    a.close();
    std::printf("%zu cases x %d frames, %zu float values compared: %s\n", cases.size(), frames,
                values, mismatches == 0 ? "identical" : "DIFFERENT");
    return mismatches == 0 ? 0 : 1;
}
