// fx::FxPlugin's clock and beat: the host's time and beat information, and the two steps every
// accepted frame takes (the effect clock, then the beat).
#include <cmath>

#include "framework/Clock.h"
#include "framework/FxPlugin.h"

namespace fx {

namespace {

constexpr double kFirstFrameStep = 1.0 / 60.0;
constexpr double kMaxFrameStep = 0.1;

}  // namespace

FFResult FxPlugin::SetTime(double) {
    // Accepted, but the effect clock runs on the monotonic clock, not on host time.
    return FF_SUCCESS;
}

void FxPlugin::SetBeatInfo(float bpm, float barPhase) {
    if (std::isfinite(bpm) && bpm > 1.0f && bpm < 1000.0f) hostBpm = bpm;
    if (std::isfinite(barPhase)) hostBarPhase = barPhase - std::floor(barPhase);
}

double FxPlugin::stepClock(FrameContext& context) {
    const double now = monotonicSeconds();
    const double fixedDelta = fixedDeltaSetting();
    // The first-frame step is used when no earlier reading exists (lastClockTime below zero) or
    // when the clock reads earlier than before. Steps are capped at 0.1 s, so a 2 s stall advances
    // effect time by only 0.1.
    double dt = kFirstFrameStep;
    if (fixedDelta > 0.0) {
        // lastClockTime is updated on the fixed path too, so a measured step never spans the
        // frames that used the fixed step.
        lastClockTime = now;
        dt = std::fmin(fixedDelta, kMaxFrameStep);
    } else {
        const double prev = lastClockTime;
        lastClockTime = now;
        if (prev >= 0.0) {
            const double d = now - prev;
            dt = d >= 0.0 ? std::fmin(d, kMaxFrameStep) : kFirstFrameStep;
        }
    }
    effectTime += dt;
    context.time = effectTime;
    context.deltaTime = static_cast<float>(dt);
    context.frameIndex = frameCounter;
    frameCounter += 1u;
    return dt;
}

void FxPlugin::stepBeat(FrameContext& context, double dt) {
    // Any change in the host's bar phase switches to host sync for good. A drop of more than half
    // a bar, such as 0.9 to 0.1, counts as a wrap into the next bar.
    if (hostBarPhase != prevHostBarPhase && prevHostBarPhase >= 0.0f) {
        if (prevHostBarPhase > hostBarPhase + 0.5f) barCount += 1.0;
        hostSynced = true;
    }
    double beat = 0.0;
    if (hostSynced) {
        // Four beats make a bar, so phase 0.25 with barCount 2 gives beat 9.
        beat = 4.0 * static_cast<double>(hostBarPhase) + 4.0 * barCount;
    } else {
        // When free-running at 120 bpm with dt 1/60, the beat advances by 1/30.
        freeBeat += static_cast<double>(hostBpm) * dt / 60.0;
        beat = freeBeat;
    }
    const double quarter = beat / 4.0;
    context.barPhase = static_cast<float>(quarter - std::floor(quarter));
    // On the first frame prevBeat is still negative, so no new beat or bar is reported. Later,
    // going from beat 3.98 to 4.01 sets both flags.
    if (prevBeat >= 0.0) {
        context.newBeat = std::floor(beat) != std::floor(prevBeat);
        context.newBar = std::floor(quarter) != std::floor(prevBeat / 4.0);
    } else {
        context.newBeat = false;
        context.newBar = false;
    }
    context.beat = beat;
    context.bpm = hostBpm;
    prevHostBarPhase = hostBarPhase;
    prevBeat = beat;
}

}  // namespace fx
