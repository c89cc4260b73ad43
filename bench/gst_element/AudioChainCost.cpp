// What the element's audio pad costs per buffer of live audio: buffers of a drum loop pushed
// into the pad of ffgl-vyr-fx-wisptrail from a live source pad of the benchmark's own, as
// pulsesrc pushes them, a little faster than real time (so that the follower's worker keeps
// up, as it does live). Each push is timed on the pushing thread's CPU clock, from
// gst_pad_push() to its return: GStreamer's push and the chain function (mapping the buffer,
// its running time, the mix-down and copy into the follower's ring). The heap allocations made
// through operator new by the whole process while the buffers are pushed are counted too.
//
//   bench_gst_audio_chain PUSHES
//
// Runs in the environment run-gst-bench.sh sets up (the build's plug-in and module). Prints a
// Markdown table; exits 1 when the element or its audio pad cannot be had.
#include <gst/gst.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/Measure.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/DrumLoop.h"

namespace {

double quantile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

gboolean answerLive(GstPad* pad, GstObject* parent, GstQuery* query) {
    if (GST_QUERY_TYPE(query) == GST_QUERY_LATENCY) {
        gst_query_set_latency(query, TRUE, 10 * GST_MSECOND, GST_CLOCK_TIME_NONE);
        return TRUE;
    }
    return gst_pad_query_default(pad, parent, query);
}

struct Case {
    const char* label;
    const char* format;
    int rate;
    int channels;
    int frames;  // a buffer
};

struct Figures {
    double median = 0.0, p99 = 0.0, worst = 0.0;
    std::uint64_t allocations = 0;
};

bool measure(const Case& c, int pushes, Figures& out) {
    GstElement* fx = gst_element_factory_make("ffgl-vyr-fx-wisptrail", nullptr);
    if (fx == nullptr) {
        std::fprintf(stderr, "bench_gst_audio_chain: no element ffgl-vyr-fx-wisptrail\n");
        return false;
    }
    gst_object_ref_sink(fx);
    GstPad* audio = gst_element_request_pad_simple(fx, "audio");
    GstPad* src = gst_pad_new("src", GST_PAD_SRC);
    gst_pad_set_query_function(src, answerLive);
    if (audio == nullptr || gst_pad_link(src, audio) != GST_PAD_LINK_OK) {
        std::fprintf(stderr, "bench_gst_audio_chain: no audio pad to link\n");
        return false;
    }
    gst_pad_set_active(src, TRUE);
    gst_pad_set_active(audio, TRUE);
    gst_pad_push_event(src, gst_event_new_stream_start("bench"));
    GstCaps* caps = gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, c.format, "layout",
                                        G_TYPE_STRING, "interleaved", "rate", G_TYPE_INT, c.rate,
                                        "channels", G_TYPE_INT, c.channels, nullptr);
    gst_pad_push_event(src, gst_event_new_caps(caps));
    gst_caps_unref(caps);
    GstSegment segment;
    gst_segment_init(&segment, GST_FORMAT_TIME);
    gst_pad_push_event(src, gst_event_new_segment(&segment));

    // The loop's samples in the buffer's format; each buffer wraps its part of them.
    fxtest::DrumLoop loop(c.rate, c.channels);
    loop.play(128.0, 24);
    const bool int16 = std::strcmp(c.format, "S16LE") == 0;
    std::vector<std::uint8_t> bytes;
    if (int16) {
        const std::vector<std::int16_t> pcm = loop.pcm16();
        bytes.resize(pcm.size() * 2);
        std::memcpy(bytes.data(), pcm.data(), bytes.size());
    } else {
        bytes.resize(loop.samples().size() * 4);
        std::memcpy(bytes.data(), loop.samples().data(), bytes.size());
    }
    const std::size_t bufferBytes =
        static_cast<std::size_t>(c.frames) * static_cast<std::size_t>(c.channels) * (int16 ? 2 : 4);
    const std::size_t inLoop = bytes.size() / bufferBytes;
    const double seconds = static_cast<double>(c.frames) / c.rate;
    // Four times faster than real time.
    const auto pause = std::chrono::duration<double>(seconds / 4.0);

    std::vector<double> times;
    times.reserve(static_cast<std::size_t>(pushes));
    const std::uint64_t before = fxalloc::processHeap().allocations;
    bool flowed = true;
    for (int i = 0; i < pushes && flowed; ++i) {
        GstBuffer* buffer = gst_buffer_new_wrapped_full(
            GST_MEMORY_FLAG_READONLY,
            bytes.data() + (static_cast<std::size_t>(i) % inLoop) * bufferBytes, bufferBytes, 0,
            bufferBytes, nullptr, nullptr);
        GST_BUFFER_PTS(buffer) = static_cast<GstClockTime>(i * seconds * GST_SECOND);
        const double start = bench::threadCpuSeconds();
        flowed = gst_pad_push(src, buffer) == GST_FLOW_OK;
        times.push_back(1e6 * (bench::threadCpuSeconds() - start));
        std::this_thread::sleep_for(pause);
    }
    out.allocations = fxalloc::processHeap().allocations - before;
    gst_pad_set_active(src, FALSE);
    gst_element_release_request_pad(fx, audio);
    gst_object_unref(audio);
    gst_object_unref(src);
    gst_object_unref(fx);
    if (!flowed) {
        std::fprintf(stderr, "bench_gst_audio_chain: the audio pad refused a buffer\n");
        return false;
    }
    out.median = quantile(times, 0.5);
    out.p99 = quantile(times, 0.99);
    out.worst = *std::max_element(times.begin(), times.end());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    gst_init(&argc, &argv);
    const int pushes = argc > 1 ? std::max(10, std::atoi(argv[1])) : 3000;
    const Case cases[] = {
        {"480 frames, 2 ch F32LE, 48 kHz (10 ms)", "F32LE", 48000, 2, 480},
        {"441 frames, 2 ch S16LE, 44.1 kHz (10 ms)", "S16LE", 44100, 2, 441},
        {"4096 frames, 8 ch F32LE, 192 kHz (21 ms)", "F32LE", 192000, 8, 4096},
    };
    std::printf(
        "| Live audio buffer into the audio pad | median | 99th percentile | worst | "
        "operator new calls |\n|---|---|---|---|---|\n");
    for (const Case& c : cases) {
        Figures f;
        if (!measure(c, pushes, f)) return 1;
        std::printf("| %s | %.1f us | %.1f us | %.1f us | %llu |\n", c.label, f.median, f.p99,
                    f.worst, static_cast<unsigned long long>(f.allocations));
    }
    std::printf(
        "\n%d pushes a row, each timed on the pushing thread's CPU clock (gst_pad_push "
        "to its return); operator new calls: the whole process's during the pushes.\n",
        pushes);
    return 0;
}
