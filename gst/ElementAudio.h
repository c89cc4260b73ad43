// The element's request pad "audio": music in, its beat followed (fxbeat::BeatFollower) and
// handed to the frames. What runs where (docs/GSTREAMER.md, "The beat of the music"):
//   - the audio streaming thread (the pad's chain and event functions) mixes each buffer into
//     the follower, keyed to its running time; it never allocates and never runs the tracker.
//     When the audio is not live it is paced by the frames, as an aggregator's pads are: a
//     buffer that starts at or after the middle of the newest frame announced waits for the
//     next frame;
//   - the video streaming thread, before each frame goes to the GL thread, takes the
//     follower's grid for it (audioForFrame). When neither side is live it first waits until
//     the audio up to the frame's middle is in (or the audio has ended) and analyses it on its
//     own thread, so that a file gives the same frames on every run whatever the threads do;
//   - the GL thread only reads what the video streaming thread handed it, and never waits.
// Live audio is analysed on the follower's own worker thread and never waited for.
#pragma once

#include <gst/gst.h>

#include <array>
#include <cstdint>
#include <memory>

#include "beat/BeatFollower.h"
#include "host/TempoClock.h"

namespace ffglgst {

struct ElementState;

// What the video streaming thread hands the GL thread for one frame.
struct FrameAudio {
    bool present = false;  // an audio pad is there: its grid (when valid) is followed
    fxhost::BeatGrid grid;
};

// The audio side of one element. Members are grouped by the thread that owns them.
struct AudioSide {
    AudioSide();
    ~AudioSide();
    AudioSide(const AudioSide&) = delete;
    AudioSide& operator=(const AudioSide&) = delete;

    // The audio streaming thread's (set by serialised events, read by the chain function).
    GstSegment segment;
    fxbeat::SampleFormat format = fxbeat::SampleFormat::Float32;
    int channels = 0;
    int rate = 0;
    int bytesPerFrame = 0;  // 0: no caps yet
    double nextSeconds = 0.0;
    bool hasNext = false;  // nextSeconds is where a buffer without a time starts
    // A buffer of several memories is read through this, a whole number of frames at a time.
    std::array<std::uint8_t, 16384> scratch{};

    // Under `lock`, signalled on `changed` by every change below.
    GMutex lock;
    GCond changed;
    GstPad* pad = nullptr;  // the request pad while it is there
    // Made at the audio's first caps, afresh at each audio flush, gone with the pad. The chain
    // function uses it without the lock: it is only replaced on the audio streaming thread
    // (serialised events), or with the pad deactivated.
    std::unique_ptr<fxbeat::BeatFollower> follower;
    // The audio upstream: 1 live, 0 not, -1 not known yet. Known at the audio's first caps, or
    // earlier when the frames have asked the upstream (once: liveAsked) and it said live.
    int live = -1;
    bool liveAsked = false;
    // The seeks passed up both pads, as an aggregator passes them up its pads (seqnums): the
    // newest, and on each side the last whose flush that side has had, or that it refused (so
    // that no flush comes). The frames and the audio play the same segment while the two
    // sides agree; a flush of one side alone (its source sought on its own) pairs with nothing.
    std::uint32_t bothSought = GST_SEQNUM_INVALID;
    std::uint32_t audioSought = GST_SEQNUM_INVALID;
    std::uint32_t videoSought = GST_SEQNUM_INVALID;
    // The newest frame's middle (running time) and the videoSought it was announced in: audio
    // that starts before it may go in.
    double allowedUntil = 0.0;
    bool anyAllowed = false;
    std::uint32_t allowedIn = GST_SEQNUM_INVALID;
    // The audio is in up to here: every buffer that starts before it has gone into the
    // follower (set when a buffer waits to go in, and by gaps).
    double reached = 0.0;
    bool anyReached = false;
    bool audioEnded = false;
    bool audioFlushing = false;
    bool videoFlushing = false;
    bool videoEnded = false;
    bool stopping = false;
    std::uint64_t dropsReported = 0;  // the follower's dropped blocks already warned of
};

// The pad template, request and release, in the element class being initialised.
void installAudioPad(GstElementClass* klass);

// Video streaming thread, before each frame with running time `seconds` (`hasTime` false: none)
// whose middle lies `halfFrame` seconds later. `videoLive` is whether the video upstream is
// live.
FrameAudio audioForFrame(GstElement* element, AudioSide& audio, bool hasTime, double seconds,
                         double halfFrame, bool videoLive);

// Video streaming thread / any thread: the video sink pad's flushes and end, for the pacing.
void audioSeesVideoEvent(AudioSide& audio, GstEvent* event);

// The element's state changes: before chaining up (stops every wait on the way down) and
// after (the follower goes once the pads are inactive).
void audioBeforeStateChange(AudioSide& audio, GstStateChange transition);
void audioAfterStateChange(AudioSide& audio, GstStateChange transition);

// A seek arriving at the source pad is passed up the audio pad too, so that the music seeks
// with the picture, before it goes up the video sink pad; when the video upstream refuses a
// flushing one, audioSeesVideoRefuse(its seqnum) after. Any thread.
void forwardSeekToAudio(GstElement* element, AudioSide& audio, GstEvent* seek);
void audioSeesVideoRefuse(AudioSide& audio, std::uint32_t seqnum);

}  // namespace ffglgst
