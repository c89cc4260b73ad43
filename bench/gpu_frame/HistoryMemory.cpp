// History memory per output size, as the GL itself reports it: after one frame of the effect,
// every texture name of the context is probed for a 2D array texture, and its level-0 size,
// layer count and channel sizes are read with glGetTexLevelParameteriv. Printed beside the
// figures expected from the history rules and beside what a full-resolution RGBA8 history of
// 48 frames would take.
//
//   bench_history_memory [--summary_dir=DIR] [--module=PATH]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "BenchHost.h"
#include "BenchReport.h"
#include "host/HostFrameStep.h"

#ifndef GL_TEXTURE_DEPTH
// Fallback definitions, used only when the included headers do not already provide these level
// queries.
#define GL_TEXTURE_DEPTH 0x8071
#endif
#ifndef GL_TEXTURE_RED_SIZE
#define GL_TEXTURE_RED_SIZE 0x805C
#define GL_TEXTURE_GREEN_SIZE 0x805D
#define GL_TEXTURE_BLUE_SIZE 0x805E
#define GL_TEXTURE_ALPHA_SIZE 0x805F
#endif

namespace {

// One 2D array texture as its level 0 reports itself; bitsPerTexel is the sum of the four reported
// channel sizes, so an RG8 texture reads 8 + 8 + 0 + 0 = 16.
struct ArrayInfo {
    GLuint name = 0;
    GLint width = 0;
    GLint height = 0;
    GLint layers = 0;
    GLint internalFormat = 0;
    GLint bitsPerTexel = 0;
    // Widened to 64 bits before multiplying because a history easily passes 32 bits: 1280 x 720 x
    // 48 layers x 16 bits / 8 = 88,473,600 bytes. The division comes last, so channel sizes that
    // are not whole bytes still add up correctly.
    std::uint64_t bytes() const {
        return static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) *
               static_cast<std::uint64_t>(layers) * static_cast<std::uint64_t>(bitsPerTexel) / 8u;
    }
};

// Every 2D array texture among the first `limit` texture names of the current context.
std::vector<ArrayInfo> findArrayTextures(const fxhost::HostGl& gl, GLuint limit) {
    std::vector<ArrayInfo> found;
    // The active unit and the unit-0 array binding are saved so that the probe hands the context
    // back as the effect left it; every bind below happens on unit 0.
    GLint savedUnit = 0;
    gl.glGetIntegerv(GL_ACTIVE_TEXTURE, &savedUnit);
    gl.glActiveTexture(GL_TEXTURE0);
    GLint savedArray = 0;
    gl.glGetIntegerv(GL_TEXTURE_BINDING_2D_ARRAY, &savedArray);
    // Errors pending from earlier calls are flushed so that the check after each bind sees only
    // that bind's error.
    bench::clearGlErrors(gl);
    for (GLuint name = 1; name <= limit; ++name) {
        // glIsTexture is true only for names that have been bound as textures at least once, so
        // unused and deleted names are skipped.
        if (gl.glIsTexture(name) != GL_TRUE) continue;
        // Binding a name created for another target raises GL_INVALID_OPERATION, and the
        // glGetError below also clears that flag before the next name.
        gl.glBindTexture(GL_TEXTURE_2D_ARRAY, name);
        if (gl.glGetError() != GL_NO_ERROR) continue;  // a texture of another kind
        ArrayInfo info;
        info.name = name;
        GLint r = 0, g = 0, b = 0, a = 0;
        gl.glGetTexLevelParameteriv(GL_TEXTURE_2D_ARRAY, 0, GL_TEXTURE_WIDTH, &info.width);
        gl.glGetTexLevelParameteriv(GL_TEXTURE_2D_ARRAY, 0, GL_TEXTURE_HEIGHT, &info.height);
        gl.glGetTexLevelParameteriv(GL_TEXTURE_2D_ARRAY, 0, GL_TEXTURE_DEPTH, &info.layers);
        gl.glGetTexLevelParameteriv(GL_TEXTURE_2D_ARRAY, 0, GL_TEXTURE_INTERNAL_FORMAT,
                                    &info.internalFormat);
        gl.glGetTexLevelParameteriv(GL_TEXTURE_2D_ARRAY, 0, GL_TEXTURE_RED_SIZE, &r);
        gl.glGetTexLevelParameteriv(GL_TEXTURE_2D_ARRAY, 0, GL_TEXTURE_GREEN_SIZE, &g);
        gl.glGetTexLevelParameteriv(GL_TEXTURE_2D_ARRAY, 0, GL_TEXTURE_BLUE_SIZE, &b);
        gl.glGetTexLevelParameteriv(GL_TEXTURE_2D_ARRAY, 0, GL_TEXTURE_ALPHA_SIZE, &a);
        info.bitsPerTexel = r + g + b + a;
        found.push_back(info);
    }
    // Restored in reverse order: the array binding first, while unit 0 is still active, then the
    // saved unit.
    gl.glBindTexture(GL_TEXTURE_2D_ARRAY, static_cast<GLuint>(savedArray));
    gl.glActiveTexture(static_cast<GLenum>(savedUnit));
    // Any error raised by the level queries or the restore is cleared so that later checks start
    // clean.
    bench::clearGlErrors(gl);
    return found;
}

// The history size the effect should choose: the longer side at most 1280, each side at
// least 16, rounded half away from zero (single precision, as the effect computes it).
void expectedHistory(int w, int h, int& hw, int& hh) {
    const int m = w > h ? w : h;
    // Examples: a 1920x1080 output gives s = 1280/1920 ≈ 0.6667 and sides 1280 and 720. A 640x360
    // output gives s = 2, clamped to 1, so the history is 640x360. A longer side of 0 keeps s at 1
    // and both sides become 16.
    float s = m == 0 ? 1.0f : 1280.0f / static_cast<float>(m);
    if (s > 1.0f) s = 1.0f;
    auto side = [s](int v) {
        const float scaled = static_cast<float>(v) * s;
        // Adding 0.5 before truncating rounds to nearest for these non-negative values: 720.4
        // gives 720 and 720.5 gives 721.
        int r = static_cast<int>(scaled + 0.5f);
        return r < 16 ? 16 : r;
    };
    hw = side(w);
    hh = side(h);
}

// Gives the names of the internal formats this table expects; any other value is printed as four
// hex digits.
std::string formatName(GLint internalFormat) {
    switch (internalFormat) {
        case 0x822B:
            return "GL_RG8";
        case 0x8229:
            return "GL_R8";
        case 0x8058:
            return "GL_RGBA8";
        case 0x881A:
            return "GL_RGBA16F";
        default:
            return bench::format("0x%04X", static_cast<unsigned>(internalFormat));
    }
}

// Walks the digits from the right and prepends a comma before every fourth, seventh and later
// digit, so 88473600 becomes 88,473,600 and 999 gets no comma.
std::string withCommas(std::uint64_t v) {
    std::string digits = std::to_string(v);
    std::string out;
    int count = 0;
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        if (count > 0 && count % 3 == 0) out.insert(out.begin(), ',');
        out.insert(out.begin(), *it);
        ++count;
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    std::string modulePath = bench::takeModulePath(argc, argv, VYRFX_BENCH_MODULE_PATH);
    std::string summaryDir;
    // 14 is the length of "--summary_dir=", so the value is the rest of the argument; the last
    // such argument wins.
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--summary_dir=", 14) == 0) summaryDir = argv[i] + 14;
    }
    bench::GpuSession s;
    std::string error;
    // The session is still closed on a failed open before the program exits with 1.
    if (!s.open(modulePath, error)) {
        std::fprintf(stderr, "bench_history_memory: %s\n", error.c_str());
        s.close();
        return 1;
    }
    const fxhost::HostGl& gl = s.gl();
    struct Size {
        int w, h;
    };
    // Landscape, portrait and square outputs, so the longer-side rule is exercised through width
    // and height both.
    const Size sizes[] = {{640, 360},   {1280, 720},  {1920, 1080}, {2560, 1440},
                          {3840, 2160}, {1080, 1920}, {1280, 1280}, {2160, 2160}};
    std::string md;
    md +=
        "| Output | History (GL) | Layers | Internal format | Bits/texel | History bytes (GL) | "
        "Expected bytes | Full-size RGBA8 x 48 bytes |\n";
    md += "|---|---|---:|---|---:|---:|---:|---:|\n";
    int failures = 0;
    for (const Size& size : sizes) {
        fxhost::HostTexture input;
        fxhost::HostFramebuffer target;
        fxhost::PluginInstance effect;
        std::vector<std::uint8_t> pixels = bench::syntheticInput(size.w, size.h);
        // Short-circuit order: the target is created only when the input was, and the effect runs
        // below only when both exist.
        bool ok = input.create(gl, fxhost::PixelFormat::Rgba8, static_cast<std::uint32_t>(size.w),
                               static_cast<std::uint32_t>(size.h), pixels.data()) &&
                  target.create(gl, static_cast<std::uint32_t>(size.w),
                                static_cast<std::uint32_t>(size.h));
        if (ok) {
            gl.glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer());
            gl.glViewport(0, 0, size.w, size.h);
            fxhost::HostFrame frame = fxhost::hostFrame(input, target);
            frame.hasTime = false;
            fxhost::HostFrameStep step;
            ok = effect.instantiate(s.host, {0, 0, static_cast<std::uint32_t>(size.w),
                                             static_cast<std::uint32_t>(size.h)}) &&
                 step.run(gl, effect, frame);
        }
        // Waits for all issued GL work so that the probe sees the textures the frame allocated.
        gl.glFinish();
        // Probes names 1 to 4096; a failed frame yields an empty list, which is then counted as a
        // failure.
        std::vector<ArrayInfo> arrays = ok ? findArrayTextures(gl, 4096) : std::vector<ArrayInfo>();
        int hw = 0, hh = 0;
        expectedHistory(size.w, size.h, hw, hh);
        // Assumes two bytes per texel over 48 layers: a 1920x1080 output expects 1280 x 720 x 48 x
        // 2 = 88,473,600 bytes.
        const std::uint64_t expected = static_cast<std::uint64_t>(hw) * hh * 48u * 2u;
        // For 3840x2160 this is 8,294,400 x 48 x 4 = 1,592,524,800 bytes.
        const std::uint64_t full = static_cast<std::uint64_t>(size.w) * size.h * 48u * 4u;
        // A size can be credited to the history only when exactly one array texture exists; none
        // or several make this size a failure and leave its row out of the table.
        if (arrays.size() != 1) {
            std::fprintf(stderr, "bench_history_memory: %dx%d: %zu array textures found%s\n",
                         size.w, size.h, arrays.size(), ok ? "" : " (the frame failed)");
            ++failures;
        } else {
            const ArrayInfo& a = arrays[0];
            md += bench::format("| %dx%d | %dx%d | %d | %s | %d | %s | %s | %s |\n", size.w, size.h,
                                a.width, a.height, a.layers, formatName(a.internalFormat).c_str(),
                                a.bitsPerTexel, withCommas(a.bytes()).c_str(),
                                withCommas(expected).c_str(), withCommas(full).c_str());
        }
        // Released for each size so that the next size starts from a fresh instance, input and
        // target.
        effect.deinstantiate();
        target.release(gl);
        input.release(gl);
    }
    std::printf("%s", md.c_str());
    // The table is printed every time and is also written out when --summary_dir was given; a
    // failed write is reported but does not change the exit code.
    if (!summaryDir.empty()) {
        const std::string path = summaryDir + "/history-memory.md";
        if (std::FILE* f = std::fopen(path.c_str(), "w")) {
            std::fputs(md.c_str(), f);
            std::fclose(f);
        } else {
            std::fprintf(stderr, "bench_history_memory: cannot write %s\n", path.c_str());
        }
    }
    s.close();
    // Exits 1 when any size failed, even though the rows that succeeded were printed.
    return failures == 0 ? 0 : 1;
}
