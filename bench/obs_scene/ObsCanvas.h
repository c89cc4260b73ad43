// OBS's canvas as the OBS benchmarks run it: OpenGL renderer, NV12 output in BT.709 partial
// range (what an encoder takes), bicubic scaling, conversion on the GPU.
#pragma once

#include <cstdint>

struct ObsCanvas {
    std::uint32_t fpsNum = 60, fpsDen = 1;
    std::uint32_t width = 320, height = 180;
};

// Resets OBS's video to `canvas`; OBS's core must be started. False (and a message on the
// standard error stream) when OBS cannot make it.
bool resetObsCanvas(const ObsCanvas& canvas);
