// The filter's beat source in OBS, as a user sets it up: OBS's media source playing a drum loop
// made here (a WAV of tests/support/DrumLoop, kick on every beat at known times), chosen by name
// in the filter's "Beat source" list, the filter on an image source in the scene OBS outputs.
// What the user meets is judged: the frames OBS outputs flash once per kick, near the kick (or
// as far before it as the audio/video offset says), the dialog tells the tempo followed; the
// source is held by name through a rename, a removal and a new source of that name; "none" gives
// the typed tempo back; the audio callback allocates nothing.
//
// OBS runs its own video thread here, paced by the wall clock, and a busy machine makes it miss
// frames (it then outputs the last frame again). The flashes are judged against the kicks only
// where OBS drew every frame around the kick; that one flash falls between each two kicks' middles
// holds whatever OBS misses. The figures over many kicks are measured by bench_obs_scene --beat.
#include <gtest/gtest.h>
#include <obs.h>
#include <util/platform.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Image.h"
#include "tests/obs/ObsTestSupport.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/DrumLoop.h"
#include "tests/support/TempDir.h"

namespace {

using obstest::kFilterId;

// The settings as the scene collection keeps them.
constexpr const char* kBeatSource = "tempo: beat source";
constexpr const char* kOffset = "tempo: audio/video offset";
constexpr const char* kTempoLine = "tempo: followed";

constexpr int kCanvasWidth = 64, kCanvasHeight = 36;
constexpr int kRate = 48000;  // OBS's audio in these tests

double nowSeconds() {
    return static_cast<double>(os_gettime_ns()) / 1e9;
}

void sleepSeconds(double s) {
    std::this_thread::sleep_for(std::chrono::microseconds(static_cast<long long>(s * 1e6)));
}

// A drum loop at `bpm` for `seconds`, as a 16-bit stereo WAV at OBS's rate in `dir`.
fxtest::DrumLoop writeLoop(const std::string& path, double bpm, double seconds) {
    fxtest::DrumLoop loop(kRate, 2);
    loop.play(bpm, static_cast<int>(seconds * bpm / 60.0));
    EXPECT_TRUE(loop.writeWav(path)) << path;
    return loop;
}

// OBS's media source, public under `name` (a user's source, listed and found by name), playing
// `wav` once. A callback of the test's own on it, added before the file is given, notes the time
// on OBS's clock of the file's first sample, checks that each block follows the one before
// without a gap, and counts what the thread that delivers the blocks allocates (the filter's
// callback runs on that thread between the test's calls). The media source stamps its audio with
// times of its own, from the file's start; OBS mixes it (and shows its pictures) from the time its
// first block arrives, which is where the first sample lies on OBS's clock.
class MusicSource {
  public:
    MusicSource(const char* name, const std::string& wav) {
        source_ = obs_source_create("ffmpeg_source", name, nullptr, nullptr);
        EXPECT_NE(source_, nullptr);
        if (source_ == nullptr) return;
        obs_source_add_audio_capture_callback(source_, heard, this);
        obs_data_t* settings = obs_data_create();
        obs_data_set_bool(settings, "is_local_file", true);
        obs_data_set_string(settings, "local_file", wav.c_str());
        obs_data_set_bool(settings, "looping", false);
        obs_data_set_bool(settings, "restart_on_activate", false);
        obs_source_update(source_, settings);  // applied at OBS's next tick: the music starts
        obs_data_release(settings);
    }
    ~MusicSource() { remove(); }
    MusicSource(const MusicSource&) = delete;
    MusicSource& operator=(const MusicSource&) = delete;

    obs_source_t* get() const { return source_; }

    // As a user deletes it: removed, and let go.
    void remove() {
        if (source_ == nullptr) return;
        obs_source_remove_audio_capture_callback(source_, heard, this);
        obs_source_remove(source_);
        obs_source_release(source_);
        source_ = nullptr;
        obs_wait_for_destroy_queue();
    }

    // OBS's time of the file's first sample, seconds; waits for the music to start.
    double start() const {
        while (blocks_.load() == 0) sleepSeconds(0.005);
        return static_cast<double>(firstArrival_.load()) / 1e9;
    }
    std::uint64_t blocks() const { return blocks_.load(); }
    std::uint64_t gaps() const { return gaps_.load(); }
    // Allocations on the audio thread from the first block to the last.
    std::uint64_t allocations() const { return lastAllocations_.load() - firstAllocations_.load(); }

  private:
    // The audio thread: no allocation of its own.
    static void heard(void* param, obs_source_t*, const struct audio_data* audio, bool) {
        MusicSource& m = *static_cast<MusicSource*>(param);
        const std::uint64_t allocations = fxalloc::threadAllocations();
        if (m.blocks_.load() == 0) {
            m.firstStamp_.store(audio->timestamp);
            m.firstArrival_.store(os_gettime_ns());
            m.firstAllocations_.store(allocations);
        }
        const double expected = static_cast<double>(m.firstStamp_.load()) +
                                static_cast<double>(m.frames_) * 1e9 / kRate;
        if (std::fabs(static_cast<double>(audio->timestamp) - expected) > 1e6) ++m.gaps_;
        m.frames_ += audio->frames;
        m.lastAllocations_.store(allocations);
        ++m.blocks_;
    }

    obs_source_t* source_ = nullptr;
    std::atomic<std::uint64_t> firstStamp_{0};
    std::atomic<std::uint64_t> firstArrival_{0};
    std::atomic<std::uint64_t> blocks_{0};
    std::atomic<std::uint64_t> gaps_{0};
    std::uint64_t frames_ = 0;
    std::atomic<std::uint64_t> firstAllocations_{0};
    std::atomic<std::uint64_t> lastAllocations_{0};
};

// What OBS's canvas puts out, as an encoder gets it (NV12): each frame's time and mean luma;
// and the frame times OBS drew (a frame it missed is put out again with the next time).
class CanvasWatch {
  public:
    struct Frame {
        double seconds;
        double mean;
    };
    CanvasWatch() {
        obs_add_tick_callback(ticked, this);
        obs_add_raw_video_callback(nullptr, output, this);
    }
    ~CanvasWatch() {
        obs_remove_raw_video_callback(output, this);
        obs_remove_tick_callback(ticked, this);
    }
    CanvasWatch(const CanvasWatch&) = delete;
    CanvasWatch& operator=(const CanvasWatch&) = delete;

    std::vector<Frame> frames() const {
        std::lock_guard<std::mutex> held(lock_);
        return frames_;
    }
    // Whether OBS drew the frame of time `seconds` (within a millisecond).
    bool drawn(double seconds) const {
        const long long at = std::llround(seconds * 1e9);
        std::lock_guard<std::mutex> held(lock_);
        const auto next = drawn_.lower_bound(at - 1000000);
        return next != drawn_.end() && *next <= at + 1000000;
    }

  private:
    static void ticked(void* param, float) {
        CanvasWatch& w = *static_cast<CanvasWatch*>(param);
        std::lock_guard<std::mutex> held(w.lock_);
        w.drawn_.insert(static_cast<long long>(obs_get_video_frame_time()));
    }
    static void output(void* param, struct video_data* frame) {
        CanvasWatch& w = *static_cast<CanvasWatch*>(param);
        double sum = 0.0;
        for (int y = 0; y < kCanvasHeight; ++y) {
            const std::uint8_t* row = frame->data[0] + y * frame->linesize[0];
            for (int x = 0; x < kCanvasWidth; ++x) sum += row[x];
        }
        std::lock_guard<std::mutex> held(w.lock_);
        w.frames_.push_back(
            {static_cast<double>(frame->timestamp) / 1e9, sum / (kCanvasWidth * kCanvasHeight)});
    }

    mutable std::mutex lock_;
    std::vector<Frame> frames_;
    std::set<long long> drawn_;
};

// The frames that flash: brighter than the frame before by more than the picture's noise.
std::vector<double> flashTimes(const std::vector<CanvasWatch::Frame>& frames) {
    std::vector<double> flashes;
    for (std::size_t f = 1; f < frames.size(); ++f) {
        if (frames[f].mean - frames[f - 1].mean > 4.0) flashes.push_back(frames[f].seconds);
    }
    return flashes;
}

double quantile(std::vector<double> values, double p) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(
        std::lround(p * static_cast<double>(values.size() - 1)))];
}

// The dialog's tempo line, as OBS's dialog shows it when opened now.
struct TempoLine {
    std::string text;
    bool warning = false;
    double bpm = 0.0;  // the first number followed by " BPM" in the text, 0 when none
};

TempoLine tempoLine(obs_source_t* filter) {
    TempoLine line;
    obs_properties_t* props = obs_source_properties(filter);
    obs_property_t* p = obs_properties_get(props, kTempoLine);
    if (p != nullptr) {
        const char* text = obs_property_long_description(p);
        line.text = text != nullptr ? text : "";
        line.warning = obs_property_text_info_type(p) == OBS_TEXT_INFO_WARNING;
    }
    obs_properties_destroy(props);
    const std::size_t unit = line.text.find(" BPM");
    if (unit != std::string::npos) {
        std::size_t at = unit;
        while (at > 0 && (std::isdigit(static_cast<unsigned char>(line.text[at - 1])) != 0 ||
                          line.text[at - 1] == '.')) {
            --at;
        }
        line.bpm = std::atof(line.text.substr(at, unit - at).c_str());
    }
    return line;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Waits (as long as `musicLeft` seconds of music play) until the tempo line says `part` (and,
// when `bpm` > 0, a tempo within 1 of it). The line at the end.
TempoLine waitForLine(obs_source_t* filter, const std::string& part, double musicLeft,
                      double bpm = 0.0) {
    const double until = nowSeconds() + musicLeft;
    TempoLine line;
    do {
        line = tempoLine(filter);
        if (contains(line.text, part) && (bpm <= 0.0 || std::fabs(line.bpm - bpm) <= 1.0)) break;
        sleepSeconds(0.1);
    } while (nowSeconds() < until);
    return line;
}

// The choices of the dialog's "Beat source" list: (value, shown, enabled).
struct Choice {
    std::string value, shown;
    bool enabled;
};
std::vector<Choice> beatSourceChoices(obs_source_t* filter) {
    std::vector<Choice> choices;
    obs_properties_t* props = obs_source_properties(filter);
    obs_property_t* list = obs_properties_get(props, kBeatSource);
    for (std::size_t i = 0; list != nullptr && i < obs_property_list_item_count(list); ++i) {
        choices.push_back({obs_property_list_item_string(list, i),
                           obs_property_list_item_name(list, i),
                           !obs_property_list_item_disabled(list, i)});
    }
    obs_properties_destroy(props);
    return choices;
}

std::string beatSourceSetting(obs_source_t* filter) {
    obs_data_t* settings = obs_source_get_settings(filter);
    std::string name = obs_data_get_string(settings, kBeatSource);
    obs_data_release(settings);
    return name;
}

// A still grey picture (opaque: the whole picture is the performer, which "Beat Flash" lights
// on each beat) as OBS's image source, in a scene that OBS outputs, with the filter on it.
class FlashScene {
  public:
    FlashScene(const std::string& dir, obs_data_t* filterSettings) {
        render::Image grey;
        grey.resize(kCanvasWidth, kCanvasHeight);
        for (std::size_t i = 0; i < grey.rgba.size(); ++i) grey.rgba[i] = i % 4 == 3 ? 255 : 0x6e;
        const std::string png = dir + "/grey.png";
        std::string error;
        EXPECT_TRUE(render::writePng(png, grey, error)) << error;
        obs_data_t* settings = obs_data_create();
        obs_data_set_string(settings, "file", png.c_str());
        image_ = obs_source_create("image_source", "Still picture", settings, nullptr);
        obs_data_release(settings);
        obs_data_set_bool(filterSettings, "Beat Flash", true);
        filter_ = obstest::addFilter(image_, kFilterId, filterSettings);
        scene_ = obs_scene_create_private("beat");
        obs_scene_add(scene_, image_);
        obs_set_output_source(0, obs_scene_get_source(scene_));
    }
    ~FlashScene() {
        obs_set_output_source(0, nullptr);
        obs_scene_release(scene_);
        obstest::removeFilter(image_, filter_);
        obs_source_remove(image_);
        obs_source_release(image_);
        obs_wait_for_destroy_queue();
    }
    FlashScene(const FlashScene&) = delete;
    FlashScene& operator=(const FlashScene&) = delete;
    obs_source_t* filter() const { return filter_; }

  private:
    obs_source_t* image_ = nullptr;
    obs_source_t* filter_ = nullptr;
    obs_scene_t* scene_ = nullptr;
};

struct FlashCase {
    const char* name;
    std::uint32_t fpsNum, fpsDen;
    int offsetMs;
    double p95;  // |flash - kick| (the kick moved earlier by the offset), seconds
};

void PrintTo(const FlashCase& c, std::ostream* os) {
    *os << c.name << " (" << c.fpsNum << "/" << c.fpsDen << " fps, offset " << c.offsetMs
        << " ms, p95 " << c.p95 * 1000.0 << " ms)";
}

class ObsBeatFlashTest : public ::testing::TestWithParam<FlashCase> {};

// A drum loop at 128 BPM in OBS's media source, chosen as the beat source by name before the
// source exists: from 5 s of music on, the frames OBS puts out flash once between each two
// kicks' middles, and where OBS drew every frame around a kick, on the frame nearest to the kick
// (moved earlier by the offset): within 20 ms at 59.94 and 25 ms at 29.97 frames a second (95 %).
// The dialog shows the loop's tempo within 0.5 BPM from 10 s on; the audio thread allocates
// nothing, however many blocks the filter's callback takes.
TEST_P(ObsBeatFlashTest, TheFramesFlashOnTheKicksOfTheBeatSource) {
    const FlashCase c = GetParam();
    ASSERT_TRUE(obstest::useCanvas(c.fpsNum, c.fpsDen, kCanvasWidth, kCanvasHeight));
    ASSERT_TRUE(obstest::requireObsPlugins());
    fxtest::TempDir dir("obs-beat");
    constexpr double kBpm = 128.0, kSeconds = 13.0, kJudgeFrom = 5.0;
    const fxtest::DrumLoop loop = writeLoop(dir.path() + "/loop.wav", kBpm, kSeconds);

    obs_data_t* settings = obs_data_create();
    obs_data_set_double(settings, "BPM", 0.0);
    obs_data_set_string(settings, kBeatSource, "Loop");
    obs_data_set_int(settings, kOffset, c.offsetMs);
    FlashScene scene(dir.path(), settings);
    obs_data_release(settings);
    ASSERT_NE(scene.filter(), nullptr);
    std::vector<CanvasWatch::Frame> frames;
    std::vector<double> kicks;
    std::vector<TempoLine> lines;
    std::uint64_t allocations = 0, blocks = 0, gaps = 0;
    {
        CanvasWatch watch;
        MusicSource music("Loop", dir.path() + "/loop.wav");
        const double start = music.start();
        for (double k : loop.kicks()) kicks.push_back(start + k);
        // The dialog from 10 s on, twice a second.
        while (nowSeconds() < start + 10.0) sleepSeconds(0.05);
        while (nowSeconds() < start + kSeconds - 0.5) {
            lines.push_back(tempoLine(scene.filter()));
            sleepSeconds(0.5);
        }
        while (nowSeconds() < start + kSeconds + 0.2) sleepSeconds(0.05);
        frames = watch.frames();
        ASSERT_GT(frames.size(), 10u) << "OBS put out no frames";
        allocations = music.allocations();
        blocks = music.blocks();
        gaps = music.gaps();

        // Judged while the watch still knows which frames OBS drew.
        const double period = 60.0 / kBpm;
        const double offset = c.offsetMs / 1000.0;
        const double frame = static_cast<double>(c.fpsDen) / c.fpsNum;
        const std::vector<double> flashes = flashTimes(frames);
        std::vector<double> apart;
        int judged = 0, clean = 0;
        for (double kick : kicks) {
            const double at = kick - offset;  // where the flash belongs
            if (kick < start + kJudgeFrom || at + period / 2 > frames.back().seconds) continue;
            ++judged;
            std::vector<double> near;
            for (double f : flashes) {
                if (f >= at - period / 2 && f < at + period / 2) near.push_back(f);
            }
            EXPECT_EQ(near.size(), 1u) << "kick at " << kick - start << " s of the music";
            if (near.size() != 1) continue;
            // The frames a flash on time falls on, and the one before: all drawn by OBS.
            const double first = frames.front().seconds;
            const double nearest = first + std::round((at - first) / frame) * frame;
            bool drawn = true;
            for (int k = -2; k <= 1; ++k) drawn = drawn && watch.drawn(nearest + k * frame);
            if (!drawn) continue;
            ++clean;
            apart.push_back(std::fabs(near[0] - at));
        }
        EXPECT_GE(judged, 14);
        std::printf(
            "%s: %d kicks judged, %d where OBS drew every frame around them; flash - kick "
            "median %.1f ms, p95 %.1f ms\n",
            c.name, judged, clean, 1e3 * quantile(apart, 0.5), 1e3 * quantile(apart, 0.95));
        EXPECT_LE(quantile(apart, 0.95), c.p95);
    }
    EXPECT_EQ(gaps, 0u) << "the music's blocks do not follow each other: the kicks' times are off";
    EXPECT_GT(blocks, 100u);
    EXPECT_EQ(allocations, 0u) << "the audio thread allocated while the filter took its music";
    ASSERT_FALSE(lines.empty());
    for (const TempoLine& line : lines) {
        EXPECT_TRUE(contains(line.text, "followed in the music of \xE2\x80\x9CLoop\xE2\x80\x9D"))
            << line.text;
        EXPECT_NEAR(line.bpm, kBpm, 0.5) << line.text;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Canvas, ObsBeatFlashTest,
    ::testing::Values(FlashCase{"fps59_94", 60000, 1001, 0, 0.020},
                      FlashCase{"fps29_97", 30000, 1001, 0, 0.025},
                      FlashCase{"fps59_94_offset150ms", 60000, 1001, 150, 0.020}),
    [](const ::testing::TestParamInfo<FlashCase>& p) { return std::string(p.param.name); });

class ObsBeatSourceTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(obstest::requireObsPlugins()); }
};

// Counts the filter's requests to its open dialog to show its properties again.
struct Refreshes {
    explicit Refreshes(obs_source_t* filter) : filter_(filter) {
        signal_handler_connect(obs_source_get_signal_handler(filter_), "update_properties", counted,
                               this);
    }
    ~Refreshes() {
        signal_handler_disconnect(obs_source_get_signal_handler(filter_), "update_properties",
                                  counted, this);
    }
    static void counted(void* data, calldata_t*) { ++static_cast<Refreshes*>(data)->count; }
    obs_source_t* filter_;
    std::atomic<int> count{0};
};

// The beat source is held by its name, as a user meets it in the dialog: chosen before any
// source has the name (listed as not found, the choice kept when the dialog opens), followed
// once a source of that name plays, through a rename (the settings take the new name), let go
// when removed (the last tempo keeps running), found again when a new source takes the name, and
// "none" gives the typed tempo back. While the dialog is open it is told to show the tempo again
// when it changes, at most once a second; while it is closed, never.
TEST_F(ObsBeatSourceTest, TheBeatSourceIsHeldByNameThroughRenamesAndRemoval) {
    fxtest::TempDir dir("obs-beat-source");
    writeLoop(dir.path() + "/loop128.wav", 128.0, 10.0);
    writeLoop(dir.path() + "/loop100.wav", 100.0, 12.0);
    obs_data_t* settings = obs_data_create();
    obs_data_set_double(settings, "BPM", 0.0);
    obs_data_set_string(settings, kBeatSource, "Music");
    FlashScene scene(dir.path(), settings);
    obs_data_release(settings);
    obs_source_t* filter = scene.filter();
    ASSERT_NE(filter, nullptr);
    Refreshes refreshes(filter);
    obstest::letFramesPass(3);

    // Chosen before it exists: listed as not found (and not choosable), the choice kept; the
    // image source, which has no sound, is not offered.
    const std::vector<Choice> before = beatSourceChoices(filter);
    ASSERT_GE(before.size(), 2u);
    EXPECT_EQ(before[0].value, "");
    const auto music = std::find_if(before.begin(), before.end(),
                                    [](const Choice& c) { return c.value == "Music"; });
    ASSERT_NE(music, before.end());
    EXPECT_EQ(music->shown, "Music (not found)");
    EXPECT_FALSE(music->enabled);
    for (const Choice& c : before) EXPECT_NE(c.value, "Still picture");
    EXPECT_EQ(beatSourceSetting(filter), "Music");
    TempoLine line = tempoLine(filter);
    EXPECT_TRUE(line.warning) << line.text;
    EXPECT_TRUE(contains(line.text, "no audio source is called \xE2\x80\x9CMusic\xE2\x80\x9D"))
        << line.text;

    // A source takes the name and plays: followed; the dialog, open meanwhile and not read
    // again, is told to show it.
    {
        obs_properties_t* dialog = obs_source_properties(filter);
        const double opened = nowSeconds();
        const int refreshedBefore = refreshes.count.load();
        auto played = std::make_unique<MusicSource>("Music", dir.path() + "/loop128.wav");
        const double start = played->start();
        while (nowSeconds() < start + 6.0) sleepSeconds(0.05);
        const int refreshed = refreshes.count.load() - refreshedBefore;
        EXPECT_GE(refreshed, 1) << "the open dialog was not told of the tempo followed";
        EXPECT_LE(refreshed, static_cast<int>(nowSeconds() - opened) + 1);
        obs_properties_destroy(dialog);
        line = waitForLine(filter, "followed in the music of \xE2\x80\x9CMusic\xE2\x80\x9D", 3.5,
                           128.0);
        EXPECT_FALSE(line.warning) << line.text;
        EXPECT_NEAR(line.bpm, 128.0, 1.0) << line.text;

        // Renamed: still followed, under the new name, which the settings and the list take.
        obs_source_set_name(played->get(), "Song");
        obstest::letFramesPass(3);
        EXPECT_EQ(beatSourceSetting(filter), "Song");
        line = tempoLine(filter);
        EXPECT_TRUE(contains(line.text, "followed in the music of \xE2\x80\x9CSong\xE2\x80\x9D"))
            << line.text;
        const std::vector<Choice> renamed = beatSourceChoices(filter);
        EXPECT_TRUE(std::any_of(renamed.begin(), renamed.end(), [](const Choice& c) {
            return c.value == "Song" && c.shown == "Song" && c.enabled;
        }));

        // Removed by the user: no music, the last tempo keeps running; the closed dialog is not
        // told.
        const int refreshedOpen = refreshes.count.load();
        played->remove();
        obstest::letFramesPass(3);
        sleepSeconds(2.5);
        EXPECT_EQ(refreshes.count.load(), refreshedOpen);
    }
    line = tempoLine(filter);
    EXPECT_TRUE(line.warning) << line.text;
    EXPECT_TRUE(contains(line.text,
                         "no audio source is called \xE2\x80\x9CSong\xE2\x80\x9D: the "
                         "last tempo keeps running"))
        << line.text;
    EXPECT_NEAR(line.bpm, 128.0, 1.0) << line.text;
    EXPECT_EQ(beatSourceSetting(filter), "Song");

    // A new source of that name: found again, and its music followed.
    {
        MusicSource again("Song", dir.path() + "/loop100.wav");
        again.start();
        line = waitForLine(filter, "followed in the music of \xE2\x80\x9CSong\xE2\x80\x9D", 11.0,
                           100.0);
        EXPECT_NEAR(line.bpm, 100.0, 1.0) << line.text;

        // "None", with a typed tempo: the typed tempo runs.
        obs_data_t* none = obs_data_create();
        obs_data_set_string(none, kBeatSource, "");
        obs_data_set_double(none, "BPM", 90.0);
        obs_source_update(filter, none);
        obs_data_release(none);
        obstest::letFramesPass(3);
        line = tempoLine(filter);
        EXPECT_EQ(line.text, "90.0 BPM, typed or tapped");
    }
}

// The offset as OBS's dialog offers it: whole milliseconds, a second either way, typed values
// kept within; a hand-edited collection's offset out of range is clamped, and a word where a
// number or a name belongs gives the default (and is saved so).
TEST_F(ObsBeatSourceTest, TheOffsetIsWholeMillisecondsWithinASecondEitherWay) {
    obstest::PictureSource source(32, 24);
    obs_data_t* settings = obs_data_create();
    obs_data_set_int(settings, kOffset, 5000);
    obs_data_set_int(settings, kBeatSource, 7);
    obs_source_t* filter = obstest::addFilter(source.get(), kFilterId, settings);
    obs_data_release(settings);
    ASSERT_NE(filter, nullptr);
    const auto stored = [&](const char* key) {
        obs_data_t* saved = obs_save_source(filter);
        obs_data_t* kept = obs_data_get_obj(saved, "settings");
        obs_data_item_t* item = obs_data_item_byname(kept, key);
        std::string value = "(none)";
        if (item != nullptr && obs_data_item_gettype(item) == OBS_DATA_NUMBER) {
            value = std::to_string(obs_data_item_get_int(item));
        } else if (item != nullptr && obs_data_item_gettype(item) == OBS_DATA_STRING) {
            value = "\"" + std::string(obs_data_item_get_string(item)) + "\"";
        }
        obs_data_item_release(&item);
        obs_data_release(kept);
        obs_data_release(saved);
        return value;
    };
    EXPECT_EQ(stored(kOffset), "1000");
    EXPECT_EQ(stored(kBeatSource), "\"\"");

    obs_properties_t* props = obs_source_properties(filter);
    obs_property_t* offset = obs_properties_get(props, kOffset);
    ASSERT_NE(offset, nullptr);
    EXPECT_EQ(obs_property_get_type(offset), OBS_PROPERTY_INT);
    EXPECT_EQ(obs_property_int_type(offset), OBS_NUMBER_SLIDER);
    EXPECT_EQ(obs_property_int_min(offset), -1000);
    EXPECT_EQ(obs_property_int_max(offset), 1000);
    EXPECT_EQ(obs_property_int_step(offset), 1);
    EXPECT_EQ(std::string(obs_property_int_suffix(offset)), " ms");
    const struct {
        double typed, kept;
    } typings[] = {{150.0, 150.0}, {-80.4, -80.0}, {2500.0, 1000.0}, {-2500.0, -1000.0}};
    for (const auto& t : typings) {
        const double kept = obstest::typedIntoDialog(offset, 0.0, t.typed);
        EXPECT_EQ(kept, t.kept) << t.typed;
        obs_data_t* typed = obs_data_create();
        obs_data_set_int(typed, kOffset, static_cast<long long>(kept));
        obs_source_update(filter, typed);
        obs_data_release(typed);
        obstest::letFramesPass(2);  // OBS applies a video filter's settings at its tick
        EXPECT_EQ(stored(kOffset), std::to_string(static_cast<long long>(t.kept)));
    }
    obs_properties_destroy(props);
    obstest::removeFilter(source.get(), filter);
}

// A program that shuts OBS down while a filter follows a beat source: OBS destroys every source
// left, the music before the filter (made after it), and the filter must not reach back to the
// source to take its callback off. Run in a child process, which shuts OBS down.
TEST_F(ObsBeatSourceTest, ShutdownWithABeatSourceFollowed) {
    constexpr const char* kChild = "VYRFX_OBS_TEST_BEAT_SHUTDOWN_CHILD";
    if (!obstest::inChild(kChild)) {
        const obstest::ProcessResult child = obstest::runThisTestInChild(kChild);
        EXPECT_EQ(child.exitCode, 0) << child.output;
        EXPECT_NE(child.output.find("OBS shut down following a beat source"), std::string::npos)
            << child.output;
        return;
    }
    fxtest::TempDir dir("obs-beat-shutdown");
    writeLoop(dir.path() + "/loop.wav", 128.0, 10.0);
    // Released by nobody: OBS destroys them at shutdown.
    auto* source = new obstest::PictureSource(32, 24);
    obs_data_t* settings = obs_data_create();
    obs_data_set_string(settings, kBeatSource, "Music");
    ASSERT_NE(obstest::addFilter(source->get(), kFilterId, settings), nullptr);
    obs_data_release(settings);
    obs_source_t* music = obs_source_create("ffmpeg_source", "Music", nullptr, nullptr);
    settings = obs_data_create();
    obs_data_set_bool(settings, "is_local_file", true);
    obs_data_set_string(settings, "local_file", (dir.path() + "/loop.wav").c_str());
    obs_data_set_bool(settings, "restart_on_activate", false);
    obs_source_update(music, settings);
    obs_data_release(settings);
    obstest::letFramesPass(5);
    const std::vector<std::string> log = obstest::logLines();
    ASSERT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& line) {
        return contains(line, "follows the beat of 'Music'");
    }));
    obs_shutdown();
    std::printf("OBS shut down following a beat source\n");
    obstest::exitAfterShutdown(0);
}

}  // namespace
