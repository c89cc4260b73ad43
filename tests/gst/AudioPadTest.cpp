// The element's audio pad in running pipelines: drum loops made here (kick on every beat, exact
// kick times) played into it, a still grey picture through it with "Beat Flash" on, and what a
// user meets judged against the kicks: the frames that flash and the "beat" messages on the
// bus. Files are rendered the same whichever side runs ahead; the gst-launch line runs
// with a live source; the pad takes every rate, channel count and format it offers, broken
// samples and empty buffers; the last tempo runs on after the music ends or the pad goes; a
// flushing seek starts the beat afresh at the new position.
#include <gst/app/app.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "tests/gst/GstTestSupport.h"
#include "tests/support/DrumLoop.h"

namespace {

using gsttest::Frame;
using gsttest::GlPipelineTest;
using gsttest::Pipeline;

// A beat message as the bus carried it.
struct Beat {
    double seconds = 0.0;  // "running-time"
    double bpm = 0.0;
    guint64 number = 0;
    GstClockTime timestamp = 0;  // the frame that shows it
};

std::vector<Beat> beatsOf(const Pipeline& pipeline) {
    std::vector<Beat> beats;
    for (const gsttest::Structure& s : pipeline.elementMessages("beat")) {
        Beat b;
        guint64 running = 0;
        EXPECT_TRUE(gst_structure_get_uint64(s.get(), "running-time", &running));
        EXPECT_TRUE(gst_structure_get_double(s.get(), "bpm", &b.bpm));
        EXPECT_TRUE(gst_structure_get_uint64(s.get(), "beat", &b.number));
        EXPECT_TRUE(gst_structure_get_uint64(s.get(), "timestamp", &b.timestamp));
        b.seconds = static_cast<double>(running) / GST_SECOND;
        beats.push_back(b);
    }
    return beats;
}

double quantile(std::vector<double> values, double p) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(
        std::lround(p * static_cast<double>(values.size() - 1)))];
}

// How far `seconds` lies from the nearest of `kicks`.
double fromNearestKick(const std::vector<double>& kicks, double seconds) {
    double nearest = std::numeric_limits<double>::infinity();
    for (double k : kicks) nearest = std::min(nearest, std::fabs(k - seconds));
    return nearest;
}

// Flash frames (shown from index / fps) against the kicks in [from, to): each kick must have
// exactly one flash within a frame of it and each flash a kick; the offsets of the flashes
// from their kicks.
struct FlashFigures {
    int kicks = 0;
    int missed = 0;
    int doubled = 0;
    int extra = 0;
    std::vector<double> offsets;
};

FlashFigures judgeFlashes(const std::vector<int>& flashes, const std::vector<double>& kicks,
                          double fps, double from, double to) {
    FlashFigures f;
    const double reach = 1.0 / fps + 0.010;
    for (double k : kicks) {
        if (k < from || k >= to) continue;
        ++f.kicks;
        int near = 0;
        for (int frame : flashes) {
            const double t = frame / fps;
            if (std::fabs(t - k) <= reach) {
                ++near;
                f.offsets.push_back(std::fabs(t - k));
            }
        }
        if (near == 0) ++f.missed;
        if (near > 1) ++f.doubled;
    }
    for (int frame : flashes) {
        const double t = frame / fps;
        if (t < from || t >= to) continue;
        if (fromNearestKick(kicks, t) > reach) ++f.extra;
    }
    return f;
}

// `frames` frames of a still grey picture at `rate` through the element named fx (with
// "Beat Flash" on and `extra`) to the test, its audio pad fed by `audio` (elements ending in raw
// audio).
std::string musicPipeline(const std::string& rate, int frames, const std::string& audio,
                          const std::string& extra = "") {
    return "videotestsrc name=video num-buffers=" + std::to_string(frames) +
           " pattern=solid-color foreground-color=0xff6e6e6e ! "
           "video/x-raw,format=RGBA,width=32,height=18,framerate=" +
           rate + " ! glupload ! ffgl-vyr-fx-wisptrail name=fx beat-flash=true" + extra +
           " ! gldownload ! video/x-raw,format=RGBA ! appsink name=out  " + audio + " ! fx.audio";
}

std::string wavSource(const std::string& path) {
    return "filesrc location=" + path + " ! wavparse ! audioconvert name=convert";
}

// The loop of the flash tests: 128 bpm, long enough to judge from 10 s on.
fxtest::DrumLoop loop128(double seconds, int rate = 44100, int channels = 2) {
    fxtest::DrumLoop loop(rate, channels);
    loop.play(128.0, static_cast<int>(seconds * 128.0 / 60.0) + 1);
    return loop;
}

// Sleeps `delay` on every buffer through `element`'s pad `padName`: that side of the
// pipeline falls behind the other.
void slowDown(GstElement* element, const char* padName, std::chrono::microseconds delay) {
    GstPad* pad = gst_element_get_static_pad(element, padName);
    ASSERT_NE(pad, nullptr);
    gst_pad_add_probe(
        pad, GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad*, GstPadProbeInfo*, gpointer data) {
            std::this_thread::sleep_for(std::chrono::microseconds(GPOINTER_TO_INT(data)));
            return GST_PAD_PROBE_OK;
        },
        GINT_TO_POINTER(static_cast<int>(delay.count())), nullptr);
    gst_object_unref(pad);
}

// A file to a file at 59.94 and 29.97 fps: from 3.5 s on, one flash for every kick and none
// elsewhere, close to it; one message per flash, on the flash's frame, its running time on the
// kick, its tempo the loop's from 10 s on.
TEST_F(GlPipelineTest, MusicOnTheAudioPadFlashesOnItsKicks) {
    gsttest::TempDir dir("music");
    const fxtest::DrumLoop loop = loop128(16.0);
    const std::string wav = dir.path() + "/loop.wav";
    ASSERT_TRUE(loop.writeWav(wav));
    struct Case {
        const char* rate;
        double fps;
        double p95;  // flash frame to kick, seconds
    };
    for (const Case& c : {Case{"60000/1001", 60000.0 / 1001.0, 0.020},
                          Case{"30000/1001", 30000.0 / 1001.0, 0.025}}) {
        SCOPED_TRACE(c.rate);
        const int frames = static_cast<int>(loop.seconds() * c.fps);
        Pipeline pipeline(musicPipeline(c.rate, frames, wavSource(wav)));
        ASSERT_NE(pipeline.get(), nullptr) << pipeline.error();
        ASSERT_TRUE(pipeline.runToEnd()) << pipeline.error();
        ASSERT_EQ(pipeline.frameCount(), static_cast<std::size_t>(frames));

        const std::vector<int> flashes = gsttest::flashFrames(pipeline.frames());
        const double from = 3.5, to = (frames - 1) / c.fps;
        const FlashFigures f = judgeFlashes(flashes, loop.kicks(), c.fps, from, to);
        EXPECT_GT(f.kicks, 25);
        EXPECT_EQ(f.missed, 0);
        EXPECT_EQ(f.doubled, 0);
        EXPECT_EQ(f.extra, 0);
        EXPECT_LE(quantile(f.offsets, 0.95), c.p95);
        std::printf("%s: %d kicks, %zu flashes, flash-kick median %.1f ms p95 %.1f ms\n", c.rate,
                    f.kicks, flashes.size(), 1e3 * quantile(f.offsets, 0.5),
                    1e3 * quantile(f.offsets, 0.95));

        const std::vector<Beat> beats = beatsOf(pipeline);
        ASSERT_FALSE(beats.empty());
        EXPECT_LE(beats.front().seconds, 3.5);
        std::printf("first beat message %.3f s\n", beats.front().seconds);
        std::vector<int> messageFrames;
        for (const Beat& b : beats) {
            const int frame = static_cast<int>(std::lround(b.timestamp / (GST_SECOND / c.fps)));
            if (frame / c.fps < from - 0.5 / c.fps) continue;
            messageFrames.push_back(frame);
            EXPECT_LE(fromNearestKick(loop.kicks(), b.seconds), 0.012)
                << "beat at " << b.seconds << " s";
            if (b.seconds >= 10.0) {
                EXPECT_NEAR(b.bpm, 128.0, 0.5) << "beat at " << b.seconds;
            }
        }
        std::vector<int> judged;
        for (int frame : flashes) {
            if (frame / c.fps >= from - 0.5 / c.fps) judged.push_back(frame);
        }
        EXPECT_EQ(messageFrames, judged);
        for (std::size_t i = 1; i < beats.size(); ++i) {
            EXPECT_EQ(beats[i].number, beats[i - 1].number + 1);
        }
    }
}

// The same file gives the same bytes and the same messages whichever side runs ahead: as it
// comes, with the audio decoded ahead into a queue and the picture slowed down, and with the
// audio slowed down. The loop has a break of four silent beats and a change of tempo in it.
TEST_F(GlPipelineTest, AFileGivesTheSameFramesWhicheverSideRunsAhead) {
    gsttest::TempDir dir("ahead");
    fxtest::DrumLoop loop(44100, 2);
    loop.play(120.0, 16);
    loop.rest(120.0, 4);
    loop.play(128.0, 12);
    const std::string wav = dir.path() + "/loop.wav";
    ASSERT_TRUE(loop.writeWav(wav));
    const int frames = static_cast<int>(loop.seconds() * 30000.0 / 1001.0);
    enum class Ahead { Neither, Audio, Picture };
    struct Run {
        std::vector<Frame> frames;
        std::vector<Beat> beats;
    };
    auto run = [&](Ahead ahead) {
        const std::string queue =
            ahead == Ahead::Audio ? " ! queue max-size-buffers=0 max-size-bytes=0 max-size-time=0"
                                  : "";
        Pipeline pipeline(musicPipeline("30000/1001", frames, wavSource(wav) + queue));
        EXPECT_NE(pipeline.get(), nullptr) << pipeline.error();
        if (pipeline.get() == nullptr) return Run{};
        if (ahead == Ahead::Audio) {
            slowDown(pipeline.element("fx"), "sink", std::chrono::microseconds(2000));
        }
        if (ahead == Ahead::Picture) {
            slowDown(pipeline.element("convert"), "sink", std::chrono::microseconds(1500));
        }
        EXPECT_TRUE(pipeline.runToEnd()) << pipeline.error();
        return Run{pipeline.frames(), beatsOf(pipeline)};
    };
    const Run first = run(Ahead::Neither);
    ASSERT_EQ(first.frames.size(), static_cast<std::size_t>(frames));
    ASSERT_GT(first.beats.size(), 20u);
    for (Ahead ahead : {Ahead::Audio, Ahead::Picture}) {
        SCOPED_TRACE(ahead == Ahead::Audio ? "audio ahead" : "picture ahead");
        const Run other = run(ahead);
        ASSERT_EQ(other.frames.size(), first.frames.size());
        for (std::size_t f = 0; f < first.frames.size(); ++f) {
            ASSERT_TRUE(other.frames[f].rgba == first.frames[f].rgba) << "frame " << f;
        }
        ASSERT_EQ(other.beats.size(), first.beats.size());
        for (std::size_t i = 0; i < first.beats.size(); ++i) {
            EXPECT_EQ(other.beats[i].timestamp, first.beats[i].timestamp);
            EXPECT_EQ(other.beats[i].seconds, first.beats[i].seconds);
            EXPECT_EQ(other.beats[i].bpm, first.beats[i].bpm);
        }
    }
}

// The line of the issue, from gst-launch-1.0, with a live source of ticks at 120 bpm for the
// microphone (pulsesrc) and a live test picture for the camera: it parses, plays, and prints
// the element's beat messages (-m) at the ticks' tempo. Eight seconds of picture: the first
// beats come after about three, so several follow whatever the machine's load.
TEST_F(GlPipelineTest, TheLaunchLineWithALiveMicrophoneFollowsItsBeat) {
    const gsttest::ProcessResult launched =
        gsttest::runProcess({"gst-launch-1.0",
                             "-m",
                             "videotestsrc",
                             "is-live=true",
                             "num-buffers=240",
                             "!",
                             "video/x-raw,width=64,height=36,framerate=30/1",
                             "!",
                             "glupload",
                             "!",
                             "ffgl-vyr-fx-wisptrail",
                             "name=fx",
                             "beat-flash=true",
                             "!",
                             "glimagesink",
                             "audiotestsrc",
                             "is-live=true",
                             "wave=ticks",
                             "tick-interval=500000000",
                             "!",
                             "audioconvert",
                             "!",
                             "fx.audio"});
    ASSERT_EQ(launched.exitCode, 0) << launched.output;
    std::vector<double> tempos;
    // The message's structure as gst-launch-1.0 prints it, in every language it speaks.
    const std::string marker = ": beat, bpm=(double)";
    for (std::size_t at = launched.output.find(marker); at != std::string::npos;
         at = launched.output.find(marker, at + 1)) {
        tempos.push_back(std::strtod(launched.output.c_str() + at + marker.size(), nullptr));
    }
    ASSERT_GE(tempos.size(), 3u) << launched.output;
    EXPECT_NEAR(tempos.back(), 120.0, 1.0) << launched.output;
}

// Audio pushed by the application (appsrc) in any rate, channel count and sample format the
// pad takes, in blocks of 20 ms, through audioconvert or straight into the pad (six channels
// without positions: caps GstAudioInfo refuses without a channel mask): the beat is found and
// followed (messages on the kicks at the loop's tempo), whatever the audio holds besides:
// samples that are not numbers, infinite or absurd, and empty buffers.
TEST_F(GlPipelineTest, EveryFormatAndBrokenSamplesGiveTheBeat) {
    struct Case {
        int rate;
        int channels;
        bool int16;
        bool broken;  // NaN, +-Inf and +-1e30 samples; an empty buffer after every four
        bool direct;  // straight into the pad, the caps without a channel mask
    };
    const Case cases[] = {
        {8000, 1, true, false, false},  {11025, 3, false, true, false},
        {48000, 8, true, false, false}, {192000, 4, false, true, false},
        {22050, 6, false, false, true},
    };
    const float brokenValues[] = {std::numeric_limits<float>::quiet_NaN(),
                                  std::numeric_limits<float>::infinity(),
                                  -std::numeric_limits<float>::infinity(), 1e30f, -1e30f};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.channels) +
                     (c.int16 ? " channels, S16LE" : " channels, F32LE") +
                     (c.broken ? ", broken samples" : "") + (c.direct ? ", straight in" : ""));
        const fxtest::DrumLoop loop = loop128(10.0, c.rate, c.channels);
        const std::string caps = std::string("audio/x-raw,format=") +
                                 (c.int16 ? "S16LE" : "F32LE") +
                                 ",layout=interleaved,rate=" + std::to_string(c.rate) +
                                 ",channels=" + std::to_string(c.channels) +
                                 (c.direct ? "" : ",channel-mask=(bitmask)0x0");
        Pipeline pipeline(musicPipeline("30/1", 300,
                                        "appsrc name=music format=time max-bytes=0 caps=\"" + caps +
                                            "\"" + (c.direct ? "" : " ! audioconvert")));
        ASSERT_NE(pipeline.get(), nullptr) << pipeline.error();
        GstAppSrc* source = GST_APP_SRC(pipeline.element("music"));
        const std::size_t block = static_cast<std::size_t>(c.rate) / 50;
        const std::size_t sampleBytes = c.int16 ? 2 : 4;
        const std::vector<std::int16_t> pcm = c.int16 ? loop.pcm16() : std::vector<std::int16_t>{};
        std::size_t broken = 0;
        for (std::size_t at = 0, n = 0; at < loop.frames(); at += block, ++n) {
            const std::size_t frames = std::min(block, loop.frames() - at);
            const GstClockTime pts = gst_util_uint64_scale(at, GST_SECOND, c.rate);
            if (c.broken && n % 4 == 3) {
                GstBuffer* empty = gst_buffer_new();
                GST_BUFFER_PTS(empty) = pts;
                ASSERT_EQ(gst_app_src_push_buffer(source, empty), GST_FLOW_OK);
            }
            const std::size_t values = frames * static_cast<std::size_t>(c.channels);
            GstBuffer* buffer = gst_buffer_new_allocate(nullptr, values * sampleBytes, nullptr);
            GstMapInfo map;
            ASSERT_TRUE(gst_buffer_map(buffer, &map, GST_MAP_WRITE));
            const std::size_t first = at * static_cast<std::size_t>(c.channels);
            if (c.int16) {
                std::memcpy(map.data, pcm.data() + first, values * sampleBytes);
            } else {
                auto* out = reinterpret_cast<float*>(map.data);
                for (std::size_t i = 0; i < values; ++i) {
                    out[i] = c.broken && (first + i) % 101 == 0 ? brokenValues[broken++ % 5]
                                                                : loop.samples()[first + i];
                }
            }
            gst_buffer_unmap(buffer, &map);
            GST_BUFFER_PTS(buffer) = pts;
            GST_BUFFER_DURATION(buffer) = gst_util_uint64_scale(frames, GST_SECOND, c.rate);
            ASSERT_EQ(gst_app_src_push_buffer(source, buffer), GST_FLOW_OK);
        }
        gst_app_src_end_of_stream(source);
        ASSERT_TRUE(pipeline.runToEnd()) << pipeline.error();
        EXPECT_EQ(pipeline.frameCount(), 300u);

        const std::vector<Beat> beats = beatsOf(pipeline);
        int judged = 0;
        for (const Beat& b : beats) {
            ASSERT_TRUE(std::isfinite(b.bpm));
            if (b.seconds < 4.0) continue;
            ++judged;
            EXPECT_LE(fromNearestKick(loop.kicks(), b.seconds), 0.015)
                << "beat at " << b.seconds << " s";
            if (b.seconds >= 6.0) {
                EXPECT_NEAR(b.bpm, 128.0, 1.0) << "beat at " << b.seconds << " s";
            }
        }
        // The kicks from 4 s until the last frame (9.97 s): 13.
        EXPECT_EQ(judged, 13);
    }
}

// The music ends (EOS on the audio pad) while the picture goes on: the beat runs on at the
// last tempo, every beat flashing once.
TEST_F(GlPipelineTest, TheLastTempoRunsOnAfterTheMusicEnds) {
    gsttest::TempDir dir("ends");
    const fxtest::DrumLoop loop = loop128(8.0);
    const std::string wav = dir.path() + "/loop.wav";
    ASSERT_TRUE(loop.writeWav(wav));
    Pipeline pipeline(musicPipeline("30/1", 420, wavSource(wav)));
    ASSERT_NE(pipeline.get(), nullptr) << pipeline.error();
    ASSERT_TRUE(pipeline.runToEnd()) << pipeline.error();
    ASSERT_EQ(pipeline.frameCount(), 420u);

    const std::vector<Beat> beats = beatsOf(pipeline);
    std::vector<Beat> after;
    double lastBpm = 0.0;
    for (const Beat& b : beats) {
        if (b.seconds < loop.seconds()) lastBpm = b.bpm;
        if (b.seconds >= loop.seconds() + 0.5) after.push_back(b);
    }
    ASSERT_FALSE(after.empty());
    const double period = 60.0 / lastBpm;
    for (std::size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i].bpm, lastBpm);
        if (i > 0) {
            EXPECT_NEAR(after[i].seconds - after[i - 1].seconds, period, 1e-6);
        }
    }
    // ... from the music's end to the last frame (13.97 s), none missing.
    EXPECT_LT(after.front().seconds - (loop.seconds() + 0.5), period);
    EXPECT_LT(419 / 30.0 - after.back().seconds, period);
    // The flashes go on too: one on each of those beats.
    std::vector<int> flashesAfter;
    for (int f : gsttest::flashFrames(pipeline.frames())) {
        if (f / 30.0 >= loop.seconds() + 0.5 - 1.0 / 60.0) flashesAfter.push_back(f);
    }
    EXPECT_EQ(flashesAfter.size(), after.size());
}

// The pad released while the music plays: the typed tempo applies again from the next frame
// (and a second audio pad is refused while one is there).
TEST_F(GlPipelineTest, ReleasingTheAudioPadHandsTheBeatBackToTheTypedTempo) {
    gsttest::TempDir dir("release");
    const fxtest::DrumLoop loop = loop128(14.0);
    const std::string wav = dir.path() + "/loop.wav";
    ASSERT_TRUE(loop.writeWav(wav));
    constexpr int kFrames = 420, kReleaseAt = 240;
    Pipeline pipeline(musicPipeline(
        "30/1", kFrames,
        "filesrc name=file location=" + wav + " ! wavparse name=parse ! audioconvert name=convert",
        " bpm=100"));
    ASSERT_NE(pipeline.get(), nullptr) << pipeline.error();
    GstElement* fx = pipeline.element("fx");
    GstPad* sink = gst_element_get_static_pad(fx, "sink");
    struct Gate {
        GstElement* fx;
        int seen = 0;
    } gate{fx};
    // Released from the streaming thread just before frame 240, as an application would from
    // a pad probe; then the audio branch is stopped and taken out.
    gst_pad_add_probe(
        sink, GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad*, GstPadProbeInfo*, gpointer data) {
            auto* g = static_cast<Gate*>(data);
            if (g->seen++ != kReleaseAt) return GST_PAD_PROBE_OK;
            GstPad* audio = gst_element_get_static_pad(g->fx, "audio");
            GstPadTemplate* templ = gst_element_get_pad_template(g->fx, "audio");
            EXPECT_EQ(gst_element_request_pad(g->fx, templ, nullptr, nullptr), nullptr);
            gst_element_release_request_pad(g->fx, audio);
            gst_object_unref(audio);
            GstBin* bin = GST_BIN(gst_element_get_parent(g->fx));
            for (const char* name : {"file", "parse", "convert"}) {
                GstElement* e = gst_bin_get_by_name(bin, name);
                gst_element_set_locked_state(e, TRUE);
                gst_element_set_state(e, GST_STATE_NULL);
                gst_bin_remove(bin, e);
                gst_object_unref(e);
            }
            gst_object_unref(bin);
            return GST_PAD_PROBE_OK;
        },
        &gate, nullptr);
    gst_object_unref(sink);
    ASSERT_TRUE(pipeline.runToEnd()) << pipeline.error();
    ASSERT_EQ(pipeline.frameCount(), static_cast<std::size_t>(kFrames));

    const double releasedAt = kReleaseAt / 30.0;
    int music = 0, typed = 0;
    const std::vector<Beat> beats = beatsOf(pipeline);
    for (std::size_t i = 0; i < beats.size(); ++i) {
        const Beat& b = beats[i];
        if (b.seconds >= 4.0 && b.seconds < releasedAt) {
            ++music;
            EXPECT_NEAR(b.bpm, 128.0, 0.5) << "beat at " << b.seconds << " s";
        }
        if (b.seconds >= releasedAt + 0.1) {
            ++typed;
            EXPECT_EQ(b.bpm, 100.0) << "beat at " << b.seconds << " s";
            if (i > 0 && beats[i - 1].seconds >= releasedAt) {
                EXPECT_NEAR(b.seconds - beats[i - 1].seconds, 0.6, 1e-6);
            }
        }
    }
    EXPECT_GE(music, 8);
    EXPECT_GE(typed, 9);  // 14 s - 8 s at 100 bpm
}

// A flushing seek into the music starts the beat afresh at the new position: the frames and
// messages after a seek to 6 s made once 150 frames have played are those of a seek made at
// the first frame, and the beats lie on the kicks of the music from 6 s on (the running time
// starting again at the seek).
TEST_F(GlPipelineTest, AFlushingSeekStartsTheBeatAfresh) {
    gsttest::TempDir dir("seek");
    const fxtest::DrumLoop loop = loop128(14.5);
    const std::string wav = dir.path() + "/loop.wav";
    ASSERT_TRUE(loop.writeWav(wav));
    constexpr double kTo = 6.0, kStop = 14.0;
    constexpr std::size_t kAfter = 240;  // frames from 6 s to 14 s
    struct Run {
        std::vector<Frame> frames;
        std::vector<Beat> beats;  // after the seek
    };
    auto run = [&](std::size_t framesBefore) {
        Pipeline pipeline(musicPipeline("30/1", -1, wavSource(wav)));
        EXPECT_NE(pipeline.get(), nullptr) << pipeline.error();
        if (pipeline.get() == nullptr) return Run{};
        EXPECT_TRUE(pipeline.setState(GST_STATE_PLAYING)) << pipeline.error();
        EXPECT_TRUE(pipeline.waitForFrames(framesBefore)) << pipeline.error();
        const std::size_t messagesBefore = pipeline.elementMessages("beat").size();
        EXPECT_TRUE(gst_element_seek(
            pipeline.get(), 1.0, GST_FORMAT_TIME,
            static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
            GST_SEEK_TYPE_SET, static_cast<gint64>(kTo * GST_SECOND), GST_SEEK_TYPE_SET,
            static_cast<gint64>(kStop * GST_SECOND)));
        EXPECT_TRUE(pipeline.runToEnd()) << pipeline.error();
        Run r;
        const std::vector<Frame> frames = pipeline.frames();
        if (frames.size() >= kAfter) r.frames.assign(frames.end() - kAfter, frames.end());
        const std::vector<Beat> beats = beatsOf(pipeline);
        // Messages posted before the seek was asked for are its; a few more may have come
        // before the flush: those lie before the last fall of the running time.
        std::size_t first = std::min(messagesBefore, beats.size());
        for (std::size_t i = first; i < beats.size(); ++i) {
            if (i > 0 && beats[i].seconds < beats[i - 1].seconds) first = i;
        }
        r.beats.assign(beats.begin() + static_cast<std::ptrdiff_t>(first), beats.end());
        return r;
    };
    const Run late = run(150);
    const Run early = run(1);
    ASSERT_EQ(late.frames.size(), kAfter);
    ASSERT_EQ(early.frames.size(), kAfter);
    for (std::size_t f = 0; f < kAfter; ++f) {
        ASSERT_TRUE(late.frames[f].rgba == early.frames[f].rgba) << "frame " << f << " after";
    }
    ASSERT_EQ(late.beats.size(), early.beats.size());
    ASSERT_GE(late.beats.size(), 8u);
    for (std::size_t i = 0; i < late.beats.size(); ++i) {
        EXPECT_EQ(late.beats[i].seconds, early.beats[i].seconds);
        EXPECT_EQ(late.beats[i].number, i + 1);
        EXPECT_LE(fromNearestKick(loop.kicks(), kTo + late.beats[i].seconds), 0.012)
            << "beat at " << late.beats[i].seconds << " s after the seek";
    }
}

// Raw audio caps for an appsrc that feeds the audio pad straight.
constexpr const char* kMusicCaps =
    "audio/x-raw,format=F32LE,layout=interleaved,rate=48000,channels=2";

// The frames never wait for live music, and a live picture waits for no music: a picture from a
// file with live music that has not come (a network stream, its source live, whose format is
// known only once its first bytes arrive), and an element that ran once with a picture from a
// file and runs again with a live one and music that never comes, give every frame.
TEST_F(GlPipelineTest, LiveMusicOrALivePictureIsNeverWaitedFor) {
    {
        SCOPED_TRACE("live music that has not come");
        Pipeline pipeline(musicPipeline(
            "30/1", 30, "appsrc is-live=true caps=audio/x-wav ! wavparse ! audioconvert"));
        ASSERT_NE(pipeline.get(), nullptr) << pipeline.error();
        ASSERT_TRUE(pipeline.runToEnd()) << pipeline.error();
        EXPECT_EQ(pipeline.frameCount(), 30u);
    }
    SCOPED_TRACE("a picture that has become live");
    Pipeline pipeline(
        musicPipeline("30/1", 30, std::string("appsrc name=music format=time caps=") + kMusicCaps));
    ASSERT_NE(pipeline.get(), nullptr) << pipeline.error();
    gst_app_src_end_of_stream(GST_APP_SRC(pipeline.element("music")));
    ASSERT_TRUE(pipeline.runToEnd()) << pipeline.error();
    ASSERT_EQ(pipeline.frameCount(), 30u);
    g_object_set(pipeline.element("video"), "is-live", TRUE, nullptr);
    ASSERT_TRUE(pipeline.runToEnd()) << pipeline.error();
    EXPECT_EQ(pipeline.frameCount(), 60u);
}

// Whether the music is live is asked of its source once a run, not with every frame (each
// question is a query made and freed): music from an application that ends before it has said
// what it is leaves the picture to play 30 frames without it.
TEST_F(GlPipelineTest, TheMusicsSourceIsAskedWhetherItIsLiveOnceARun) {
    Pipeline pipeline(musicPipeline("30/1", 30, "appsrc name=music format=time"));
    ASSERT_NE(pipeline.get(), nullptr) << pipeline.error();
    std::atomic<int> asked{0};
    GstPad* source = gst_element_get_static_pad(pipeline.element("music"), "src");
    gst_pad_add_probe(
        source,
        static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_QUERY_UPSTREAM | GST_PAD_PROBE_TYPE_PUSH),
        [](GstPad*, GstPadProbeInfo* info, gpointer data) {
            if (GST_QUERY_TYPE(GST_PAD_PROBE_INFO_QUERY(info)) == GST_QUERY_LATENCY) {
                ++*static_cast<std::atomic<int>*>(data);
            }
            return GST_PAD_PROBE_OK;
        },
        &asked, nullptr);
    gst_object_unref(source);
    gst_app_src_end_of_stream(GST_APP_SRC(pipeline.element("music")));
    ASSERT_TRUE(pipeline.runToEnd()) << pipeline.error();
    ASSERT_EQ(pipeline.frameCount(), 30u);
    EXPECT_EQ(asked.load(), 1);
}

// A picture from a file held for music from a file that does not come (an application's appsrc
// that has pushed nothing yet) goes on when what it waits for ends: the music's end, the audio
// pad released, the pipeline stopped.
TEST_F(GlPipelineTest, APictureHeldForTheMusicGoesOnWhenTheWaitEnds) {
    enum class End { MusicEnds, PadReleased, Stopped };
    for (End end : {End::MusicEnds, End::PadReleased, End::Stopped}) {
        SCOPED_TRACE(end == End::MusicEnds     ? "the music ends"
                     : end == End::PadReleased ? "the pad released"
                                               : "the pipeline stopped");
        std::atomic<bool> arrived{false};  // the first frame has reached the element
        Pipeline pipeline(musicPipeline(
            "30/1", 30, std::string("appsrc name=music format=time caps=") + kMusicCaps));
        ASSERT_NE(pipeline.get(), nullptr) << pipeline.error();
        GstElement* fx = pipeline.element("fx");
        GstPad* sink = gst_element_get_static_pad(fx, "sink");
        gst_pad_add_probe(
            sink, GST_PAD_PROBE_TYPE_BUFFER,
            [](GstPad*, GstPadProbeInfo*, gpointer data) {
                *static_cast<std::atomic<bool>*>(data) = true;
                return GST_PAD_PROBE_REMOVE;
            },
            &arrived, nullptr);
        gst_object_unref(sink);
        ASSERT_NE(gst_element_set_state(pipeline.get(), GST_STATE_PLAYING),
                  GST_STATE_CHANGE_FAILURE);
        ASSERT_TRUE(pipeline.waitUntil([&] { return arrived.load(); }, "the first frame"))
            << pipeline.error();
        ASSERT_EQ(pipeline.frameCount(), 0u) << "the picture went on without the music";
        switch (end) {
            case End::MusicEnds:
                gst_app_src_end_of_stream(GST_APP_SRC(pipeline.element("music")));
                break;
            case End::PadReleased: {
                GstPad* audio = gst_element_get_static_pad(fx, "audio");
                gst_element_release_request_pad(fx, audio);
                gst_object_unref(audio);
                break;
            }
            case End::Stopped:
                EXPECT_TRUE(pipeline.setState(GST_STATE_READY)) << pipeline.error();
                continue;
        }
        ASSERT_TRUE(pipeline.runToEnd()) << pipeline.error();
        EXPECT_EQ(pipeline.frameCount(), 30u);
    }
}

// A flushing seek of a file picture whose music cannot seek: music from a file (ended here) loses
// its place in the picture, and the element warns of it; live music follows no place in the
// picture, and the element does not. Either way the picture plays on to its end.
TEST_F(GlPipelineTest, MusicThatCannotSeekIsWarnedOfOnlyWhenItIsNotLive) {
    const auto isSeekWarning = [](const std::string& warning) {
        return warning.find("the audio upstream cannot seek") != std::string::npos;
    };
    for (const bool live : {false, true}) {
        SCOPED_TRACE(live ? "live music" : "music from a file");
        Pipeline pipeline(musicPipeline("30/1", 90,
                                        std::string("appsrc name=music format=time caps=") +
                                            kMusicCaps + (live ? " is-live=true" : "")));
        ASSERT_NE(pipeline.get(), nullptr) << pipeline.error();
        if (!live) gst_app_src_end_of_stream(GST_APP_SRC(pipeline.element("music")));
        ASSERT_NE(gst_element_set_state(pipeline.get(), GST_STATE_PLAYING),
                  GST_STATE_CHANGE_FAILURE);
        ASSERT_TRUE(pipeline.waitForFrames(30)) << pipeline.error();
        EXPECT_TRUE(gst_element_seek_simple(
            pipeline.get(), GST_FORMAT_TIME,
            static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE), 0));
        ASSERT_TRUE(pipeline.runToEnd()) << pipeline.error();
        const std::vector<std::string>& warnings = pipeline.warnings();
        EXPECT_EQ(std::count_if(warnings.begin(), warnings.end(), isSeekWarning), live ? 0 : 1)
            << ::testing::PrintToString(warnings);
    }
}

// `frames` frames of the still grey picture at 30 fps from appsrc "video" (pushed and ended
// here): a source that cannot seek, as a camera.
void pushGreyFrames(GstElement* appsrc, int frames) {
    constexpr std::size_t kBytes = 32u * 18u * 4u;
    for (int f = 0; f < frames; ++f) {
        GstBuffer* buffer = gst_buffer_new_allocate(nullptr, kBytes, nullptr);
        GstMapInfo map;
        ASSERT_TRUE(gst_buffer_map(buffer, &map, GST_MAP_WRITE));
        for (std::size_t i = 0; i < kBytes; ++i) map.data[i] = i % 4 == 3 ? 0xff : 0x6e;
        gst_buffer_unmap(buffer, &map);
        GST_BUFFER_PTS(buffer) = gst_util_uint64_scale(static_cast<guint64>(f), GST_SECOND, 30);
        GST_BUFFER_DURATION(buffer) = GST_SECOND / 30;
        ASSERT_EQ(gst_app_src_push_buffer(GST_APP_SRC(appsrc), buffer), GST_FLOW_OK);
    }
    gst_app_src_end_of_stream(GST_APP_SRC(appsrc));
}

// A flushing seek that only one branch carries out, once a second of the picture has played:
// the music's source sought on its own, the picture's source sought on its own, a seek of the
// pipeline that the picture's source refuses (as a camera does). Neither branch is held for
// good: the picture plays to its end, and the music (three seconds) reaches its end while
// the picture (eight seconds after the seek) still plays.
TEST_F(GlPipelineTest, ASeekOnlyOneBranchCarriesOutHoldsNeither) {
    gsttest::TempDir dir("one-branch");
    const std::string wav = dir.path() + "/loop.wav";
    ASSERT_TRUE(loop128(3.0).writeWav(wav));
    enum class Sought { Music, Picture, RefusedByThePicture };
    for (Sought sought : {Sought::Music, Sought::Picture, Sought::RefusedByThePicture}) {
        SCOPED_TRACE(sought == Sought::Music     ? "the music's source sought"
                     : sought == Sought::Picture ? "the picture's source sought"
                                                 : "the picture's source refuses");
        std::string description = musicPipeline(
            "30/1", 240, "filesrc location=" + wav + " ! wavparse name=parse ! audioconvert");
        if (sought == Sought::Picture) {  // endless until the seek gives it an end
            description.replace(description.find(" num-buffers=240"), 16, "");
        }
        if (sought == Sought::RefusedByThePicture) {
            description.replace(0, description.find(" ! video/x-raw"),
                                "appsrc name=video format=time max-bytes=0 "
                                "caps=video/x-raw,format=RGBA,width=32,height=18,framerate=30/1");
        }
        struct MusicEnd {
            const Pipeline* pipeline = nullptr;
            std::atomic<long> framesOut{-1};  // frames out when the music's end reached the pad
        } musicEnd;
        Pipeline pipeline(description);
        ASSERT_NE(pipeline.get(), nullptr) << pipeline.error();
        musicEnd.pipeline = &pipeline;
        GstPad* audio = gst_element_get_static_pad(pipeline.element("fx"), "audio");
        gst_pad_add_probe(
            audio, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM,
            [](GstPad*, GstPadProbeInfo* info, gpointer data) {
                auto* m = static_cast<MusicEnd*>(data);
                if (GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) == GST_EVENT_EOS) {
                    m->framesOut = static_cast<long>(m->pipeline->frameCount());
                }
                return GST_PAD_PROBE_OK;
            },
            &musicEnd, nullptr);
        gst_object_unref(audio);
        if (sought == Sought::RefusedByThePicture) pushGreyFrames(pipeline.element("video"), 240);
        ASSERT_TRUE(pipeline.setState(GST_STATE_PLAYING)) << pipeline.error();
        ASSERT_TRUE(pipeline.waitForFrames(30)) << pipeline.error();
        const auto flushing =
            static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE);
        switch (sought) {
            case Sought::Music:
                EXPECT_TRUE(gst_element_seek_simple(pipeline.element("parse"), GST_FORMAT_TIME,
                                                    flushing, 0));
                break;
            case Sought::Picture:
                EXPECT_TRUE(gst_element_seek(pipeline.element("video"), 1.0, GST_FORMAT_TIME,
                                             flushing, GST_SEEK_TYPE_SET, 0, GST_SEEK_TYPE_SET,
                                             8 * GST_SECOND));
                break;
            case Sought::RefusedByThePicture:
                EXPECT_FALSE(gst_element_seek_simple(pipeline.get(), GST_FORMAT_TIME, flushing, 0));
                break;
        }
        const std::size_t sawSeek = pipeline.frameCount();
        ASSERT_TRUE(pipeline.runToEnd()) << pipeline.error();
        const std::size_t frames = pipeline.frameCount();
        EXPECT_GE(frames, sawSeek + (sought == Sought::Picture ? 240u : 0u));
        EXPECT_GE(musicEnd.framesOut.load(), 0) << "the music never ended";
        EXPECT_LT(musicEnd.framesOut.load(), static_cast<long>(frames))
            << "the music was held until the picture ended";
    }
}

}  // namespace
