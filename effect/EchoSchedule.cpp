/*
 * Turns a frame's inputs and the ring state carried between frames into an EchoPlan in two ordered
 * stages. planCapture updates the state: the reallocation reset, the freeze hold, the delay limit
 * and the capture cadence. planEchoes then reads that state to place each slot's layer and
 * opacity, the flash and the background.
 */
#include "effect/EchoSchedule.h"

#include <algorithm>
#include <cmath>

namespace echo {

namespace {

// Nearest integer with halves away from zero, as a 32-bit int. Values far outside the int
// range (and NaN) are pinned instead of overflowing the conversion.
std::int32_t roundToInt(float v) {
    const float r = std::round(v);
    // The negated test also catches NaN, since every comparison with NaN is false.
    if (!(r > -2147483648.0f)) {
        return INT32_MIN;
    }
    // INT32_MAX as a float rounds up to 2^31, the first value the cast cannot hold.
    if (r >= 2147483648.0f) {
        return INT32_MAX;
    }
    return static_cast<std::int32_t>(r);
}

std::int32_t truncToInt(float v) {
    if (!(v > -2147483648.0f)) {
        return INT32_MIN;
    }
    if (v >= 2147483648.0f) {
        return INT32_MAX;
    }
    return static_cast<std::int32_t>(v);
}

}  // namespace

// Example: 1920x1080 scales by 1280/1920 to 1280x720; 4x3000 gives 2x1280, widened to 16x1280; 0x0
// gives 16x16.
HistorySize historySize(std::int32_t outputWidth, std::int32_t outputHeight) {
    // The output size comes from the host's unsigned viewport: a side of 2^31 or more reads
    // as negative here. It counts as 0, so the history never grows beyond its cap.
    outputWidth = std::max(outputWidth, 0);
    outputHeight = std::max(outputHeight, 0);
    const std::int32_t longest = std::max(outputWidth, outputHeight);
    // 1280 / 0 is +infinity, which the min below turns into 1.
    float scale = longest == 0
                      ? INFINITY
                      : static_cast<float>(kLongestHistorySide) / static_cast<float>(longest);
    scale = std::min(scale, 1.0f);
    HistorySize size;
    size.width =
        std::max(roundToInt(static_cast<float>(outputWidth) * scale), kShortestHistorySide);
    size.height =
        std::max(roundToInt(static_cast<float>(outputHeight) * scale), kShortestHistorySide);
    return size;
}

std::int32_t echoCountOf(float echoesValue) {
    return std::clamp(roundToInt(echoesValue), 1, kEchoSlots);
}

std::int32_t optionIndexOf(float optionValue) {
    return truncToInt(optionValue + 0.5f);
}

void planCapture(EchoState& state, bool historyReallocated, const EchoInputs& inputs,
                 EchoPlan& plan) {
    if (historyReallocated) {
        // The clock at 1 s lets the next unfrozen frame capture at once at the base 1/30 s
        // interval, and write -1 puts that capture on layer 0.
        state.captureClock = 1.0f;
        state.historyWrite = -1;
        state.historyFilled = 0;
    }

    plan.style = optionIndexOf(inputs.params.style);

    if (inputs.freezePressed) {
        // The press frame's own deltaTime already counts against the 2 s hold, and the capture
        // clock keeps running while the hold lasts.
        state.freezeHold = kFreezeHold - inputs.deltaTime;
    } else if (state.freezeHold > 0.0f) {
        state.freezeHold -= inputs.deltaTime;
    }

    plan.echoCount = echoCountOf(inputs.params.echoes);
    float delay = inputs.params.echoDelay;
    const float count = static_cast<float>(plan.echoCount);
    // Keeps the oldest echo within 46 captures: 8 echoes at 0.3 s become 0.1917 s, and slot 8 then
    // lies round(8 * 0.1917 * 30) = 46 layers back in the 48-layer ring.
    if (delay * count > kEchoSpanLimit) {
        delay = kEchoSpanLimit / count;
    }
    plan.delay = delay;

    state.captureClock += inputs.deltaTime;
    float interval = kBaseCaptureInterval;
    // Stutter captures once per delay, so slot k is simply k layers back.
    if (plan.style == kStutterStyle && delay > kBaseCaptureInterval) {
        interval = delay;
    }
    plan.capture = false;
    plan.captureLayer = -1;
    if (state.freezeHold <= 0.0f && state.captureClock >= interval) {
        // The remainder keeps the cadence from drifting, and whole extra intervals are dropped so
        // a frame captures at most once: 0.04 s at 1/30 s leaves 0.0067 s.
        state.captureClock = std::fmod(state.captureClock, interval);
        state.historyFilled = std::min(state.historyFilled + 1, kHistoryLayers);
        state.historyWrite = (state.historyWrite + 1) % kHistoryLayers;
        plan.capture = true;
        plan.captureLayer = state.historyWrite;
    }
}

void planEchoes(const EchoState& state, const EchoInputs& inputs, EchoPlan& plan) {
    const bool beatFlash = inputs.params.beatFlash > 0.5f;
    const float beatFraction = static_cast<float>(inputs.beat - std::floor(inputs.beat));
    // The gain is 1.0 on the beat, 0.536 a quarter beat later and about 0.354 just before the next
    // beat.
    const float beatGain =
        kBeatAlphaSwing *
            static_cast<float>(std::exp(static_cast<double>(-kBeatAlphaDecay * beatFraction))) +
        kBeatAlphaFloor;
    const float fadeBase = 1.0f - kFadeFactor * inputs.params.echoFade;
    // The newest layer is distance 0, so filled - 1 is the oldest reachable; the floor of 1 keeps
    // the clamp bounds ordered when fewer than two captures exist.
    const std::int32_t span = std::max(1, state.historyFilled - 1);

    for (std::int32_t i = 0; i < kEchoSlots; ++i) {
        const std::int32_t k = i + 1;
        std::int32_t distance = k;
        if (plan.style != kStutterStyle) {
            distance = roundToInt((static_cast<float>(k) * plan.delay) * kDistanceRate);
        }
        const std::int32_t d = std::clamp(distance, 1, span);
        // C++ % keeps the dividend's sign, so 48 is added before the second %: write 2 and
        // distance 5 give -3, then 45.
        const std::int32_t layer =
            ((state.historyWrite - d) % kHistoryLayers + kHistoryLayers) % kHistoryLayers;

        float alpha = static_cast<float>(std::pow(static_cast<double>(fadeBase), i));
        if (beatFlash) {
            alpha *= beatGain;
        }
        if (state.historyFilled < 2) {
            alpha = 0.0f;
        }
        plan.layer[i] = static_cast<float>(layer);
        plan.alpha[i] = alpha;
    }

    plan.flash = 0.0f;
    if (beatFlash) {
        plan.flash = kFlashPeak *
                     static_cast<float>(std::exp(static_cast<double>(-kFlashDecay * beatFraction)));
    }

    plan.background = optionIndexOf(inputs.params.background);
    if (plan.style == kRedPopDarkStyle && plan.background == kCreamBackground) {
        plan.background = kBlackBackground;
    }
}

EchoPlan planFrame(EchoState& state, bool historyReallocated, const EchoInputs& inputs) {
    EchoPlan plan;
    planCapture(state, historyReallocated, inputs, plan);
    planEchoes(state, inputs, plan);
    return plan;
}

}  // namespace echo
