/*
 * Checks the echo schedule without a GL context. Each test builds an EchoState and EchoInputs,
 * calls echo::planFrame (or historySize, echoCountOf, planCapture) and compares the EchoPlan and
 * the state it updated. The state describes a 48-layer history ring: historyWrite is the newest
 * layer (-1 when empty), historyFilled counts the layers holding captures, captureClock carries
 * time toward the next capture, and freezeHold holds the seconds a freeze still blocks capturing.
 * planFrame changes the state in place, so the cadence and freeze tests rely on calling it frame
 * after frame; its second argument resets the ring as a reallocation does.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "effect/EchoSchedule.h"

namespace {

using echo::EchoInputs;
using echo::EchoPlan;
using echo::EchoState;

// Builds one frame's inputs at the fixed 1/60 s step with the given look, echo count and delay.
// Echo fade is 0.25, and every other field keeps its EchoInputs default, so tests that need beat
// flash, background, beat or a freeze press set those afterwards.
EchoInputs inputsWith(float style, float echoes, float delay) {
    EchoInputs in;
    in.deltaTime = 1.0f / 60.0f;
    in.params.style = style;
    in.params.echoes = echoes;
    in.params.echoDelay = delay;
    in.params.echoFade = 0.25f;
    return in;
}

// A full ring whose newest layer is 47, held by a running freeze so that the frame does not
// capture: slot k then shows layer 47 - d_k.
EchoState fullRingNoCapture() {
    EchoState s;
    s.historyWrite = 47;
    s.historyFilled = 48;
    s.captureClock = 0.0f;
    // A 10 s hold is far longer than any step a single call gets in these tests, so that call
    // takes no capture.
    s.freezeHold = 10.0f;
    return s;
}

// The expected sizes keep the aspect ratio, with the longer side at most 1280 and each side at
// least 16, rounded. 1920x1080 scales by 2/3 to 1280x720. 1366x768 gives 719.6, which becomes 720.
// 4096x100 gives 31.25, kept as 31. 5000x10 gives 2.56, raised to 16. 0x600 raises only the width.
TEST(EchoScheduleHistorySize, LongerSideLimitedAndShortSidesRaised) {
    struct Case {
        std::int32_t w, h, ew, eh;
    };
    const Case cases[] = {
        {1920, 1080, 1280, 720},  {1366, 768, 1280, 720}, {1080, 1920, 720, 1280},
        {640, 480, 640, 480},     {4096, 100, 1280, 31},  {5000, 10, 1280, 16},
        {8, 8, 16, 16},           {0, 0, 16, 16},         {3840, 2160, 1280, 720},
        {1280, 1024, 1280, 1024}, {1, 1, 16, 16},         {1280, 1280, 1280, 1280},
        {2560, 1, 1280, 16},      {0, 600, 16, 600},
    };
    for (const Case& c : cases) {
        const echo::HistorySize size = echo::historySize(c.w, c.h);
        EXPECT_EQ(size.width, c.ew) << c.w << "x" << c.h;
        EXPECT_EQ(size.height, c.eh) << c.w << "x" << c.h;
    }
}

// Halves round away from zero, not to even: 1.5 gives 2, 2.5 gives 3, and 1.49 stays 1. Results
// are held to 1..8, so 0 gives 1 and 12 gives 8.
TEST(EchoScheduleCount, RoundsHalfAwayAndClamps) {
    const std::pair<float, std::int32_t> cases[] = {
        {1.0f, 1}, {1.49f, 1}, {1.5f, 2}, {2.5f, 3}, {7.6f, 8}, {8.0f, 8}, {0.0f, 1}, {12.0f, 8},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(echo::echoCountOf(c.first), c.second) << c.first;
    }
}

// When echoes x delay passes kEchoSpanLimit, the delay is cut to the limit divided by the echo
// count. Every held value multiplies back to 1.5333333 s. For example, 8 x 0.22 = 1.76 s is too
// long, so the delay becomes 1.5333333 / 8 = 0.19166666. Products at or under the limit keep the
// delay as given.
TEST(EchoScheduleDelay, ProductHeldAtSpanLimit) {
    struct Case {
        float echoes, delay, expected;
    };
    const Case cases[] = {
        {8.0f, 0.22f, 0.19166666f},        // 1.76 s exceeds the limit
        {8.0f, 1.0f, 1.5333333f / 8.0f},   //
        {4.0f, 0.5f, 0.38333333f},         // 2.0 s exceeds the limit
        {4.0f, 0.22f, 0.22f},              // 0.88 s: unchanged
        {1.0f, 1.0f, 1.0f},                // 1 s: unchanged
        {2.0f, 0.76666665f, 0.76666665f},  // exactly at the limit: unchanged
    };
    for (const Case& c : cases) {
        EchoState s = fullRingNoCapture();
        EchoPlan plan;
        // planCapture fills the plan it is passed. The frozen full ring keeps captures out of the
        // picture, so only the delay limit is checked.
        echo::planCapture(s, false, inputsWith(0.0f, c.echoes, c.delay), plan);
        EXPECT_FLOAT_EQ(plan.delay, c.expected) << c.echoes << " x " << c.delay;
        EXPECT_LE(plan.delay * static_cast<float>(plan.echoCount), echo::kEchoSpanLimit);
    }
}

// Slot k sits round(k x delay x 30) captures behind the newest, using the delay after the span
// limit, and is held to 47, the oldest layer of a full ring. For 4 echoes at 0.22 s, 6.6 gives 7,
// and slot 8 asks for 52.8 and gets 47. For 8 echoes the held 0.19166666 gives 5.75, rounded to 6.
// Stutter (look 9) uses distances 1 to 8 whatever the delay. All eight slots are planned, even
// past the echo count.
TEST(EchoScheduleSlots, DistancesOnAFullRing) {
    struct Case {
        const char* what;
        float style, echoes, delay;
        std::int32_t distance[8];
    };
    const Case cases[] = {
        {"8 echoes, 0.22 s", 0.0f, 8.0f, 0.22f, {6, 12, 17, 23, 29, 35, 40, 46}},
        {"4 echoes, 0.22 s", 0.0f, 4.0f, 0.22f, {7, 13, 20, 26, 33, 40, 46, 47}},
        {"1 echo, 0.03 s", 0.0f, 1.0f, 0.03f, {1, 2, 3, 4, 4, 5, 6, 7}},
        {"8 echoes, 0.03 s", 2.0f, 8.0f, 0.03f, {1, 2, 3, 4, 4, 5, 6, 7}},
        {"Stutter 4, 0.5 s", 9.0f, 4.0f, 0.5f, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"Stutter 8, 0.03 s", 9.0f, 8.0f, 0.03f, {1, 2, 3, 4, 5, 6, 7, 8}},
    };
    for (const Case& c : cases) {
        EchoState s = fullRingNoCapture();
        const EchoPlan plan = echo::planFrame(s, false, inputsWith(c.style, c.echoes, c.delay));
        // The freeze must block the capture here; otherwise historyWrite would move to layer 0 and
        // every expected layer with it.
        ASSERT_FALSE(plan.capture) << c.what;
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(plan.layer[i], static_cast<float>(47 - c.distance[i]))
                << c.what << ", slot " << i + 1;
        }
    }
}

// Same distances as the 8-echo, 0.22 s case above. With the newest at 3, distance 6 gives 3 - 6 +
// 48 = 45. With 10 layers filled and the newest at 9, distance 6 reaches layer 3, and every
// farther slot stops at the oldest written layer, 9 - (10 - 1) = 0.
TEST(EchoScheduleSlots, LayersFollowTheRingAndTheFilledSpan) {
    struct Case {
        const char* what;
        std::int32_t write, filled;
        float expected[8];
    };
    // 8 echoes at 0.22 s ask for distances 6, 12, 17, 23, 29, 35, 40, 46.
    const Case cases[] = {
        {"wraps below layer 0", 3, 48, {45, 39, 34, 28, 22, 16, 11, 5}},
        {"two captures: one before the newest", 1, 2, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"filling: clamped to the oldest", 9, 10, {3, 0, 0, 0, 0, 0, 0, 0}},
        {"wrapped ring, newest at 0", 0, 48, {42, 36, 31, 25, 19, 13, 8, 2}},
    };
    for (const Case& c : cases) {
        EchoState s;
        s.historyWrite = c.write;
        s.historyFilled = c.filled;
        s.captureClock = 0.0f;
        s.freezeHold = 10.0f;
        const EchoPlan plan = echo::planFrame(s, false, inputsWith(0.0f, 8.0f, 0.22f));
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(plan.layer[i], c.expected[i]) << c.what << ", slot " << i + 1;
        }
    }
}

// At a fixed 1/60 s step, frames 0, 2, 4, ... capture into layers 0, 1, 2, ..., wrapping after 47,
// and historyFilled grows by one per capture up to 48. Echoes need two captures, so frames 0 and 1
// show none. From frame 2, slot 1 is fully opaque despite the 0.25 fade.
TEST(EchoScheduleCadence, FixedSixtiethCapturesEverySecondFrame) {
    EchoState s;
    const EchoInputs in = inputsWith(0.0f, 4.0f, 0.22f);
    std::int32_t expectedLayer = 0;
    for (int frame = 0; frame < 240; ++frame) {
        const EchoPlan plan = echo::planFrame(s, frame == 0, in);
        ASSERT_EQ(plan.capture, frame % 2 == 0) << "frame " << frame;
        if (plan.capture) {
            EXPECT_EQ(plan.captureLayer, expectedLayer % 48) << "frame " << frame;
            EXPECT_EQ(s.historyWrite, plan.captureLayer);
            EXPECT_GE(s.captureClock, 0.0f);
            // After a capture the clock keeps only what is left below one base interval.
            EXPECT_LT(s.captureClock, echo::kBaseCaptureInterval);
            ++expectedLayer;
        }
        EXPECT_EQ(s.historyFilled, std::min(frame / 2 + 1, 48)) << "frame " << frame;
        if (frame < 2) {
            for (float a : plan.alpha) EXPECT_EQ(a, 0.0f) << "frame " << frame;
        } else {
            EXPECT_EQ(plan.alpha[0], 1.0f) << "frame " << frame;
        }
        if (frame == 2 || frame == 3) {
            // Two captures: the four active slots all show the first one.
            for (int i = 0; i < 4; ++i) EXPECT_EQ(plan.layer[i], 0.0f) << "frame " << frame;
        }
    }
}

TEST(EchoScheduleCadence, StutterCapturesOncePerEchoDelay) {
    // 4 x 0.5 s is held to 4 x 0.38333333 s; at 1/60 s that is a capture every 23 frames.
    EchoState s;
    const EchoInputs in = inputsWith(9.0f, 4.0f, 0.5f);
    std::vector<int> captures;
    for (int frame = 0; frame < 600; ++frame) {
        const EchoPlan plan = echo::planFrame(s, frame == 0, in);
        if (plan.capture) {
            captures.push_back(frame);
            // Stutter's clock runs against the delay, not kBaseCaptureInterval, so after each
            // capture it stays below plan.delay.
            EXPECT_LT(s.captureClock, plan.delay);
        }
    }
    ASSERT_GE(captures.size(), 3u);
    // The reset frame captures at once; its clock of 1 + 1/60 s keeps the remainder 0.25 s,
    // so the next capture comes 8 frames later and then every 23 frames.
    EXPECT_EQ(captures[0], 0);
    EXPECT_EQ(captures[1], 8);
    for (size_t i = 2; i < captures.size(); ++i) {
        const int gap = captures[i] - captures[i - 1];
        EXPECT_EQ(gap, 23) << "gap " << gap << " before frame " << captures[i];
    }
    // Captures fall at 0, then at 8 + 23k for k = 0..25 while that stays under 600, giving 27 in
    // all; the last is 8 + 23 x 25 = 583.
    EXPECT_EQ(captures.size(), 27u);  // frames 0, 8, 31, ..., 583
}

// A 0.1 s frame starting from a clock of 0.01 spans several intervals but captures only once, into
// the layer after 5. The clock keeps the remainder of 0.11, so later captures stay in phase.
TEST(EchoScheduleCadence, LongFrameCapturesOnceAndKeepsThePhase) {
    EchoState s;
    s.historyWrite = 5;
    s.historyFilled = 6;
    s.captureClock = 0.01f;
    EchoInputs in = inputsWith(0.0f, 1.0f, 0.22f);
    in.deltaTime = 0.1f;  // three whole intervals and a bit
    const EchoPlan plan = echo::planFrame(s, false, in);
    EXPECT_TRUE(plan.capture);
    EXPECT_EQ(plan.captureLayer, 6);
    EXPECT_EQ(s.historyFilled, 7);
    EXPECT_FLOAT_EQ(s.captureClock, std::fmod(0.11f, echo::kBaseCaptureInterval));
}

// Slot 1 always has alpha 1, and the expected values fall geometrically: each slot is 0.7875 of
// the one before at fade 0.25, and 0.15 at fade 1. Both equal 1 - 0.85 x fade, and fade 0 leaves
// every slot opaque.
TEST(EchoScheduleAlpha, FadeSeries) {
    struct Case {
        float fade;
        float expected[5];
    };
    const Case cases[] = {
        {0.0f, {1.0f, 1.0f, 1.0f, 1.0f, 1.0f}},
        {0.25f, {1.0f, 0.7875f, 0.6201563f, 0.4883731f, 0.3845938f}},
        {1.0f, {1.0f, 0.15f, 0.0225f, 0.003375f, 0.00050625f}},
    };
    for (const Case& c : cases) {
        EchoState s = fullRingNoCapture();
        EchoInputs in = inputsWith(0.0f, 8.0f, 0.1f);
        in.params.echoFade = c.fade;
        in.beat = 0.5;  // no effect while "Beat Flash" is off
        const EchoPlan plan = echo::planFrame(s, false, in);
        for (int i = 0; i < 5; ++i) {
            EXPECT_NEAR(plan.alpha[i], c.expected[i], 1e-6f * c.expected[i] + 1e-9f)
                << "fade " << c.fade << ", slot " << i + 1;
        }
        for (int i = 1; i < 8; ++i) EXPECT_LE(plan.alpha[i], plan.alpha[i - 1]);
        EXPECT_EQ(plan.flash, 0.0f);
    }
}

// With beat flash on, every slot's alpha is scaled by a multiplier set by the beat's fractional
// part, and the performer gets a flash. A whole beat (0 or 7) gives multiplier 1 and the largest
// flash, 0.25. Both -0.25 and 2.75 have fraction 0.75 and give equal values.
TEST(EchoScheduleBeat, MultiplierAndFlash) {
    struct Case {
        double beat;
        float multiplier, flash;
    };
    const Case cases[] = {
        {0.0, 1.0f, 0.25f},
        {7.0, 1.0f, 0.25f},
        {0.5, 0.40335524f, 0.0027772f},
        {-0.25, 0.36528655f, 0.00029273f},  // f = 0.75
        {2.75, 0.36528655f, 0.00029273f},
    };
    for (const Case& c : cases) {
        EchoState s = fullRingNoCapture();
        EchoInputs in = inputsWith(0.0f, 8.0f, 0.1f);
        in.params.echoFade = 0.0f;
        in.params.beatFlash = 1.0f;
        in.beat = c.beat;
        const EchoPlan plan = echo::planFrame(s, false, in);
        for (int i = 0; i < 8; ++i) {
            EXPECT_NEAR(plan.alpha[i], c.multiplier, 2e-7f) << "beat " << c.beat;
        }
        EXPECT_NEAR(plan.flash, c.flash, 2e-7f) << "beat " << c.beat;
    }
}

// A single capture leaves nothing to echo, so every alpha stays 0 even with beat flash on. The
// performer's flash still reaches 0.25, the whole-beat value in MultiplierAndFlash.
TEST(EchoScheduleBeat, NoAlphaBeforeTwoCapturesEvenOnTheBeat) {
    EchoState s;
    s.historyWrite = 0;
    s.historyFilled = 1;
    s.captureClock = 0.0f;
    EchoInputs in = inputsWith(0.0f, 8.0f, 0.1f);
    in.params.beatFlash = 1.0f;
    const EchoPlan plan = echo::planFrame(s, false, in);
    ASSERT_FALSE(plan.capture);
    for (float a : plan.alpha) EXPECT_EQ(a, 0.0f);
    EXPECT_FLOAT_EQ(plan.flash, 0.25f);  // the performer still flashes
}

// Ten 0.02 s frames capture at least two layers before the press. The press frame sets a 2 s hold
// that already counts its own step, leaving 1.98. Later frames count down without touching the
// ring, and the frame whose countdown reaches 0 captures again. 1.98 / 0.02 gives about 99 more
// frames, and float steps may add one.
TEST(EchoScheduleFreeze, HoldStopsCapturesForTwoSeconds) {
    EchoState s;
    EchoInputs in = inputsWith(0.0f, 4.0f, 0.22f);
    in.deltaTime = 0.02f;
    for (int frame = 0; frame < 10; ++frame) echo::planFrame(s, frame == 0, in);
    const std::int32_t heldWrite = s.historyWrite;
    const std::int32_t heldFilled = s.historyFilled;
    ASSERT_GE(heldFilled, 2);

    in.freezePressed = true;
    EchoPlan plan = echo::planFrame(s, false, in);
    EXPECT_FALSE(plan.capture);
    EXPECT_FLOAT_EQ(s.freezeHold, 1.98f);
    in.freezePressed = false;

    int framesHeld = 1;
    for (;;) {
        const float before = s.freezeHold;
        plan = echo::planFrame(s, false, in);
        if (plan.capture) {
            EXPECT_GT(before, 0.0f);
            EXPECT_LE(s.freezeHold, 0.0f);
            break;
        }
        EXPECT_GT(s.freezeHold, 0.0f);
        EXPECT_EQ(s.historyWrite, heldWrite);
        EXPECT_EQ(s.historyFilled, heldFilled);
        ASSERT_LT(++framesHeld, 200);
    }
    // 2 s at 0.02 s a frame, the press frame included; the frame the hold runs out captures.
    EXPECT_GE(framesHeld, 99);
    EXPECT_LE(framesHeld, 100);
    // Capturing resumes at the layer after the held one, so the ring continues rather than
    // restarting.
    EXPECT_EQ(plan.captureLayer, (heldWrite + 1) % 48);

    // A spent hold keeps its last value and no longer counts down.
    const float spent = s.freezeHold;
    echo::planFrame(s, false, in);
    EXPECT_EQ(s.freezeHold, spent);
}

// A press while a 0.5 s hold runs sets the hold back to 2 s less this frame's 0.02, rather than
// adding to what is left.
TEST(EchoScheduleFreeze, PressDuringHoldRestartsAndResetKeepsHold) {
    EchoState s;
    s.historyWrite = 4;
    s.historyFilled = 5;
    s.freezeHold = 0.5f;
    EchoInputs in = inputsWith(0.0f, 4.0f, 0.22f);
    in.deltaTime = 0.02f;
    in.freezePressed = true;
    echo::planFrame(s, false, in);
    EXPECT_FLOAT_EQ(s.freezeHold, 1.98f);

    // A reallocation clears the ring but not the hold: nothing is captured.
    in.freezePressed = false;
    // The reset frame empties the ring and loads the clock with 1 s plus the step, 1.02. The hold
    // still counts down to 1.96 and blocks the capture a reset frame would otherwise make.
    const EchoPlan plan = echo::planFrame(s, true, in);
    EXPECT_FALSE(plan.capture);
    EXPECT_EQ(s.historyWrite, -1);
    EXPECT_EQ(s.historyFilled, 0);
    EXPECT_FLOAT_EQ(s.captureClock, 1.02f);
    EXPECT_FLOAT_EQ(s.freezeHold, 1.96f);
    for (float a : plan.alpha) EXPECT_EQ(a, 0.0f);
}

// With no hold, a reset discards the old write position and clock and captures at once into layer
// 0. With one capture every alpha is 0, but each slot still names a layer in 0..47.
TEST(EchoScheduleReset, ReallocationStartsTheRingOver) {
    EchoState s;
    s.historyWrite = 30;
    s.historyFilled = 48;
    s.captureClock = 0.001f;
    EchoInputs in = inputsWith(0.0f, 8.0f, 0.22f);
    const EchoPlan plan = echo::planFrame(s, true, in);
    EXPECT_TRUE(plan.capture);
    EXPECT_EQ(plan.captureLayer, 0);
    EXPECT_EQ(s.historyWrite, 0);
    EXPECT_EQ(s.historyFilled, 1);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(plan.alpha[i], 0.0f);
        EXPECT_GE(plan.layer[i], 0.0f);
        EXPECT_LE(plan.layer[i], 47.0f);
    }
}

// Look and background are rounded to the nearest whole value before the rule applies: Red Pop Dark
// (1) on cream (0) becomes black (1), and any other pair is kept. So 0.6 and 0.4 round to look 1
// on cream and also give black, while 8.4 rounds down to look 8.
TEST(EchoScheduleBackground, RedPopDarkTurnsCreamBlack) {
    struct Case {
        float style, background;
        std::int32_t expectedStyle, expectedBackground;
    };
    const Case cases[] = {
        {1.0f, 0.0f, 1, 1}, {1.0f, 2.0f, 1, 2}, {0.0f, 0.0f, 0, 0},
        {1.0f, 5.0f, 1, 5}, {9.0f, 0.0f, 9, 0}, {0.6f, 0.4f, 1, 1},
        {1.4f, 0.5f, 1, 1}, {8.6f, 3.0f, 9, 3}, {8.4f, 4.0f, 8, 4},
    };
    for (const Case& c : cases) {
        EchoState s = fullRingNoCapture();
        EchoInputs in = inputsWith(c.style, 1.0f, 0.22f);
        in.params.background = c.background;
        const EchoPlan plan = echo::planFrame(s, false, in);
        EXPECT_EQ(plan.style, c.expectedStyle) << c.style << "/" << c.background;
        EXPECT_EQ(plan.background, c.expectedBackground) << c.style << "/" << c.background;
    }
}

// Random frame steps, parameter values, presses and reallocations never break the ring's
// invariants, and no slot that can be seen shows the newest layer or an unwritten one.
TEST(EchoScheduleInvariants, HoldUnderRandomFrames) {
    // A fixed seed keeps the run repeatable. About one frame in ten takes a long step of up to
    // 0.25 s, and freeze presses and reallocations are rare, so most frames fill and capture
    // normally.
    std::mt19937 rng(1234);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    EchoState s;
    for (int frame = 0; frame < 20000; ++frame) {
        EchoInputs in;
        in.deltaTime = unit(rng) < 0.1f ? unit(rng) * 0.25f : 1.0f / 60.0f;
        in.beat = static_cast<double>(unit(rng)) * 100.0 - 20.0;
        in.params.style = std::floor(unit(rng) * 10.0f);
        in.params.echoes = 1.0f + unit(rng) * 7.0f;
        in.params.echoDelay = 0.03f + unit(rng) * 0.97f;
        in.params.echoFade = unit(rng);
        in.params.beatFlash = unit(rng) < 0.5f ? 1.0f : 0.0f;
        in.params.background = std::floor(unit(rng) * 6.0f);
        in.freezePressed = unit(rng) < 0.002f;
        // The first frame always passes the reset flag, so the ring is set up before any check
        // runs.
        const bool realloc = frame == 0 || unit(rng) < 0.001f;
        const EchoPlan plan = echo::planFrame(s, realloc, in);

        ASSERT_GE(s.historyWrite, -1);
        ASSERT_LE(s.historyWrite, 47);
        ASSERT_GE(s.historyFilled, 0);
        ASSERT_LE(s.historyFilled, 48);
        ASSERT_EQ(s.historyFilled == 0, s.historyWrite == -1);
        ASSERT_GE(plan.echoCount, 1);
        ASSERT_LE(plan.echoCount, 8);
        ASSERT_LE(plan.delay * static_cast<float>(plan.echoCount), echo::kEchoSpanLimit);
        ASSERT_GE(plan.background, 0);
        ASSERT_LE(plan.background, 5);
        ASSERT_GE(plan.flash, 0.0f);
        ASSERT_LE(plan.flash, 0.25f);
        for (int i = 0; i < 8; ++i) {
            ASSERT_GE(plan.layer[i], 0.0f);
            ASSERT_LE(plan.layer[i], 47.0f);
            ASSERT_EQ(plan.layer[i], std::floor(plan.layer[i]));
            ASSERT_GE(plan.alpha[i], 0.0f);
            ASSERT_LE(plan.alpha[i], 1.0f);
            if (plan.alpha[i] > 0.0f) {
                ASSERT_GE(s.historyFilled, 2);
                const auto layer = static_cast<std::int32_t>(plan.layer[i]);
                ASSERT_NE(layer, s.historyWrite);
                // Age counts captures back from the newest around the 48-layer ring. Newest 2 and
                // layer 45 give (2 - 45 + 48) % 48 = 5, which needs historyFilled of at least 6.
                const std::int32_t age = (s.historyWrite - layer + 48) % 48;
                ASSERT_LT(age, s.historyFilled) << "slot shows a layer not written since reset";
            }
        }
    }
}

}  // namespace
