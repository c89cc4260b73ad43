/*
 * Carries out the host's steps for one frame: barPhaseAt turns a time and a tempo into a fraction
 * of a bar, hostFrame fills a HostFrame from a texture and a framebuffer, and HostFrameStep keeps
 * event indices pending until run() sends them high, calls the module, sends them low and clears
 * them.
 */
#include "host/HostFrameStep.h"

#include <algorithm>
#include <cmath>

namespace fxhost {

// 240 is 60 seconds times four beats a bar: 3 s at 120 bpm gives 1.5 bars, so the phase is 0.5.
float barPhaseAt(double seconds, double bpm) {
    const double bars = seconds * bpm / 240.0;
    return static_cast<float>(bars - std::floor(bars));
}

HostFrame hostFrame(const HostTexture& input, const HostFramebuffer& target) {
    HostFrame frame;
    frame.input = ffTexture(input);
    frame.target = {target.framebuffer(), target.width(), target.height()};
    return frame;
}

void HostFrameStep::reserveEvents(std::size_t count) {
    pending_.reserve(count);
}

bool HostFrameStep::raiseEvent(std::uint32_t index) {
    if (std::find(pending_.begin(), pending_.end(), index) != pending_.end()) return true;
    // The limit is the reserved capacity, so push_back below never reallocates.
    if (pending_.size() == pending_.capacity()) return false;
    pending_.push_back(index);
    return true;
}

bool HostFrameStep::run(const HostGl& gl, const PluginInstance& instance, const HostFrame& frame) {
    for (std::uint32_t index : pending_) instance.setFloat(index, 1.0f);
    if (frame.hasTime) {
        instance.setTime(frame.seconds);
        if (frame.bpm > 0.0) {
            instance.setBeatInfo(
                static_cast<float>(frame.bpm),
                frame.barPhase >= 0.0f ? frame.barPhase : barPhaseAt(frame.seconds, frame.bpm));
        }
    }
    // The state a module may expect at a frame's start: no pixel buffer in the way of its
    // uploads, the host's framebuffer bound, the viewport covering it.
    gl.glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, frame.target.framebuffer);
    gl.glViewport(0, 0, static_cast<GLsizei>(frame.target.width),
                  static_cast<GLsizei>(frame.target.height));
    const bool drawn = instance.process(frame.input, frame.target.framebuffer);
    // Events go low whether or not the module drew the frame.
    for (std::uint32_t index : pending_) instance.setFloat(index, 0.0f);
    pending_.clear();
    return drawn;
}

}  // namespace fxhost
