// The read-only record of one accepted frame, handed to an effect's render hook.
#pragma once

#include <cstdint>

namespace fx {

struct FrameContext {
    std::uint32_t inputTexture = 0;  // GL texture name of input 0
    float maxUV[2] = {1.0f, 1.0f};   // u and v extent of the picture in its texture
    std::int32_t inputWidth = 0;     // input size in pixels
    std::int32_t inputHeight = 0;
    std::int32_t outputWidth = 0;  // instance viewport size; the input's where it is 0
    std::int32_t outputHeight = 0;
    double time = 0.0;             // effect time, seconds
    float deltaTime = 0.0f;        // seconds since the previous frame, clamped
    float bpm = 0.0f;              // tempo
    float barPhase = 0.0f;         // position in the 4-beat bar, 0 up to 1
    double beat = 0.0;             // beat position
    bool newBeat = false;          // a beat boundary was crossed since the last frame
    bool newBar = false;           // a bar boundary was crossed since the last frame
    std::uint32_t frameIndex = 0;  // frames accepted before this one (wraps)
};

}  // namespace fx
