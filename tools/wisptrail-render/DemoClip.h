// The built-in demo clip: a dancing figure drawn in code, with a real alpha matte.
#pragma once

#include "Image.h"

namespace render {

enum class DemoScreen { Transparent, Green, Blue };

// Draws frame `time` (seconds) of the dancing figure into `out` (width x height, straight
// RGBA). With DemoScreen::Transparent everything outside the figure has alpha 0 and the
// figure's anti-aliased edge has fractional alpha; with a screen the picture is opaque.
void drawDemoFrame(double time, int width, int height, DemoScreen screen, Image& out);

}  // namespace render
