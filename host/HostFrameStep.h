// What a host does for one frame of one effect instance, written once for every host we ship
// (the renderer, the GStreamer element and the OBS filter through ModuleGlWork, the benchmarks
// and the tests): send the time and the beat, raise the events pressed since the last frame,
// bind the target framebuffer and its viewport, have the module draw (code 17), and drop the
// events again. Hosts that promise the
// same pictures for the same input share these calls and their order.
//
// Not to be confused with the module's process-wide clock step (FXVYR_FIXED_DT, which
// decides how far the module's clock moves per frame): this is the host's side of a frame.
//
// Typical use, on the thread that drives the instance, with its GL context current:
//   fxhost::HostFrameStep step;
//   step.reserveEvents(description.parameters.size());   // once; the only allocation
//   per frame:
//     if (pressed) step.raiseEvent(index);               // sent high for this frame only
//     fxhost::HostFrame frame = fxhost::hostFrame(texture, framebuffer);
//     frame.seconds = t; frame.bpm = bpm;                // or a TempoClock's bpm and bar phase
//     if (!step.run(gl, instance, frame)) ...            // the module refused the frame
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/FfglAbi.h"
#include "host/HostGl.h"
#include "host/PluginHost.h"

namespace fxhost {

// The bar phase in [0, 1) at `seconds` for `bpm`, four beats a bar, as hosts send it with
// code 38. `bpm` > 0.
float barPhaseAt(double seconds, double bpm);

// Where the module draws: a framebuffer of the host and the size of its viewport (origin 0,0).
struct FrameTarget {
    GLuint framebuffer = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// One frame as a host hands it over.
struct HostFrame {
    bool hasTime = true;     // false: no time is sent (a buffer without a timestamp), nor a beat
    double seconds = 0.0;    // code 20, the host's time of this frame
    double bpm = 0.0;        // > 0: code 38 with bpm and the bar phase below; else none
    float barPhase = -1.0f;  // with bpm: in [0, 1) (a TempoClock's) is sent as it is; negative:
                             // the steady tempo's barPhaseAt(seconds, bpm)
    FfTexture input{};       // the one input texture of code 17
    FrameTarget target;      // bound, with its viewport, before code 17
};

// A frame of `input` drawn into the whole of `target`, with the defaults above for time and
// beat. No GL call.
HostFrame hostFrame(const HostTexture& input, const HostFramebuffer& target);

// One per instance. Not thread-safe: every call comes from the one thread that drives the
// instance at a time. Apart from reserveEvents() nothing allocates.
class HostFrameStep {
  public:
    HostFrameStep() = default;
    HostFrameStep(const HostFrameStep&) = delete;
    HostFrameStep& operator=(const HostFrameStep&) = delete;
    HostFrameStep(HostFrameStep&&) = default;
    HostFrameStep& operator=(HostFrameStep&&) = default;

    // Room for `count` distinct events pending at once (the module's parameter count is
    // always enough). Allocates; call it before the first frame. No GL, no module call.
    void reserveEvents(std::size_t count);

    // Event parameter `index` is sent 1 just before the next frame and 0 just after it. A
    // second raise of the same event before that frame is the same press. False (and the
    // event is not raised) when more distinct events are pending than reserveEvents() made
    // room for. No GL, no module call, no allocation.
    bool raiseEvent(std::uint32_t index);

    // Events raised for the next frame, in the order they were raised.
    const std::vector<std::uint32_t>& pendingEvents() const { return pending_; }

    // One frame: the pending events high (code 8), time (code 20) and beat (code 38) when
    // `frame` has them, GL_PIXEL_UNPACK_BUFFER unbound, the target framebuffer bound and the
    // viewport set to its size, code 17 with `frame.input`, then the events low again and
    // forgotten. Returns whether the module drew the frame (code 17 answered success); the
    // events are dropped either way. The target stays bound afterwards. Needs the instance's
    // GL context current on the calling thread; allocates nothing.
    bool run(const HostGl& gl, const PluginInstance& instance, const HostFrame& frame);

  private:
    std::vector<std::uint32_t> pending_;
};

}  // namespace fxhost
