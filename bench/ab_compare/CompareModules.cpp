// Pixel-for-pixel comparison of two builds of the module, for checking that a performance
// change leaves every output value unchanged. Both modules are loaded into one process and
// driven with identical inputs, parameters and frame steps; every frame of every case is read
// back from a 32-bit float framebuffer and compared bit for bit.
//
// The cases, for every look: every subject key with every background (36 cases), each key with
// each of four echo offsets (none, a small one, and two that carry the older echoes over the
// picture's edges), every echo count with "Beat Flash" on and off, four echo fades; every echo
// count from 1 to 8 without an offset and over the edges, keyed as the whole picture so that
// the edges hold a matte; and a few cases with other colours, detail, key settings and mix.
// Each look runs its cases in turn on one pair of instances, so the parameters change between
// frames as they do live, and the history carries on from case to case.
//
//   bench_ab_compare --module=BASELINE.so --module_b=CANDIDATE.so [--frames=N]
//
// Prints every case that differs and, at the end, how many float values were compared, how
// many differ, the largest difference and how many 8-bit values (the float rounded as an 8-bit
// target stores it) differ. Exit code 0 when every float value matched, 1 on a difference or
// a failure.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "BenchHost.h"
#include "BenchReport.h"
#include "host/HostFrameStep.h"

namespace {

// A frame as hosts run it, without time or beat: both modules take the same fixed step.
fxhost::HostFrame frameOf(const fxhost::HostTexture& input, const fxhost::HostFramebuffer& target) {
    fxhost::HostFrame frame = fxhost::hostFrame(input, target);
    frame.hasTime = false;
    return frame;
}

struct Setting {
    const char* name;
    float value;
};

struct Case {
    std::string label;
    std::vector<Setting> settings;
    bool opaqueInput = false;  // the textured picture without its keyed surround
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

// The figure's texture over the whole picture, opaque: a luma key then leaves a matte along
// every edge.
std::vector<std::uint8_t> opaqueInput(int w, int h) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const float shade = 0.5f + 0.5f * std::sin(0.05f * static_cast<float>(x)) *
                                           std::cos(0.04f * static_cast<float>(y));
            std::uint8_t* p = &pixels[(static_cast<std::size_t>(y) * w + x) * 4];
            p[0] = static_cast<std::uint8_t>(std::lround((0.35f + 0.6f * shade) * 255.0f));
            p[1] = static_cast<std::uint8_t>(std::lround((0.25f + 0.5f * (1.0f - shade)) * 255.0f));
            p[2] = static_cast<std::uint8_t>(std::lround((0.2f + 0.3f * shade) * 255.0f));
            p[3] = 255;
        }
    }
    return pixels;
}

// A moving input so that every history layer differs: `base` slides by 3 pixels a frame.
void movingInput(const std::vector<std::uint8_t>& base, int w, int h, int frame,
                 std::vector<std::uint8_t>& out) {
    out.resize(base.size());
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const int sx = (x + 3 * frame) % w;
            std::memcpy(&out[(static_cast<std::size_t>(y) * w + x) * 4],
                        &base[(static_cast<std::size_t>(y) * w + sx) * 4], 4);
        }
    }
}

struct Offset {
    float x;
    float y;
    const char* what;
};
// None; small, every echo inside the picture; and two that carry the older echoes over the
// picture's edges: right and bottom, left and top.
const Offset kOffsets[] = {{0.0f, 0.0f, "no offset"},
                           {0.013f, -0.021f, "small offset"},
                           {-0.1f, 0.1f, "offset over the right and bottom edges"},
                           {0.1f, -0.1f, "offset over the left and top edges"}};
const float kFades[] = {0.25f, 0.0f, 0.6f, 1.0f};
constexpr int kBrightSubject = 1;
constexpr int kDarkSubject = 2;

Case echoCase(int key, int background, int echoes, const Offset& offset, bool flash, float fade) {
    Case c;
    c.label =
        bench::format("key %d, background %d, %d echoes, %s, flash %s, fade %.2f", key, background,
                      echoes, offset.what, flash ? "on" : "off", static_cast<double>(fade));
    c.settings = {{"Subject Key", static_cast<float>(key)},
                  {"Background", static_cast<float>(background)},
                  {"Echoes", static_cast<float>(echoes)},
                  {"Echo Offset X", offset.x},
                  {"Echo Offset Y", offset.y},
                  {"Beat Flash", flash ? 1.0f : 0.0f},
                  {"Echo Fade", fade}};
    return c;
}

// The cases each look runs, in order.
std::vector<Case> casesOfLook() {
    std::vector<Case> cases;
    // Every key with every background, each key with every offset, every echo count with the
    // flash on and off.
    for (int i = 0; i < 36; ++i) {
        const int key = i / 6;
        const int background = i % 6;
        cases.push_back(echoCase(key, background, 1 + i % 8, kOffsets[(2 * key + background) % 4],
                                 (i / 8 + i) % 2 == 1, kFades[(i / 4) % 4]));
    }
    // Every echo count without an offset and with its echoes over the edges, on the opaque
    // picture under a luma key, so that the history holds a matte along the edges and the
    // performer leaves gaps there: an echo sampled beyond an edge would show.
    for (int echoes = 1; echoes <= 8; ++echoes) {
        const int key = echoes % 2 == 0 ? kBrightSubject : kDarkSubject;
        cases.push_back(echoCase(key, echoes % 6, echoes, kOffsets[0], echoes % 2 == 0, 0.25f));
        cases.back().opaqueInput = true;
        cases.push_back(echoCase(key, (echoes + 3) % 6, echoes, kOffsets[2 + echoes % 2],
                                 echoes % 2 == 1, 0.0f));
        cases.back().opaqueInput = true;
    }
    // Other colours, detail and key settings, and a half mix.
    cases.push_back({"other colours, detail 1, mix 0.5",
                     {{"Fill Color", 0.2f},
                      {"Fill Color_green", 0.9f},
                      {"Fill Color_blue", 0.4f},
                      {"Shadow Color", 0.7f},
                      {"Shadow Color_green", 0.1f},
                      {"Shadow Color_blue", 0.95f},
                      {"Ghost Tint", 0.3f},
                      {"Ghost Tint_green", 0.8f},
                      {"Ghost Tint_blue", 0.55f},
                      {"Background Color", 0.1f},
                      {"Background Color_green", 0.6f},
                      {"Background Color_blue", 0.3f},
                      {"Background", 5.0f},
                      {"Detail", 1.0f},
                      {"Mix", 0.5f},
                      {"Echoes", 8.0f},
                      {"Echo Offset X", 0.02f},
                      {"Echo Offset Y", 0.0f}}});
    cases.push_back({"detail 0, luma key with no softness, mix 0",
                     {{"Detail", 0.0f},
                      {"Subject Key", 1.0f},
                      {"Key Threshold", 0.5f},
                      {"Key Softness", 0.0f},
                      {"Mix", 0.0f},
                      {"Echoes", 5.0f}}});
    cases.push_back({"green screen, high threshold, soft key, long delay",
                     {{"Subject Key", 3.0f},
                      {"Key Threshold", 0.05f},
                      {"Key Softness", 0.5f},
                      {"Mix", 1.0f},
                      {"Echo Delay", 1.0f},
                      {"Echoes", 8.0f},
                      {"Echo Offset X", -0.04f},
                      {"Echo Offset Y", 0.06f}}});
    return cases;
}

// What an 8-bit target stores for a float: clamped to 0..1, scaled and rounded to nearest.
int eightBit(float v) {
    const float c = std::min(std::max(v, 0.0f), 1.0f);
    return static_cast<int>(std::lround(c * 255.0f));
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
    const int frames = framesText.empty() ? 4 : std::max(1, std::atoi(framesText.c_str()));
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

    const int w = 320;
    const int h = 180;
    int failures = 0;
    int casesRun = 0;
    int differingCases = 0;
    std::size_t values = 0;
    std::size_t differingValues = 0;
    std::size_t differingBytes = 0;
    double largest = 0.0;
    fxhost::HostTexture input;
    fxhost::HostFramebuffer targetA;
    fxhost::HostFramebuffer targetB;
    const std::vector<std::uint8_t> keyedPicture = bench::syntheticInput(w, h);
    const std::vector<std::uint8_t> opaquePicture = opaqueInput(w, h);
    std::vector<std::uint8_t> pixels = keyedPicture;
    if (!input.create(gl, fxhost::PixelFormat::Rgba8, w, h, pixels.data()) ||
        !targetA.create(gl, w, h, fxhost::PixelFormat::Rgba32F) ||
        !targetB.create(gl, w, h, fxhost::PixelFormat::Rgba32F)) {
        std::fprintf(stderr, "bench_ab_compare: cannot make the input or the targets\n");
        return 1;
    }
    std::vector<float> outA;
    std::vector<float> outB;
    int frame = 0;
    for (int style = 0; style <= 9; ++style) {
        fxhost::PluginInstance fxA;
        fxhost::PluginInstance fxB;
        fxhost::HostFrameStep stepA;
        fxhost::HostFrameStep stepB;
        gl.glBindFramebuffer(GL_FRAMEBUFFER, targetA.framebuffer());
        gl.glViewport(0, 0, w, h);
        const fxhost::FfViewport viewport{0, 0, static_cast<std::uint32_t>(w),
                                          static_cast<std::uint32_t>(h)};
        bool ok = fxA.instantiate(a.host, viewport) && fxB.instantiate(hostB, viewport);
        auto set = [&](const char* name, float value) {
            const int index = a.parameter(name);
            if (index < 0 || descB.find(name) != index) {
                std::fprintf(stderr, "parameter \"%s\" differs or is missing\n", name);
                return false;
            }
            return fxA.setFloat(static_cast<std::uint32_t>(index), value) &&
                   fxB.setFloat(static_cast<std::uint32_t>(index), value);
        };
        ok = ok && set("Style", static_cast<float>(style));
        for (const Case& c : casesOfLook()) {
            if (!ok) break;
            ++casesRun;
            for (const Setting& setting : c.settings) ok = set(setting.name, setting.value) && ok;
            std::size_t caseDiffering = 0;
            double caseLargest = 0.0;
            int firstFrame = -1;
            for (int f = 0; ok && f < frames; ++f, ++frame) {
                movingInput(c.opaqueInput ? opaquePicture : keyedPicture, w, h, frame, pixels);
                input.upload(gl, pixels.data());
                ok = stepA.run(gl, fxA, frameOf(input, targetA)) &&
                     stepB.run(gl, fxB, frameOf(input, targetB));
                targetA.readRgba32F(gl, outA);
                targetB.readRgba32F(gl, outB);
                if (outA.size() != outB.size()) {
                    ok = false;
                    break;
                }
                values += outA.size();
                for (std::size_t i = 0; i < outA.size(); ++i) {
                    if (std::memcmp(&outA[i], &outB[i], sizeof(float)) == 0) continue;
                    ++caseDiffering;
                    if (firstFrame < 0) firstFrame = f;
                    const double d =
                        std::fabs(static_cast<double>(outA[i]) - static_cast<double>(outB[i]));
                    caseLargest = std::isnan(d) ? HUGE_VAL : std::max(caseLargest, d);
                    if (eightBit(outA[i]) != eightBit(outB[i])) ++differingBytes;
                }
            }
            if (!ok) {
                std::fprintf(stderr, "style %d, %s: a call failed\n", style, c.label.c_str());
                ++failures;
            } else if (caseDiffering > 0) {
                std::fprintf(stderr,
                             "style %d, %s: %zu values differ from frame %d, largest by %.3g\n",
                             style, c.label.c_str(), caseDiffering, firstFrame, caseLargest);
                ++differingCases;
                differingValues += caseDiffering;
                largest = std::max(largest, caseLargest);
            }
        }
        fxA.deinstantiate();
        fxB.deinstantiate();
    }
    targetA.release(gl);
    targetB.release(gl);
    input.release(gl);
    hostB.unload();
    a.close();
    std::printf(
        "%d cases x %d frames, %zu float values compared: %zu differ (%d cases), largest "
        "difference %.3g, %zu differ as 8-bit values: %s\n",
        casesRun, frames, values, differingValues, differingCases, largest, differingBytes,
        failures == 0 && differingValues == 0 ? "identical" : "DIFFERENT");
    return failures == 0 && differingValues == 0 ? 0 : 1;
}
