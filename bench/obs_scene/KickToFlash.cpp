// Kick to flash on screen in OBS: a drum loop made here (tests/support/DrumLoop.h, 128 BPM,
// every kick's time known) plays in OBS's media source, which is the beat source of our filter
// ("Beat Flash" on) on a still grey picture in the scene OBS outputs. For each kick, from the
// kick's sample on OBS's clock (where OBS mixes it: the media source's first block arrives with
// its first sample) to the first frame OBS puts out (NV12, as an encoder gets it) whose
// picture flashes. Also counted: kicks with no flash or two, and the frames OBS missed meanwhile
// (it then puts out its last picture again, and a flash comes late).
#include "bench/obs_scene/KickToFlash.h"

#include <obs.h>
#include <unistd.h>
#include <util/platform.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Image.h"
#include "bench/common/Measure.h"
#include "tests/support/DrumLoop.h"

namespace {

constexpr double kBpm = 128.0;
constexpr double kJudgeFrom = 5.0;  // seconds of music: the follower has the beat by then

double nowSeconds() {
    return static_cast<double>(os_gettime_ns()) / 1e9;
}

struct OutputFrames {
    std::mutex lock;
    std::vector<std::pair<double, double>> frames;  // time (s), mean luma
    std::uint32_t width = 0, height = 0;
};

void output(void* param, struct video_data* frame) {
    auto& out = *static_cast<OutputFrames*>(param);
    double sum = 0.0;
    for (std::uint32_t y = 0; y < out.height; ++y) {
        const std::uint8_t* row = frame->data[0] + y * frame->linesize[0];
        for (std::uint32_t x = 0; x < out.width; ++x) sum += row[x];
    }
    std::lock_guard<std::mutex> held(out.lock);
    out.frames.emplace_back(static_cast<double>(frame->timestamp) / 1e9,
                            sum / (static_cast<double>(out.width) * out.height));
}

// Where the music's first sample lies on OBS's clock: when its first block arrives.
struct FirstBlock {
    std::atomic<std::uint64_t> arrival{0};
};

void heard(void* param, obs_source_t*, const struct audio_data*, bool) {
    auto& first = *static_cast<FirstBlock*>(param);
    std::uint64_t none = 0;
    first.arrival.compare_exchange_strong(none, os_gettime_ns());
}

double quantile(std::vector<double> values, double p) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(
        std::lround(p * static_cast<double>(values.size() - 1)))];
}

}  // namespace

bool measureKickToFlash(const ObsCanvas& canvas, double seconds, const std::string& music,
                        KickToFlashResult& out) {
    out = KickToFlashResult{};
    if (!resetObsCanvas(canvas)) return false;
    namespace fs = std::filesystem;
    const fs::path dir =
        fs::temp_directory_path() / ("vyrfx-kick-flash-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string png = (dir / "grey.png").string();
    const std::string wav = music.empty() ? (dir / "loop.wav").string() : music;
    render::Image grey;
    grey.resize(static_cast<int>(canvas.width), static_cast<int>(canvas.height));
    for (std::size_t i = 0; i < grey.rgba.size(); ++i) grey.rgba[i] = i % 4 == 3 ? 255 : 0x6e;
    std::string error;
    fxtest::DrumLoop loop(48000, 2);
    loop.play(kBpm, static_cast<int>(seconds * kBpm / 60.0));
    if (!render::writePng(png, grey, error) || (music.empty() && !loop.writeWav(wav))) {
        std::fprintf(stderr, "bench_obs_scene: cannot write the picture or the music in %s\n",
                     dir.c_str());
        return false;
    }

    obs_data_t* settings = obs_data_create();
    obs_data_set_string(settings, "file", png.c_str());
    obs_source_t* image = obs_source_create("image_source", "Still picture", settings, nullptr);
    obs_data_release(settings);
    settings = obs_data_create();
    obs_data_set_bool(settings, "Beat Flash", true);
    obs_data_set_double(settings, "BPM", 0.0);
    obs_data_set_string(settings, "tempo: beat source", "Kick loop");
    obs_source_t* filter = obs_source_create_private("ffgl_vyr_fx_wisptrail", "fx", settings);
    obs_data_release(settings);
    if (image == nullptr || filter == nullptr) {
        std::fprintf(stderr, "bench_obs_scene: no image source or no filter\n");
        return false;
    }
    obs_source_filter_add(image, filter);
    obs_scene_t* scene = obs_scene_create_private("kick to flash");
    obs_scene_add(scene, image);
    obs_set_output_source(0, obs_scene_get_source(scene));
    OutputFrames frames;
    frames.width = canvas.width;
    frames.height = canvas.height;
    obs_add_raw_video_callback(nullptr, output, &frames);
    std::this_thread::sleep_for(std::chrono::seconds(2));  // the filter's first frames

    const std::uint32_t lagged0 = obs_get_lagged_frames(), total0 = obs_get_total_frames();
    const double cpu0 = bench::processCpuSeconds();
    FirstBlock first;
    obs_source_t* media = obs_source_create("ffmpeg_source", "Kick loop", nullptr, nullptr);
    obs_source_add_audio_capture_callback(media, heard, &first);
    settings = obs_data_create();
    obs_data_set_bool(settings, "is_local_file", true);
    obs_data_set_string(settings, "local_file", wav.c_str());
    obs_data_set_bool(settings, "restart_on_activate", false);
    obs_source_update(media, settings);
    obs_data_release(settings);
    while (first.arrival.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const double start = static_cast<double>(first.arrival.load()) / 1e9;
    const double length = music.empty() ? loop.seconds() : seconds;
    while (nowSeconds() < start + length + 0.3) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const double played = nowSeconds() - start;
    out.lagged = obs_get_lagged_frames() - lagged0;
    out.frames = obs_get_total_frames() - total0;
    out.cpuPerSecond = (bench::processCpuSeconds() - cpu0) / played;

    obs_remove_raw_video_callback(output, &frames);
    obs_source_remove_audio_capture_callback(media, heard, &first);
    obs_source_remove(media);
    obs_source_release(media);
    obs_set_output_source(0, nullptr);
    obs_scene_release(scene);
    obs_source_filter_remove(image, filter);
    obs_source_release(filter);
    obs_source_remove(image);
    obs_source_release(image);
    obs_wait_for_destroy_queue();
    fs::remove_all(dir);

    // Flash frames: brighter than the frame before by more than the picture's noise.
    std::vector<double> flashes;
    {
        std::lock_guard<std::mutex> held(frames.lock);
        for (std::size_t f = 1; f < frames.frames.size(); ++f) {
            if (frames.frames[f].second - frames.frames[f - 1].second > 4.0) {
                flashes.push_back(frames.frames[f].first);
            }
        }
    }
    for (double f : flashes) out.flashes.push_back(f - start);
    if (!music.empty()) return true;
    const double period = 60.0 / kBpm;
    for (double k : loop.kicks()) {
        const double kick = start + k;
        if (k < kJudgeFrom || kick + period / 2 > start + played - 0.3) continue;
        ++out.kicks;
        std::vector<double> near;
        for (double f : flashes) {
            if (f >= kick - period / 2 && f < kick + period / 2) near.push_back(f);
        }
        if (near.empty()) ++out.missed;
        if (near.size() > 1) ++out.doubled;
        if (!near.empty()) out.latencies.push_back(near.front() - kick);
    }
    std::vector<double> magnitudes;
    for (double l : out.latencies) magnitudes.push_back(std::fabs(l));
    out.median = quantile(out.latencies, 0.5);
    out.p95 = quantile(out.latencies, 0.95);
    out.p05 = quantile(out.latencies, 0.05);
    out.p95Magnitude = quantile(magnitudes, 0.95);
    return true;
}
