// The element's request pad "audio" and the pacing between the music and the frames (see
// ElementAudio.h and docs/GSTREAMER.md).
#include "gst/ElementAudio.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>

#include "gst/Element.h"

#define GST_CAT_DEFAULT ffglgst::ffglDebug

namespace ffglgst {

namespace {

constexpr const char* kAudioCaps =
    "audio/x-raw, format = (string) { F32LE, S16LE }, layout = (string) interleaved, "
    "rate = (int) [ 8000, 192000 ], channels = (int) [ 1, 8 ]";

// Holds the lock of an AudioSide for a scope.
class Locked {
  public:
    explicit Locked(AudioSide& audio) : audio_(audio) { g_mutex_lock(&audio_.lock); }
    ~Locked() { g_mutex_unlock(&audio_.lock); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

  private:
    AudioSide& audio_;
};

void signal(AudioSide& a) {
    g_cond_broadcast(&a.changed);
}

double toSeconds(GstClockTime t) {
    return static_cast<double>(t) / GST_SECOND;
}

// A follower for audio that is live (its own worker thread) or not (analysed by the video
// streaming thread). Null when it cannot be made (no memory).
std::unique_ptr<fxbeat::BeatFollower> makeFollower(bool live) {
    try {
        return std::make_unique<fxbeat::BeatFollower>(
            fxbeat::FollowerSettings{},
            live ? fxbeat::BeatFollower::Worker::Thread : fxbeat::BeatFollower::Worker::Manual);
    } catch (const std::exception&) {
        return nullptr;
    }
}

// ---- audio streaming thread -------------------------------------------------------------

// Audio that is not live waits here until the frames have come as far as `start` (the frame
// whose middle lies after it has been announced). Returns GST_FLOW_OK to go in, GST_FLOW_EOS
// when the frames have ended, GST_FLOW_FLUSHING when the element flushes, stops or lets the
// pad go.
GstFlowReturn waitForFrames(AudioSide& a, GstPad* pad, double start) {
    Locked held(a);
    for (;;) {
        if (a.audioFlushing || a.stopping || a.pad != pad) return GST_FLOW_FLUSHING;
        if (a.videoEnded) return GST_FLOW_EOS;
        if (a.anyAllowed && a.allowedIn == a.audioSought && start < a.allowedUntil) {
            return GST_FLOW_OK;
        }
        // Everything before this buffer is in: a frame whose middle comes before it may go on.
        if (!a.anyReached || a.reached != start) {
            a.reached = start;
            a.anyReached = true;
            signal(a);
        }
        g_cond_wait(&a.changed, &a.lock);
    }
}

// The buffer's samples into the follower, without allocating: mapped when it is one memory,
// else copied out a whole number of frames at a time.
void pushSamples(AudioSide& a, fxbeat::BeatFollower& follower, GstBuffer* buffer,
                 std::size_t frames, double start) {
    if (frames == 0) return;
    const auto bpf = static_cast<std::size_t>(a.bytesPerFrame);
    if (gst_buffer_n_memory(buffer) == 1) {
        GstMapInfo map;
        if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return;
        follower.pushInterleaved(map.data, a.format, a.channels, a.rate, frames, start);
        gst_buffer_unmap(buffer, &map);
        return;
    }
    const std::size_t chunk = a.scratch.size() / bpf;
    for (std::size_t done = 0; done < frames;) {
        const std::size_t n = std::min(chunk, frames - done);
        gst_buffer_extract(buffer, done * bpf, a.scratch.data(), n * bpf);
        follower.pushInterleaved(a.scratch.data(), a.format, a.channels, a.rate, n,
                                 start + static_cast<double>(done) / a.rate);
        done += n;
    }
}

GstFlowReturn audioChain(GstPad* pad, GstObject* parent, GstBuffer* buffer) {
    AudioSide& a = stateOf(parent).audio;
    fxbeat::BeatFollower* follower = a.follower.get();  // see AudioSide::follower
    if (follower == nullptr || a.bytesPerFrame == 0) {
        gst_buffer_unref(buffer);
        return GST_FLOW_NOT_NEGOTIATED;
    }
    // Where the buffer starts on the running time (before the segment's start it is negative).
    double start = a.nextSeconds;
    bool timed = a.hasNext;
    if (GST_BUFFER_PTS_IS_VALID(buffer)) {
        guint64 running = 0;
        const gint sign = gst_segment_to_running_time_full(&a.segment, GST_FORMAT_TIME,
                                                           GST_BUFFER_PTS(buffer), &running);
        if (sign != 0) {
            start = sign * toSeconds(running);
            timed = true;
        }
    }
    if (!timed) {  // no time and nothing before it to continue from: nowhere to put it
        gst_buffer_unref(buffer);
        return GST_FLOW_OK;
    }
    const std::size_t frames = gst_buffer_get_size(buffer) / static_cast<gsize>(a.bytesPerFrame);
    if (a.live != 1) {
        const GstFlowReturn go = waitForFrames(a, pad, start);
        if (go != GST_FLOW_OK) {
            gst_buffer_unref(buffer);
            return go;
        }
    }
    pushSamples(a, *follower, buffer, frames, start);
    a.nextSeconds = start + static_cast<double>(frames) / a.rate;
    a.hasNext = true;
    gst_buffer_unref(buffer);
    if (a.live != 1) {
        Locked held(a);
        signal(a);  // a frame waiting may analyse what came in
    }
    return GST_FLOW_OK;
}

bool takeCaps(GstElement* element, AudioSide& a, GstPad* pad, GstCaps* caps) {
    // Read from the fields themselves: the channels' positions do not matter here, so caps of
    // more than two channels without a channel mask (which GstAudioInfo refuses) are taken too.
    const GstStructure* s = gst_caps_get_structure(caps, 0);
    const gchar* format = gst_structure_get_string(s, "format");
    const gchar* layout = gst_structure_get_string(s, "layout");
    gint rate = 0, channels = 0;
    if (!gst_caps_is_fixed(caps) || format == nullptr ||
        (layout != nullptr && std::strcmp(layout, "interleaved") != 0) ||
        !gst_structure_get_int(s, "rate", &rate) ||
        !gst_structure_get_int(s, "channels", &channels) || rate < fxbeat::BeatFollower::kMinRate ||
        rate > fxbeat::BeatFollower::kMaxRate || channels < 1 ||
        channels > fxbeat::BeatFollower::kMaxChannels) {
        return false;
    }
    if (std::strcmp(format, "F32LE") == 0) {
        a.format = fxbeat::SampleFormat::Float32;
        a.bytesPerFrame = 4 * channels;
    } else if (std::strcmp(format, "S16LE") == 0) {
        a.format = fxbeat::SampleFormat::Int16;
        a.bytesPerFrame = 2 * channels;
    } else {
        return false;
    }
    a.channels = channels;
    a.rate = rate;
    if (a.follower != nullptr) return true;  // a new rate or layout: the follower takes it
    const bool live = upstreamIsLive(pad);
    std::unique_ptr<fxbeat::BeatFollower> made = makeFollower(live);
    if (made == nullptr) {
        GST_ELEMENT_ERROR(element, RESOURCE, NO_SPACE_LEFT,
                          ("not enough memory to follow the beat of the audio"), (nullptr));
        a.bytesPerFrame = 0;
        return false;
    }
    GST_INFO_OBJECT(element, "following the beat of %s audio at %d Hz, %d channels",
                    live ? "live" : "non-live", a.rate, a.channels);
    Locked held(a);
    a.follower = std::move(made);
    a.live = live ? 1 : 0;
    signal(a);
    return true;
}

// Whether a side's flush of seek `seqnum` pairs with the other side's: the seek was passed up
// both pads (the newest such, or the one the other side, at `otherSought`, has flushed for).
bool soughtByBoth(const AudioSide& a, std::uint32_t seqnum, std::uint32_t otherSought) {
    return seqnum == a.bothSought || seqnum == otherSought;
}

// After an audio flush (seek `seqnum`): a fresh follower for the new segment (the old one is
// destroyed after the lock, its worker joined).
void startAudioAfresh(AudioSide& a, std::uint32_t seqnum) {
    std::unique_ptr<fxbeat::BeatFollower> fresh;
    if (a.follower != nullptr) fresh = makeFollower(a.live == 1);
    gst_segment_init(&a.segment, GST_FORMAT_TIME);
    a.hasNext = false;
    {
        Locked held(a);
        a.audioFlushing = false;
        if (soughtByBoth(a, seqnum, a.videoSought)) a.audioSought = seqnum;
        a.anyReached = false;
        a.audioEnded = false;
        a.dropsReported = 0;
        std::swap(a.follower, fresh);
        if (a.follower == nullptr) a.bytesPerFrame = 0;  // the next caps make one
        signal(a);
    }
}

gboolean audioEvent(GstPad* pad, GstObject* parent, GstEvent* event) {
    GstElement* element = GST_ELEMENT(parent);
    AudioSide& a = stateOf(parent).audio;
    gboolean result = TRUE;
    switch (GST_EVENT_TYPE(event)) {
        case GST_EVENT_CAPS: {
            GstCaps* caps = nullptr;
            gst_event_parse_caps(event, &caps);
            result = takeCaps(element, a, pad, caps) ? TRUE : FALSE;
            break;
        }
        case GST_EVENT_SEGMENT:
            gst_event_copy_segment(event, &a.segment);
            if (a.segment.format != GST_FORMAT_TIME) {
                GST_ELEMENT_WARNING(element, STREAM, FORMAT,
                                    ("the audio pad takes audio with times, not %s segments",
                                     gst_format_get_name(a.segment.format)),
                                    (nullptr));
                gst_segment_init(&a.segment, GST_FORMAT_TIME);
                result = FALSE;
            }
            a.hasNext = false;
            break;
        case GST_EVENT_GAP: {
            // No audio from the gap's start to its end: the frames need not wait for it.
            GstClockTime timestamp = GST_CLOCK_TIME_NONE, duration = GST_CLOCK_TIME_NONE;
            gst_event_parse_gap(event, &timestamp, &duration);
            if (GST_CLOCK_TIME_IS_VALID(timestamp)) {
                const GstClockTime end =
                    GST_CLOCK_TIME_IS_VALID(duration) ? timestamp + duration : timestamp;
                guint64 running = 0;
                const gint sign =
                    gst_segment_to_running_time_full(&a.segment, GST_FORMAT_TIME, end, &running);
                if (sign != 0) {
                    Locked held(a);
                    a.reached = sign * toSeconds(running);
                    a.anyReached = true;
                    signal(a);
                }
            }
            break;
        }
        case GST_EVENT_EOS: {
            // The last tempo keeps running.
            Locked held(a);
            a.audioEnded = true;
            signal(a);
            break;
        }
        case GST_EVENT_FLUSH_START: {
            Locked held(a);
            a.audioFlushing = true;
            signal(a);
            break;
        }
        case GST_EVENT_FLUSH_STOP:
            startAudioAfresh(a, gst_event_get_seqnum(event));
            break;
        case GST_EVENT_STREAM_START: {
            Locked held(a);
            a.audioEnded = false;
            break;
        }
        default:
            break;  // nothing of the audio goes on downstream
    }
    gst_event_unref(event);
    return result;
}

gboolean audioQuery(GstPad* pad, GstObject*, GstQuery* query) {
    switch (GST_QUERY_TYPE(query)) {
        case GST_QUERY_CAPS: {
            GstCaps* filter = nullptr;
            gst_query_parse_caps(query, &filter);
            GstCaps* caps = gst_pad_get_pad_template_caps(pad);
            if (filter != nullptr) {
                GstCaps* both = gst_caps_intersect_full(filter, caps, GST_CAPS_INTERSECT_FIRST);
                gst_caps_unref(caps);
                caps = both;
            }
            gst_query_set_caps_result(query, caps);
            gst_caps_unref(caps);
            return TRUE;
        }
        case GST_QUERY_ACCEPT_CAPS: {
            GstCaps* caps = nullptr;
            gst_query_parse_accept_caps(query, &caps);
            GstCaps* accepted = gst_pad_get_pad_template_caps(pad);
            gst_query_set_accept_caps_result(query, gst_caps_is_subset(caps, accepted));
            gst_caps_unref(accepted);
            return TRUE;
        }
        case GST_QUERY_DRAIN:
            return TRUE;  // nothing is held back
        default:
            return FALSE;
    }
}

// ---- the pad's life (application thread) ------------------------------------------------

GstPad* requestAudioPad(GstElement* element, GstPadTemplate* templ, const gchar*, const GstCaps*) {
    AudioSide& a = stateOf(element).audio;
    // Made before the lock is taken (nothing of GStreamer is called with it held).
    GstPad* pad = gst_pad_new_from_template(templ, "audio");
    gst_pad_set_chain_function(pad, audioChain);
    gst_pad_set_event_function(pad, audioEvent);
    gst_pad_set_query_function(pad, audioQuery);
    bool taken = false;  // one audio pad an element
    {
        Locked held(a);
        taken = a.pad != nullptr;
        if (!taken) {
            a.pad = pad;
            a.audioSought = a.videoSought;  // it joins the frames' segment
            a.anyReached = false;
            a.audioEnded = false;
            a.audioFlushing = false;
            a.live = -1;
            a.liveAsked = false;
            a.bytesPerFrame = 0;
            a.hasNext = false;
            gst_segment_init(&a.segment, GST_FORMAT_TIME);
        }
    }
    if (taken) {
        gst_object_unref(gst_object_ref_sink(pad));
        return nullptr;
    }
    gst_element_add_pad(element, pad);  // activated when the element is running
    return pad;
}

void releaseAudioPad(GstElement* element, GstPad* pad) {
    AudioSide& a = stateOf(element).audio;
    {
        Locked held(a);
        if (a.pad != pad) return;
        a.pad = nullptr;  // the frames stop following; a waiting buffer lets go
        signal(a);
    }
    gst_pad_set_active(pad, FALSE);  // returns once the chain function has
    gst_element_remove_pad(element, pad);
    std::unique_ptr<fxbeat::BeatFollower> gone;
    {
        Locked held(a);
        std::swap(gone, a.follower);
        a.live = -1;
        a.liveAsked = false;
        a.bytesPerFrame = 0;
    }
}

}  // namespace

AudioSide::AudioSide() {
    g_mutex_init(&lock);
    g_cond_init(&changed);
    gst_segment_init(&segment, GST_FORMAT_TIME);
}

AudioSide::~AudioSide() {
    follower.reset();
    g_cond_clear(&changed);
    g_mutex_clear(&lock);
}

void installAudioPad(GstElementClass* klass) {
    GstCaps* caps = gst_caps_from_string(kAudioCaps);
    gst_element_class_add_pad_template(
        klass, gst_pad_template_new("audio", GST_PAD_SINK, GST_PAD_REQUEST, caps));
    gst_caps_unref(caps);
    klass->request_new_pad = requestAudioPad;
    klass->release_pad = releaseAudioPad;
}

// ---- video streaming thread -------------------------------------------------------------

namespace {

// Whether the frame whose middle is at `middle` must wait for the audio: neither side live,
// the audio pad linked, and the audio of this segment not yet in up to the middle (or the
// audio's flush of the newest seek of both still to come, after the frames').
bool mustWait(const AudioSide& a, double middle, bool videoLive) {
    if (videoLive || a.live == 1 || a.stopping || a.videoFlushing || a.pad == nullptr ||
        !gst_pad_is_linked(a.pad)) {
        return false;
    }
    if (a.audioSought != a.videoSought) return a.videoSought == a.bothSought;
    if (a.audioEnded) return false;
    return !a.anyReached || a.reached < middle;
}

// Before a frame that may wait, with no lock held: whether audio that has not said yet (no caps)
// is live, asked of its linked upstream once (the question is a query made and freed). Music
// whose format comes only with its first data (a stream not yet arrived, a decoder) is never
// waited for when its source is live.
void askWhetherAudioIsLive(AudioSide& a) {
    GstPad* pad = nullptr;
    {
        Locked held(a);
        if (a.live >= 0 || a.liveAsked || a.pad == nullptr || !gst_pad_is_linked(a.pad)) return;
        a.liveAsked = true;
        pad = GST_PAD(gst_object_ref(a.pad));
    }
    const bool live = upstreamIsLive(pad);
    {
        Locked held(a);
        if (live && a.live < 0 && a.pad == pad) {
            a.live = 1;
            signal(a);
        }
    }
    gst_object_unref(pad);
}

// Audio that is not live is analysed here, under the lock (the chain function then waits).
void analyse(AudioSide& a) {
    if (a.live == 0 && a.follower != nullptr && a.audioSought == a.videoSought) {
        a.follower->drain();
    }
}

}  // namespace

FrameAudio audioForFrame(GstElement* element, AudioSide& a, bool hasTime, double seconds,
                         double halfFrame, bool videoLive) {
    FrameAudio out;
    std::uint64_t dropped = 0;
    if (hasTime && !videoLive) askWhetherAudioIsLive(a);
    {
        Locked held(a);
        if (a.pad == nullptr) return out;
        out.present = true;
        if (hasTime) {
            const double middle = seconds + halfFrame;
            if (!a.anyAllowed || a.allowedIn != a.videoSought) {
                a.allowedIn = a.videoSought;
                a.allowedUntil = middle;
                a.anyAllowed = true;
            } else {
                a.allowedUntil = std::max(a.allowedUntil, middle);
            }
            signal(a);
            while (mustWait(a, middle, videoLive)) {
                analyse(a);
                g_cond_wait(&a.changed, &a.lock);
            }
        }
        analyse(a);
        if (a.follower != nullptr && a.audioSought == a.videoSought) {
            out.grid = a.follower->latest();
            const fxbeat::FollowerStats stats = a.follower->stats();
            if (stats.dropped > a.dropsReported) {
                if (a.dropsReported == 0) dropped = stats.dropped;
                a.dropsReported = stats.dropped;
            }
        }
    }
    if (dropped > 0) {
        GST_ELEMENT_WARNING(element, RESOURCE, BUSY,
                            ("the beat follower fell behind the audio; some audio was not heard"),
                            ("%" G_GUINT64_FORMAT " blocks dropped so far", dropped));
    }
    return out;
}

void audioSeesVideoEvent(AudioSide& a, GstEvent* event) {
    switch (GST_EVENT_TYPE(event)) {
        case GST_EVENT_FLUSH_START: {
            Locked held(a);
            a.videoFlushing = true;
            signal(a);
            break;
        }
        case GST_EVENT_FLUSH_STOP: {
            const std::uint32_t seqnum = gst_event_get_seqnum(event);
            Locked held(a);
            a.videoFlushing = false;
            a.videoEnded = false;
            if (soughtByBoth(a, seqnum, a.audioSought)) a.videoSought = seqnum;
            signal(a);
            break;
        }
        case GST_EVENT_EOS: {
            Locked held(a);
            a.videoEnded = true;
            signal(a);
            break;
        }
        default:
            break;
    }
}

void audioBeforeStateChange(AudioSide& a, GstStateChange transition) {
    Locked held(a);
    switch (transition) {
        case GST_STATE_CHANGE_READY_TO_PAUSED:
            a.stopping = false;
            a.bothSought = a.audioSought = a.videoSought = GST_SEQNUM_INVALID;
            a.anyAllowed = a.anyReached = false;
            a.audioEnded = a.audioFlushing = a.videoFlushing = a.videoEnded = false;
            break;
        case GST_STATE_CHANGE_PAUSED_TO_READY:
            a.stopping = true;  // no wait outlives the pads' deactivation
            signal(a);
            break;
        default:
            break;
    }
}

void audioAfterStateChange(AudioSide& a, GstStateChange transition) {
    if (transition != GST_STATE_CHANGE_PAUSED_TO_READY) return;
    std::unique_ptr<fxbeat::BeatFollower> gone;
    Locked held(a);
    std::swap(gone, a.follower);  // the next run makes a fresh one at its caps
    a.live = -1;
    a.liveAsked = false;
    a.bytesPerFrame = 0;
    a.hasNext = false;
    gst_segment_init(&a.segment, GST_FORMAT_TIME);
}

void forwardSeekToAudio(GstElement* element, AudioSide& a, GstEvent* seek) {
    const std::uint32_t seqnum = gst_event_get_seqnum(seek);
    GstPad* pad = nullptr;
    bool live = false;
    {
        Locked held(a);
        if (a.pad == nullptr || a.bothSought == seqnum) return;
        a.bothSought = seqnum;
        pad = GST_PAD(gst_object_ref(a.pad));
        live = a.live == 1;
    }
    GstSeekFlags flags = GST_SEEK_FLAG_NONE;
    gst_event_parse_seek(seek, nullptr, nullptr, &flags, nullptr, nullptr, nullptr, nullptr);
    const bool linked = gst_pad_is_linked(pad) != FALSE;
    const bool sought = linked && gst_pad_push_event(pad, gst_event_ref(seek)) != FALSE;
    gst_object_unref(pad);
    if (sought || (flags & GST_SEEK_FLAG_FLUSH) == 0) return;
    // No flush comes from the audio: the frames of the new segment must not wait for one. Live
    // music follows no position in the picture: that it cannot seek loses nothing.
    if (linked && !live) {
        GST_ELEMENT_WARNING(element, STREAM, FAILED,
                            ("the audio upstream cannot seek; its beat no longer matches the "
                             "picture"),
                            (nullptr));
    }
    Locked held(a);
    a.audioSought = seqnum;
    signal(a);
}

void audioSeesVideoRefuse(AudioSide& a, std::uint32_t seqnum) {
    // No flush comes from the picture: the audio of the new segment must not wait for one. The
    // frames go on in their segment, now counted as this seek's, the frames already announced
    // with them (one may be waiting for the audio).
    Locked held(a);
    if (seqnum != a.bothSought) return;
    if (a.anyAllowed && a.allowedIn == a.videoSought) a.allowedIn = seqnum;
    a.videoSought = seqnum;
    signal(a);
}

}  // namespace ffglgst
