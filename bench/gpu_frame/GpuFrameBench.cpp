// GPU cost per frame in the headless context: the effect's frame (ProcessOpenGL through
// plugMain, closed with glFinish) against two reference draws of the benchmark's own host at the
// same size into the same framebuffer, all three measured in every iteration: the plain copy of
// the input, and the fetch floor (only the texture fetches of the effect's frame, FetchFloor.h).
// The quoted figures are the ratios effect / copy and effect / floor, which the load of a shared
// machine affects far less than the times.
//
// Frames are split into capture frames (the input is recorded into the history and then
// composited) and composite-only frames (a "Freeze Echo" hold keeps the history still).
//
// Two more benchmarks: live parameter changes (BM_LiveChange: "Style", "Echoes", "Subject Key",
// "Background" and "Echo Offset X" change in turn every 10 frames; each frame is timed, and the
// slowest frame after a change is compared with the median frame of the same 10) and the cost
// of InitGL and of the first frame after it (BM_InitGL).
//
// Mesa's on-disk shader cache is switched off for this process (MESA_SHADER_CACHE_DISABLE,
// unless the caller set it), so every shader build and first draw costs what it costs on a
// machine that never ran the module before.
//
//   bench_gpu_frame [--benchmark_repetitions=N] [--summary_dir=DIR] [--module=PATH]
//                   [--warmup_frames=N] [--frames_per_run=N] [--live_rounds=N]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "BenchHost.h"
#include "BenchReport.h"
#include "bench/common/Measure.h"
#include "host/HostFrameStep.h"

namespace {

// Every frame gets this step: longer than the 1/30 s capture interval, so without a hold every
// frame records into the history.
constexpr const char* kFixedStep = "0.04";
// A hold lasts 2 s = 50 frames of 0.04 s; pressing again every 40 frames keeps it running.
constexpr int kFreezeRepress = 40;
// Frames before timing ("--warmup_frames=N"). Every echo is drawn once two captures exist;
// with 10 the echoes sample up to nine distinct history layers. 50 fills the whole 48-layer
// ring, so that every echo samples the layer it asks for, at five times the warm-up cost.
// Smoke runs use 3.
int gWarmUpFrames = 10;

bench::GpuSession* gSession = nullptr;

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

using bench::median;
using bench::processCpuSeconds;

enum FrameKind : int { kCaptureFrames = 0, kCompositeFrames = 1 };

struct Scene {
    int width = 0;
    int height = 0;
    fxhost::HostTexture input;
    fxhost::HostFramebuffer target;
    fxhost::PluginInstance effect;
    fxhost::HostFrameStep step;

    bool open(bench::GpuSession& s, int w, int h, std::string& error) {
        width = w;
        height = h;
        const fxhost::HostGl& gl = s.gl();
        std::vector<std::uint8_t> pixels = bench::syntheticInput(w, h);
        if (!input.create(gl, fxhost::PixelFormat::Rgba8, static_cast<std::uint32_t>(w),
                          static_cast<std::uint32_t>(h), pixels.data())) {
            error = "cannot create the input texture";
            return false;
        }
        if (!target.create(gl, static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h))) {
            error = "cannot create the host framebuffer";
            return false;
        }
        if (!s.fetchFloor.resize(w, h, error)) return false;
        gl.glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer());
        gl.glViewport(0, 0, w, h);
        fxhost::FfViewport viewport{0, 0, static_cast<std::uint32_t>(w),
                                    static_cast<std::uint32_t>(h)};
        if (!effect.instantiate(s.host, viewport)) {
            error = effect.error();
            return false;
        }
        return true;
    }

    void close(bench::GpuSession& s) {
        effect.deinstantiate();
        target.release(s.gl());
        input.release(s.gl());
    }

    // A frame as hosts run it, without time or beat (the module's clock takes the fixed step).
    bool frame(const bench::GpuSession& s) {
        fxhost::HostFrame f = fxhost::hostFrame(input, target);
        f.hasTime = false;
        return step.run(s.gl(), effect, f);
    }

    void copy(const bench::GpuSession& s) const {
        s.passthrough.draw(input.name(), 1.0f, 1.0f, target.framebuffer(), width, height);
    }

    void floor(const bench::GpuSession& s, int echoes, bool capture) const {
        s.fetchFloor.draw(input.name(), 1.0f, 1.0f, target.framebuffer(), width, height, echoes,
                          capture);
    }
};

// Warmed-up scenes, kept from one run of a benchmark to the next (repetitions, and the other
// echo counts at the same size), so the warm-up is paid once per size and kind of frame. The
// two kinds use separate instances: a capture instance never sees "Freeze Echo".
struct SceneKey {
    int width;
    int height;
    int kind;
    bool operator<(const SceneKey& o) const {
        if (width != o.width) return width < o.width;
        if (height != o.height) return height < o.height;
        return kind < o.kind;
    }
};
struct LiveScene {
    Scene scene;
    int sincePress = kFreezeRepress;
};
std::map<SceneKey, LiveScene*> gScenes;

void closeScenes(bench::GpuSession& s) {
    for (auto& entry : gScenes) {
        entry.second->scene.close(s);
        delete entry.second;
    }
    gScenes.clear();
}

// Frames timed in each run ("--frames_per_run=N"; the iteration count of every benchmark).
int gFramesPerRun = 4;

// Arguments: output width, height, echo count, frame kind.
void BM_GpuFrame(benchmark::State& state) {
    bench::GpuSession& s = *gSession;
    const fxhost::HostGl& gl = s.gl();
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    const int echoes = static_cast<int>(state.range(2));
    const int kind = static_cast<int>(state.range(3));
    const int echoesIndex = s.parameter("Echoes");
    const int freezeIndex = s.parameter("Freeze Echo");
    if (echoesIndex < 0 || freezeIndex < 0) {
        state.SkipWithError("the module has no \"Echoes\" or \"Freeze Echo\" parameter");
        return;
    }
    bool ok = true;
    LiveScene*& live = gScenes[SceneKey{width, height, kind}];
    if (live == nullptr) {
        // Other sizes are done with: free their memory before making this one.
        for (auto it = gScenes.begin(); it != gScenes.end();) {
            if (it->second != nullptr && (it->first.width != width || it->first.height != height)) {
                it->second->scene.close(s);
                delete it->second;
                it = gScenes.erase(it);
            } else {
                ++it;
            }
        }
        LiveScene*& slot = gScenes[SceneKey{width, height, kind}];
        slot = new LiveScene;
        std::string error;
        if (!slot->scene.open(s, width, height, error)) {
            state.SkipWithError(error.c_str());
            slot->scene.close(s);
            delete slot;
            gScenes.erase(SceneKey{width, height, kind});
            return;
        }
        slot->scene.effect.setFloat(static_cast<std::uint32_t>(echoesIndex), 8.0f);
        for (int i = 0; i < gWarmUpFrames; ++i) ok = slot->scene.frame(s) && ok;
    }
    LiveScene& ls = *gScenes[SceneKey{width, height, kind}];
    Scene& scene = ls.scene;
    scene.effect.setFloat(static_cast<std::uint32_t>(echoesIndex), static_cast<float>(echoes));
    auto pressFreeze = [&] {
        scene.effect.setFloat(static_cast<std::uint32_t>(freezeIndex), 1.0f);
        scene.effect.setFloat(static_cast<std::uint32_t>(freezeIndex), 0.0f);
    };
    int& sincePress = ls.sincePress;
    if (kind == kCompositeFrames && sincePress >= kFreezeRepress) {
        pressFreeze();
        ok = scene.frame(s) && ok;
        sincePress = 0;
    }
    // One untimed frame with the new echo count, and a few reference draws to settle the
    // caches (the first draw of a floor program also builds its machine code).
    const bool capture = kind == kCaptureFrames;
    ok = scene.frame(s) && ok;
    if (kind == kCompositeFrames) ++sincePress;
    for (int i = 0; i < 2; ++i) {
        scene.copy(s);
        scene.floor(s, echoes, capture);
    }
    gl.glFinish();

    double copyTotal = 0.0;
    double floorTotal = 0.0;
    double effectTotal = 0.0;
    double copyCpu = 0.0;
    double floorCpu = 0.0;
    double effectCpu = 0.0;
    for (auto _ : state) {
        const double cpu0 = processCpuSeconds();
        const Clock::time_point c0 = Clock::now();
        scene.copy(s);
        gl.glFinish();
        const Clock::time_point c1 = Clock::now();
        const double cpu1 = processCpuSeconds();
        scene.floor(s, echoes, capture);
        gl.glFinish();
        const Clock::time_point f1 = Clock::now();
        const double cpuF = processCpuSeconds();
        if (kind == kCompositeFrames && ++sincePress >= kFreezeRepress) {
            pressFreeze();
            sincePress = 0;
        }
        const double cpu2 = processCpuSeconds();
        const Clock::time_point e0 = Clock::now();
        ok = scene.frame(s) && ok;
        gl.glFinish();
        const Clock::time_point e1 = Clock::now();
        const double cpu3 = processCpuSeconds();
        const double effectSeconds = seconds(e0, e1);
        copyTotal += seconds(c0, c1);
        floorTotal += seconds(c1, f1);
        effectTotal += effectSeconds;
        copyCpu += cpu1 - cpu0;
        floorCpu += cpuF - cpu1;
        effectCpu += cpu3 - cpu2;
        state.SetIterationTime(effectSeconds);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["effect_ms"] = 1e3 * effectTotal / n;
    state.counters["copy_ms"] = 1e3 * copyTotal / n;
    state.counters["ratio"] = copyTotal > 0.0 ? effectTotal / copyTotal : 0.0;
    state.counters["effect_cpu_ms"] = 1e3 * effectCpu / n;
    state.counters["copy_cpu_ms"] = 1e3 * copyCpu / n;
    state.counters["cpu_ratio"] = copyCpu > 0.0 ? effectCpu / copyCpu : 0.0;
    state.counters["floor_ms"] = 1e3 * floorTotal / n;
    state.counters["floor_cpu_ms"] = 1e3 * floorCpu / n;
    state.counters["floor_ratio"] = floorTotal > 0.0 ? effectTotal / floorTotal : 0.0;
    state.counters["floor_cpu_ratio"] = floorCpu > 0.0 ? effectCpu / floorCpu : 0.0;
    state.counters["megapixels"] = static_cast<double>(width) * height / 1e6;
    bench::clearGlErrors(gl);
    if (!ok) state.SkipWithError("ProcessOpenGL refused a frame");
}

// A new scene of its own for a benchmark that makes its own instances: the kept scenes are
// closed first, so only this one holds a history. False (and the benchmark skipped) when it
// cannot be made.
bool openAlone(bench::GpuSession& s, Scene& scene, int width, int height, benchmark::State& state) {
    closeScenes(s);
    std::string error;
    if (scene.open(s, width, height, error)) return true;
    state.SkipWithError(error.c_str());
    scene.close(s);
    return false;
}

// Rounds of live changes ("--live_rounds=N"); each round changes each of the five parameters
// once, 10 frames apart.
int gLiveRounds = 3;
constexpr int kFramesPerChange = 10;

// A VJ at work: every 10 frames one of "Style", "Echoes", "Subject Key", "Background" and
// "Echo Offset X" takes its next value, in turn. Every frame is timed (process CPU time and wall
// time, closed with glFinish); for each change, the slowest of the 10 frames that follow it is
// compared with their median, which is the frame cost of the new settings. Quoted: the worst
// and the median of those ratios over all changes, and the slowest frame. Every frame captures
// (fixed step 0.04 s). Arguments: output width, height.
void BM_LiveChange(benchmark::State& state) {
    bench::GpuSession& s = *gSession;
    const fxhost::HostGl& gl = s.gl();
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    struct Changing {
        const char* name;
        std::vector<float> values;  // taken in turn, one per round
        int index = -1;
    };
    Changing changing[] = {
        {"Style", {4, 7, 2, 9, 5, 1, 8, 3, 6, 0}},
        {"Echoes", {8, 3, 1, 6, 2, 7, 4, 5}},
        {"Subject Key", {1, 3, 5, 2, 4, 0}},
        {"Background", {3, 5, 1, 4, 2, 0}},
        {"Echo Offset X", {0.03f, 0.0f, -0.05f, 0.0f}},
    };
    for (Changing& c : changing) {
        c.index = s.parameter(c.name);
        if (c.index < 0) {
            state.SkipWithError("the module lacks a parameter the live changes need");
            return;
        }
    }
    Scene scene;
    if (!openAlone(s, scene, width, height, state)) return;
    bool ok = true;
    // Settle: the first frames build the programs' machine code and fill the history.
    for (int i = 0; i < gWarmUpFrames; ++i) ok = scene.frame(s) && ok;
    gl.glFinish();

    std::vector<double> ratios;
    std::vector<double> wallRatios;
    std::vector<double> normals;
    double slowest = 0.0;
    double slowestWall = 0.0;
    for (auto _ : state) {
        for (int round = 0; round < gLiveRounds; ++round) {
            for (Changing& c : changing) {
                const float value = c.values[static_cast<std::size_t>(round) % c.values.size()];
                ok = scene.effect.setFloat(static_cast<std::uint32_t>(c.index), value) && ok;
                std::vector<double> cpu;
                std::vector<double> wall;
                for (int f = 0; f < kFramesPerChange; ++f) {
                    const double cpu0 = processCpuSeconds();
                    const Clock::time_point w0 = Clock::now();
                    ok = scene.frame(s) && ok;
                    gl.glFinish();
                    wall.push_back(seconds(w0, Clock::now()));
                    cpu.push_back(processCpuSeconds() - cpu0);
                }
                const double normal = median(cpu);
                const double worst = *std::max_element(cpu.begin(), cpu.end());
                const double worstWall = *std::max_element(wall.begin(), wall.end());
                normals.push_back(normal);
                ratios.push_back(normal > 0.0 ? worst / normal : 0.0);
                wallRatios.push_back(median(wall) > 0.0 ? worstWall / median(wall) : 0.0);
                slowest = std::max(slowest, worst);
                slowestWall = std::max(slowestWall, worstWall);
            }
        }
    }
    scene.close(s);
    state.counters["changes"] = static_cast<double>(ratios.size());
    state.counters["worst_ratio"] =
        ratios.empty() ? 0.0 : *std::max_element(ratios.begin(), ratios.end());
    state.counters["median_ratio"] = median(ratios);
    state.counters["worst_wall_ratio"] =
        wallRatios.empty() ? 0.0 : *std::max_element(wallRatios.begin(), wallRatios.end());
    state.counters["normal_cpu_ms"] = 1e3 * median(normals);
    state.counters["slowest_cpu_ms"] = 1e3 * slowest;
    state.counters["slowest_wall_ms"] = 1e3 * slowestWall;
    bench::clearGlErrors(gl);
    if (!ok) state.SkipWithError("a parameter change or ProcessOpenGL was refused");
}

// InitGL through plugMain (instantiation with the GL context current) and the first frame
// after it, which allocates the history and is the first draw of both programs. Each iteration
// makes a new instance and ends it. Arguments: output width, height.
void BM_InitGL(benchmark::State& state) {
    bench::GpuSession& s = *gSession;
    const fxhost::HostGl& gl = s.gl();
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    Scene scene;
    if (!openAlone(s, scene, width, height, state)) return;
    scene.effect.deinstantiate();
    const fxhost::FfViewport viewport{0, 0, static_cast<std::uint32_t>(width),
                                      static_cast<std::uint32_t>(height)};
    std::vector<double> initCpu;
    std::vector<double> initWall;
    std::vector<double> firstCpu;
    std::vector<double> firstWall;
    bool ok = true;
    for (auto _ : state) {
        gl.glBindFramebuffer(GL_FRAMEBUFFER, scene.target.framebuffer());
        gl.glViewport(0, 0, width, height);
        gl.glFinish();
        const double cpu0 = processCpuSeconds();
        const Clock::time_point w0 = Clock::now();
        ok = scene.effect.instantiate(s.host, viewport) && ok;
        gl.glFinish();
        const Clock::time_point w1 = Clock::now();
        const double cpu1 = processCpuSeconds();
        ok = scene.frame(s) && ok;
        gl.glFinish();
        const Clock::time_point w2 = Clock::now();
        const double cpu2 = processCpuSeconds();
        scene.effect.deinstantiate();
        initCpu.push_back(cpu1 - cpu0);
        initWall.push_back(seconds(w0, w1));
        firstCpu.push_back(cpu2 - cpu1);
        firstWall.push_back(seconds(w1, w2));
        state.SetIterationTime(seconds(w0, w1));
    }
    scene.close(s);
    state.counters["initgl_cpu_ms"] = 1e3 * median(initCpu);
    state.counters["initgl_ms"] = 1e3 * median(initWall);
    state.counters["first_frame_cpu_ms"] = 1e3 * median(firstCpu);
    state.counters["first_frame_ms"] = 1e3 * median(firstWall);
    bench::clearGlErrors(gl);
    if (!ok) state.SkipWithError("InitGL or the first frame was refused");
}

struct Size {
    int width;
    int height;
};
const Size kMainSizes[] = {{640, 360}, {1280, 720}, {1920, 1080}};
const Size kLargeSizes[] = {{2560, 1440}, {3840, 2160}};

void registerBenchmarks() {
    auto add = [](int w, int h, int echoes, int kind) {
        benchmark::RegisterBenchmark("BM_GpuFrame", BM_GpuFrame)
            ->ArgNames({"w", "h", "echoes", "kind"})
            ->Args({w, h, echoes, kind})
            ->UseManualTime()
            ->Iterations(gFramesPerRun)
            ->Unit(benchmark::kMillisecond);
    };
    // The main grid: three output sizes, 1 and 8 echoes, both kinds of frame.
    for (const Size& size : kMainSizes) {
        for (int echoes : {1, 8}) {
            for (int kind : {kCaptureFrames, kCompositeFrames})
                add(size.width, size.height, echoes, kind);
        }
    }
    // Growth with the echo count, at 1280x720.
    for (int echoes = 2; echoes <= 7; ++echoes) {
        for (int kind : {kCaptureFrames, kCompositeFrames}) add(1280, 720, echoes, kind);
    }
    // Growth with the pixel count beyond 1080p.
    for (const Size& size : kLargeSizes) {
        for (int kind : {kCaptureFrames, kCompositeFrames}) add(size.width, size.height, 8, kind);
    }
    // Live parameter changes and InitGL, at the smoke-test size and the headline sizes.
    for (const Size& size : kMainSizes) {
        benchmark::RegisterBenchmark("BM_LiveChange", BM_LiveChange)
            ->ArgNames({"w", "h"})
            ->Args({size.width, size.height})
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    }
    for (const Size& size : kMainSizes) {
        benchmark::RegisterBenchmark("BM_InitGL", BM_InitGL)
            ->ArgNames({"w", "h"})
            ->Args({size.width, size.height})
            ->UseManualTime()
            ->Iterations(gFramesPerRun)
            ->Unit(benchmark::kMillisecond);
    }
}

std::string runName(int w, int h, int echoes, int kind) {
    return bench::format("BM_GpuFrame/w:%d/h:%d/echoes:%d/kind:%d/iterations:%d/manual_time", w, h,
                         echoes, kind, gFramesPerRun);
}

std::string liveName(int w, int h) {
    return bench::format("BM_LiveChange/w:%d/h:%d/iterations:1", w, h);
}

std::string initName(int w, int h) {
    return bench::format("BM_InitGL/w:%d/h:%d/iterations:%d/manual_time", w, h, gFramesPerRun);
}

const char* kindName(int kind) {
    return kind == kCaptureFrames ? "capture + composite" : "composite only";
}

void writeFile(const bench::SummaryTarget& target, const char* file, const std::string& text) {
    if (std::FILE* f = target.open(file)) {
        std::fputs(text.c_str(), f);
        std::fclose(f);
    }
}

void printSummary(const bench::RunLog& log, const bench::SummaryTarget& target) {
    // Wall time (frame closed with glFinish) and process CPU time (all llvmpipe threads) of the
    // effect's frame and of the two reference draws in the same iterations; medians over
    // repetitions.
    std::string md;
    md +=
        "| Output | Echoes | Frame | effect ms | copy ms | floor ms | effect / floor | "
        "effect CPU ms | copy CPU ms | floor CPU ms | effect / copy (CPU) | "
        "effect / floor (CPU) |\n";
    md += "|---|---:|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n";
    auto row = [&](int w, int h, int echoes, int kind) {
        const std::string name = runName(w, h, echoes, kind);
        if (log.quoted(name) == nullptr) return;
        md += bench::format(
            "| %dx%d | %d | %s | %.2f | %.2f | %.2f | %.2f | %.2f | %.2f | %.2f | %.2f | %.2f |\n",
            w, h, echoes, kindName(kind), log.counter(name, "effect_ms"),
            log.counter(name, "copy_ms"), log.counter(name, "floor_ms"),
            log.counter(name, "floor_ratio"), log.counter(name, "effect_cpu_ms"),
            log.counter(name, "copy_cpu_ms"), log.counter(name, "floor_cpu_ms"),
            log.counter(name, "cpu_ratio"), log.counter(name, "floor_cpu_ratio"));
    };
    for (const Size& size : kMainSizes) {
        for (int echoes : {1, 8}) {
            for (int kind : {kCaptureFrames, kCompositeFrames}) {
                row(size.width, size.height, echoes, kind);
            }
        }
    }

    // The headline: effect / fetch floor in process CPU time, with both references beside it.
    std::string floorMd =
        "| Output | Echoes | Frame | effect CPU ms | copy CPU ms | floor CPU ms | floor / copy | "
        "**effect / floor** | effect / floor (wall) |\n"
        "|---|---:|---|---:|---:|---:|---:|---:|---:|\n";
    for (const Size& size : {Size{1280, 720}, Size{1920, 1080}}) {
        for (int echoes : {1, 8}) {
            for (int kind : {kCompositeFrames, kCaptureFrames}) {
                const std::string name = runName(size.width, size.height, echoes, kind);
                if (log.quoted(name) == nullptr) continue;
                const double floorCpu = log.counter(name, "floor_cpu_ms");
                const double copyCpu = log.counter(name, "copy_cpu_ms");
                floorMd += bench::format(
                    "| %dx%d | %d | %s | %.2f | %.2f | %.2f | %.2f | **%.2f** | %.2f |\n",
                    size.width, size.height, echoes, kindName(kind),
                    log.counter(name, "effect_cpu_ms"), copyCpu, floorCpu,
                    copyCpu > 0.0 ? floorCpu / copyCpu : 0.0, log.counter(name, "floor_cpu_ratio"),
                    log.counter(name, "floor_ratio"));
            }
        }
    }

    std::string liveMd =
        "| Output | changes | normal frame CPU ms | slowest frame CPU ms | **slowest / normal, "
        "worst change** | slowest / normal, median change | worst change (wall) |\n"
        "|---|---:|---:|---:|---:|---:|---:|\n";
    std::string initMd =
        "| Output | InitGL CPU ms | InitGL wall ms | first frame CPU ms | first frame wall ms |\n"
        "|---|---:|---:|---:|---:|\n";
    for (const Size& size : kMainSizes) {
        const std::string live = liveName(size.width, size.height);
        if (log.quoted(live) != nullptr) {
            liveMd += bench::format(
                "| %dx%d | %.0f | %.2f | %.2f | **%.2f** | %.2f | %.2f |\n", size.width,
                size.height, log.counter(live, "changes"), log.counter(live, "normal_cpu_ms"),
                log.counter(live, "slowest_cpu_ms"), log.counter(live, "worst_ratio"),
                log.counter(live, "median_ratio"), log.counter(live, "worst_wall_ratio"));
        }
        const std::string init = initName(size.width, size.height);
        if (log.quoted(init) != nullptr) {
            initMd += bench::format(
                "| %dx%d | %.2f | %.2f | %.2f | %.2f |\n", size.width, size.height,
                log.counter(init, "initgl_cpu_ms"), log.counter(init, "initgl_ms"),
                log.counter(init, "first_frame_cpu_ms"), log.counter(init, "first_frame_ms"));
        }
    }
    md += "\nGrowth with the pixel count (8 echoes; CPU ms = process CPU time per frame):\n\n";
    md +=
        "| Output | Megapixels | composite-only CPU ms | ratio | capture frame CPU ms | ratio | "
        "copy CPU ms | composite-only wall ms | capture frame wall ms |\n"
        "|---|---:|---:|---:|---:|---:|---:|---:|---:|\n";
    std::string pixelsDat =
        "# megapixels composite_cpu_ms composite_cpu_ratio capture_cpu_ms capture_cpu_ratio "
        "copy_cpu_ms composite_ms capture_ms copy_ms\n";
    std::vector<Size> all(std::begin(kMainSizes), std::end(kMainSizes));
    all.insert(all.end(), std::begin(kLargeSizes), std::end(kLargeSizes));
    for (const Size& size : all) {
        const std::string comp = runName(size.width, size.height, 8, kCompositeFrames);
        const std::string capt = runName(size.width, size.height, 8, kCaptureFrames);
        if (log.quoted(comp) == nullptr || log.quoted(capt) == nullptr) continue;
        const double mp = size.width * static_cast<double>(size.height) / 1e6;
        md += bench::format("| %dx%d | %.2f | %.2f | %.2f | %.2f | %.2f | %.2f | %.2f | %.2f |\n",
                            size.width, size.height, mp, log.counter(comp, "effect_cpu_ms"),
                            log.counter(comp, "cpu_ratio"), log.counter(capt, "effect_cpu_ms"),
                            log.counter(capt, "cpu_ratio"), log.counter(comp, "copy_cpu_ms"),
                            log.counter(comp, "effect_ms"), log.counter(capt, "effect_ms"));
        pixelsDat +=
            bench::format("%.4f %.4f %.4f %.4f %.4f %.4f %.4f %.4f %.4f\n", mp,
                          log.counter(comp, "effect_cpu_ms"), log.counter(comp, "cpu_ratio"),
                          log.counter(capt, "effect_cpu_ms"), log.counter(capt, "cpu_ratio"),
                          log.counter(comp, "copy_cpu_ms"), log.counter(comp, "effect_ms"),
                          log.counter(capt, "effect_ms"), log.counter(comp, "copy_ms"));
    }
    md += "\nGrowth with the echo count (1280x720):\n\n";
    md +=
        "| Echoes | composite-only CPU ms | ratio (CPU) | ratio (wall) | capture frame CPU ms | "
        "ratio (CPU) | ratio (wall) |\n|---:|---:|---:|---:|---:|---:|---:|\n";
    std::string echoesDat =
        "# echoes composite_cpu_ms composite_cpu_ratio capture_cpu_ms capture_cpu_ratio "
        "composite_ratio capture_ratio\n";
    for (int echoes = 1; echoes <= 8; ++echoes) {
        const std::string comp = runName(1280, 720, echoes, kCompositeFrames);
        const std::string capt = runName(1280, 720, echoes, kCaptureFrames);
        if (log.quoted(comp) == nullptr || log.quoted(capt) == nullptr) continue;
        md += bench::format("| %d | %.2f | %.2f | %.2f | %.2f | %.2f | %.2f |\n", echoes,
                            log.counter(comp, "effect_cpu_ms"), log.counter(comp, "cpu_ratio"),
                            log.counter(comp, "ratio"), log.counter(capt, "effect_cpu_ms"),
                            log.counter(capt, "cpu_ratio"), log.counter(capt, "ratio"));
        echoesDat += bench::format(
            "%d %.4f %.4f %.4f %.4f %.4f %.4f\n", echoes, log.counter(comp, "effect_cpu_ms"),
            log.counter(comp, "cpu_ratio"), log.counter(capt, "effect_cpu_ms"),
            log.counter(capt, "cpu_ratio"), log.counter(comp, "ratio"), log.counter(capt, "ratio"));
    }
    std::printf(
        "\n%s\nEffect / fetch floor:\n\n%s\nLive parameter changes:\n\n%s\n"
        "InitGL and the first frame:\n\n%s",
        md.c_str(), floorMd.c_str(), liveMd.c_str(), initMd.c_str());
    writeFile(target, "gpu-frame.md", md);
    writeFile(target, "gpu-floor.md", floorMd);
    writeFile(target, "gpu-live.md", liveMd);
    writeFile(target, "gpu-initgl.md", initMd);
    writeFile(target, "gpu-pixels.dat", pixelsDat);
    writeFile(target, "gpu-echoes.dat", echoesDat);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string modulePath = bench::takeModulePath(argc, argv, VYRFX_BENCH_MODULE_PATH);
    int kept = 0;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--frames_per_run=", 17) == 0) {
            gFramesPerRun = std::atoi(argv[i] + 17);
            if (gFramesPerRun < 1) gFramesPerRun = 1;
        } else if (std::strncmp(argv[i], "--live_rounds=", 14) == 0) {
            gLiveRounds = std::atoi(argv[i] + 14);
            if (gLiveRounds < 1) gLiveRounds = 1;
        } else if (std::strncmp(argv[i], "--warmup_frames=", 16) == 0) {
            gWarmUpFrames = std::atoi(argv[i] + 16);
            if (gWarmUpFrames < 3) gWarmUpFrames = 3;
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    // Read by the module at its first frame; fixed steps make capture frames deterministic.
    setenv("FXVYR_FIXED_DT", kFixedStep, 1);
    // Every shader build and first draw as on a machine that never ran the module: Mesa's
    // on-disk cache would otherwise hand back machine code built by an earlier run.
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
    bench::GpuSession session;
    std::string error;
    if (!session.open(modulePath, error)) {
        std::fprintf(stderr, "bench_gpu_frame: %s\n", error.c_str());
        session.close();
        return 1;
    }
    std::printf("GL: %s (%s)\n", session.context.versionText().c_str(),
                session.context.renderer().c_str());
    gSession = &session;
    registerBenchmarks();
    const int code = bench::runBenchmarks(argc, argv, &printSummary);
    closeScenes(session);
    gSession = nullptr;
    session.close();
    return code;
}
