// A small built-in 5x7 bitmap font for labels on pictures (upper case, digits, punctuation).
#pragma once

#include <string>

#include "Image.h"

namespace render {

// Pixels one glyph cell takes at scale 1, including one column of spacing.
constexpr int kGlyphAdvance = 6;
constexpr int kGlyphHeight = 7;

// Width in pixels of `text` drawn at `scale`.
int textWidth(const std::string& text, int scale);

// Draws `text` with its top-left corner at (x, y), each font pixel a scale x scale block of
// the given opaque colour. Lower case is drawn as upper case; unknown characters as '?'.
// Anything outside the image is clipped.
void drawText(Image& image, int x, int y, const std::string& text, int scale, std::uint8_t r,
              std::uint8_t g, std::uint8_t b);

}  // namespace render
