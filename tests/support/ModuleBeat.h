// The module's side of the beat, for tests of what hosts send with code 38: how an FFGL
// module of ours turns the bpm and bar phase a host sends into its beat, and when it flashes.
// Written from the module's documented rule, apart from the module's code, so that a test can
// watch thousands of frames without GL:
//   - a bpm is taken only when finite and 1 < bpm < 1000; a finite bar phase x is kept as
//     x - floor(x) in single precision;
//   - the first time the kept bar phase differs from the previous frame's, the module follows
//     the host for good: beat = 4 * phase + 4 * bars, where bars goes up when the phase falls
//     by more than half a bar between frames; before that its beat runs free at its tempo;
//   - a frame brings a new beat when floor(beat) differs from the previous frame's, a new bar
//     when floor(beat / 4) does.
#pragma once

#include <cmath>

namespace fxtest {

class ModuleBeat {
  public:
    // Code 38 between frames.
    void setBeatInfo(float bpm, float barPhase) {
        if (std::isfinite(bpm) && bpm > 1.0f && bpm < 1000.0f) bpm_ = bpm;
        if (std::isfinite(barPhase)) hostPhase_ = barPhase - std::floor(barPhase);
    }

    // One drawn frame, `seconds` after the last.
    void frame(double seconds) {
        startedFollowing = false;
        if (hostPhase_ != previousHostPhase_ && previousHostPhase_ >= 0.0f) {
            if (previousHostPhase_ > hostPhase_ + 0.5f) bars_ += 1.0;
            if (!following) startedFollowing = true;
            following = true;
        }
        double now;
        if (following) {
            now = 4.0 * static_cast<double>(hostPhase_) + 4.0 * bars_;
        } else {
            freeBeat_ += static_cast<double>(bpm_) * seconds / 60.0;
            now = freeBeat_;
        }
        newBeat = previousBeat_ >= 0.0 && std::floor(now) != std::floor(previousBeat_);
        newBar = previousBeat_ >= 0.0 && std::floor(now / 4.0) != std::floor(previousBeat_ / 4.0);
        step = previousBeat_ >= 0.0 ? now - previousBeat_ : 0.0;
        previousHostPhase_ = hostPhase_;
        previousBeat_ = now;
        beat = now;
    }

    // After each frame.
    double beat = 0.0;
    double step = 0.0;  // beat - the previous frame's beat
    bool newBeat = false;
    bool newBar = false;
    bool following = false;
    bool startedFollowing = false;  // this frame: the beat jumped to the host's

  private:
    float bpm_ = 120.0f;
    float hostPhase_ = 0.0f;
    float previousHostPhase_ = -1.0f;
    double bars_ = 0.0;
    double freeBeat_ = 0.0;
    double previousBeat_ = -1.0;
};

}  // namespace fxtest
