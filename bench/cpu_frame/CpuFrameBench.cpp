// CPU cost of the module's own work per frame and per user-interface call, measured through
// the module's entry exactly as a host calls plugMain, with the GL replaced by counting no-op stubs
// so that no driver time is included. Also counts heap allocations and GL calls per frame.
//
//   bench_cpu_frame [--benchmark_repetitions=N] [--summary_dir=DIR]
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "BenchReport.h"
#include "GlStubs.h"
#include "effect/EchoSchedule.h"
#include "ffgl/FFGLTypes.h"
#include "gl/GlTestSeams.h"
#include "gl/ShaderProgram.h"
#include "module/ModuleRegistration.h"
#include "tests/support/AllocationCounter.h"

namespace {

// The frame step every frame gets: longer than the 1/30 s capture interval, so without a
// "Freeze Echo" hold every frame records into the history.
constexpr const char* kFixedStep = "0.04";
// A hold lasts 2 s = 50 frames of 0.04 s; pressing again every 40 frames keeps it running.
constexpr int kFreezeRepress = 40;

FFMixed pointerArg(void* p) {
    FFMixed m;
    m.PointerValue = p;
    return m;
}
FFMixed uintArg(FFUInt32 v) {
    FFMixed m;
    m.PointerValue = nullptr;
    m.UIntValue = v;
    return m;
}

// Index of the parameter called `name` as the module reports it; -1 when absent.
int parameterIndex(const char* name) {
    FFUInt32 count = fx::moduleMain(FF_GET_NUM_PARAMETERS, uintArg(0), nullptr).UIntValue;
    if (count == FF_FAIL) return -1;
    for (FFUInt32 i = 0; i < count; ++i) {
        const char* n = static_cast<const char*>(
            fx::moduleMain(FF_GET_PARAMETER_NAME, uintArg(i), nullptr).PointerValue);
        if (n != nullptr && std::strcmp(n, name) == 0) return static_cast<int>(i);
    }
    return -1;
}

// One module instance driven the way a host drives it, on the stubbed GL.
class StubHost {
  public:
    bool open(std::uint32_t width, std::uint32_t height, std::string& error) {
        static bool prepared = false;
        if (!prepared) {
            setenv("FXVYR_FIXED_DT", kFixedStep, 1);
            fx::setGlProcResolverForTesting(&bench::stubGlProc);
            if (fx::moduleMain(FF_INITIALISE_V2, uintArg(0), nullptr).UIntValue != FF_SUCCESS) {
                error = "the module refused to initialise";
                return false;
            }
            prepared = true;
        }
        bench::setStubViewport(0, 0, static_cast<std::int32_t>(width),
                               static_cast<std::int32_t>(height));
        viewport_ = FFGLViewportStruct{0, 0, width, height};
        FFMixed made = fx::moduleMain(FF_INSTANTIATE_GL, pointerArg(&viewport_), nullptr);
        if (made.UIntValue == FF_FAIL || made.PointerValue == nullptr) {
            error = "InstantiateGL failed on the stub GL";
            return false;
        }
        instance_ = made.PointerValue;
        texture_ = FFGLTextureStruct{width, height, width, height, 7};
        textures_[0] = &texture_;
        frame_ = ProcessOpenGLStruct{1, textures_, 3};
        return true;
    }

    void close() {
        if (instance_ != nullptr) fx::moduleMain(FF_DEINSTANTIATE_GL, uintArg(0), instance_);
        instance_ = nullptr;
    }

    bool frame() {
        return fx::moduleMain(FF_PROCESS_OPENGL, pointerArg(&frame_), instance_).UIntValue ==
               FF_SUCCESS;
    }

    bool set(int index, float value) {
        SetParameterStruct record{};
        record.ParameterNumber = static_cast<FFUInt32>(index);
        record.NewParameterValue.PointerValue = nullptr;
        record.NewParameterValue.UIntValue = ffFloatToBits(value);
        return fx::moduleMain(FF_SET_PARAMETER, pointerArg(&record), instance_).UIntValue ==
               FF_SUCCESS;
    }

    const char* display(int index) {
        return static_cast<const char*>(fx::moduleMain(FF_GET_PARAMETER_DISPLAY,
                                                       uintArg(static_cast<FFUInt32>(index)),
                                                       instance_)
                                            .PointerValue);
    }

    // A rising edge of the "Freeze Echo" event, then re-armed.
    void pressFreeze(int freezeIndex) {
        set(freezeIndex, 1.0f);
        set(freezeIndex, 0.0f);
    }

  private:
    FFGLViewportStruct viewport_{};
    FFInstanceID instance_ = nullptr;
    FFGLTextureStruct texture_{};
    FFGLTextureStruct* textures_[1] = {nullptr};
    ProcessOpenGLStruct frame_{};
};

struct Indices {
    int echoes = -1;
    int freeze = -1;
    int style = -1;
    int beatFlash = -1;
    int echoDelay = -1;
    int detail = -1;
    int mix = -1;
    int keyThreshold = -1;
    bool ok() const {
        return echoes >= 0 && freeze >= 0 && style >= 0 && beatFlash >= 0 && echoDelay >= 0 &&
               detail >= 0 && mix >= 0 && keyThreshold >= 0;
    }
};

const Indices& indices() {
    static const Indices found = [] {
        Indices i;
        i.echoes = parameterIndex("Echoes");
        i.freeze = parameterIndex("Freeze Echo");
        i.style = parameterIndex("Style");
        i.beatFlash = parameterIndex("Beat Flash");
        i.echoDelay = parameterIndex("Echo Delay");
        i.detail = parameterIndex("Detail");
        i.mix = parameterIndex("Mix");
        i.keyThreshold = parameterIndex("Key Threshold");
        return i;
    }();
    return found;
}

enum FrameKind : int { kCaptureFrames = 0, kCompositeFrames = 1 };

// One frame through plugMain. Arguments: frame kind, echo count, "Beat Flash" (0/1).
void BM_Frame(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    const float echoes = static_cast<float>(state.range(1));
    const bool flash = state.range(2) != 0;
    StubHost host;
    std::string error;
    if (!host.open(1920, 1080, error) || !indices().ok()) {
        state.SkipWithError(error.empty() ? "parameters not found" : error.c_str());
        host.close();
        return;
    }
    const Indices& ix = indices();
    host.set(ix.echoes, echoes);
    host.set(ix.beatFlash, flash ? 1.0f : 0.0f);
    // Warm-up: the first frames allocate the history and fill the uniform caches; 60 frames
    // fill the 48-layer ring so all echoes are live.
    for (int i = 0; i < 60; ++i) host.frame();
    int sincePress = kFreezeRepress;
    if (kind == kCompositeFrames) {
        host.pressFreeze(ix.freeze);
        host.frame();
        sincePress = 0;
    }

    const std::uint64_t calls0 = bench::stubGlCallCount();
    const std::uint64_t lookups0 = bench::stubUniformLookupCount();
    const std::uint64_t sets0 = bench::stubUniformSetCount();
    const std::uint64_t queries0 = bench::stubStateQueryCount();
    const std::uint64_t draws0 = bench::stubDrawCount();
    fxalloc::AllocationScope allocations;
    bool ok = true;
    for (auto _ : state) {
        if (kind == kCompositeFrames && ++sincePress >= kFreezeRepress) {
            host.pressFreeze(ix.freeze);
            sincePress = 0;
        }
        ok = host.frame() && ok;
    }
    const std::uint64_t allocs = allocations.count();
    const double n = static_cast<double>(state.iterations());
    state.counters["allocs_per_frame"] = static_cast<double>(allocs) / n;
    state.counters["gl_calls_per_frame"] =
        static_cast<double>(bench::stubGlCallCount() - calls0) / n;
    state.counters["draws_per_frame"] = static_cast<double>(bench::stubDrawCount() - draws0) / n;
    state.counters["uniform_sets_per_frame"] =
        static_cast<double>(bench::stubUniformSetCount() - sets0) / n;
    state.counters["uniform_lookups_per_frame"] =
        static_cast<double>(bench::stubUniformLookupCount() - lookups0) / n;
    state.counters["gl_queries_per_frame"] =
        static_cast<double>(bench::stubStateQueryCount() - queries0) / n;
    host.close();
    if (!ok) {
        state.SkipWithError("ProcessOpenGL refused a frame");
    } else if (allocs != 0) {
        // The frame path must not touch the heap once the first frame has run.
        static std::string message;
        message = bench::format("%llu heap allocation(s) in %lld frames after warm-up",
                                static_cast<unsigned long long>(allocs),
                                static_cast<long long>(state.iterations()));
        state.SkipWithError(message.c_str());
    }
}
BENCHMARK(BM_Frame)
    ->ArgNames({"kind", "echoes", "flash"})
    ->Args({kCaptureFrames, 8, 0})
    ->Args({kCompositeFrames, 8, 0})
    ->Args({kCaptureFrames, 1, 0})
    ->Args({kCompositeFrames, 1, 0})
    ->Args({kCompositeFrames, 8, 1});

// SetParameter as a host's user interface sends it: a slider moving over "Detail".
void BM_SetParameter(benchmark::State& state) {
    StubHost host;
    std::string error;
    if (!host.open(1920, 1080, error) || !indices().ok()) {
        state.SkipWithError(error.empty() ? "parameters not found" : error.c_str());
        host.close();
        return;
    }
    const int index = indices().detail;
    float value = 0.0f;
    bool ok = true;
    fxalloc::AllocationScope allocations;
    for (auto _ : state) {
        value += 0.001f;
        if (value > 1.0f) value = 0.0f;
        ok = host.set(index, value) && ok;
    }
    state.counters["allocs_per_call"] =
        static_cast<double>(allocations.count()) / static_cast<double>(state.iterations());
    host.close();
    if (!ok) state.SkipWithError("SetParameter failed");
}
BENCHMARK(BM_SetParameter);

// GetParameterDisplay, which a host's user interface asks for every visible parameter every
// refresh. Argument: 0 a number ("Detail", printed with two decimals), 1 an option ("Style").
void BM_GetParameterDisplay(benchmark::State& state) {
    StubHost host;
    std::string error;
    if (!host.open(1920, 1080, error) || !indices().ok()) {
        state.SkipWithError(error.empty() ? "parameters not found" : error.c_str());
        host.close();
        return;
    }
    const int index = state.range(0) == 0 ? indices().detail : indices().style;
    host.set(indices().detail, 0.37f);
    host.set(indices().style, 4.0f);
    bool ok = true;
    fxalloc::AllocationScope allocations;
    for (auto _ : state) {
        const char* text = host.display(index);
        benchmark::DoNotOptimize(text);
        ok = text != nullptr && ok;
    }
    state.counters["allocs_per_call"] =
        static_cast<double>(allocations.count()) / static_cast<double>(state.iterations());
    host.close();
    if (!ok) state.SkipWithError("GetParameterDisplay answered null");
}
BENCHMARK(BM_GetParameterDisplay)->ArgName("option")->Arg(0)->Arg(1);

// Where the frame's CPU time goes, the echo schedule: that of one frame on its own (both stages,
// 8 echoes, "Beat Flash" on, a capture on every frame).
void BM_EchoSchedule(benchmark::State& state) {
    echo::EchoState ring;
    echo::EchoInputs in;
    in.deltaTime = 0.04f;
    in.params.echoes = 8.0f;
    in.params.beatFlash = 1.0f;
    double beat = 0.0;
    for (auto _ : state) {
        beat += 0.08;
        in.beat = beat;
        echo::EchoPlan plan = echo::planFrame(ring, false, in);
        benchmark::DoNotOptimize(plan);
    }
}
BENCHMARK(BM_EchoSchedule);

// Where the frame's CPU time goes, the uniform lookups: the uniform locations looked up by name
// on every frame (25 per capture frame, 20 per composite-only frame), each a hit in the
// program's cache. Per lookup.
void BM_UniformLookup(benchmark::State& state) {
    StubHost host;  // loads the stub GL table
    std::string error;
    if (!host.open(1920, 1080, error)) {
        state.SkipWithError(error.c_str());
        host.close();
        return;
    }
    static const char* const kNames[] = {"uIn",     "uHist",    "uMaxUV",  "uStyle", "uMatte",
                                         "uThr",    "uSoft",    "uEchoes", "uLayer", "uEchoAlpha",
                                         "uOffset", "uFill",    "uShadow", "uGhost", "uDetail",
                                         "uBg",     "uBgColor", "uMix",    "uTime",  "uFlash"};
    // The stub table "compiles" and links any text, so the program gets a name and the
    // lookups below are answered from its cache as on a real context.
    fx::ShaderProgram program;
    if (!program.build("void main() {}", "uniform_lookup")) {
        state.SkipWithError("the stub GL table did not link a program");
        host.close();
        return;
    }
    for (const char* name : kNames) program.uniformLocation(name);
    std::size_t i = 0;
    fxalloc::AllocationScope allocations;
    for (auto _ : state) {
        std::int32_t location = program.uniformLocation(kNames[i]);
        benchmark::DoNotOptimize(location);
        if (++i == sizeof kNames / sizeof kNames[0]) i = 0;
    }
    state.counters["allocs_per_call"] =
        static_cast<double>(allocations.count()) / static_cast<double>(state.iterations());
    program.release();
    host.close();
}
BENCHMARK(BM_UniformLookup);

void printSummary(const bench::RunLog& log, const bench::SummaryTarget& target) {
    struct Row {
        const char* name;
        const char* label;
    };
    const Row frames[] = {
        {"BM_Frame/kind:0/echoes:8/flash:0", "capture + composite, 8 echoes"},
        {"BM_Frame/kind:1/echoes:8/flash:0", "composite only, 8 echoes"},
        {"BM_Frame/kind:0/echoes:1/flash:0", "capture + composite, 1 echo"},
        {"BM_Frame/kind:1/echoes:1/flash:0", "composite only, 1 echo"},
        {"BM_Frame/kind:1/echoes:8/flash:1", "composite only, 8 echoes, Beat Flash on"},
    };
    std::string md;
    md +=
        "| Frame (1920x1080 output, stub GL) | CPU ns/frame | allocations/frame | GL calls/frame "
        "| uniform uploads/frame | uniform lookups reaching GL/frame | GL state queries/frame |\n";
    md += "|---|---:|---:|---:|---:|---:|---:|\n";
    for (const Row& row : frames) {
        const bench::RunRecord* run = log.quoted(row.name);
        if (run == nullptr) continue;
        md += bench::format("| %s | %.0f | %.2f | %.1f | %.1f | %.1f | %.1f |\n", row.label,
                            run->cpuTimeNs, log.counter(row.name, "allocs_per_frame"),
                            log.counter(row.name, "gl_calls_per_frame"),
                            log.counter(row.name, "uniform_sets_per_frame"),
                            log.counter(row.name, "uniform_lookups_per_frame"),
                            log.counter(row.name, "gl_queries_per_frame"));
    }
    md += "\n| Host user-interface call | CPU ns/call | allocations/call |\n|---|---:|---:|\n";
    const Row calls[] = {
        {"BM_SetParameter", "SetParameter (\"Detail\")"},
        {"BM_GetParameterDisplay/option:0", "GetParameterDisplay (\"Detail\", a number)"},
        {"BM_GetParameterDisplay/option:1", "GetParameterDisplay (\"Style\", an option)"},
    };
    const Row parts[] = {
        {"BM_EchoSchedule", "echo schedule of one frame (both stages)"},
        {"BM_UniformLookup", "one uniform-location lookup (cache hit)"},
    };
    for (const Row& row : calls) {
        const bench::RunRecord* run = log.quoted(row.name);
        if (run == nullptr) continue;
        md += bench::format("| %s | %.1f | %.2f |\n", row.label, run->cpuTimeNs,
                            log.counter(row.name, "allocs_per_call"));
    }
    md += "\n| Part of a frame | CPU ns |\n|---|---:|\n";
    for (const Row& row : parts) {
        const bench::RunRecord* run = log.quoted(row.name);
        if (run == nullptr) continue;
        md += bench::format("| %s | %.1f |\n", row.label, run->cpuTimeNs);
    }
    std::printf("\n%s", md.c_str());
    if (std::FILE* f = target.open("cpu-frame.md")) {
        std::fputs(md.c_str(), f);
        std::fclose(f);
    }
}

// The GL calls of one capture frame and of one composite-only frame, in order, with repeats of
// the same call folded ("glUniform1f x3").
std::string traceFrames() {
    StubHost host;
    std::string error;
    if (!host.open(1920, 1080, error) || !indices().ok()) {
        host.close();
        return "GL trace: " + (error.empty() ? std::string("parameters not found") : error) + "\n";
    }
    host.set(indices().echoes, 8.0f);
    for (int i = 0; i < 4; ++i) host.frame();
    std::string out;
    auto trace = [&](const char* title) {
        bench::startGlTrace();
        host.frame();
        const char* const* names = nullptr;
        const std::size_t n = bench::stopGlTrace(&names);
        out += bench::format("%s: %zu GL calls\n\n", title, n);
        for (std::size_t i = 0; i < n;) {
            std::size_t j = i + 1;
            while (j < n && std::strcmp(names[j], names[i]) == 0) ++j;
            out += j - i > 1 ? bench::format("    %s x%zu\n", names[i], j - i)
                             : bench::format("    %s\n", names[i]);
            i = j;
        }
        out += "\n";
    };
    trace("Capture frame");
    host.pressFreeze(indices().freeze);
    host.frame();
    trace("Composite-only frame");
    host.close();
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const int code = bench::runBenchmarks(argc, argv, &printSummary);
    std::string summaryDir;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--summary_dir=", 14) == 0) summaryDir = argv[i] + 14;
    }
    const std::string trace = traceFrames();
    std::printf("\n%s", trace.c_str());
    if (!summaryDir.empty()) {
        const std::string path = summaryDir + "/gl-trace.txt";
        if (std::FILE* f = std::fopen(path.c_str(), "w")) {
            std::fputs(trace.c_str(), f);
            std::fclose(f);
        }
    }
    return code;
}
