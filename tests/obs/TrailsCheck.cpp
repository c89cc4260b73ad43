// Checks a screenshot of OBS with the "Neon Trails" look of Vyr FX Wisptrail on the demo
// figure standing still: the six neon echoes, each offset a step further, (green and pink,
// colours the figure itself has none of) cover a good part of the picture. OBS's own window has
// little of either. The scene is still, so the counts are those of one picture however fast OBS
// runs (15666 green and 12204 pink pixels with OBS 29's default theme); a missing echo or two
// falls below the bounds.
//
//   vyrfx_obs_trails_check <screenshot.png>     exit 0: trails seen; 1: not; 2: bad input
#include <algorithm>
#include <cstdio>
#include <string>

#include "Image.h"

namespace {

// Hue in degrees and saturation of an 8-bit colour.
void hueSaturation(const std::uint8_t* p, float& hue, float& saturation) {
    const float r = p[0] / 255.0f, g = p[1] / 255.0f, b = p[2] / 255.0f;
    const float high = std::max(r, std::max(g, b)), low = std::min(r, std::min(g, b));
    const float span = high - low;
    saturation = high > 0.0f ? span / high : 0.0f;
    if (span <= 0.0f) {
        hue = 0.0f;
    } else if (high == r) {
        hue = 60.0f * ((g - b) / span);
    } else if (high == g) {
        hue = 60.0f * ((b - r) / span + 2.0f);
    } else {
        hue = 60.0f * ((r - g) / span + 4.0f);
    }
    if (hue < 0.0f) hue += 360.0f;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <screenshot.png>\n", argv[0]);
        return 2;
    }
    render::Image shot;
    std::string error;
    if (!render::readPng(argv[1], shot, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    constexpr int kGreenWanted = 10000, kPinkWanted = 9000;
    int green = 0, pink = 0;
    for (int y = 0; y < shot.height; ++y) {
        for (int x = 0; x < shot.width; ++x) {
            const std::uint8_t* p = shot.pixel(x, y);
            float hue = 0.0f, saturation = 0.0f;
            hueSaturation(p, hue, saturation);
            const int value = std::max(p[0], std::max(p[1], p[2]));
            if (saturation < 0.5f || value < 80) continue;
            if (hue >= 80.0f && hue <= 170.0f) ++green;
            if (hue >= 300.0f && hue <= 345.0f) ++pink;
        }
    }
    std::printf("trails check: %d green and %d pink pixels (at least %d and %d wanted)\n", green,
                pink, kGreenWanted, kPinkWanted);
    return green >= kGreenWanted && pink >= kPinkWanted ? 0 : 1;
}
