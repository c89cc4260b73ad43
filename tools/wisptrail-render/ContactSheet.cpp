/*
 * Builds a contact sheet: each frame is area-averaged down to a tile no wider than 320 pixels,
 * laid over a checkerboard where it is transparent, and placed up to five to a row on an opaque
 * dark grey background with its label centred underneath. Tile height comes from the first frame's
 * aspect ratio, so all frames are expected to share its size. One label scale is chosen for every
 * tile from the longest label, and each label is then cut from its end until it fits its tile.
 */
#include "ContactSheet.h"

#include <algorithm>
#include <cmath>

#include "BitmapFont.h"

namespace render {
namespace {

constexpr int kColumns = 5;
constexpr int kGap = 6;
constexpr std::uint8_t kSheetGrey = 24;

// Area-average downscale of a premultiplied picture.
Image scaleDown(const Image& src, int w, int h) {
    Image out;
    out.resize(w, h);
    // Each output pixel averages the box of source pixels that maps onto it; the max with y0 + 1
    // (and x0 + 1 below) keeps the box at least one pixel when the target is larger than the
    // source or the division rounds down.
    for (int y = 0; y < h; ++y) {
        int y0 = y * src.height / h;
        int y1 = std::max(y0 + 1, (y + 1) * src.height / h);
        for (int x = 0; x < w; ++x) {
            // Example: a 640-wide source scaled to 320 gives x = 0 the columns 0 and 1, so every
            // output pixel averages a 2 x 2 box.
            int x0 = x * src.width / w;
            int x1 = std::max(x0 + 1, (x + 1) * src.width / w);
            unsigned sum[4] = {0, 0, 0, 0};
            for (int sy = y0; sy < y1; ++sy) {
                for (int sx = x0; sx < x1; ++sx) {
                    const std::uint8_t* p = src.pixel(sx, sy);
                    for (int c = 0; c < 4; ++c) sum[c] += p[c];
                }
            }
            unsigned n = static_cast<unsigned>((y1 - y0) * (x1 - x0));
            std::uint8_t* o = out.pixel(x, y);
            // Adding n / 2 rounds to nearest rather than down; averaging premultiplied channels
            // weights each colour by its coverage.
            for (int c = 0; c < 4; ++c) o[c] = static_cast<std::uint8_t>((sum[c] + n / 2) / n);
        }
    }
    return out;
}

}  // namespace

int contactTileWidth(int frameWidth) {
    return std::max(1, std::min(frameWidth, 320));
}

Image buildContactSheet(const std::vector<Image>& frames, const std::vector<std::string>& labels) {
    Image sheet;
    if (frames.empty()) return sheet;
    const int fw = frames[0].width, fh = frames[0].height;
    const int tileW = contactTileWidth(fw);
    // Keeps the frame's aspect ratio: a 1920 x 1080 frame gets tileW 320 and tileH lround(1080 *
    // 320 / 1920) = 180.
    const int tileH =
        std::max(1, static_cast<int>(std::lround(static_cast<double>(fh) * tileW / fw)));
    std::size_t longest = 0;
    for (const std::string& l : labels) longest = std::max(longest, l.size());
    // Scale 2 is used only if a string as long as the longest label, plus 8 pixels of margin, fits
    // the tile; otherwise every label uses scale 1.
    const int scale = textWidth(std::string(longest, 'M'), 2) + 8 <= tileW ? 2 : 1;
    // Four pixels above the text (see the y passed to drawText) and four below.
    const int labelH = kGlyphHeight * scale + 8;

    const int count = static_cast<int>(frames.size());
    // Example: 7 frames give 5 columns and 2 rows; 3 frames give 3 columns and 1 row. kGap pixels
    // separate tiles and line every edge.
    const int cols = std::min(kColumns, count);
    const int rows = (count + cols - 1) / cols;
    sheet.resize(kGap + cols * (tileW + kGap), kGap + rows * (tileH + labelH + kGap));
    for (std::size_t i = 0; i < sheet.rgba.size(); i += 4) {
        sheet.rgba[i] = sheet.rgba[i + 1] = sheet.rgba[i + 2] = kSheetGrey;
        sheet.rgba[i + 3] = 255;
    }

    for (int i = 0; i < count; ++i) {
        const int ox = kGap + (i % cols) * (tileW + kGap);
        const int oy = kGap + (i / cols) * (tileH + labelH + kGap);
        Image tile = scaleDown(frames[static_cast<std::size_t>(i)], tileW, tileH);
        for (int y = 0; y < tileH; ++y) {
            for (int x = 0; x < tileW; ++x) {
                const std::uint8_t* p = tile.pixel(x, y);
                // Transparent parts show a checkerboard, as image editors do.
                std::uint8_t check = ((x / 8 + y / 8) % 2 == 0) ? 200 : 150;
                std::uint8_t* o = sheet.pixel(ox + x, oy + y);
                // Premultiplied colour over the checkerboard: out = colour + check * (255 - alpha)
                // / 255, rounded; a fully transparent pixel shows the check value, 200 or 150,
                // unchanged.
                unsigned inv = 255u - p[3];
                for (int c = 0; c < 3; ++c) {
                    unsigned v = p[c] + (check * inv + 127u) / 255u;
                    // The clamp guards against colour channels larger than alpha pushing the sum
                    // past 255.
                    o[c] = static_cast<std::uint8_t>(std::min(v, 255u));
                }
                o[3] = 255;
            }
        }
        std::string label = i < static_cast<int>(labels.size())
                                ? labels[static_cast<std::size_t>(i)]
                                : std::string();
        while (!label.empty() && textWidth(label, scale) > tileW - 4) label.pop_back();
        // Labels are trimmed to leave 2 pixels each side, then centred under the tile.
        drawText(sheet, ox + (tileW - textWidth(label, scale)) / 2, oy + tileH + 4, label, scale,
                 235, 235, 235);
    }
    return sheet;
}

}  // namespace render
