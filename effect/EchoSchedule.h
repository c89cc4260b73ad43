// The per-frame echo schedule: history size, "Freeze Echo" hold, capture cadence, and the
// layer and opacity of each of the eight echo slots. Plain arithmetic, no GL, so it runs and
// is tested without a GPU.
#pragma once

#include <cstdint>

namespace echo {

constexpr std::int32_t kHistoryLayers = 48;
constexpr std::int32_t kLongestHistorySide = 1280;
constexpr std::int32_t kShortestHistorySide = 16;
constexpr float kBaseCaptureInterval = 1.0f / 30.0f;  // 0.033333335
constexpr float kDistanceRate = 30.0f;
constexpr std::int32_t kEchoSlots = 8;
constexpr float kEchoSpanLimit = 46.0f / 30.0f;  // 1.5333333
constexpr float kFreezeHold = 2.0f;
constexpr float kFadeFactor = 0.85f;
constexpr float kBeatAlphaFloor = 0.35f;
constexpr float kBeatAlphaSwing = 0.65f;
constexpr float kBeatAlphaDecay = 5.0f;
constexpr float kFlashPeak = 0.25f;
constexpr float kFlashDecay = 9.0f;
constexpr std::int32_t kStutterStyle = 9;
constexpr std::int32_t kRedPopDarkStyle = 1;
constexpr std::int32_t kCreamBackground = 0;
constexpr std::int32_t kBlackBackground = 1;

// Ring state carried from frame to frame by the effect.
struct EchoState {
    std::int32_t historyWrite = -1;  // ring index of the newest capture; -1 before the first
    std::int32_t historyFilled = 0;  // captures since the last (re)allocation, capped at 48
    float captureClock = 1.0f;       // seconds accumulated towards the next capture
    float freezeHold = 0.0f;         // seconds left of a "Freeze Echo" hold; <= 0 means none
};

// Parameter values as the parameter store holds them (options and switches as floats).
struct EchoParams {
    float style = 0.0f;
    float echoes = 1.0f;
    float echoDelay = 0.22f;
    float echoFade = 0.25f;
    float beatFlash = 0.0f;
    float background = 0.0f;
};

// What one frame brings to the schedule.
struct EchoInputs {
    float deltaTime = 0.0f;
    double beat = 0.0;
    EchoParams params;
    bool freezePressed = false;  // the "Freeze Echo" event fired since the previous frame
};

struct HistorySize {
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// The frame's decisions.
struct EchoPlan {
    bool capture = false;
    std::int32_t captureLayer = -1;  // the new historyWrite when capture is set
    std::int32_t style = 0;
    std::int32_t echoCount = 1;  // 1..8
    float delay = 0.0f;          // echo delay after the span limit
    float layer[kEchoSlots] = {};
    float alpha[kEchoSlots] = {};
    float flash = 0.0f;
    std::int32_t background = 0;
};

// History layer size for an output size: the longer side at most 1280, each side at least 16.
HistorySize historySize(std::int32_t outputWidth, std::int32_t outputHeight);

// Echo count from the stored "Echoes" value: nearest integer (halves away from zero), 1..8.
std::int32_t echoCountOf(float echoesValue);

// Option index from a stored option value: value + 0.5 truncated toward zero.
std::int32_t optionIndexOf(float optionValue);

// Everything up to and including the capture decision: the reset when the history was
// (re)allocated, style, freeze hold, echo count and delay, and the capture cadence. Advances
// historyWrite/historyFilled when the frame captures.
void planCapture(EchoState& state, bool historyReallocated, const EchoInputs& inputs,
                 EchoPlan& plan);

// The eight slot layers and alphas, the beat flash and the background, from the state as the
// capture left it. Needs the plan that planCapture filled.
void planEchoes(const EchoState& state, const EchoInputs& inputs, EchoPlan& plan);

// Both stages at once.
EchoPlan planFrame(EchoState& state, bool historyReallocated, const EchoInputs& inputs);

}  // namespace echo
