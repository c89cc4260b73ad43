// Frames per second of an OBS scene at 1280x720 in one run, without a filter and with each of:
// OBS's own one-pass "Sharpen" filter, our filter around "Copy" (an FFGL module that only draws
// its input: what our filter costs around a module), and our filter around Vyr FX Wisptrail.
// OBS's core with its OpenGL renderer renders a scene holding one source (the demo figure,
// moving) at 60 frames a second asked, converts each frame to NV12 and hands it to a raw-video
// consumer, as it hands frames to an encoder when it streams or records. The figures are OBS's
// own counters: the frames its graphics thread rendered per second (output frames less the
// missed ones), the frames it missed (output frames for which no new picture was rendered in
// time: the consumer gets the previous one again), and its average time per frame. Phases
// alternate round by round so that all see the same machine; the summary gives each filter's
// cost over the scene alone (medians over the rounds) and our filter's own cost (around Copy)
// as a multiple of OBS's Sharpen.
//
//   bench_obs_scene [--seconds S] [--rounds R]     (needs DISPLAY: run-obs-bench.sh gives one)
//   bench_obs_scene --gap [--rounds R]             the frame back after a gap in drawing
//   bench_obs_scene --beat [--seconds S] [--size WxH]   kick to flash on screen (KickToFlash.h),
//                                                   at 60 and 30 frames a second
//   bench_obs_scene --beat --music FILE [--seconds S]   a song of your own instead: the flashes'
//                                                   times in it (60 fps), one a line
#include <X11/Xlib.h>
#include <obs-module.h>
#include <obs-nix-platform.h>
#include <unistd.h>
#include <util/platform.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "DemoClip.h"
#include "Image.h"
#include "bench/common/Measure.h"
#include "bench/obs_scene/KickToFlash.h"

namespace {

constexpr std::uint32_t kWidth = 1280, kHeight = 720, kFps = 60;
constexpr int kClipFrames = 30;

// A source that shows the demo figure, one picture per OBS frame, looping (the pictures are
// made before the run; the upload is part of every frame in both phases).
struct Figure {
    std::vector<render::Image> frames;
    gs_texture_t* texture = nullptr;
    std::size_t next = 0;
};

Figure figure;

const char* figureName(void*) {
    return "Demo figure";
}
void* figureCreate(obs_data_t*, obs_source_t*) {
    return &figure;
}
void figureDestroy(void*) {
    obs_enter_graphics();
    gs_texture_destroy(figure.texture);
    figure.texture = nullptr;
    obs_leave_graphics();
}
std::uint32_t figureWidth(void*) {
    return kWidth;
}
std::uint32_t figureHeight(void*) {
    return kHeight;
}
void figureTick(void*, float) {
    const render::Image& picture = figure.frames[figure.next];
    figure.next = (figure.next + 1) % figure.frames.size();
    obs_enter_graphics();
    if (figure.texture == nullptr) {
        const std::uint8_t* rows = picture.rgba.data();
        figure.texture = gs_texture_create(kWidth, kHeight, GS_RGBA, 1, &rows, GS_DYNAMIC);
    } else {
        gs_texture_set_image(figure.texture, picture.rgba.data(), kWidth * 4u, false);
    }
    obs_leave_graphics();
}
void figureRender(void*, gs_effect_t*) {
    if (figure.texture == nullptr) return;
    gs_effect_t* effect = obs_get_base_effect(OBS_EFFECT_DEFAULT);
    gs_effect_set_texture(gs_effect_get_param_by_name(effect, "image"), figure.texture);
    while (gs_effect_loop(effect, "Draw")) gs_draw_sprite(figure.texture, 0, 0, 0);
}

std::atomic<std::uint32_t> consumed{0};

void consumeFrame(void*, video_data*) {
    consumed.fetch_add(1, std::memory_order_relaxed);
}

// OBS's own messages go to the standard error stream, warnings and errors only: the standard
// output carries the table.
void logToStderr(int level, const char* format, va_list args, void*) {
    if (level > LOG_WARNING) return;
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
}

struct Phase {
    double seconds = 0.0;
    std::uint32_t rendered = 0;
    std::uint32_t lagged = 0;
    double renderMs = 0.0;
    double cpuMs = 0.0;  // process CPU time (llvmpipe's threads included) per rendered frame
};

Phase measure(double seconds) {
    const std::uint32_t total0 = obs_get_total_frames(), lagged0 = obs_get_lagged_frames();
    const auto start = std::chrono::steady_clock::now();
    const double cpu0 = bench::processCpuSeconds();
    double renderSum = 0.0;
    int samples = 0;
    while (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() <
           seconds) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        renderSum += static_cast<double>(obs_get_average_frame_time_ns()) / 1e6;
        ++samples;
    }
    Phase p;
    p.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // OBS counts the frames of its output; a frame for which no new picture was rendered in
    // time is a lagged one (the output repeats the previous picture).
    const std::uint32_t total = obs_get_total_frames() - total0;
    p.lagged = obs_get_lagged_frames() - lagged0;
    p.rendered = total - std::min(total, p.lagged);
    p.renderMs = samples > 0 ? renderSum / samples : 0.0;
    p.cpuMs = p.rendered > 0 ? 1000.0 * (bench::processCpuSeconds() - cpu0) / p.rendered : 0.0;
    return p;
}

// One frame of `source` (with its filters) drawn off screen at the canvas's size in OBS's next
// frame and read back (which waits for the drawing to finish); returns the milliseconds it took.
double timedFrame(obs_source_t* source, gs_texrender_t* target, gs_stagesurf_t* stage) {
    const std::uint64_t seen = obs_get_video_frame_time();
    while (obs_get_video_frame_time() == seen) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const std::uint64_t start = os_gettime_ns();
    obs_enter_graphics();
    gs_texrender_reset(target);
    if (gs_texrender_begin(target, kWidth, kHeight)) {
        vec4 clear;
        vec4_zero(&clear);
        gs_clear(GS_CLEAR_COLOR, &clear, 0.0f, 0);
        gs_ortho(0.0f, static_cast<float>(kWidth), 0.0f, static_cast<float>(kHeight), -100.0f,
                 100.0f);
        obs_source_video_render(source);
        gs_texrender_end(target);
        gs_stage_texture(stage, gs_texrender_get_texture(target));
        std::uint8_t* data = nullptr;
        std::uint32_t lineSize = 0;
        if (gs_stagesurface_map(stage, &data, &lineSize)) gs_stagesurface_unmap(stage);
    }
    obs_leave_graphics();
    return static_cast<double>(os_gettime_ns() - start) / 1e6;
}

// The frame the filter shows again after a gap in drawing (its source hidden, the filter
// disabled, the scene switched away) longer than its fresh-start gap: the filter has prepared
// a fresh instance meanwhile. Beside it, a steady frame, and the first frame of a filter just
// added, which makes its instance at that frame: what the frame back would cost had the fresh
// instance been made then. Medians over `rounds`.
int measureGap(obs_source_t* source, obs_data_t* settings, int rounds) {
    obs_enter_graphics();
    gs_texrender_t* target = gs_texrender_create(GS_RGBA, GS_ZS_NONE);
    gs_stagesurf_t* stage = gs_stagesurface_create(kWidth, kHeight, GS_RGBA);
    obs_leave_graphics();
    std::vector<double> steady, back, first;
    for (int r = 0; r < rounds; ++r) {
        obs_source_t* filter = obs_source_create_private("ffgl_vyr_fx_wisptrail", "fx", settings);
        obs_source_filter_add(source, filter);
        first.push_back(timedFrame(source, target, stage));
        for (int f = 0; f < 30; ++f) steady.push_back(timedFrame(source, target, stage));
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));  // nothing drawn
        back.push_back(timedFrame(source, target, stage));
        obs_source_filter_remove(source, filter);
        obs_source_release(filter);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    obs_enter_graphics();
    gs_stagesurface_destroy(stage);
    gs_texrender_destroy(target);
    obs_leave_graphics();
    std::printf(
        "Back after a gap: the filter (Neon Trails, 6 echoes) on a %ux%u source, frames drawn "
        "off screen and read back, %d rounds\n\n| frame | milliseconds (median) |\n|---|---|\n"
        "| a steady frame | %.1f |\n| the first frame back after 2.5 s without drawing (fresh "
        "instance made meanwhile) | %.1f |\n| the first frame of a filter just added (its "
        "instance made at that frame) | %.1f |\n",
        kWidth, kHeight, rounds, bench::median(steady), bench::median(back), bench::median(first));
    return 0;
}

// Kick to flash on screen at 60 and 30 frames a second, `seconds` of music each, on a canvas of
// `width` x `height`; or the flashes' times in `music` at 60.
int measureBeat(double seconds, std::uint32_t width, std::uint32_t height,
                const std::string& music) {
    if (!music.empty()) {
        ObsCanvas canvas;
        canvas.width = width;
        canvas.height = height;
        KickToFlashResult r;
        if (!measureKickToFlash(canvas, seconds, music, r)) return 1;
        std::printf("# flashes in %s (seconds after its first sample), %ux%u at 60 fps\n",
                    music.c_str(), width, height);
        for (double f : r.flashes) std::printf("%.4f\n", f);
        return 0;
    }
    std::printf(
        "Kick to flash on screen: OBS's media source playing a 128 BPM drum loop as the beat "
        "source of the filter (Beat Flash) on a still picture, %ux%u canvas, NV12 output; kicks "
        "from 5 s of music on, %.0f s each\n\n| canvas | kicks | no flash | two flashes | kick "
        "to flash median (ms) | 5th / 95th percentile (ms) | 95th percentile either side (ms) | "
        "frames OBS missed | process CPU per second |\n|---|---|---|---|---|---|---|---|---|\n",
        width, height, seconds);
    const struct {
        const char* name;
        std::uint32_t num, den;
    } rates[] = {{"60 fps", 60, 1}, {"30 fps", 30, 1}};
    for (const auto& rate : rates) {
        ObsCanvas canvas;
        canvas.fpsNum = rate.num;
        canvas.fpsDen = rate.den;
        canvas.width = width;
        canvas.height = height;
        KickToFlashResult r;
        if (!measureKickToFlash(canvas, seconds, "", r)) return 1;
        std::printf("| %s | %d | %d | %d | %.1f | %.1f / %.1f | %.1f | %u of %u | %.2f s |\n",
                    rate.name, r.kicks, r.missed, r.doubled, 1e3 * r.median, 1e3 * r.p05,
                    1e3 * r.p95, 1e3 * r.p95Magnitude, r.lagged, r.frames, r.cpuPerSecond);
        std::fflush(stdout);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 8.0;
    int rounds = 2;
    bool gap = false;
    bool beat = false;
    unsigned beatWidth = 320, beatHeight = 180;
    std::string music;
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(argv[i], "--gap") == 0) {
            gap = true;
        } else if (std::strcmp(argv[i], "--beat") == 0) {
            beat = true;
        } else if (std::strcmp(argv[i], "--music") == 0 && hasValue) {
            music = argv[++i];
        } else if (std::strcmp(argv[i], "--seconds") == 0 && hasValue) {
            seconds = std::atof(argv[++i]);
        } else if (std::strcmp(argv[i], "--rounds") == 0 && hasValue) {
            rounds = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--size") == 0 && hasValue &&
                   std::sscanf(argv[i + 1], "%ux%u", &beatWidth, &beatHeight) == 2) {
            ++i;
        } else {
            std::fprintf(stderr,
                         "usage: bench_obs_scene [--gap | --beat [--size WxH] [--music FILE]] "
                         "[--seconds S] [--rounds R]\n");
            return 2;
        }
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "bench_obs_scene: no X display (run it with run-obs-bench.sh)\n");
        return 1;
    }
    figure.frames.resize(kClipFrames);
    for (int f = 0; f < kClipFrames; ++f) {
        render::drawDemoFrame(f / 30.0, kWidth, kHeight, render::DemoScreen::Transparent,
                              figure.frames[static_cast<std::size_t>(f)]);
    }
    // The module folder our plug-in searches: Vyr FX Wisptrail and Copy.
    namespace fs = std::filesystem;
    const fs::path modules =
        fs::temp_directory_path() / ("vyrfx-obs-bench-" + std::to_string(getpid()));
    fs::create_directories(modules);
    fs::create_symlink(VYRFX_BENCH_MODULE_PATH, modules / "VyrFXWisptrail.so");
    fs::create_symlink(VYRFX_BENCH_COPY_MODULE_PATH, modules / "Copy.so");
    setenv("FFGL_PLUGIN_PATH", modules.c_str(), 1);
    setenv("FFGL_PLUGIN_SYSTEM_PATH", "", 1);
    base_set_log_handler(logToStderr, nullptr);
    if (!obs_startup("en-US", nullptr, nullptr)) return 1;
    obs_set_nix_platform(OBS_NIX_PLATFORM_X11_EGL);
    obs_set_nix_platform_display(display);
    obs_audio_info audio = {};
    audio.samples_per_sec = 48000;
    audio.speakers = SPEAKERS_STEREO;
    if (!obs_reset_audio(&audio)) {
        std::fprintf(stderr, "bench_obs_scene: OBS cannot start its audio\n");
        return 1;
    }
    ObsCanvas canvas;
    canvas.fpsNum = kFps;
    canvas.width = kWidth;
    canvas.height = kHeight;
    if (!resetObsCanvas(canvas)) return 1;
    obs_module_t* plugin = nullptr;
    if (obs_open_module(&plugin, VYRFX_OBS_PLUGIN_PATH, VYRFX_OBS_PLUGIN_DATA_DIR) !=
            MODULE_SUCCESS ||
        !obs_init_module(plugin)) {
        std::fprintf(stderr, "bench_obs_scene: cannot load " VYRFX_OBS_PLUGIN_PATH "\n");
        return 1;
    }
    for (const char* name : {"obs-filters", "image-source", "obs-ffmpeg"}) {
        const std::string binary = std::string(VYRFX_SYSTEM_OBS_PLUGIN_DIR "/") + name + ".so";
        const std::string data = std::string(VYRFX_SYSTEM_OBS_PLUGIN_DATA_DIR "/") + name;
        obs_module_t* own = nullptr;
        if (obs_open_module(&own, binary.c_str(), data.c_str()) != MODULE_SUCCESS ||
            !obs_init_module(own)) {
            std::fprintf(stderr, "bench_obs_scene: cannot load OBS's %s\n", binary.c_str());
            return 1;
        }
    }
    if (beat) {
        const int status =
            measureBeat(seconds > 8.0 ? seconds : 40.0, beatWidth, beatHeight, music);
        obs_shutdown();
        fs::remove_all(modules);
        return status;
    }
    obs_source_info info = {};
    info.id = "vyrfx_bench_figure";
    info.type = OBS_SOURCE_TYPE_INPUT;
    info.output_flags = OBS_SOURCE_VIDEO | OBS_SOURCE_CUSTOM_DRAW;
    info.get_name = figureName;
    info.create = figureCreate;
    info.destroy = figureDestroy;
    info.get_width = figureWidth;
    info.get_height = figureHeight;
    info.video_tick = figureTick;
    info.video_render = figureRender;
    obs_register_source(&info);

    obs_source_t* source = obs_source_create_private("vyrfx_bench_figure", "figure", nullptr);
    if (gap) {
        obs_data_t* look = obs_data_create();
        obs_data_set_string(look, "Style", "Neon Trails");
        obs_data_set_double(look, "Echoes", 6.0);
        obs_data_set_double(look, "Echo Delay", 0.12);
        const int status = measureGap(source, look, rounds);
        obs_data_release(look);
        obs_source_release(source);
        obs_shutdown();
        fs::remove_all(modules);
        return status;
    }
    obs_scene_t* scene = obs_scene_create_private("bench");
    obs_scene_add(scene, source);
    obs_set_output_source(0, obs_scene_get_source(scene));
    obs_add_raw_video_callback(nullptr, consumeFrame, nullptr);

    struct Filter {
        const char* name;
        const char* id;  // null: no filter
        obs_data_t* settings;
        std::vector<double> graphicsMs;
        std::vector<double> cpuMs;
    };
    obs_data_t* sharpen = obs_data_create();
    obs_data_set_double(sharpen, "sharpness", 0.08);
    obs_data_t* correction = obs_data_create();
    obs_data_set_double(correction, "saturation", 0.2);
    obs_data_t* settings = obs_data_create();
    obs_data_set_string(settings, "Style", "Neon Trails");
    obs_data_set_double(settings, "Echoes", 6.0);
    obs_data_set_double(settings, "Echo Delay", 0.12);
    std::vector<Filter> filters = {
        {"without a filter", nullptr, nullptr, {}, {}},
        {"OBS's Sharpen (one pass)", "sharpness_filter_v2", sharpen, {}, {}},
        {"OBS's Color Correction (one pass)", "color_filter_v2", correction, {}, {}},
        {"our filter around Copy", "ffgl_copy", nullptr, {}, {}},
        {"our filter around Vyr FX Wisptrail", "ffgl_vyr_fx_wisptrail", settings, {}, {}},
    };

    std::printf("OBS scene %ux%u, %u frames a second asked, NV12 output, OpenGL renderer\n", kWidth,
                kHeight, kFps);
    std::printf(
        "| phase | seconds | frames rendered per second | frames missed | OBS graphics "
        "thread per frame (ms) | process CPU per rendered frame (ms) |\n"
        "|---|---|---|---|---|---|\n");
    std::this_thread::sleep_for(std::chrono::seconds(2));  // OBS settles
    for (int r = 0; r < rounds; ++r) {
        for (Filter& phase : filters) {
            obs_source_t* filter = nullptr;
            if (phase.id != nullptr) {
                filter = obs_source_create_private(phase.id, "fx", phase.settings);
                if (filter == nullptr) {
                    std::fprintf(stderr, "bench_obs_scene: OBS has no filter %s\n", phase.id);
                    return 1;
                }
                obs_source_filter_add(source, filter);
                std::this_thread::sleep_for(std::chrono::seconds(1));
            }
            const Phase p = measure(seconds);
            phase.graphicsMs.push_back(p.renderMs);
            phase.cpuMs.push_back(p.cpuMs);
            std::printf("| %s | %.1f | %.1f | %u | %.2f | %.1f |\n", phase.name, p.seconds,
                        p.rendered / p.seconds, p.lagged, p.renderMs, p.cpuMs);
            std::fflush(stdout);
            if (filter != nullptr) {
                obs_source_filter_remove(source, filter);
                obs_source_release(filter);
                std::this_thread::sleep_for(std::chrono::seconds(1));
            }
        }
    }
    // Medians over the rounds; the process CPU time per frame is the work a frame costs whatever
    // else runs on the machine, the graphics thread's time also shows the waits.
    const double alone = bench::median(filters[0].cpuMs);
    const double aloneMs = bench::median(filters[0].graphicsMs);
    std::printf(
        "\n| filter | process CPU per frame (ms) | over the scene alone (ms) | graphics thread "
        "per frame (ms) | over the scene alone (ms) |\n|---|---|---|---|---|\n");
    for (const Filter& phase : filters) {
        const double cpu = bench::median(phase.cpuMs), ms = bench::median(phase.graphicsMs);
        std::printf("| %s | %.1f | %.1f | %.2f | %.2f |\n", phase.name, cpu, cpu - alone, ms,
                    ms - aloneMs);
    }
    const double sharpenCost = bench::median(filters[1].cpuMs) - alone;
    const double correctionCost = bench::median(filters[2].cpuMs) - alone;
    const double copyCost = bench::median(filters[3].cpuMs) - alone;
    if (sharpenCost > 0.0 && correctionCost > 0.0) {
        std::printf(
            "\nour filter's own cost (around Copy), process CPU: %.2f x OBS's Sharpen, %.2f x "
            "OBS's Color Correction\n",
            copyCost / sharpenCost, copyCost / correctionCost);
    }
    obs_data_release(sharpen);
    obs_data_release(correction);
    obs_data_release(settings);
    obs_remove_raw_video_callback(consumeFrame, nullptr);
    obs_set_output_source(0, nullptr);
    obs_scene_release(scene);
    obs_source_release(source);
    obs_shutdown();
    fs::remove_all(modules);
    return 0;
}
