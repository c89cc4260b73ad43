/*
 * Test support for GStreamer GL pipelines run on a private Xvfb display. The first test to call
 * requireDisplayAndGl() sets up the process environment once, starts the display and proves it
 * with a one-frame GL probe pipeline; the result is remembered for every later test. Pipeline
 * wraps a parsed description. Frames from an appsink named "out" and element messages from the bus
 * reach it on GStreamer threads and are stored under lock_. arrived_ wakes waiters whenever a
 * frame comes in. Errors, EOS and warnings stay on the bus until pollBus() or ended() pops them.
 */
#include "tests/gst/GstTestSupport.h"

#include <X11/Xlib.h>
#include <gst/app/app.h>
#include <gst/video/video.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>

#include "tests/support/PrivateXvfb.h"

namespace gsttest {

namespace {

// Bus timeouts take this in nanoseconds; deadlines divide it by GST_USECOND to get microseconds
// for g_get_monotonic_time(), e.g. 300e9 ns / 1000 = 3e8 µs.
constexpr GstClockTime kHangGuard = 300 * GST_SECOND;  // a stuck pipeline fails, never hangs

// An empty error after attempted is set means the display and GL work; any other text is the
// reason every test fails.
struct Display {
    bool attempted = false;
    std::string error;
};

// Made on first call and kept for the whole process, so the probe result is shared by all tests.
Display& display() {
    static Display state;
    return state;
}

// Stops the private Xvfb once every test has run.
class DisplayEnvironment : public ::testing::Environment {
  public:
    // Runs once after the last test, so the display outlives every Pipeline.
    void TearDown() override { fxtest::stopPrivateXvfb(); }
};

// Registered during static initialisation; gtest takes ownership of the environment object.
[[maybe_unused]] ::testing::Environment* const registeredEnvironment =
    ::testing::AddGlobalTestEnvironment(new DisplayEnvironment);

// Gives "source: message (debug)" for an error or warning message, with "?" when no GError comes
// back, and frees both parsed parts.
std::string describeError(GstMessage* message) {
    GError* error = nullptr;
    gchar* debug = nullptr;
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        gst_message_parse_error(message, &error, &debug);
    } else {
        gst_message_parse_warning(message, &error, &debug);
    }
    std::string text = std::string(GST_OBJECT_NAME(GST_MESSAGE_SRC(message))) + ": " +
                       (error != nullptr ? error->message : "?");
    if (debug != nullptr) text += std::string(" (") + debug + ")";
    g_clear_error(&error);
    g_free(debug);
    return text;
}

}  // namespace

void initGstreamer() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Registry and plugin paths come from build macros, and the GL window is forced to X11 to
        // match Xvfb. The names unset below keep the outer environment from changing the plug-in
        // search or the GL choice.
        setenv("GST_REGISTRY", VYRFX_GST_TEST_REGISTRY, 1);
        setenv("GST_PLUGIN_PATH", VYRFX_GST_PLUGIN_DIR, 1);
        setenv("GST_GL_WINDOW", "x11", 1);
        for (const char* name : {"FFGL_PLUGIN_PATH", "FFGL_PLUGIN_SYSTEM_PATH", "FXVYR_FIXED_DT",
                                 "GST_GL_API", "GST_GL_PLATFORM"}) {
            unsetenv(name);
        }
        // GStreamer's GL on X11 calls Xlib from its display thread and from each GL
        // context's thread; Xlib is safe across threads only once XInitThreads() has run,
        // before any other Xlib call. Without it a context made while another pipeline's is
        // torn down may find its Display half made (seen as a crash in GStreamer's GL thread).
        XInitThreads();
        gst_init(nullptr, nullptr);
    });
}

::testing::AssertionResult requireDisplayAndGl() {
    initGstreamer();
    Display& d = display();
    // attempted is set before the work, so a failure is recorded once and every later test reports
    // the same text without retrying.
    if (!d.attempted) {
        d.attempted = true;
        if (fxtest::startPrivateXvfb(d.error)) {
            // Pushes one test frame through GL upload and download into an appsink named "out",
            // which Pipeline hooks.
            Pipeline probe(
                "videotestsrc num-buffers=1 ! glupload ! gldownload ! "
                "video/x-raw,format=RGBA ! appsink name=out");
            if (!probe.runToEnd()) {
                d.error =
                    "GStreamer cannot run a GL pipeline on the private Xvfb: " + probe.error();
            } else if (probe.frameCount() != 1) {
                d.error = "the GL probe pipeline gave no frame";
            }
        }
    }
    if (!d.error.empty()) {
        return ::testing::AssertionFailure()
               << "these tests need GStreamer's GL on a private Xvfb display and cannot have "
                  "it: "
               << d.error << " (they fail rather than skip)";
    }
    return ::testing::AssertionSuccess();
}

void GlPipelineTest::SetUp() {
    ASSERT_TRUE(requireDisplayAndGl());
}

// The mutex and cond are made first so the destructor can always clear them, even after a failed
// parse.
Pipeline::Pipeline(const std::string& description) {
    g_mutex_init(&lock_);
    g_cond_init(&arrived_);
    initGstreamer();
    GError* parseError = nullptr;
    pipeline_ = gst_parse_launch(description.c_str(), &parseError);
    // gst_parse_launch can return a partial pipeline together with an error. It is dropped, so a
    // null pipeline_ marks a failed build, and element(), setState() and runToEnd() then return
    // nullptr or false.
    if (parseError != nullptr) {
        error_ = std::string("cannot build '") + description + "': " + parseError->message;
        g_clear_error(&parseError);
        if (pipeline_ != nullptr) gst_object_unref(pipeline_);
        pipeline_ = nullptr;
        return;
    }
    GstBus* bus = gst_element_get_bus(pipeline_);
    // The sync handler runs on the posting thread and returns GST_BUS_PASS, so each message is
    // still queued for pollBus() and ended().
    gst_bus_set_sync_handler(bus, onMessage, this, nullptr);
    gst_object_unref(bus);
    if (GstElement* sink = element("out")) {
        // emit-signals is needed for "new-sample"; with sync off the sink does not wait on the
        // clock, so frames arrive as fast as they are made.
        g_object_set(sink, "emit-signals", TRUE, "sync", FALSE, nullptr);
        g_signal_connect(sink, "new-sample", G_CALLBACK(onSample), this);
    }
}

Pipeline::~Pipeline() {
    if (pipeline_ != nullptr) {
        // Streaming is stopped before the handler is removed and the pipeline released.
        gst_element_set_state(pipeline_, GST_STATE_NULL);
        GstBus* bus = gst_element_get_bus(pipeline_);
        gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
        gst_object_unref(bus);
        gst_object_unref(pipeline_);
    }
    g_cond_clear(&arrived_);
    g_mutex_clear(&lock_);
}

GstElement* Pipeline::element(const char* name) const {
    if (pipeline_ == nullptr) return nullptr;
    GstElement* found = gst_bin_get_by_name(GST_BIN(pipeline_), name);
    // The returned pointer is borrowed and stays valid only while the pipeline holds the element.
    if (found != nullptr) gst_object_unref(found);  // the pipeline keeps it alive
    return found;
}

// Runs on the streaming thread. Each row copies width × 4 bytes and skips the stride padding:
// width 3 gives a 12-byte row even when the stride is 16. If the caps or the mapping fail, an
// empty Frame is still stored, so frames_ grows by one per sample.
GstFlowReturn Pipeline::onSample(GstElement* sink, gpointer self) {
    auto* pipeline = static_cast<Pipeline*>(self);
    GstSample* sample = gst_app_sink_pull_sample(GST_APP_SINK(sink));
    if (sample == nullptr) return GST_FLOW_ERROR;
    GstVideoInfo info;
    GstVideoFrame video;
    Frame frame;
    if (gst_video_info_from_caps(&info, gst_sample_get_caps(sample)) &&
        gst_video_frame_map(&video, &info, gst_sample_get_buffer(sample), GST_MAP_READ)) {
        frame.width = GST_VIDEO_INFO_WIDTH(&info);
        frame.height = GST_VIDEO_INFO_HEIGHT(&info);
        const std::size_t row = static_cast<std::size_t>(frame.width) * 4u;
        frame.rgba.resize(row * static_cast<std::size_t>(frame.height));
        const auto* data = static_cast<const std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&video, 0));
        const auto stride = static_cast<std::size_t>(GST_VIDEO_FRAME_PLANE_STRIDE(&video, 0));
        for (int y = 0; y < frame.height; ++y) {
            std::memcpy(&frame.rgba[static_cast<std::size_t>(y) * row],
                        data + static_cast<std::size_t>(y) * stride, row);
        }
        gst_video_frame_unmap(&video);
    }
    gst_sample_unref(sample);
    g_mutex_lock(&pipeline->lock_);
    pipeline->frames_.push_back(std::move(frame));
    // Wakes any waitUntil() blocked on arrived_.
    g_cond_broadcast(&pipeline->arrived_);
    g_mutex_unlock(&pipeline->lock_);
    return GST_FLOW_OK;
}

GstBusSyncReply Pipeline::onMessage(GstBus*, GstMessage* message, gpointer self) {
    if (GST_MESSAGE_TYPE(message) != GST_MESSAGE_ELEMENT) return GST_BUS_PASS;
    const GstStructure* structure = gst_message_get_structure(message);
    if (structure == nullptr) return GST_BUS_PASS;
    auto* pipeline = static_cast<Pipeline*>(self);
    // The structure is copied because the message is freed after the handler returns.
    Structure kept(gst_structure_copy(structure), gst_structure_free);
    g_mutex_lock(&pipeline->lock_);
    pipeline->messages_.push_back(std::move(kept));
    g_mutex_unlock(&pipeline->lock_);
    return GST_BUS_PASS;
}

// Warnings are collected and the loop goes on. An error sets error_ and gives false, and EOS gives
// true. A timeout gives false only when untilEos is set. With timeout 0 this just drains what is
// already queued, which is how failed state changes get their error text.
bool Pipeline::pollBus(GstClockTime timeout, bool untilEos) {
    GstBus* bus = gst_element_get_bus(pipeline_);
    bool ok = true;
    for (;;) {
        GstMessage* message = gst_bus_timed_pop_filtered(
            bus, timeout,
            static_cast<GstMessageType>(GST_MESSAGE_ERROR | GST_MESSAGE_EOS | GST_MESSAGE_WARNING));
        if (message == nullptr) {
            if (untilEos) {
                error_ = "the pipeline did not finish within the hang guard";
                ok = false;
            }
            break;
        }
        if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_WARNING) {
            warnings_.push_back(describeError(message));
            gst_message_unref(message);
            continue;
        }
        const bool eos = GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
        if (!eos) error_ = describeError(message);
        gst_message_unref(message);
        ok = eos;
        break;
    }
    gst_object_unref(bus);
    return ok;
}

// Does not block. A queued error or EOS is consumed, error_ is set from it or from what, and true
// is returned.
bool Pipeline::ended(const std::string& what) {
    GstBus* bus = gst_element_get_bus(pipeline_);
    GstMessage* message =
        gst_bus_pop_filtered(bus, static_cast<GstMessageType>(GST_MESSAGE_ERROR | GST_MESSAGE_EOS));
    gst_object_unref(bus);
    if (message == nullptr) return false;
    error_ = GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS ? "the stream ended before " + what
                                                          : describeError(message);
    gst_message_unref(message);
    return true;
}

bool Pipeline::setState(GstState state) {
    if (pipeline_ == nullptr) return false;
    const std::string what =
        std::string("the state ") + gst_element_state_get_name(state) + " was reached";
    const gint64 deadline = g_get_monotonic_time() + kHangGuard / GST_USECOND;
    GstStateChangeReturn result = gst_element_set_state(pipeline_, state);
    // An asynchronous change completes when the sinks have a frame; a pipeline that fails on
    // the way posts an error and never completes it.
    while (result == GST_STATE_CHANGE_ASYNC) {
        // Polls every 100 ms so an error posted during the asynchronous change is caught by
        // ended() instead of waiting out the guard.
        result = gst_element_get_state(pipeline_, nullptr, nullptr, 100 * GST_MSECOND);
        if (result != GST_STATE_CHANGE_ASYNC) break;
        if (ended(what)) return false;
        if (g_get_monotonic_time() > deadline) {
            error_ = "not " + what + " within the hang guard";
            return false;
        }
    }
    // NO_PREROLL also counts as a refusal here.
    if (result == GST_STATE_CHANGE_FAILURE || result == GST_STATE_CHANGE_NO_PREROLL) {
        pollBus(0, false);
        if (error_.empty()) error_ = "the pipeline refused a state change";
        return false;
    }
    return true;
}

bool Pipeline::runToEnd() {
    if (pipeline_ == nullptr) return false;
    if (gst_element_set_state(pipeline_, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        pollBus(0, false);
        if (error_.empty()) error_ = "the pipeline refused to play";
        return false;
    }
    const bool ok = pollBus(kHangGuard, true);
    // The pipeline returns to NULL whatever the outcome.
    gst_element_set_state(pipeline_, GST_STATE_NULL);
    return ok;
}

bool Pipeline::waitForFrames(std::size_t count) {
    return waitUntil([this, count] { return frameCount() >= count; },
                     std::to_string(count) + " frames");
}

// The frame count is read before done() is checked, and the wait happens only if it is unchanged
// under the lock. A frame arriving between the check and the lock therefore cannot be slept
// through.
bool Pipeline::waitUntil(const std::function<bool()>& done, const std::string& what) {
    const gint64 deadline = g_get_monotonic_time() + kHangGuard / GST_USECOND;
    for (;;) {
        const std::size_t before = frameCount();
        if (done()) return true;
        // A new frame wakes the wait at once; anything else is seen within 100 ms.
        g_mutex_lock(&lock_);
        if (frames_.size() == before) {
            g_cond_wait_until(&arrived_, &lock_,
                              g_get_monotonic_time() + 100 * G_TIME_SPAN_MILLISECOND);
        }
        g_mutex_unlock(&lock_);
        if (done()) return true;
        if (ended(what)) return false;
        if (g_get_monotonic_time() > deadline) {
            error_ = "not " + what + " within the hang guard";
            return false;
        }
    }
}

// Returns a copy taken under the lock, so callers can read it while streaming goes on.
std::vector<Frame> Pipeline::frames() const {
    g_mutex_lock(&lock_);
    std::vector<Frame> copy = frames_;
    g_mutex_unlock(&lock_);
    return copy;
}

std::vector<Structure> Pipeline::elementMessages(const char* name) const {
    std::vector<Structure> found;
    g_mutex_lock(&lock_);
    for (const Structure& s : messages_) {
        if (gst_structure_has_name(s.get(), name)) found.push_back(s);
    }
    g_mutex_unlock(&lock_);
    return found;
}

// For each frame, the mean of R, G and B over all pixels (0–255) is taken, ignoring alpha. A frame
// is flagged when its mean rises more than 4 above the previous frame's. For means 10, 12, 20 only
// index 2 is flagged, since 20 − 12 = 8. The first frame is never flagged, drops are ignored, and
// an empty frame counts as mean 0.
std::vector<int> flashFrames(const std::vector<Frame>& frames) {
    std::vector<int> flashes;
    double previous = -1.0;
    for (std::size_t f = 0; f < frames.size(); ++f) {
        const std::vector<std::uint8_t>& rgba = frames[f].rgba;
        double sum = 0.0;
        for (std::size_t i = 0; i + 3 < rgba.size(); i += 4)
            sum += rgba[i] + rgba[i + 1] + rgba[i + 2];
        const double mean = rgba.empty() ? 0.0 : sum / (3.0 * static_cast<double>(rgba.size() / 4));
        if (previous >= 0.0 && mean - previous > 4.0) flashes.push_back(static_cast<int>(f));
        previous = mean;
    }
    return flashes;
}

std::size_t Pipeline::frameCount() const {
    g_mutex_lock(&lock_);
    const std::size_t count = frames_.size();
    g_mutex_unlock(&lock_);
    return count;
}

}  // namespace gsttest
