// The element in running pipelines on GStreamer's GL: it renders the same frames as
// wisptrail-render, takes property changes at the next frame, follows size changes, puts echoes
// with a positive "Echo Offset Y" above the performer on screen, reports GL contexts it cannot
// use and modules that refuse it, and leaves no GL object behind across state changes.
#include <gst/controller/controller.h>
#include <gst/gl/gl.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "DemoClip.h"
#include "Image.h"
#include "Sources.h"
#include "host/HostGl.h"
#include "tests/gst/GstTestSupport.h"
#include "tests/support/CommaLocale.h"
#include "tests/support/GlObjectCensus.h"

namespace {

using gsttest::Frame;
using gsttest::GlPipelineTest;
using gsttest::Pipeline;

constexpr const char* kElement = "ffgl-vyr-fx-wisptrail";

// The first differing byte of two frames, or "" when they are equal.
std::string firstDifference(const Frame& got, const Frame& want) {
    if (got.width != want.width || got.height != want.height) {
        return "size " + std::to_string(got.width) + "x" + std::to_string(got.height) +
               " instead of " + std::to_string(want.width) + "x" + std::to_string(want.height);
    }
    std::size_t differing = 0, first = 0;
    for (std::size_t i = 0; i < got.rgba.size(); ++i) {
        if (got.rgba[i] != want.rgba[i] && differing++ == 0) first = i;
    }
    if (differing == 0) return "";
    const std::size_t pixel = first / 4;
    return std::to_string(differing) + " bytes differ; first at x " +
           std::to_string(pixel % static_cast<std::size_t>(got.width)) + ", y " +
           std::to_string(pixel / static_cast<std::size_t>(got.width)) + ", channel " +
           std::to_string(first % 4) + ": " + std::to_string(got.rgba[first]) + " instead of " +
           std::to_string(want.rgba[first]);
}

// Holds the input pad of the element named "fx" at buffer `at` until the test releases it, so
// that something can be done between two exact frames from the test's own thread. The gate
// opens when it goes, whatever failed before: the streaming thread is never left waiting (and
// the probe keeps what it uses until GStreamer drops it).
class FrameGate {
  public:
    FrameGate(Pipeline& pipeline, int at)
        : pipeline_(pipeline),
          state_(std::make_shared<State>()),
          pad_(gst_element_get_static_pad(pipeline.element("fx"), "sink")) {
        state_->at = at;
        probe_ = gst_pad_add_probe(
            pad_, GST_PAD_PROBE_TYPE_BUFFER, onBuffer, new std::shared_ptr<State>(state_),
            [](gpointer data) { delete static_cast<std::shared_ptr<State>*>(data); });
    }
    ~FrameGate() {
        release();
        gst_pad_remove_probe(pad_, probe_);
        gst_object_unref(pad_);
    }
    FrameGate(const FrameGate&) = delete;
    FrameGate& operator=(const FrameGate&) = delete;

    // False (with the pipeline's error) when the pipeline fails or ends first.
    bool waitUntilReached() {
        return pipeline_.waitUntil(
            [this] {
                std::lock_guard<std::mutex> hold(state_->lock);
                return state_->reached;
            },
            "buffer " + std::to_string(state_->at) + " at the gate");
    }
    void release() {
        std::lock_guard<std::mutex> hold(state_->lock);
        state_->released = true;
        state_->changed.notify_all();
    }

  private:
    struct State {
        int at = 0;
        int seen = 0;
        bool reached = false;
        bool released = false;
        std::mutex lock;
        std::condition_variable changed;
    };

    static GstPadProbeReturn onBuffer(GstPad*, GstPadProbeInfo*, gpointer data) {
        State& gate = **static_cast<std::shared_ptr<State>*>(data);
        std::unique_lock<std::mutex> hold(gate.lock);
        if (gate.seen++ == gate.at) {
            gate.reached = true;
            gate.changed.wait(hold, [&gate] { return gate.released; });
        }
        return GST_PAD_PROBE_OK;
    }

    Pipeline& pipeline_;
    std::shared_ptr<State> state_;
    GstPad* pad_;
    gulong probe_ = 0;
};

// The frames of `description` (its element named fx) played to the end, with `act` done from the
// test's thread while the element's input buffer `at` is held before it; none, with the failure
// recorded, when the pipeline fails.
std::vector<Frame> framesActingBefore(const std::string& description, int at,
                                      const std::function<void(GstElement* fx)>& act) {
    Pipeline pipeline(description);
    EXPECT_NE(pipeline.get(), nullptr) << pipeline.error();
    if (pipeline.get() == nullptr) return {};
    FrameGate gate(pipeline, at);
    const bool reached = pipeline.setState(GST_STATE_PLAYING) && gate.waitUntilReached();
    EXPECT_TRUE(reached) << pipeline.error();
    if (!reached) return {};
    act(pipeline.element("fx"));
    gate.release();
    EXPECT_TRUE(pipeline.runToEnd()) << pipeline.error();
    return pipeline.frames();
}

// The same clip through wisptrail-render and through the element: every frame byte-equal. The
// clip is the renderer's demo figure with its real alpha matte (so the alpha conversions on
// both sides are exercised); the settings touch every kind of property, a time-dependent look,
// an echo offset, the beat and a "Freeze Echo" press. The pipeline runs under a comma-decimal
// locale, as gst-launch-1.0 runs under the user's: the frame step the element writes for the
// module must still read as one frame.
TEST_F(GlPipelineTest, OfflinePipelineRendersTheSameBytesAsWisptrailRender) {
    constexpr int kFrames = 36, kWidth = 96, kHeight = 72, kFreezeFrame = 18;
    fxtest::enterCommaLocale();
    ASSERT_FALSE(HasFatalFailure());
    gsttest::TempDir dir("equal");
    const std::string in = dir.path() + "/in", ref = dir.path() + "/ref";
    std::filesystem::create_directories(in);
    std::filesystem::create_directories(ref);
    for (int f = 0; f < kFrames; ++f) {
        render::Image picture;
        render::drawDemoFrame(f / 30.0, kWidth, kHeight, render::DemoScreen::Transparent, picture);
        std::string error;
        ASSERT_TRUE(render::writePng(render::formatPattern(in + "/%04d.png", f), picture, error))
            << error;
    }

    const gsttest::ProcessResult rendered = gsttest::runProcess({WISPTRAIL_RENDER_PATH,
                                                                 in + "/%04d.png",
                                                                 "--fps",
                                                                 "30",
                                                                 "-o",
                                                                 ref + "/%04d.png",
                                                                 "-q",
                                                                 "--module",
                                                                 VYRFX_GST_TEST_MODULE_PATH,
                                                                 "--set",
                                                                 "Style=Rainbow Echo",
                                                                 "--set",
                                                                 "Echoes=6",
                                                                 "--set",
                                                                 "Echo Delay=0.1",
                                                                 "--set",
                                                                 "Echo Offset X=-0.02",
                                                                 "--set",
                                                                 "Echo Offset Y=0.04",
                                                                 "--set",
                                                                 "Background=Custom Color",
                                                                 "--set",
                                                                 "Background Color=#204060",
                                                                 "--set",
                                                                 "Beat Flash=on",
                                                                 "--bpm",
                                                                 "128",
                                                                 "--freeze-at",
                                                                 "0.6"},
                                                                {"FXVYR_FIXED_DT"});
    ASSERT_EQ(rendered.exitCode, 0) << rendered.output;

    Pipeline pipeline(
        "multifilesrc location=" + in +
        "/%04d.png index=0 caps=image/png,framerate=30/1 ! "
        "pngdec ! videoconvert ! video/x-raw,format=RGBA ! glupload ! " +
        kElement +
        " name=fx style=\"Rainbow Echo\" echoes=6 echo-delay=0.1 echo-offset-x=-0.02 "
        "echo-offset-y=0.04 background=\"Custom Color\" background-color=#204060 "
        "beat-flash=true bpm=128 ! gldownload ! video/x-raw,format=RGBA ! appsink name=out");
    ASSERT_NE(pipeline.get(), nullptr) << pipeline.error();
    // "Freeze Echo" pressed through the action signal just before frame 18 (0.6 s) reaches
    // the element, from its streaming thread.
    GstPad* pad = gst_element_get_static_pad(pipeline.element("fx"), "sink");
    struct Press {
        GstElement* fx;
        int seen = 0;
    } press{pipeline.element("fx")};
    gst_pad_add_probe(
        pad, GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad*, GstPadProbeInfo*, gpointer data) {
            auto* p = static_cast<Press*>(data);
            if (p->seen++ == kFreezeFrame) g_signal_emit_by_name(p->fx, "freeze-echo");
            return GST_PAD_PROBE_OK;
        },
        &press, nullptr);
    gst_object_unref(pad);
    ASSERT_TRUE(pipeline.runToEnd()) << pipeline.error();

    const std::vector<Frame> frames = pipeline.frames();
    ASSERT_EQ(frames.size(), static_cast<std::size_t>(kFrames));
    for (int f = 0; f < kFrames; ++f) {
        render::Image want;
        std::string error;
        ASSERT_TRUE(render::readPng(render::formatPattern(ref + "/%04d.png", f + 1), want, error))
            << error;
        const std::string difference = firstDifference(frames[static_cast<std::size_t>(f)],
                                                       {want.width, want.height, want.rgba});
        EXPECT_EQ(difference, "") << "frame " << f;
    }
    fxtest::leaveCommaLocale();
}

// The input picture of videotestsrc's still colour pattern at one size.
Frame stillPattern(int width, int height) {
    Pipeline pipeline("videotestsrc num-buffers=1 pattern=colors ! video/x-raw,format=RGBA,width=" +
                      std::to_string(width) + ",height=" + std::to_string(height) +
                      " ! appsink name=out");
    EXPECT_TRUE(pipeline.runToEnd()) << pipeline.error();
    const std::vector<Frame> frames = pipeline.frames();
    return frames.empty() ? Frame{} : frames.front();
}

// `frames` frames of the still pattern through the element (named fx) back to the test.
std::string stillPatternThroughElement(int frames) {
    return "videotestsrc num-buffers=" + std::to_string(frames) +
           " pattern=colors ! video/x-raw,format=RGBA,width=64,height=48,framerate=30/1 ! "
           "glupload ! " +
           std::string(kElement) +
           " name=fx subject-key=\"Bright Subject\" ! gldownload ! video/x-raw,format=RGBA ! "
           "appsink name=out";
}

// The still pattern run through the element with "Mix" 1 until frame `changeAt` and 0 from it
// on: frames before are the effect's (not the input), frames from it on the input exactly.
void expectEffectUntilThenInput(const std::vector<Frame>& frames, int count, int changeAt) {
    const Frame input = stillPattern(64, 48);
    ASSERT_EQ(frames.size(), static_cast<std::size_t>(count));
    for (int f = 0; f < count; ++f) {
        const std::string difference = firstDifference(frames[static_cast<std::size_t>(f)], input);
        if (f < changeAt) {
            EXPECT_NE(difference, "") << "frame " << f << " is the input before the change";
        } else {
            EXPECT_EQ(difference, "") << "frame " << f << " after the change";
        }
    }
}

// "Mix" set to 0 from the test's thread while the stream is held before frame 6: frames 0 to 5
// are the effect's, and from frame 6 on every frame is the input picture itself.
TEST_F(GlPipelineTest, PropertySetWhilePlayingShowsFromTheNextFrame) {
    constexpr int kChangeAt = 6, kFrames = 10;
    const std::vector<Frame> frames =
        framesActingBefore(stillPatternThroughElement(kFrames), kChangeAt,
                           [](GstElement* fx) { g_object_set(fx, "mix", 0.0, nullptr); });
    expectEffectUntilThenInput(frames, kFrames, kChangeAt);
}

// The same change made by GstController: "Mix" bound to a stepped control source that drops
// from 1 to 0 at 200 ms of stream time, so frames 0 to 5 (up to 167 ms) are the effect's and
// frames 6 to 9 the input itself.
TEST_F(GlPipelineTest, ControllerAnimatesAPropertyByStreamTime) {
    constexpr int kChangeAt = 6, kFrames = 10;
    Pipeline pipeline(stillPatternThroughElement(kFrames));
    ASSERT_NE(pipeline.get(), nullptr) << pipeline.error();
    GstControlSource* source = gst_interpolation_control_source_new();
    g_object_set(source, "mode", GST_INTERPOLATION_MODE_NONE, nullptr);
    gst_timed_value_control_source_set(GST_TIMED_VALUE_CONTROL_SOURCE(source), 0, 1.0);
    gst_timed_value_control_source_set(GST_TIMED_VALUE_CONTROL_SOURCE(source), 200 * GST_MSECOND,
                                       0.0);
    GstElement* fx = pipeline.element("fx");
    ASSERT_TRUE(gst_object_add_control_binding(
        GST_OBJECT(fx), gst_direct_control_binding_new(GST_OBJECT(fx), "mix", source)));
    gst_object_unref(source);
    ASSERT_TRUE(pipeline.runToEnd()) << pipeline.error();

    expectEffectUntilThenInput(pipeline.frames(), kFrames, kChangeAt);
}

// The input grows and then shrinks mid-stream: the element follows each size, the module draws
// the whole new output. With "Mix" at 0 every frame must be exactly its input.
TEST_F(GlPipelineTest, CapsChangeMidStreamResizesTheModule) {
    const int sizes[][2] = {{64, 48}, {96, 72}, {40, 30}};
    constexpr std::size_t kPerSize = 4;
    Pipeline pipeline(
        "videotestsrc pattern=colors ! capsfilter name=size "
        "caps=video/x-raw,format=RGBA,width=64,height=48,framerate=30/1 ! glupload ! " +
        std::string(kElement) + " mix=0 ! gldownload ! video/x-raw,format=RGBA ! appsink name=out");
    ASSERT_NE(pipeline.get(), nullptr) << pipeline.error();
    ASSERT_TRUE(pipeline.setState(GST_STATE_PLAYING)) << pipeline.error();
    std::size_t wanted = 0;
    for (const auto& size : sizes) {
        GstCaps* caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "RGBA", "width",
                                            G_TYPE_INT, size[0], "height", G_TYPE_INT, size[1],
                                            "framerate", GST_TYPE_FRACTION, 30, 1, nullptr);
        g_object_set(pipeline.element("size"), "caps", caps, nullptr);
        gst_caps_unref(caps);
        // Frames in flight at the old size come first; wait for kPerSize at the new one.
        for (;;) {
            ASSERT_TRUE(pipeline.waitForFrames(++wanted)) << pipeline.error();
            const std::vector<Frame> frames = pipeline.frames();
            std::size_t atSize = 0;
            for (const Frame& f : frames) atSize += f.width == size[0] && f.height == size[1];
            if (atSize >= kPerSize) break;
        }
    }
    ASSERT_TRUE(pipeline.setState(GST_STATE_NULL));

    const Frame inputs[3] = {stillPattern(sizes[0][0], sizes[0][1]),
                             stillPattern(sizes[1][0], sizes[1][1]),
                             stillPattern(sizes[2][0], sizes[2][1])};
    std::size_t checked[3] = {0, 0, 0};
    for (const Frame& frame : pipeline.frames()) {
        for (std::size_t s = 0; s < 3; ++s) {
            if (frame.width != sizes[s][0] || frame.height != sizes[s][1]) continue;
            EXPECT_EQ(firstDifference(frame, inputs[s]), "")
                << "a " << frame.width << "x" << frame.height << " frame";
            ++checked[s];
        }
    }
    for (std::size_t s = 0; s < 3; ++s) EXPECT_GE(checked[s], kPerSize) << "size " << s;
}

// A still white square on black, keyed as the bright subject, one red echo ("RGB Trail") with no
// fade: a positive "Echo Offset Y" puts the echo above the square on screen (smaller rows of a
// GStreamer picture), a negative one below it.
TEST_F(GlPipelineTest, PositiveEchoOffsetYMovesTheEchoUpOnScreen) {
    constexpr int kSide = 64, kSquareTop = 24, kSquareBottom = 39;
    gsttest::TempDir dir("orientation");
    render::Image square;
    square.resize(kSide, kSide);
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            const bool inside = x >= 24 && x <= 39 && y >= kSquareTop && y <= kSquareBottom;
            std::uint8_t* p = square.pixel(x, y);
            p[0] = p[1] = p[2] = inside ? 255 : 0;
            p[3] = 255;
        }
    }
    std::string error;
    ASSERT_TRUE(render::writePng(dir.path() + "/square.png", square, error)) << error;

    struct Case {
        const char* offset;
        int echoRow;   // just outside the square, on the side the echo must be
        int emptyRow;  // just outside, on the other side
    };
    const Case cases[] = {{"0.1", kSquareTop - 3, kSquareBottom + 3},
                          {"-0.1", kSquareBottom + 3, kSquareTop - 3}};
    for (const Case& c : cases) {
        Pipeline pipeline("filesrc location=" + dir.path() +
                          "/square.png ! pngdec ! imagefreeze num-buffers=12 ! "
                          "video/x-raw,framerate=30/1 ! videoconvert ! video/x-raw,format=RGBA ! "
                          "glupload ! " +
                          kElement +
                          " subject-key=\"Bright Subject\" background=Black style=\"RGB Trail\" "
                          "echoes=1 echo-delay=0.03 echo-fade=0 echo-offset-y=" +
                          c.offset + " ! gldownload ! video/x-raw,format=RGBA ! appsink name=out");
        ASSERT_TRUE(pipeline.runToEnd()) << pipeline.error();
        const std::vector<Frame> frames = pipeline.frames();
        ASSERT_FALSE(frames.empty());
        const Frame& last = frames.back();
        const std::uint8_t* echo = last.pixel(32, c.echoRow);
        const std::uint8_t* empty = last.pixel(32, c.emptyRow);
        EXPECT_GT(echo[0], 150) << "offset " << c.offset << ": no red echo at row " << c.echoRow;
        EXPECT_LT(echo[1], 80) << "offset " << c.offset;
        EXPECT_LT(empty[0] + empty[1] + empty[2], 30)
            << "offset " << c.offset << ": row " << c.emptyRow << " is not the black background";
    }
}

// The module's step is per process: after a 30 fps pipeline has set it, an element in a 25 fps
// pipeline of the same process warns that its frames will not step the clock by one frame each.
TEST_F(GlPipelineTest, AnElementAtAnotherRateIsWarnedOfTheProcessStep) {
    auto run = [](int rate) {
        auto pipeline = std::make_unique<Pipeline>(
            "videotestsrc num-buffers=2 ! video/x-raw,format=RGBA,width=32,height=24,framerate=" +
            std::to_string(rate) + "/1 ! glupload ! " + std::string(kElement) +
            " ! gldownload ! video/x-raw,format=RGBA ! appsink name=out");
        EXPECT_TRUE(pipeline->runToEnd()) << pipeline->error();
        return pipeline;
    };
    const auto isStepWarning = [](const std::string& warning) {
        return warning.find("already runs with a fixed step") != std::string::npos;
    };
    const auto first = run(30);
    for (const std::string& warning : first->warnings()) EXPECT_FALSE(isStepWarning(warning));
    const auto second = run(25);
    const std::vector<std::string>& warnings = second->warnings();
    EXPECT_EQ(std::count_if(warnings.begin(), warnings.end(), isStepWarning), 1)
        << "warnings: " << ::testing::PrintToString(warnings);
}

// The user's own FXVYR_FIXED_DT is read as the module reads it, white space first: with any of
// the C locale's six white-space characters before the number, a 50 fps clip renders the same
// bytes as with the element's own step of one frame (0.02 s), and no warning says the clock
// runs otherwise. Each run is a gst-launch-1.0 process, as the step is decided once a process.
TEST_F(GlPipelineTest, TheUsersFixedStepIsReadAfterAnyWhiteSpace) {
    gsttest::TempDir dir("step");
    ASSERT_FALSE(dir.path().empty());
    auto run = [&](const std::string& out, const std::string& variable) {
        return gsttest::runProcess({"gst-launch-1.0",
                                    "videotestsrc",
                                    "num-buffers=20",
                                    "pattern=ball",
                                    "!",
                                    "video/x-raw,format=RGBA,width=64,height=48,framerate=50/1",
                                    "!",
                                    "glupload",
                                    "!",
                                    kElement,
                                    "subject-key=Bright Subject",
                                    "style=Rainbow Echo",
                                    "echoes=6",
                                    "echo-delay=0.1",
                                    "!",
                                    "gldownload",
                                    "!",
                                    "video/x-raw,format=RGBA",
                                    "!",
                                    "filesink",
                                    "location=" + out},
                                   {variable});
    };
    auto bytes = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    };
    const std::string own = dir.path() + "/own.rgba";
    const gsttest::ProcessResult reference = run(own, "FXVYR_FIXED_DT");
    ASSERT_EQ(reference.exitCode, 0) << reference.output;
    ASSERT_EQ(bytes(own).size(), 20u * 64u * 48u * 4u);
    const std::pair<const char*, const char*> cases[] = {
        {"carriage return", "\r0.02"},
        {"form feed", "\f0.02"},
        {"all six", " \t\n\v\f\r0.02"},
    };
    for (const auto& [what, text] : cases) {
        const std::string out = dir.path() + "/users.rgba";
        const gsttest::ProcessResult users = run(out, std::string("FXVYR_FIXED_DT=") + text);
        EXPECT_EQ(users.exitCode, 0) << what << ":\n" << users.output;
        EXPECT_EQ(users.output.find("effect clock"), std::string::npos) << what << ":\n"
                                                                        << users.output;
        EXPECT_TRUE(bytes(out) == bytes(own)) << what << ": other frames than with a step of 0.02";
    }
}

// videotestsrc's moving ball through the element with echoes, a time-dependent look and the
// beat, at 30 frames a second; `extra` adds properties of the element.
std::string ballThroughElement(const std::string& extra) {
    return "videotestsrc name=src pattern=ball ! "
           "video/x-raw,format=RGBA,width=64,height=48,framerate=30/1 ! glupload ! " +
           std::string(kElement) +
           " name=fx style=\"Rainbow Echo\" echoes=6 echo-delay=0.1 beat-flash=true bpm=128" +
           extra + " ! gldownload ! video/x-raw,format=RGBA ! appsink name=out";
}

// Seeks `target` to frames [from, from + count) of a 30 fps stream.
bool seekToFrames(GstElement* target, GstSeekFlags flags, int from, int count) {
    return gst_element_seek(target, 1.0, GST_FORMAT_TIME, flags, GST_SEEK_TYPE_SET,
                            static_cast<gint64>(from) * GST_SECOND / 30, GST_SEEK_TYPE_SET,
                            static_cast<gint64>(from + count) * GST_SECOND / 30) != FALSE;
}

// Called from the streaming thread just before the element's input buffer `frame` (counted
// from 0) reaches it.
using BeforeFrame = void (*)(GstElement* fx, int frame);

// Frames [from, from + count) of the ball through an element that sees no frame before them:
// the source is seeked before the pipeline starts.
std::vector<Frame> freshRun(const std::string& extra, int from, int count,
                            BeforeFrame beforeFrame = nullptr) {
    Pipeline pipeline(ballThroughElement(extra));
    EXPECT_NE(pipeline.get(), nullptr) << pipeline.error();
    if (pipeline.get() == nullptr) return {};
    struct Hook {
        BeforeFrame call;
        GstElement* fx;
        int frame = 0;
    } hook{beforeFrame, pipeline.element("fx")};
    if (beforeFrame != nullptr) {
        GstPad* pad = gst_element_get_static_pad(hook.fx, "sink");
        gst_pad_add_probe(
            pad, GST_PAD_PROBE_TYPE_BUFFER,
            [](GstPad*, GstPadProbeInfo*, gpointer data) {
                auto* h = static_cast<Hook*>(data);
                h->call(h->fx, h->frame++);
                return GST_PAD_PROBE_OK;
            },
            &hook, nullptr);
        gst_object_unref(pad);
    }
    EXPECT_TRUE(pipeline.setState(GST_STATE_READY)) << pipeline.error();
    EXPECT_TRUE(seekToFrames(pipeline.element("src"), GST_SEEK_FLAG_ACCURATE, from, count));
    EXPECT_TRUE(pipeline.runToEnd()) << pipeline.error();
    return pipeline.frames();
}

// After a flushing seek, back to the start or into the middle of the clip, the element's
// frames equal a fresh start at the new position frame for frame: the echoes of the frames
// before the seek are gone (the seek comes after enough frames for every echo), and a value set
// while playing stays. Both runs take the module's fixed step of one frame, and the beat from
// the running time, which starts again at the seek.
TEST_F(GlPipelineTest, FlushingSeekStartsAfreshAtTheNewPosition) {
    constexpr int kBefore = 24, kAfter = 20;
    for (const int target : {0, 15}) {
        SCOPED_TRACE("seek to frame " + std::to_string(target));
        const std::vector<Frame> want = freshRun(" echo-offset-x=-0.03", target, kAfter);
        ASSERT_EQ(want.size(), static_cast<std::size_t>(kAfter));

        Pipeline pipeline(ballThroughElement(""));
        ASSERT_NE(pipeline.get(), nullptr) << pipeline.error();
        ASSERT_TRUE(pipeline.setState(GST_STATE_PLAYING)) << pipeline.error();
        ASSERT_TRUE(pipeline.waitForFrames(kBefore)) << pipeline.error();
        g_object_set(pipeline.element("fx"), "echo-offset-x", -0.03, nullptr);
        ASSERT_TRUE(seekToFrames(
            pipeline.get(), static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
            target, kAfter));
        ASSERT_TRUE(pipeline.runToEnd()) << pipeline.error();

        // The frames after the seek are the last ones; those before it may be any number.
        const std::vector<Frame> frames = pipeline.frames();
        ASSERT_GE(frames.size(), static_cast<std::size_t>(kBefore + kAfter));
        const std::size_t first = frames.size() - kAfter;
        for (std::size_t f = 0; f < static_cast<std::size_t>(kAfter); ++f) {
            EXPECT_EQ(firstDifference(frames[first + f], want[f]), "") << "frame " << f;
        }
        // The reference starts where it was asked to: its first frame is not the clip's first.
        if (target > 0) {
            EXPECT_NE(firstDifference(want.front(), frames.front()), "");
        }
    }
}

// "Freeze Echo" holds the trail for two seconds, then lets it go: pressed at frame 10 of the
// ball (30 fps, the module stepping one frame each), the trail stands still during the hold, so
// those frames differ from a run without the press; after the hold, once the echoes have been
// caught again (the last echo trails 18 frames), the frames are those of the run without the
// press. Pressed through the action signal, and by setting the property to true and leaving it
// so (it fires when it goes from false to true, not while it stays true).
TEST_F(GlPipelineTest, FreezeEchoLetsTheTrailGoAfterItsHold) {
    constexpr int kFrames = 100, kPressAt = 10, kDuringHold = kPressAt + 30, kAfterHold = 90;
    const std::string keyed = " subject-key=\"Bright Subject\"";  // the echoes show
    const std::vector<Frame> unpressed = freshRun(keyed, 0, kFrames);
    ASSERT_EQ(unpressed.size(), static_cast<std::size_t>(kFrames));
    struct Case {
        const char* how;
        BeforeFrame press;
    };
    const Case cases[] = {
        {"the action signal",
         [](GstElement* fx, int frame) {
             if (frame == kPressAt) g_signal_emit_by_name(fx, "freeze-echo");
         }},
        {"the property held true",
         [](GstElement* fx, int frame) {
             if (frame == kPressAt) g_object_set(fx, "freeze-echo", TRUE, nullptr);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        const std::vector<Frame> pressed = freshRun(keyed, 0, kFrames, c.press);
        ASSERT_EQ(pressed.size(), static_cast<std::size_t>(kFrames));
        EXPECT_NE(firstDifference(pressed[kDuringHold], unpressed[kDuringHold]), "")
            << "frame " << kDuringHold << " shows no freeze";
        for (std::size_t f = kAfterHold; f < static_cast<std::size_t>(kFrames); ++f) {
            EXPECT_EQ(firstDifference(pressed[f], unpressed[f]), "") << "frame " << f;
        }
    }
}

// A still grey picture, `frames` frames at `rate` (a GStreamer fraction), through the element
// named fx with "Beat Flash" on; `extra` adds properties of the element.
std::string greyThroughElement(const std::string& rate, int frames, const std::string& extra) {
    return "videotestsrc num-buffers=" + std::to_string(frames) +
           " pattern=solid-color foreground-color=0xff6e6e6e ! "
           "video/x-raw,format=RGBA,width=32,height=18,framerate=" +
           rate + " ! glupload ! " + kElement + " name=fx beat-flash=true" + extra +
           " ! gldownload ! video/x-raw,format=RGBA ! appsink name=out";
}

// Once a typed tempo has run, "bpm" 0 ("no tempo") keeps the beat running at the last tempo:
// 120 bpm at 30 fps flashes every 15 frames, and still does after "bpm" is set to 0 at frame 40
// (a module follows the host's bar phase for good once it has moved; a phase no longer sent
// would freeze its beat).
TEST_F(GlPipelineTest, TempoZeroAfterATempoKeepsTheBeatRunning) {
    constexpr int kFrames = 100, kZeroAt = 40;
    const std::vector<Frame> frames =
        framesActingBefore(greyThroughElement("30/1", kFrames, " bpm=120"), kZeroAt,
                           [](GstElement* fx) { g_object_set(fx, "bpm", 0.0, nullptr); });
    ASSERT_EQ(frames.size(), static_cast<std::size_t>(kFrames));
    EXPECT_EQ(gsttest::flashFrames(frames), (std::vector<int>{15, 30, 45, 60, 75, 90}));
}

// The tempo controls' action signals count from the next frame: at 60 bpm and 30 fps the beat
// falls every 30 frames; "double-tempo" before frame 40 puts one between each two from there,
// "halve-tempo" keeps every other one (the one it was nearer: frame 30's).
TEST_F(GlPipelineTest, TempoSignalsScaleTheTypedTempoFromTheNextFrame) {
    constexpr int kFrames = 120, kPressAt = 40;
    const std::pair<const char*, std::vector<int>> cases[] = {
        {"double-tempo", {30, 45, 60, 75, 90, 105}},
        {"halve-tempo", {30, 90}},
    };
    for (const auto& [signal, flashes] : cases) {
        SCOPED_TRACE(signal);
        const char* const pressed = signal;  // a structured binding is not captured in C++17
        const std::vector<Frame> frames =
            framesActingBefore(greyThroughElement("30/1", kFrames, " bpm=60"), kPressAt,
                               [pressed](GstElement* fx) { g_signal_emit_by_name(fx, pressed); });
        ASSERT_EQ(frames.size(), static_cast<std::size_t>(kFrames));
        EXPECT_EQ(gsttest::flashFrames(frames), flashes);
    }
}

// A pause keeps the history: paused and resumed, the element gives the frames of a run that
// never paused.
TEST_F(GlPipelineTest, PauseKeepsTheHistory) {
    constexpr int kFrames = 30, kPauseAfter = 12;
    const std::vector<Frame> want = freshRun("", 0, kFrames);
    ASSERT_EQ(want.size(), static_cast<std::size_t>(kFrames));

    Pipeline pipeline(ballThroughElement(""));
    ASSERT_NE(pipeline.get(), nullptr) << pipeline.error();
    FrameGate gate(pipeline, kPauseAfter);
    ASSERT_TRUE(pipeline.setState(GST_STATE_READY)) << pipeline.error();
    ASSERT_TRUE(seekToFrames(pipeline.element("src"), GST_SEEK_FLAG_ACCURATE, 0, kFrames));
    ASSERT_NE(gst_element_set_state(pipeline.get(), GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
    ASSERT_TRUE(gate.waitUntilReached()) << pipeline.error();
    // Paused with the stream held before frame 12; the state change completes once the held
    // frame reaches the sink, after the gate opens.
    gst_element_set_state(pipeline.get(), GST_STATE_PAUSED);
    gate.release();
    ASSERT_TRUE(pipeline.setState(GST_STATE_PAUSED)) << pipeline.error();
    ASSERT_TRUE(pipeline.runToEnd()) << pipeline.error();

    const std::vector<Frame> frames = pipeline.frames();
    ASSERT_EQ(frames.size(), static_cast<std::size_t>(kFrames));
    for (std::size_t f = 0; f < static_cast<std::size_t>(kFrames); ++f) {
        EXPECT_EQ(firstDifference(frames[f], want[f]), "") << "frame " << f;
    }
}

// Contexts the module cannot use, and a module that refuses its instance: gst-launch-1.0 stops
// with an error message that says what is wrong.
TEST_F(GlPipelineTest, UnusableContextsAndRefusingModulesGiveAClearError) {
    gsttest::TempDir dir("errors");
    const std::string fakes = dir.path() + "/modules";
    std::filesystem::create_directories(fakes);
    std::filesystem::copy_file(VYRFX_GST_FAKE_MODULE_DIR "/fake_refusing.so",
                               fakes + "/fake_refusing.so");
    struct Case {
        const char* what;
        const char* element;
        std::vector<std::string> environment;
        const char* message;
    };
    const Case cases[] = {
        {"an OpenGL ES context",
         kElement,
         {"GST_GL_API=gles2", "GST_GL_PLATFORM=egl"},
         "ffgl-vyr-fx-wisptrail needs OpenGL 4.1 or later, but GStreamer's GL context is OpenGL "
         "ES 3."},
        {"an OpenGL 3.3 context",
         kElement,
         {"MESA_GL_VERSION_OVERRIDE=3.3"},
         "ffgl-vyr-fx-wisptrail needs OpenGL 4.1 or later, but GStreamer's GL context is OpenGL "
         "3.3"},
        {"a module that refuses GL instances",
         "ffgl-fake-refusing",
         {"FFGL_PLUGIN_PATH=" + fakes,
          "FFGL_PLUGIN_SYSTEM_PATH=", "GST_REGISTRY=" + dir.path() + "/registry.bin"},
         "FFGL module '"},
    };
    for (const Case& c : cases) {
        const gsttest::ProcessResult run =
            gsttest::runProcess({"gst-launch-1.0", "videotestsrc", "num-buffers=3", "!", "glupload",
                                 "!", c.element, "!", "fakesink"},
                                c.environment);
        EXPECT_NE(run.exitCode, 0) << c.what << ":\n" << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << c.what << ":\n" << run.output;
        if (std::string(c.element) != kElement) {
            EXPECT_NE(run.output.find(fakes + "/fake_refusing.so' refused a GL instance"),
                      std::string::npos)
                << run.output;
        }
    }
}

// GstGLFilter's own GL start and stop, wrapped for as long as this object lives: they count
// the calls that the element named "fx" passes up to its parent class, and the start can be
// made to refuse.
class ParentGlCalls {
  public:
    ParentGlCalls() : klass_(GST_GL_BASE_FILTER_CLASS(g_type_class_ref(GST_TYPE_GL_FILTER))) {
        originalStart = klass_->gl_start;
        originalStop = klass_->gl_stop;
        starts = stops = 0;
        refuse = false;
        klass_->gl_start = start;
        klass_->gl_stop = stop;
    }
    ~ParentGlCalls() {
        klass_->gl_start = originalStart;
        klass_->gl_stop = originalStop;
        g_type_class_unref(klass_);
    }
    ParentGlCalls(const ParentGlCalls&) = delete;
    ParentGlCalls& operator=(const ParentGlCalls&) = delete;

    static inline std::atomic<int> starts{0};
    static inline std::atomic<int> stops{0};
    static inline std::atomic<bool> refuse{false};

  private:
    static bool isFx(GstGLBaseFilter* base) { return std::string(GST_OBJECT_NAME(base)) == "fx"; }
    static gboolean start(GstGLBaseFilter* base) {
        if (!isFx(base)) return originalStart(base);
        ++starts;
        return refuse ? FALSE : originalStart(base);
    }
    static void stop(GstGLBaseFilter* base) {
        if (isFx(base)) ++stops;
        originalStop(base);
    }

    static inline gboolean (*originalStart)(GstGLBaseFilter*) = nullptr;
    static inline void (*originalStop)(GstGLBaseFilter*) = nullptr;
    GstGLBaseFilterClass* klass_;
};

// The element passes GStreamer's GL start and stop on to GstGLFilter, its parent class, as
// GStreamer's own GL filters do: every run starts the parent once and stops it once. A parent
// that refuses to start stops the pipeline with an error, and is not stopped.
TEST_F(GlPipelineTest, GlStartAndStopReachTheParentClass) {
    const ParentGlCalls parent;
    for (int run = 1; run <= 2; ++run) {
        Pipeline pipeline(stillPatternThroughElement(2));
        ASSERT_TRUE(pipeline.runToEnd()) << pipeline.error();
        EXPECT_EQ(ParentGlCalls::starts, run);
        EXPECT_EQ(ParentGlCalls::stops, run);
    }
    ParentGlCalls::refuse = true;
    Pipeline refused(stillPatternThroughElement(2));
    EXPECT_FALSE(refused.runToEnd());
    EXPECT_NE(refused.error().find("fx: Subclass failed to initialize"), std::string::npos)
        << refused.error();
    EXPECT_GE(ParentGlCalls::starts, 3);  // GStreamer may ask again before it gives up
    EXPECT_EQ(ParentGlCalls::stops, 2);
}

// Runs in GStreamer's GL thread: the census of its context.
void countGlObjects(GstGLContext* context, gpointer data) {
    *static_cast<fxtest::GlObjectCounts*>(data) = fxtest::countGlObjects(
        [context](const char* name) { return gst_gl_context_get_proc_address(context, name); });
}

// 1,000 frames in 20 runs of 50, stopped to READY between runs (the module's instance is
// made and dropped each time), with parameter changes and a freeze along the way. In the one
// GL context that all runs share, the live GL objects at each stop are the same from the
// second stop on: nothing leaks per run or per frame.
TEST_F(GlPipelineTest, ThousandFramesWithStateChangesLeakNoGlObject) {
    constexpr int kRuns = 20, kFramesPerRun = 50;
    Pipeline pipeline(
        "videotestsrc pattern=ball ! video/x-raw,format=RGBA,width=64,height=48,"
        "framerate=30/1 ! glupload ! " +
        std::string(kElement) +
        " name=fx echoes=8 echo-delay=0.05 subject-key=\"Bright Subject\" ! "
        "fakesink name=sink sync=false");
    ASSERT_NE(pipeline.get(), nullptr) << pipeline.error();
    std::atomic<int> frames{0};
    GstPad* pad = gst_element_get_static_pad(pipeline.element("fx"), "src");
    gst_pad_add_probe(
        pad, GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad*, GstPadProbeInfo*, gpointer data) {
            ++*static_cast<std::atomic<int>*>(data);
            return GST_PAD_PROBE_OK;
        },
        &frames, nullptr);
    gst_object_unref(pad);

    GstGLContext* context = nullptr;
    fxtest::GlObjectCounts afterSecond;
    const char* styles[] = {"Red Pop", "Neon Trails", "Stutter", "X-Ray"};
    for (int run = 0; run < kRuns; ++run) {
        GstElement* fx = pipeline.element("fx");
        gst_util_set_object_arg(G_OBJECT(fx), "style", styles[run % 4]);
        ASSERT_TRUE(pipeline.setState(GST_STATE_PLAYING)) << pipeline.error();
        const int until = (run + 1) * kFramesPerRun;
        bool pressed = false;
        while (frames.load() < until) {
            if (!pressed && frames.load() >= until - kFramesPerRun / 2) {
                g_object_set(fx, "freeze-echo", TRUE, nullptr);
                pressed = true;
            }
            g_usleep(1000);
            GstBus* bus = gst_element_get_bus(pipeline.get());
            GstMessage* error = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
            gst_object_unref(bus);
            ASSERT_EQ(error, nullptr) << "run " << run;
        }
        GstGLContext* current = nullptr;
        g_object_get(fx, "context", &current, nullptr);
        ASSERT_NE(current, nullptr);
        if (context == nullptr) {
            context = current;  // kept: every later run must find and use this one
        } else {
            EXPECT_EQ(current, context) << "run " << run << " got another GL context";
            gst_object_unref(current);
        }
        g_object_set(fx, "freeze-echo", FALSE, nullptr);
        ASSERT_TRUE(pipeline.setState(GST_STATE_READY)) << pipeline.error();
        frames = until;
        fxtest::GlObjectCounts counts;
        gst_gl_context_thread_add(context, countGlObjects, &counts);
        if (run == 1) afterSecond = counts;
        if (run > 1) {
            EXPECT_EQ(counts, afterSecond) << "at the stop after run " << run;
        }
    }
    ASSERT_TRUE(pipeline.setState(GST_STATE_NULL));
    gst_object_unref(context);
}

}  // namespace
