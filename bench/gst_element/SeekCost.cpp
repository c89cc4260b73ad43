// What a flushing seek costs in a running pipeline: the wall time from the seek call to the
// first frame after it reaching the sink, against the time of an ordinary frame, for a
// pass-through GL filter, for ffgl-copy and for the Wisptrail element. After a flushing seek the
// ffgl element replaces its module instance by a fresh one (the module's history goes), so its
// seek includes an instance's start-up (InitGL) and first frame.
//
//   videotestsrc pattern=ball ! video/x-raw,width=W,height=H,framerate=30/1 ! glupload ! FILTER !
//     fakesink sync=false
//
//   bench_gst_seek WIDTH HEIGHT SEEKS
//
// Runs in the environment run-gst-bench.sh sets up (private Xvfb, the build's plug-in and
// modules). Prints a Markdown table; exits 1 when a pipeline fails.
#include <gst/gst.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "bench/common/Measure.h"

namespace {

using Clock = std::chrono::steady_clock;

using bench::median;
using bench::processCpuSeconds;

// Frames as they reach the sink: their count and arrival times, and the arrival of the first
// frame at position 0 after a seek was asked for.
struct Arrivals {
    // Guards every field below; the fields are written by onHandoff on the streaming thread and
    // read by the measuring thread.
    std::mutex lock;
    std::condition_variable changed;
    // Every arrival in order, including those after each seek.
    std::vector<Clock::time_point> times;
    // seekAsked is armed by the measuring thread just before a seek. The first frame stamped PTS 0
    // while it is armed and seekArrived is false sets seekFrame, so earlier or later PTS 0 frames
    // do not overwrite it.
    bool seekAsked = false;
    bool seekArrived = false;
    Clock::time_point seekFrame;

    // Runs for each buffer that reaches fakesink with signal-handoffs=true. The time is taken
    // before locking so that waiting for the lock does not inflate it.
    static void onHandoff(GstElement*, GstBuffer* buffer, GstPad*, gpointer data) {
        auto* a = static_cast<Arrivals*>(data);
        const Clock::time_point now = Clock::now();
        std::lock_guard<std::mutex> hold(a->lock);
        a->times.push_back(now);
        if (a->seekAsked && !a->seekArrived && GST_BUFFER_PTS(buffer) == 0) {
            a->seekArrived = true;
            a->seekFrame = now;
        }
        // Wakes both kinds of wait: frame counts and the arrival after a seek.
        a->changed.notify_all();
    }
};

// Medians in milliseconds; when ok is false the figures stay at zero.
struct Result {
    double frameMs = 0.0;
    double seekMs = 0.0;
    double seekCpuMs = 0.0;
    bool ok = false;
};

Result measure(const std::string& filter, int width, int height, int seeks) {
    Result result;
    const std::string description =
        "videotestsrc pattern=ball ! video/x-raw,width=" + std::to_string(width) +
        ",height=" + std::to_string(height) + ",framerate=30/1 ! glupload ! " + filter +
        " ! fakesink name=sink sync=false signal-handoffs=true";
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
    // gst_parse_launch can return a pipeline together with an error, so both are checked and both
    // are freed.
    if (pipeline == nullptr || error != nullptr) {
        std::fprintf(stderr, "bench_gst_seek: %s: %s\n", filter.c_str(),
                     error != nullptr ? error->message : "no pipeline");
        if (error != nullptr) g_error_free(error);
        if (pipeline != nullptr) gst_object_unref(pipeline);
        return result;
    }
    Arrivals arrivals;
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    g_signal_connect(sink, "handoff", G_CALLBACK(Arrivals::onHandoff), &arrivals);
    // The reference from gst_bin_get_by_name is dropped at once; the pipeline still holds the sink
    // for the handoffs.
    gst_object_unref(sink);
    GstBus* bus = gst_element_get_bus(pipeline);

    auto waitForFrames = [&](std::size_t count) {
        std::unique_lock<std::mutex> hold(arrivals.lock);
        // Returns false when fewer than count frames have arrived within two minutes, which is
        // treated as a stall.
        return arrivals.changed.wait_for(hold, std::chrono::minutes(2),
                                         [&] { return arrivals.times.size() >= count; });
    };
    auto failed = [&] {
        // Pops at most one error message without blocking; returns false when there is none.
        GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
        if (message == nullptr) return false;
        GError* e = nullptr;
        gst_message_parse_error(message, &e, nullptr);
        std::fprintf(stderr, "bench_gst_seek: %s: %s\n", filter.c_str(), e->message);
        g_error_free(e);
        gst_message_unref(message);
        return true;
    };

    // 20 frames let the pipeline start before any timing; 15 ordinary frames come before each
    // seek.
    constexpr std::size_t kSettle = 20, kBetween = 15;
    bool ok = gst_element_set_state(pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE &&
              waitForFrames(kSettle) && !failed();
    std::vector<double> frameMs, seekMs, seekCpuMs;
    for (int s = 0; ok && s < seeks; ++s) {
        std::size_t before = 0;
        {
            std::lock_guard<std::mutex> hold(arrivals.lock);
            before = arrivals.times.size();
        }
        // The count is read after the previous seek's frame arrived, so waiting for 15 more keeps
        // that seek's gap out of the intervals below.
        ok = waitForFrames(before + kBetween) && !failed();
        if (!ok) break;
        {
            std::lock_guard<std::mutex> hold(arrivals.lock);
            const std::size_t n = arrivals.times.size();
            std::vector<double> intervals;
            // The last 15 arrivals give 14 intervals: with n = 50, i runs from 36 to 49.
            for (std::size_t i = n - kBetween + 1; i < n; ++i) {
                intervals.push_back(std::chrono::duration<double, std::milli>(arrivals.times[i] -
                                                                              arrivals.times[i - 1])
                                        .count());
            }
            frameMs.push_back(median(intervals));
            // Armed under the lock before the seek call, so that the first frame after the seek
            // cannot pass unseen.
            arrivals.seekAsked = true;
            arrivals.seekArrived = false;
        }
        // CPU of the whole process, all threads included, from before the seek until this thread
        // wakes after the frame.
        const double cpu0 = processCpuSeconds();
        const Clock::time_point t0 = Clock::now();
        // A flushing, accurate seek to 0; the wait below ends at the first buffer stamped 0 after
        // the seek was armed.
        ok = gst_element_seek_simple(
                 pipeline, GST_FORMAT_TIME,
                 static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                 0) != FALSE;
        std::unique_lock<std::mutex> hold(arrivals.lock);
        ok = ok && arrivals.changed.wait_for(hold, std::chrono::minutes(2),
                                             [&] { return arrivals.seekArrived; });
        if (!ok) break;
        // The seek time ends at the arrival stamped in the handoff, not at the moment this thread
        // wakes.
        seekMs.push_back(
            std::chrono::duration<double, std::milli>(arrivals.seekFrame - t0).count());
        seekCpuMs.push_back(1000.0 * (processCpuSeconds() - cpu0));
        // Disarmed while the lock is still held, so later PTS 0 frames are ignored until the next
        // seek.
        arrivals.seekAsked = false;
    }
    // A last bus check catches an error posted after the final wait.
    ok = ok && !failed();
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(bus);
    gst_object_unref(pipeline);
    if (!ok) {
        std::fprintf(stderr, "bench_gst_seek: %s: the pipeline stalled or failed\n",
                     filter.c_str());
        return result;
    }
    // frameMs is the median of the per-seek median intervals; the seek figures are medians over
    // the seeks.
    result.frameMs = median(frameMs);
    result.seekMs = median(seekMs);
    result.seekCpuMs = median(seekCpuMs);
    result.ok = true;
    return result;
}

}  // namespace

// Arguments are checked before gst_init; usage errors exit 2, and failed pipelines exit 1.
int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: bench_gst_seek WIDTH HEIGHT SEEKS\n");
        return 2;
    }
    const int width = std::atoi(argv[1]);
    const int height = std::atoi(argv[2]);
    const int seeks = std::atoi(argv[3]);
    if (width <= 0 || height <= 0 || seeks <= 0) {
        std::fprintf(stderr, "bench_gst_seek: WIDTH, HEIGHT and SEEKS must be positive\n");
        return 2;
    }
    gst_init(&argc, &argv);
    struct Row {
        const char* filter;
        const char* label;
    };
    // A pass-through GL filter as the baseline, then the element around a copy-only module, then
    // Wisptrail at its defaults and with heavier settings, all in the same pipeline description.
    const Row rows[] = {
        {"gleffects effect=identity", "gleffects effect=identity (pass-through GL filter)"},
        {"ffgl-copy", "ffgl-copy (the element around a module that only copies)"},
        {"ffgl-vyr-fx-wisptrail", "ffgl-vyr-fx-wisptrail, defaults"},
        {"ffgl-vyr-fx-wisptrail echoes=8 style=\"Neon Trails\"",
         "ffgl-vyr-fx-wisptrail echoes=8 style=\"Neon Trails\""},
    };
    std::printf(
        "| Flushing seek to 0 at %dx%d | ordinary frame ms | seek to first frame ms | "
        "÷ ordinary frame | process CPU ms in the seek |\n",
        width, height);
    std::printf("|---|---|---|---|---|\n");
    int failures = 0;
    for (const Row& row : rows) {
        const Result r = measure(row.filter, width, height, seeks);
        if (!r.ok) {
            ++failures;
            continue;
        }
        // The divisor is at least 1e-3 ms, so a zero ordinary-frame time cannot divide by zero.
        std::printf("| %s | %.1f | %.1f | %.1f | %.1f |\n", row.label, r.frameMs, r.seekMs,
                    r.seekMs / std::max(r.frameMs, 1e-3), r.seekCpuMs);
    }
    std::printf(
        "\nMedians of %d seeks per pipeline, each after 15 ordinary frames; an ordinary "
        "frame is the median arrival interval of the 15 frames before the seek.\n",
        seeks);
    // Exits 1 when any pipeline failed, even though the rows that succeeded were printed.
    return failures == 0 ? 0 : 1;
}
