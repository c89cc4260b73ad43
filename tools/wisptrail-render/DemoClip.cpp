/*
 * Draws a dancing stick figure procedurally: the pose for a given time is worked out from sine
 * curves, the limbs, torso, head and hair are painted as capsules onto a premultiplied
 * floating-point canvas, and the canvas is turned into an 8-bit Image. Capsules blend over what is
 * already painted, so the order of the capsule calls is the depth order. The canvas is
 * thread-local and cleared at the start of every call, so calls on separate threads do not share
 * pixels. The final step either flattens the figure over a green or blue screen or keeps straight
 * colour with the figure's alpha.
 */
#include "DemoClip.h"

#include <algorithm>
#include <cmath>

namespace render {
namespace {

constexpr double kTwoPi = 6.283185307179586;

struct Vec {
    double x, y;
};
Vec operator+(Vec a, Vec b) {
    return {a.x + b.x, a.y + b.y};
}
Vec operator-(Vec a, Vec b) {
    return {a.x - b.x, a.y - b.y};
}
Vec operator*(Vec a, double s) {
    return {a.x * s, a.y * s};
}
double dot(Vec a, Vec b) {
    return a.x * b.x + a.y * b.y;
}

// Direction at `angle` radians measured from straight down, counter-clockwise on screen.
Vec down(double angle, double length) {
    return {std::sin(angle) * length, std::cos(angle) * length};
}

struct Rgb {
    double r, g, b;
};

// Premultiplied float canvas the capsules are composited onto.
struct Canvas {
    int width = 0;
    int height = 0;
    std::vector<double> px;  // r, g, b, a premultiplied

    void clear(int w, int h) {
        width = w;
        height = h;
        px.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4u, 0.0);
    }

    // A capsule from a to b with radius r: solid colour, lit a little brighter along its
    // middle so that luma keys and duotones find some detail, and an anti-aliased rim.
    void capsule(Vec a, Vec b, double r, Rgb c) {
        // Bounding box of the capsule, widened by the radius and one pixel for the rim, clamped to
        // the canvas; a capsule wholly off the canvas gives an empty range and the loops do
        // nothing.
        int x0 = std::max(0, static_cast<int>(std::floor(std::min(a.x, b.x) - r - 1)));
        int x1 = std::min(width - 1, static_cast<int>(std::ceil(std::max(a.x, b.x) + r + 1)));
        int y0 = std::max(0, static_cast<int>(std::floor(std::min(a.y, b.y) - r - 1)));
        int y1 = std::min(height - 1, static_cast<int>(std::ceil(std::max(a.y, b.y) + r + 1)));
        Vec ab = b - a;
        // The floor keeps a zero-length capsule (the head is drawn from head to head) from
        // dividing by zero; t is then 0 and the capsule is a disc around a.
        double len2 = std::max(dot(ab, ab), 1e-9);
        for (int y = y0; y <= y1; ++y) {
            for (int x = x0; x <= x1; ++x) {
                Vec p{x + 0.5, y + 0.5};
                // t is where the pixel centre projects onto the segment, clamped to its ends, so
                // dist is the distance to the nearest point of the segment.
                double t = std::clamp(dot(p - a, ab) / len2, 0.0, 1.0);
                Vec d = p - (a + ab * t);
                double dist = std::sqrt(dot(d, d));
                // Coverage runs linearly from 1 half a pixel inside the radius to 0 half a pixel
                // outside: with r = 10, dist 10 gives 0.5.
                double cover = std::clamp(r - dist + 0.5, 0.0, 1.0);
                if (cover <= 0.0) continue;
                double q = std::min(dist / r, 1.0);
                // Brightness falls from 1.08 on the axis to 0.63 at the rim; each channel is
                // capped at 1.0 below.
                double light = 1.08 - 0.45 * q * q;
                double* o = &px[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                                 static_cast<std::size_t>(x)) *
                                4u];
                // Standard over blend of an opaque colour at this coverage onto the premultiplied
                // canvas, so alpha only ever grows.
                double keep = 1.0 - cover;
                o[0] = std::min(1.0, c.r * light) * cover + o[0] * keep;
                o[1] = std::min(1.0, c.g * light) * cover + o[1] * keep;
                o[2] = std::min(1.0, c.b * light) * cover + o[2] * keep;
                o[3] = cover + o[3] * keep;
            }
        }
    }
};

std::uint8_t toByte(double v) {
    return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0));
}

}  // namespace

void drawDemoFrame(double time, int width, int height, DemoScreen screen, Image& out) {
    // Reused across calls to avoid reallocating; clear resizes and zeroes it each time.
    thread_local Canvas canvas;
    canvas.clear(width, height);

    const double h = height * 0.8;   // figure scale: head to toe is about 0.8 of the picture
    // beat counts beats at 2 per second; sway has a 5 second period, bob a period of one beat
    // (|sin(pi * beat)|), lean a period of four beats.
    const double beat = time * 2.0;  // dances at 120 beats per minute
    const double sway = std::sin(kTwoPi * time / 5.0);
    const double bob = std::abs(std::sin(kTwoPi * beat * 0.5));

    // The hip swings between 0.28 and 0.72 of the width and drops by up to 0.03 h on each beat.
    Vec hip{width * 0.5 + width * 0.22 * sway, height * 0.56 + h * 0.03 * bob};
    double lean = 0.12 * std::sin(kTwoPi * beat / 4.0);
    Vec neck = hip + Vec{std::sin(lean) * h * 0.28, -std::cos(lean) * h * 0.28};
    Vec head = neck + Vec{std::sin(lean) * h * 0.09, -std::cos(lean) * h * 0.09};

    // Arms: the shoulders swing up and down in turn, elbows follow half a beat later.
    double armL = 2.2 + 0.9 * std::sin(kTwoPi * beat / 2.0);
    // Arm angles are passed negated to down: -2.2 gives a direction of about (-0.81, -0.59) times
    // the length, up and to the left, and the right arm's +2.2 mirrors it.
    double armR = -2.2 + 0.9 * std::sin(kTwoPi * beat / 2.0 + 2.4);
    double elbowL = armL + 0.6 + 0.7 * std::sin(kTwoPi * beat / 2.0 - 1.2);
    double elbowR = armR - 0.6 - 0.7 * std::sin(kTwoPi * beat / 2.0 + 1.0);
    Vec shoulderL = neck + Vec{-h * 0.085, h * 0.035};
    Vec shoulderR = neck + Vec{h * 0.085, h * 0.035};
    Vec elbowPL = shoulderL + down(-armL, h * 0.15);
    Vec handL = elbowPL + down(-elbowL, h * 0.14);
    Vec elbowPR = shoulderR + down(-armR, h * 0.15);
    Vec handR = elbowPR + down(-elbowR, h * 0.14);

    // Legs: a step to each side on alternate beats.
    double stepPhase = kTwoPi * beat / 2.0;
    // While sin(stepPhase) is positive only the left leg swings out (to at most -0.55 rad) with
    // its knee bending back toward vertical; the right leg does the same in the other half of the
    // cycle, and both rest at 0.25 rad from vertical.
    double legL = -0.25 - 0.3 * std::max(0.0, std::sin(stepPhase));
    double legR = 0.25 + 0.3 * std::max(0.0, -std::sin(stepPhase));
    double kneeL = legL + 0.5 * std::max(0.0, std::sin(stepPhase));
    double kneeR = legR - 0.5 * std::max(0.0, -std::sin(stepPhase));
    Vec hipL = hip + Vec{-h * 0.05, 0.0};
    Vec hipR = hip + Vec{h * 0.05, 0.0};
    Vec kneePL = hipL + down(legL, h * 0.2);
    Vec footL = kneePL + down(kneeL, h * 0.19);
    Vec kneePR = hipR + down(legR, h * 0.2);
    Vec footR = kneePR + down(kneeR, h * 0.19);

    const Rgb skin{0.93, 0.74, 0.60}, skinBack{0.78, 0.60, 0.48};
    const Rgb shirt{0.88, 0.42, 0.16}, trousers{0.16, 0.15, 0.20}, trousersBack{0.10, 0.10, 0.13};
    const Rgb shoe{0.05, 0.05, 0.05}, hair{0.22, 0.12, 0.07};

    // Far side first, then body, then near side.
    canvas.capsule(hipL, kneePL, h * 0.05, trousersBack);
    canvas.capsule(kneePL, footL, h * 0.044, trousersBack);
    canvas.capsule(footL, footL + Vec{-h * 0.055, 0.0}, h * 0.028, shoe);
    canvas.capsule(shoulderL, elbowPL, h * 0.038, skinBack);
    canvas.capsule(elbowPL, handL, h * 0.032, skinBack);
    canvas.capsule(neck + Vec{0, h * 0.03}, hip, h * 0.09, shirt);
    canvas.capsule(neck, head, h * 0.025, skin);
    canvas.capsule(head, head, h * 0.062, skin);
    canvas.capsule(head + Vec{-h * 0.02, -h * 0.035}, head + Vec{h * 0.03, -h * 0.04}, h * 0.03,
                   hair);
    canvas.capsule(hipR, kneePR, h * 0.05, trousers);
    canvas.capsule(kneePR, footR, h * 0.044, trousers);
    canvas.capsule(footR, footR + Vec{h * 0.055, 0.0}, h * 0.028, shoe);
    canvas.capsule(shoulderR, elbowPR, h * 0.038, skin);
    canvas.capsule(elbowPR, handR, h * 0.032, skin);

    Rgb bg{0.0, 0.0, 0.0};
    if (screen == DemoScreen::Green) bg = {0.10, 0.75, 0.22};
    if (screen == DemoScreen::Blue) bg = {0.08, 0.22, 0.82};
    const bool opaque = screen != DemoScreen::Transparent;

    out.resize(width, height);
    for (std::size_t i = 0; i < out.rgba.size(); i += 4) {
        // The canvas and out hold four values per pixel and the same pixel count, so one index
        // serves both.
        const double* p = &canvas.px[i];
        double a = p[3];
        if (opaque) {
            // Opaque screens: premultiplied figure over the background colour, alpha 255.
            out.rgba[i + 0] = toByte(p[0] + bg.r * (1.0 - a));
            out.rgba[i + 1] = toByte(p[1] + bg.g * (1.0 - a));
            out.rgba[i + 2] = toByte(p[2] + bg.b * (1.0 - a));
            out.rgba[i + 3] = 255;
        } else if (a > 0.0) {
            // Transparent output: dividing by alpha gives back straight colour; pixels the figure
            // never covered are not written and keep whatever out.resize left there.
            out.rgba[i + 0] = toByte(p[0] / a);
            out.rgba[i + 1] = toByte(p[1] / a);
            out.rgba[i + 2] = toByte(p[2] / a);
            out.rgba[i + 3] = toByte(a);
        }
    }
}

}  // namespace render
