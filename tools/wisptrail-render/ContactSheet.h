// Lays rendered frames out in a labelled grid.
#pragma once

#include <string>
#include <vector>

#include "Image.h"

namespace render {

// Width of one tile for frames of width x height: at most 320 pixels, never wider than the
// frame itself.
int contactTileWidth(int frameWidth);

// Builds the sheet from premultiplied frames (all of one size) and their labels: tiles
// scaled to contactTileWidth, five to a row, each over a checkerboard where it is
// transparent and with its label underneath. The result is straight RGBA, opaque.
Image buildContactSheet(const std::vector<Image>& frames, const std::vector<std::string>& labels);

}  // namespace render
