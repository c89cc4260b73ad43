/*
 * Holds the GPU benchmarks' session setup and small helpers: GpuSession::open builds its members
 * in dependency order and close takes them down in reverse, takeModulePath picks the module to
 * load, syntheticInput paints the input picture, and clearGlErrors empties the error queue.
 */
#include "BenchHost.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace bench {

bool GpuSession::open(const std::string& modulePath, std::string& error) {
    // Requests a 4.1 context first because every later step draws on it; a failing step returns at
    // once, leaving the steps before it built.
    if (!context.create(4, 1)) {
        error = context.error();
        return false;
    }
    if (!extra.load(&fxhost::HeadlessGl::procAddress, error)) return false;
    if (!passthrough.create(context.gl(), extra, error)) return false;
    // The fetch floor takes the passthrough, so the copy must exist first.
    if (!fetchFloor.create(context.gl(), extra, passthrough, error)) return false;
    if (!host.load(modulePath)) {
        error = host.error();
        return false;
    }
    if (!host.describe(description)) {
        error = host.error();
        return false;
    }
    return true;
}

void GpuSession::close() {
    // Unloads the module before releasing the GL objects and, last, the context they live in.
    host.unload();
    fetchFloor.release();
    passthrough.release();
    context.release();
}

std::string takeModulePath(int& argc, char** argv, const char* builtPath) {
    std::string path;
    const char* const kFlag = "--module=";
    int out = 0;
    // Copies every other argument down to close the gaps; when the flag appears more than once,
    // the last value wins.
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], kFlag, std::strlen(kFlag)) == 0) {
            path = argv[i] + std::strlen(kFlag);
        } else {
            argv[out++] = argv[i];
        }
    }
    argc = out;
    if (!path.empty()) return path;
    if (const char* env = std::getenv("VYRFX_MODULE_PATH")) {
        // An empty variable counts as unset.
        if (*env != '\0') return env;
    }
    return builtPath;
}

std::vector<std::uint8_t> syntheticInput(int width, int height) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
    const float cx = 0.5f * static_cast<float>(width);
    const float cy = 0.45f * static_cast<float>(height);
    const float rx = 0.22f * static_cast<float>(width);
    // The figure is an ellipse centred at (0.5w, 0.45h) with radii 0.22w and 0.40h; d is the
    // normalised distance, 1 on its edge.
    const float ry = 0.40f * static_cast<float>(height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const float dx = (static_cast<float>(x) - cx) / rx;
            const float dy = (static_cast<float>(y) - cy) / ry;
            const float d = std::sqrt(dx * dx + dy * dy);
            // Alpha ramps over the outer twelfth: d = 0.95 gives (1 - 0.95) * 12 = 0.6, and any d
            // up to 11/12 gives 1.
            float alpha = std::fmin(1.0f, std::fmax(0.0f, (1.0f - d) * 12.0f));
            const float shade = 0.5f + 0.5f * std::sin(0.05f * static_cast<float>(x)) *
                                           std::cos(0.04f * static_cast<float>(y));
            // Colours are multiplied by alpha, so the bytes are premultiplied and the surround is
            // all zero.
            const float r = (0.35f + 0.6f * shade) * alpha;
            const float g = (0.25f + 0.5f * (1.0f - shade)) * alpha;
            const float b = (0.2f + 0.3f * shade) * alpha;
            std::uint8_t* p = &pixels[(static_cast<std::size_t>(y) * width + x) * 4];
            p[0] = static_cast<std::uint8_t>(std::lround(r * 255.0f));
            p[1] = static_cast<std::uint8_t>(std::lround(g * 255.0f));
            p[2] = static_cast<std::uint8_t>(std::lround(b * 255.0f));
            p[3] = static_cast<std::uint8_t>(std::lround(alpha * 255.0f));
        }
    }
    return pixels;
}

void clearGlErrors(const fxhost::HostGl& gl) {
    // Caps the reads at 64, so a context that never reports GL_NO_ERROR cannot hold the loop.
    for (int i = 0; i < 64 && gl.glGetError() != GL_NO_ERROR; ++i) {
    }
}

}  // namespace bench
