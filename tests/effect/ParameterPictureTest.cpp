// Pictures that pin where every host parameter reaches the picture. The built module is loaded
// by path and driven through plugMain as a host drives it, on a designed clip: a bar 4 pixels
// wide on a transparent 64 x 16 input, moving 2 pixels right per frame, in four bands of 4 rows
// (bottom to top):
//   0  opaque white;
//   1  opaque grey of luma 0.388 (inside the soft edge of the luma keys);
//   2  opaque green-ish (0.2, 0.6, 0.2) in the left half, blue-ish (0.2, 0.2, 0.6) in the right
//      half (inside the soft edge of the green and blue screen keys);
//   3  alpha 0.4 with colour bytes above the alpha (204, 102, 51, 102): straight colour
//      (2, 1, 0.5), as a host that does not premultiply sends it.
// CTest runs the binary with FXVYR_FIXED_DT=0.016666667: the history captures every second
// frame (0, 2, 4, ...), so with "Echoes" 3 and "Echo Delay" 1/30 s (the clip's settings) echo k
// shows the bar as it was 2k frames before the newest capture, 4k pixels left of the performer
// on an even last frame: performer and echoes never overlap.
//
// Each row moves one parameter (or a small set) off a context and is checked three ways:
//   - every pixel equals the picture computed here from the documented formulas, within 2/255;
//   - the regions the row names (background, performer, echoes) are exactly the regions where
//     that computed picture differs from the context's;
//   - every pixel outside the change equals the module's own picture of the context (within 1).
// The rows run every look against each colour, the duotone, the beat flash, the keys with their
// threshold and softness, the echo offsets with their edge skip, fade, count, delay, the Stutter
// cadence, the backgrounds, the colour-within-alpha limit, "Mix", and an output wider than the
// history (capture at the history's size).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "host/FfglAbi.h"
#include "host/Frames.h"
#include "host/PluginHost.h"
#include "tests/support/GlTestSupport.h"

namespace {

using Colour = std::array<double, 3>;
using Rgba = std::array<double, 4>;
using Bytes = std::array<std::uint8_t, 4>;

// ---- The clip ------------------------------------------------------------------------------

struct Clip {
    const char* name;
    int width, height;
    bool banded;   // the four bands above; otherwise the bar is opaque white
    int bar;       // bar width, pixels
    int step;      // pixels the bar moves per frame
    int lastLeft;  // the bar's left column on the last frame
};

constexpr Clip kSmall{"small", 64, 16, true, 4, 2, 40};
// The same bar ending at the left edge (echo 1 records it in the first four columns) and leaving
// past the right edge (echo 1 records it in the last two).
constexpr Clip kLeftEdge{"left edge", 64, 16, true, 4, 2, 4};
constexpr Clip kRightEdge{"right edge", 64, 16, true, 4, 2, 66};
// Wider than the history: the history is 1280 x 16 (1600 x 8 scaled by 0.8, the height raised
// to 16), so the capture pass must draw at that size for the echo to land under the bar.
constexpr Clip kWide{"wide", 1600, 8, false, 100, 60, 800};

int barLeft(const Clip& clip, int frame, int lastFrame) {
    return clip.lastLeft - clip.step * (lastFrame - frame);
}

Bytes texel(const Clip& clip, int frame, int lastFrame, int x, int y) {
    const int column = x - barLeft(clip, frame, lastFrame);
    if (column < 0 || column >= clip.bar) return {0, 0, 0, 0};
    if (!clip.banded) return {255, 255, 255, 255};
    switch (y * 4 / clip.height) {
        case 0:
            return {255, 255, 255, 255};
        case 1:
            return {99, 99, 99, 255};
        case 2:
            return column < clip.bar / 2 ? Bytes{51, 153, 51, 255} : Bytes{51, 51, 153, 255};
        default:
            return {204, 102, 51, 102};
    }
}

std::vector<std::uint8_t> framePixels(const Clip& clip, int frame, int lastFrame) {
    std::vector<std::uint8_t> pixels;
    pixels.reserve(static_cast<std::size_t>(clip.width) * clip.height * 4);
    for (int y = 0; y < clip.height; ++y) {
        for (int x = 0; x < clip.width; ++x) {
            const Bytes b = texel(clip, frame, lastFrame, x, y);
            pixels.insert(pixels.end(), b.begin(), b.end());
        }
    }
    return pixels;
}

// ---- Settings and rows ---------------------------------------------------------------------

struct Set {
    std::string name;
    float value;
};
using Settings = std::vector<Set>;

Settings colour(const std::string& name, float r, float g, float b) {
    return {{name, r}, {name + "_green", g}, {name + "_blue", b}};
}

Settings operator+(Settings a, const Settings& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Every picture starts from these: three echoes, one capture apart.
const Settings& clipSettings() {
    static const Settings settings = {{"Echoes", 3.0f}, {"Echo Delay", 1.0f / 30.0f}};
    return settings;
}

constexpr double kStep = 0.016666667;  // FXVYR_FIXED_DT

// Regions of the picture a row may name.
enum Region : unsigned { kBackground = 1, kPerformer = 2, kEchoes = 4 };

struct Row {
    std::string name;
    Settings context;      // shared with the picture the row is compared with
    Settings change;       // what the row moves
    unsigned changes = 0;  // the regions that must change, and the only ones that may
    int lastFrame = 8;
    float barPhase = 0.25f;  // host bar phase on the last frame (before it 0): beat 4 x phase
    // Frame shown by echo slot k at [k - 1]; empty: 2k frames before the newest capture.
    std::vector<int> shows;
    const Clip* clip = &kSmall;
};

// Failure messages name the row, not its bytes.
void PrintTo(const Row& row, std::ostream* out) {
    *out << row.name;
}

// ---- The picture from the documented formulas ---------------------------------------------

struct Scene {
    const Clip* clip;
    int lastFrame;
    double beat;
    std::vector<int> shows;
    std::map<std::string, float> values;

    double v(const std::string& name) const { return values.at(name); }
    Colour rgb(const std::string& name) const {
        return {v(name), v(name + "_green"), v(name + "_blue")};
    }
    int option(const std::string& name) const { return static_cast<int>(v(name) + 0.5); }
};

double smoothstep(double e0, double e1, double x) {
    const double t = std::clamp((x - e0) / (e1 - e0), 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

double luma(const Colour& c) {
    return 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2];
}

Colour mixColour(const Colour& a, const Colour& b, double t) {
    return {a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t};
}

Colour scale(const Colour& c, double s) {
    return {c[0] * s, c[1] * s, c[2] * s};
}

Colour hsv2rgb(double h, double s, double v) {
    Colour out;
    const double offsets[3] = {1.0, 2.0 / 3.0, 1.0 / 3.0};
    for (int i = 0; i < 3; ++i) {
        const double f = h + offsets[i] - std::floor(h + offsets[i]);
        const double p = std::fabs(f * 6.0 - 3.0);
        out[i] = v * (1.0 + (std::clamp(p - 1.0, 0.0, 1.0) - 1.0) * s);
    }
    return out;
}

Rgba toFloat(const Bytes& b) {
    return {b[0] / 255.0, b[1] / 255.0, b[2] / 255.0, b[3] / 255.0};
}

Colour unpremul(const Rgba& c) {
    if (c[3] > 1e-5) return {c[0] / c[3], c[1] / c[3], c[2] / c[3]};
    return {0.0, 0.0, 0.0};
}

double matteOf(const Rgba& pm, int mode, double thr, double soft) {
    const Colour c = unpremul(pm);
    const double a = pm[3] > 1e-5 ? pm[3] : 0.0;
    double m = 1.0;
    if (mode == 1) m = smoothstep(thr - soft, thr + soft + 1e-4, luma(c));
    if (mode == 2) m = 1.0 - smoothstep(thr - soft, thr + soft + 1e-4, luma(c));
    if (mode == 3) m = 1.0 - smoothstep(thr, thr + soft + 1e-4, c[1] - std::max(c[0], c[2]));
    if (mode == 4) m = 1.0 - smoothstep(thr, thr + soft + 1e-4, c[2] - std::max(c[0], c[1]));
    return mode == 5 ? 1.0 : m * a;
}

Colour despill(Colour c, int mode) {
    if (mode == 3) c[1] = std::min(c[1], std::max(c[0], c[2]));
    if (mode == 4) c[2] = std::min(c[2], std::max(c[0], c[1]));
    return c;
}

double stored(double v) {
    return std::round(std::clamp(v, 0.0, 1.0) * 255.0) / 255.0;
}

Colour duotone(double L, const Colour& dark, const Colour& light, double detail) {
    return mixColour(light, mixColour(dark, light, smoothstep(0.12, 0.62, L)), detail);
}

Colour echoColour(const Scene& s, int style, int k, double L) {
    const Colour tint = s.rgb("Ghost Tint");
    Colour c;
    switch (style) {
        case 0:
        case 1:
        case 3: {
            const double grey = 0.15 + (0.98 - 0.15) * smoothstep(0.15, 0.85, 1.0 - L);
            c = scale(tint, grey);
            break;
        }
        case 2:
            c = scale(k % 2 == 1 ? Colour{0.95, 0.12, 0.10} : Colour{0.05, 0.85, 0.55},
                      0.55 + 0.6 * L);
            break;
        case 4: {
            const double hue = 0.83 + 0.11 * k;
            c = scale(hsv2rgb(hue - std::floor(hue), 0.85, 1.0), 0.6 + 0.6 * L);
            break;
        }
        case 5: {
            const double time = static_cast<float>((s.lastFrame + 1) * kStep);
            const double hue = 0.13 * k + 0.1 * time;
            c = hsv2rgb(hue - std::floor(hue), 0.9, 1.0);
            break;
        }
        case 6: {
            const Colour shadow = s.rgb("Shadow Color");
            c = {0.05 + 0.15 * shadow[0], 0.05 + 0.15 * shadow[1], 0.05 + 0.15 * shadow[2]};
            break;
        }
        case 7:
            c = scale(Colour{0.6, 0.9, 1.0}, (1.0 - L) * 1.2);
            break;
        case 8:
            c = scale(tint, 0.5 + 0.6 * L);
            break;
        default:
            c = scale(tint, 1.0 - L);
            break;
    }
    for (double& x : c) x = std::clamp(x, 0.0, 1.0);
    return c;
}

struct Expected {
    Rgba colour;
    unsigned cover = kBackground;  // what lies on top there: background, an echo, the performer
    bool checked = true;  // false where the history's own filtering decides (edges, wide clip)
};

Expected expectedPixel(const Scene& s, int x, int y) {
    const Clip& clip = *s.clip;
    const int F = s.lastFrame;
    const int style = s.option("Style");
    const int mode = s.option("Subject Key");
    const double thr = s.v("Key Threshold");
    const double soft = s.v("Key Softness");
    int background = s.option("Background");
    if (style == 1 && background == 0) background = 1;

    Expected e;
    const Rgba src = toFloat(texel(clip, F, F, x, y));
    const double m = matteOf(src, mode, thr, soft);
    const Colour rgb = despill(unpremul(src), mode);
    const double L = luma(rgb);

    Rgba o;
    switch (background) {
        case 0:
            o = {0.902, 0.886, 0.851, 1.0};
            break;
        case 1:
            o = {0.0, 0.0, 0.0, 1.0};
            break;
        case 2:
            o = {1.0, 1.0, 1.0, 1.0};
            break;
        case 3:
            o = {src[0] * (1 - m), src[1] * (1 - m), src[2] * (1 - m), src[3] * (1 - m)};
            break;
        case 4:
            o = {0.0, 0.0, 0.0, 0.0};
            break;
        default: {
            const Colour c = s.rgb("Background Color");
            o = {c[0], c[1], c[2], 1.0};
        }
    }

    // Echoes, oldest first. History texels lie on output pixels (for the small clip), so each
    // echo pixel reads one captured texel of the frame its slot shows.
    const bool flashOn = s.v("Beat Flash") > 0.5;
    const double f = s.beat - std::floor(s.beat);
    const double gain = flashOn ? 0.65 * std::exp(-5.0 * f) + 0.35 : 1.0;
    const double fadeBase = static_cast<float>(1.0f - 0.85f * static_cast<float>(s.v("Echo Fade")));
    const int echoes = std::clamp(static_cast<int>(std::round(s.v("Echoes"))), 1, 8);
    const bool exactHistory = clip.width <= 1280 && clip.height <= 1280;
    for (int k = echoes; k >= 1; --k) {
        const double gu = (x + 0.5) / clip.width - s.v("Echo Offset X") * k;
        const double gv = (y + 0.5) / clip.height - s.v("Echo Offset Y") * k;
        if (gu < 0.0 || gv < 0.0 || gu > 1.0 || gv > 1.0) continue;
        const int hx = std::min(static_cast<int>(gu * clip.width), clip.width - 1);
        const int hy = std::min(static_cast<int>(gv * clip.height), clip.height - 1);
        const int frame = s.shows.at(static_cast<std::size_t>(k - 1));
        const int left = barLeft(clip, frame, F);
        if (hx >= left && hx < left + clip.bar) e.cover = kEchoes;
        if (!exactHistory && (std::abs(hx - left) <= 2 || std::abs(hx - left - clip.bar) <= 2)) {
            e.checked = false;
        }
        const Rgba h = toFloat(texel(clip, frame, F, hx, hy));
        const double hl = stored(luma(despill(unpremul(h), mode)));
        const double hm = stored(matteOf(h, mode, thr, soft));
        const double a = hm * std::pow(fadeBase, k - 1) * gain;
        if (a <= 0.001) continue;
        const Colour g = echoColour(s, style, k, hl);
        for (int c = 0; c < 3; ++c) o[c] = g[c] * a + o[c] * (1 - a);
        o[3] = a + o[3] * (1 - a);
    }

    // The performer.
    const int left = barLeft(clip, F, F);
    if (x >= left && x < left + clip.bar) e.cover = kPerformer;
    Colour pc = rgb;
    if (style == 0 || style == 1 || style == 8 || style == 9) {
        pc = duotone(L, s.rgb("Shadow Color"), s.rgb("Fill Color"), s.v("Detail"));
    } else if (style == 7) {
        pc = {0.85 * (1 - L) + 0.1 * L, 1.0 * (1 - L) + 0.4 * L, 1.0 * (1 - L) + 0.6 * L};
    }
    const double flash = flashOn ? 0.25 * std::exp(-9.0 * f) : 0.0;
    pc = mixColour(pc, {1.0, 1.0, 1.0}, flash);
    for (int c = 0; c < 3; ++c) o[c] = pc[c] * m + o[c] * (1 - m);
    o[3] = m + o[3] * (1 - m);

    // No colour channel above alpha, then the mix with the input.
    const double mix = s.v("Mix");
    for (int c = 0; c < 4; ++c) {
        const double limited = c < 3 ? std::min(o[c], o[3]) : o[3];
        e.colour[c] = std::clamp(src[c] + (limited - src[c]) * mix, 0.0, 1.0);
    }
    return e;
}

std::string describePixel(const Scene& s, const Expected& e, int x, int y) {
    std::ostringstream out;
    out << "(" << x << "," << y << ") ";
    out << (e.cover == kPerformer ? "performer" : e.cover == kEchoes ? "echo" : "background");
    if (s.clip->banded && e.cover != kBackground) out << " band " << y * 4 / s.clip->height;
    return out.str();
}

std::string regionNames(unsigned regions) {
    std::string out;
    if (regions & kBackground) out += "background ";
    if (regions & kPerformer) out += "performer ";
    if (regions & kEchoes) out += "echoes ";
    return out.empty() ? "nothing" : out;
}

std::string bytesText(const std::uint8_t* p) {
    return "(" + std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]) +
           "," + std::to_string(p[3]) + ")";
}

std::string expectedText(const Rgba& c) {
    std::ostringstream out;
    out.precision(1);
    out << std::fixed << "(" << c[0] * 255 << "," << c[1] * 255 << "," << c[2] * 255 << ","
        << c[3] * 255 << ")";
    return out.str();
}

// ---- The rows ------------------------------------------------------------------------------

struct Look {
    const char* name;
    float style;
    unsigned versusRedPop;  // what changes when this look replaces "Red Pop"
    bool duotone;           // performer in "Fill Color" / "Shadow Color" by "Detail"
    bool tinted;            // echoes times "Ghost Tint"
    bool shadowEchoes;      // echoes from "Shadow Color"
};

const Look kLooks[] = {
    {"RedPop", 0, 0, true, true, false},
    // A cream background turns black: every half-covered pixel changes with it.
    {"RedPopDark", 1, kBackground | kPerformer | kEchoes, true, true, false},
    {"RgbTrail", 2, kPerformer | kEchoes, false, false, false},
    {"GhostNegative", 3, kPerformer, false, true, false},
    {"NeonTrails", 4, kPerformer | kEchoes, false, false, false},
    {"RainbowEcho", 5, kPerformer | kEchoes, false, false, false},
    {"ShadowTrail", 6, kPerformer | kEchoes, false, false, true},
    {"XRay", 7, kPerformer | kEchoes, false, false, false},
    {"DuotoneCustom", 8, kEchoes, true, true, false},
    {"Stutter", 9, kEchoes, true, true, false},
};

const char* const kKeys[] = {"InputAlpha",  "BrightSubject", "DarkSubject",
                             "GreenScreen", "BlueScreen",    "WholePicture"};

std::vector<Row> rows() {
    const unsigned all = kBackground | kPerformer | kEchoes;
    std::vector<Row> out;
    // Adds a row and returns it for the fields that differ from the clip's.
    auto add = [&out](std::string name, Settings context, Settings change,
                      unsigned changes) -> Row& {
        Row row;
        row.name = std::move(name);
        row.context = std::move(context);
        row.change = std::move(change);
        row.changes = changes;
        out.push_back(std::move(row));
        return out.back();
    };

    // Every look against each parameter that may or may not reach it.
    for (const Look& look : kLooks) {
        const std::string n = look.name;
        const Settings style = {{"Style", look.style}};
        add(n, {}, style, look.versusRedPop);
        add(n + "_FillColor", style, colour("Fill Color", 0.2f, 0.7f, 0.4f),
            look.duotone ? kPerformer : 0u);
        add(n + "_ShadowColor", style, colour("Shadow Color", 0.3f, 0.1f, 0.7f),
            (look.duotone ? kPerformer : 0u) | (look.shadowEchoes ? kEchoes : 0u));
        add(n + "_GhostTint", style, colour("Ghost Tint", 0.5f, 0.8f, 0.25f),
            look.tinted ? kEchoes : 0u);
        add(n + "_Detail", style, {{"Detail", 0.0f}}, look.duotone ? kPerformer : 0u);
        // On the beat: the echo alpha gain is 1 and the flash its full quarter, which must
        // reach the performer only.
        add(n + "_BeatFlashOnTheBeat", style, {{"Beat Flash", 1.0f}}, kPerformer);
    }
    // The hue of the rainbow turns by 0.1 per second: 0.065 after 39 frames.
    add("RainbowEcho_HueTurnsWithTime", {{"Style", 5.0f}}, {}, 0).lastFrame = 38;
    // Half a beat after it: the echoes dim to 0.403 of their alpha; the flash is under a level.
    add("BeatFlash_HalfABeatAfterDimsTheEchoes", {}, {{"Beat Flash", 1.0f}}, kEchoes).barPhase =
        0.125f;

    // Subject keys, and their threshold and softness where they apply.
    for (int mode = 1; mode <= 5; ++mode) {
        add(std::string("SubjectKey_") + kKeys[mode], {},
            {{"Subject Key", static_cast<float>(mode)}}, mode == 5 ? all : kPerformer | kEchoes);
    }
    for (int mode = 0; mode <= 5; ++mode) {
        const bool keyed = mode >= 1 && mode <= 4;
        const Settings key = {{"Subject Key", static_cast<float>(mode)}};
        add(std::string("KeyThreshold_") + kKeys[mode], key, {{"Key Threshold", 0.3f}},
            keyed ? kPerformer | kEchoes : 0u);
        add(std::string("KeySoftness_") + kKeys[mode], key, {{"Key Softness", 0.2f}},
            keyed ? kPerformer | kEchoes : 0u);
    }

    // Backgrounds.
    add("Background_Black", {}, {{"Background", 1.0f}}, all);
    add("Background_White", {}, {{"Background", 2.0f}}, all);
    add("Background_OriginalBackground", {}, {{"Background", 3.0f}}, all);
    add("Background_Transparent", {}, {{"Background", 4.0f}}, all);
    add("Background_CustomColor", {},
        Settings{{"Background", 5.0f}} + colour("Background Color", 0.2f, 0.5f, 0.7f), all);
    add("BackgroundColor_Custom", {{"Background", 5.0f}},
        colour("Background Color", 0.2f, 0.5f, 0.7f), all);
    add("BackgroundColor_IgnoredOnCream", {}, colour("Background Color", 0.2f, 0.5f, 0.7f), 0);
    add("RedPopDark_WhiteStaysWhite", {{"Style", 1.0f}}, {{"Background", 2.0f}}, all);
    // A performer colour above its alpha is held to it where the output is not opaque.
    add("ColourWithinAlpha_Transparent", {{"Style", 3.0f}}, {{"Background", 4.0f}}, all);
    add("ColourWithinAlpha_OriginalBackground", {{"Style", 3.0f}}, {{"Background", 3.0f}}, all);

    // Echo placement: one sixteenth of the height (one row) or of the width (4 pixels) per
    // slot. Rows an echo is shifted out of stay background: no edge texel is stretched in.
    add("EchoOffsetY_Up", {}, {{"Echo Offset Y", 0.0625f}}, kEchoes);
    add("EchoOffsetY_Down", {}, {{"Echo Offset Y", -0.0625f}}, kEchoes);
    add("EchoOffsetX_Left", {}, {{"Echo Offset X", -0.0625f}}, kEchoes);
    // An echo recorded at the left or right edge, shifted away from it: the columns it leaves
    // stay background. Shifted right from the left edge, echo 1 lies under the performer and
    // shows through its 0.4-alpha band.
    add("EchoOffsetX_RightFromTheLeftEdge", {}, {{"Echo Offset X", 0.0625f}}, kEchoes | kPerformer)
        .clip = &kLeftEdge;
    add("EchoOffsetX_LeftFromTheRightEdge", {}, {{"Echo Offset X", -0.0625f}}, kEchoes).clip =
        &kRightEdge;
    add("EchoFade_Full", {}, {{"Echo Fade", 1.0f}}, kEchoes);
    add("EchoFade_None", {}, {{"Echo Fade", 0.0f}}, kEchoes);
    add("Echoes_One", {}, {{"Echoes", 1.0f}}, kEchoes);
    add("Echoes_Eight", {}, {{"Echoes", 8.0f}}, kEchoes).lastFrame = 16;
    {
        // Two captures per slot: slot k shows 4k frames back.
        Row& row = add("EchoDelay_TwoCapturesPerSlot", {}, {{"Echo Delay", 2.0f / 30.0f}}, kEchoes);
        row.lastFrame = 12;
        row.shows = {8, 4, 0};
    }
    {
        // Outside "Stutter" a 0.04 s delay keeps 30 captures a second: distances 1, 2, 4.
        Row& row = add("EchoDelay_OtherLooksCaptureThirtyTimesASecond", {}, {{"Echo Delay", 0.04f}},
                       kEchoes);
        row.lastFrame = 10;
        row.shows = {8, 6, 2};
    }
    {
        // "Stutter" captures once per delay when the delay is above 1/30 s: at 0.04 s on frames
        // 0, 2, 4, 7, 9, and its slot k shows the k-th capture back.
        Row& row = add("Stutter_DelayAboveOneThirtiethSetsTheCadence", {{"Style", 9.0f}},
                       {{"Echo Delay", 0.04f}}, kEchoes);
        row.lastFrame = 10;
        row.shows = {7, 4, 2};
    }
    // At 0.03 s (below 1/30 s) "Stutter" keeps capturing every 1/30 s: nothing changes. (A
    // 0.03 s cadence would capture on frames 0, 1, 2, 4, 6, 8, 10, 11.)
    add("Stutter_DelayBelowOneThirtiethKeepsThirty", {{"Style", 9.0f}}, {{"Echo Delay", 0.03f}}, 0)
        .lastFrame = 11;

    add("Mix_Half", {}, {{"Mix", 0.5f}}, all);
    add("Mix_Zero", {}, {{"Mix", 0.0f}}, all);
    {
        // One echo: two frames in, the history holds two captures.
        Row& row = add("WideOutput_CapturesAtTheHistorySize", {{"Echoes", 1.0f}}, {}, 0);
        row.clip = &kWide;
        row.lastFrame = 2;
    }
    return out;
}

// ---- Running the module ------------------------------------------------------------------

struct Session {
    fxhost::PluginHost host;
    fxhost::PluginDescription description;
    bool loaded = false;
    std::map<std::string, std::vector<std::uint8_t>> pictures;  // context pictures by key
};

Session& session() {
    static Session s;
    return s;
}

class ParameterPictureTest : public fxtest::GlTest, public ::testing::WithParamInterface<Row> {
  protected:
    static void TearDownTestSuite() {
        Session& s = session();
        s.pictures.clear();
        if (s.loaded) s.host.unload();
        s.loaded = false;
    }

    void SetUp() override {
        fxtest::GlTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(fxtest::requireSixtiethStep());
        Session& s = session();
        if (!s.loaded) {
            ASSERT_TRUE(s.host.load(fxtest::modulePath())) << s.host.error();
            ASSERT_TRUE(s.host.describe(s.description)) << s.host.error();
            s.loaded = true;
        }
    }

    Scene scene(const Row& row, const Settings& settings, const std::vector<int>& shows) const {
        Scene s{row.clip, row.lastFrame, 4.0 * static_cast<double>(row.barPhase), shows, {}};
        for (const fxhost::ParameterInfo& p : session().description.parameters) {
            s.values[p.name] = p.defaultValue;
        }
        for (const Set& set : clipSettings() + settings) s.values[set.name] = set.value;
        const int echoes = std::clamp(static_cast<int>(std::round(s.v("Echoes"))), 1, 8);
        if (s.shows.empty()) {
            const int newest = row.lastFrame - row.lastFrame % 2;  // captures on even frames
            for (int k = 1; k <= echoes; ++k) s.shows.push_back(newest - 2 * k);
        }
        EXPECT_GE(static_cast<int>(s.shows.size()), echoes) << "a frame for every echo slot";
        EXPECT_GE(s.shows.back(), 0) << "every echo slot shows a frame of its own";
        return s;
    }

    // A fresh instance renders frames 0..lastFrame of the clip; the last picture is read back.
    std::vector<std::uint8_t> render(const Row& row, const Settings& settings) {
        const Clip& clip = *row.clip;
        const auto w = static_cast<std::uint32_t>(clip.width);
        const auto h = static_cast<std::uint32_t>(clip.height);
        Session& s = session();
        std::vector<std::uint8_t> picture;
        fxhost::HostFramebuffer target = fxtest::makeFramebuffer(clip.width, clip.height);
        fxhost::HostTexture input;
        fxhost::PluginInstance instance;
        gl().glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer());
        gl().glViewport(0, 0, clip.width, clip.height);
        const bool ready = input.create(gl(), fxhost::PixelFormat::Rgba8, w, h, nullptr) &&
                           instance.instantiate(s.host, {0, 0, w, h});
        EXPECT_TRUE(ready) << instance.error();
        bool ok = ready;
        for (const Set& set : clipSettings() + settings) {
            const int index = s.description.find(set.name);
            EXPECT_GE(index, 0) << set.name;
            ok =
                ok && index >= 0 && instance.setFloat(static_cast<std::uint32_t>(index), set.value);
        }
        for (int frame = 0; ok && frame <= row.lastFrame; ++frame) {
            const std::vector<std::uint8_t> pixels = framePixels(clip, frame, row.lastFrame);
            input.upload(gl(), pixels.data());
            ok = instance.setBeatInfo(120.0f, frame == row.lastFrame ? row.barPhase : 0.0f) &&
                 instance.process(input, target.framebuffer());
            EXPECT_TRUE(ok) << "frame " << frame;
        }
        if (ok) picture = fxtest::readRgba8(target.framebuffer(), clip.width, clip.height);
        instance.deinstantiate();
        input.release(gl());
        target.release(gl());
        return picture;
    }

    const std::vector<std::uint8_t>& contextPicture(const Row& row) {
        std::ostringstream key;
        key << row.clip->name << "/" << row.lastFrame << "/" << row.barPhase;
        for (const Set& set : row.context) key << "/" << set.name << "=" << set.value;
        auto& pictures = session().pictures;
        auto it = pictures.find(key.str());
        if (it == pictures.end()) it = pictures.emplace(key.str(), render(row, row.context)).first;
        return it->second;
    }
};

TEST_P(ParameterPictureTest, ChangesExactlyWhatItReaches) {
    const Row& row = GetParam();
    const Clip& clip = *row.clip;
    const Scene base = scene(row, row.context, {});
    const Scene moved = scene(row, row.context + row.change, row.shows);
    ASSERT_FALSE(HasFailure());

    const std::vector<std::uint8_t>& before = contextPicture(row);
    const std::vector<std::uint8_t> after =
        row.change.empty() ? before : render(row, row.context + row.change);
    const std::size_t size = static_cast<std::size_t>(clip.width) * clip.height * 4;
    ASSERT_EQ(before.size(), size);
    ASSERT_EQ(after.size(), size);

    constexpr int kShown = 6;  // pixels listed per kind of failure
    unsigned changedRegions = 0;
    int wrong = 0, leaked = 0, unnamed = 0;
    std::string firstWrong, firstLeaked, firstUnnamed;
    for (int y = 0; y < clip.height; ++y) {
        for (int x = 0; x < clip.width; ++x) {
            const Expected want = expectedPixel(moved, x, y);
            const Expected was = expectedPixel(base, x, y);
            const std::uint8_t* got = &after[(static_cast<std::size_t>(y) * clip.width + x) * 4];
            const std::uint8_t* had = &before[(static_cast<std::size_t>(y) * clip.width + x) * 4];
            const auto where = [&] { return "\n  " + describePixel(moved, want, x, y); };
            double modelChange = 0.0;
            bool off = false;
            for (int c = 0; c < 4; ++c) {
                modelChange = std::max(modelChange, std::fabs(want.colour[c] - was.colour[c]));
                off |= std::fabs(got[c] - want.colour[c] * 255.0) > 2.0;
            }
            // Every pixel as the formulas give it.
            if (want.checked && off && wrong++ < kShown) {
                firstWrong +=
                    where() + ": got " + bytesText(got) + ", want " + expectedText(want.colour);
            }
            const unsigned regions = want.cover | was.cover;
            if (modelChange * 255.0 > 1.5) {
                // A change: it lies in a region the row names.
                changedRegions |= regions;
                if ((regions & row.changes) == 0 && unnamed++ < kShown) firstUnnamed += where();
            } else {
                // No change: the module's picture of the context, within a level (more where
                // the formulas move the pixel by less than the row counts as a change).
                const double allowed = 1.0 + std::ceil(modelChange * 255.0);
                bool drifted = false;
                for (int c = 0; c < 4; ++c) drifted |= std::abs(got[c] - had[c]) > allowed;
                if (want.checked && drifted && leaked++ < kShown) {
                    firstLeaked += where() + ": " + bytesText(had) + " became " + bytesText(got);
                }
            }
        }
    }
    EXPECT_EQ(wrong, 0) << wrong << " pixels differ from the expected picture:" << firstWrong;
    EXPECT_EQ(leaked, 0) << leaked << " pixels changed where nothing should:" << firstLeaked;
    // The row's own claim, checked against the formulas.
    EXPECT_EQ(unnamed, 0) << "the formulas change pixels outside the named regions:"
                          << firstUnnamed;
    EXPECT_EQ(changedRegions & row.changes, row.changes)
        << "named as changing: " << regionNames(row.changes)
        << "; changed: " << regionNames(changedRegions & row.changes);
}

INSTANTIATE_TEST_SUITE_P(Rows, ParameterPictureTest, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<Row>& param) {
                             return param.param.name;
                         });

}  // namespace
