// The effect clock and beat tracking, driven through the frame preparation with an injected
// monotonic clock and the fixed-step variable set per test.
#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "ProbeEffect.h"
#include "framework/Clock.h"
#include "framework/ClockTestSeams.h"
#include "tests/support/CommaLocale.h"

namespace {

using fxtest::ProbeEffect;

// Fake monotonic time in nanoseconds, read through fakeNanos once SetUp installs it as the clock's
// source.
std::int64_t gNowNanos = 0;
std::int64_t fakeNanos() {
    return gNowNanos;
}

// On Windows, _putenv_s with an empty value removes the variable; elsewhere, null unsets it
// explicitly.
void setFixedStepVariable(const char* value) {
#if defined(_WIN32)
    _putenv_s("FXVYR_FIXED_DT", value != nullptr ? value : "");
#else
    if (value != nullptr) {
        setenv("FXVYR_FIXED_DT", value, 1);
    } else {
        unsetenv("FXVYR_FIXED_DT");
    }
#endif
}

class ClockTest : public ::testing::Test {
  protected:
    // With a 1280x720 image in a 2048x1024 texture of handle 7, maxUV comes out as 1280/2048 =
    // 0.625 and 720/1024 = 0.703125. Clearing the variable and the cached setting makes each test
    // start on measured steps.
    void SetUp() override {
        gNowNanos = 5'000'000'000;  // any epoch; only differences matter
        fx::clock_test::setMonotonicSource(&fakeNanos);
        useFixedStep(nullptr);
        effect.glReady = true;
        texture = FFGLTextureStruct{1280, 720, 2048, 1024, 7};
        inputs[0] = &texture;
        frame = ProcessOpenGLStruct{1, inputs, 3};
    }
    // Restores the system clock and clears the cached setting, so nothing set here carries over
    // into a later test.
    void TearDown() override {
        setFixedStepVariable(nullptr);
        fx::clock_test::resetFixedDeltaSetting();
        fx::clock_test::setMonotonicSource(nullptr);
    }

    // The setting is read once and then cached, as
    // FixedStepVariableIsReadOnceAtTheFirstAcceptedFrame shows, so the cache is reset each time
    // the variable changes.
    static void useFixedStep(const char* value) {
        setFixedStepVariable(value);
        fx::clock_test::resetFixedDeltaSetting();
    }

    // Advances the fake clock and offers one frame; the frame must be accepted.
    fx::FrameContext step(double seconds) {
        // llround converts the step to whole nanoseconds; a negative step moves the fake clock
        // backwards.
        gNowNanos += static_cast<std::int64_t>(std::llround(seconds * 1e9));
        fx::FrameContext context;
        EXPECT_TRUE(effect.prepareFrame(&frame, context));
        return context;
    }

    ProbeEffect effect;
    FFGLTextureStruct texture{};
    FFGLTextureStruct* inputs[1] = {nullptr};
    ProcessOpenGLStruct frame{};
};

TEST_F(ClockTest, MeasuredStepsStartAtOneSixtiethAndAreCappedAfterAPause) {
    // The 3 s since SetUp is ignored: the first accepted frame always steps 1/60, and frameIndex
    // starts at 0.
    const fx::FrameContext first = step(3.0);
    EXPECT_EQ(first.deltaTime, static_cast<float>(1.0 / 60.0));
    EXPECT_EQ(first.time, 1.0 / 60.0);
    EXPECT_EQ(first.frameIndex, 0u);

    const fx::FrameContext second = step(0.02);
    EXPECT_NEAR(second.deltaTime, 0.02, 1e-7);
    EXPECT_NEAR(second.time, 1.0 / 60.0 + 0.02, 1e-9);
    EXPECT_EQ(second.frameIndex, 1u);

    // A 2 s gap is capped at 0.1 s, and time grows by the capped step only.
    const fx::FrameContext paused = step(2.0);
    EXPECT_EQ(paused.deltaTime, 0.1f);
    EXPECT_NEAR(paused.time, 1.0 / 60.0 + 0.02 + 0.1, 1e-9);

    // A clock that goes backwards gives the first-frame step, not a negative one.
    const fx::FrameContext backwards = step(-0.5);
    EXPECT_EQ(backwards.deltaTime, static_cast<float>(1.0 / 60.0));
    EXPECT_EQ(backwards.frameIndex, 3u);
}

// The system's monotonic clock, not the seam. Every bound is one that no load can break: a
// sleep lasts at least as long as asked, and the clock's reading between two points lies
// within what steady_clock measured around them.
TEST_F(ClockTest, SystemClockReadsSecondsAndStepsFromOneSixtieth) {
    using Clock = std::chrono::steady_clock;
    // Converts a steady_clock duration into double seconds, the unit monotonicSeconds reads in.
    const auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
    fx::clock_test::setMonotonicSource(nullptr);

    const Clock::time_point beforeFirst = Clock::now();
    const double first = fx::monotonicSeconds();
    const Clock::time_point afterFirst = Clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const Clock::time_point beforeSecond = Clock::now();
    const double second = fx::monotonicSeconds();
    const Clock::time_point afterSecond = Clock::now();
    EXPECT_GE(first, 0.0);
    // The reading difference must lie between the gap strictly inside the two readings and the
    // span around them, each with 1 µs of slack for rounding.
    EXPECT_GE(second - first, seconds(beforeSecond - afterFirst) - 1e-6);
    EXPECT_LE(second - first, seconds(afterSecond - beforeFirst) + 1e-6);
    EXPECT_GE(second - first, 0.05 - 1e-6);

    fx::FrameContext context;
    const Clock::time_point beforeFrame = Clock::now();
    ASSERT_TRUE(effect.prepareFrame(&frame, context));
    // Even against the real clock, the first frame steps exactly 1/60.
    EXPECT_EQ(context.deltaTime, static_cast<float>(1.0 / 60.0));
    const Clock::time_point afterFrame = Clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const Clock::time_point beforeNext = Clock::now();
    ASSERT_TRUE(effect.prepareFrame(&frame, context));
    const Clock::time_point afterNext = Clock::now();
    // The lower bound 0.04 is below the 50 ms sleep and the upper bound is the cap.
    EXPECT_GE(context.deltaTime, 0.04f);
    EXPECT_LE(context.deltaTime, 0.1f);
    EXPECT_GE(context.deltaTime, std::fmin(seconds(beforeNext - afterFrame), 0.1) - 1e-6);
    EXPECT_LE(context.deltaTime, std::fmin(seconds(afterNext - beforeFrame), 0.1) + 1e-6);
    // The second frame's time is the first step of 1/60 plus its measured delta.
    EXPECT_NEAR(context.time, 1.0 / 60.0 + static_cast<double>(context.deltaTime), 1e-6);

    // Frames back to back never step backwards.
    for (int i = 0; i < 100; ++i) {
        ASSERT_TRUE(effect.prepareFrame(&frame, context));
        ASSERT_GE(context.deltaTime, 0.0f) << "frame " << i;
        ASSERT_LE(context.deltaTime, 0.1f) << "frame " << i;
    }
}

struct FixedStepCase {
    const char* label;
    const char* text;     // the value of FXVYR_FIXED_DT
    double expectedStep;  // < 0: the measured step is expected
};

// The text with its white space spelled out, so that a failing case names what it set.
void PrintTo(const FixedStepCase& c, std::ostream* os) {
    *os << "FXVYR_FIXED_DT=\"";
    // Writes the five control white-space characters as escapes so a failing case's value is
    // readable; a space is printed as it is.
    for (const char* p = c.text; *p != '\0'; ++p) {
        switch (*p) {
            case '\t':
                *os << "\\t";
                break;
            case '\n':
                *os << "\\n";
                break;
            case '\v':
                *os << "\\v";
                break;
            case '\f':
                *os << "\\f";
                break;
            case '\r':
                *os << "\\r";
                break;
            default:
                *os << *p;
        }
    }
    *os << '"';
}

class FixedStepTest : public ClockTest, public ::testing::WithParamInterface<FixedStepCase> {};

TEST_P(FixedStepTest, VariableForcesOrLeavesTheStep) {
    useFixedStep(GetParam().text);
    // Without a usable setting the expected steps are 1/60, 0.05, 0.03 and then 0.1 (1.5 capped);
    // with one, every frame, the first included, takes the set step.
    const double measured[] = {0.004, 0.05, 0.03, 1.5};
    double previousTime = 0.0;
    for (int i = 0; i < 4; ++i) {
        const fx::FrameContext context = step(measured[i]);
        double expected = GetParam().expectedStep;
        // A negative expectedStep selects the measured rule: 1/60 on the first frame, then the
        // measured step capped at 0.1.
        if (expected < 0.0) expected = i == 0 ? 1.0 / 60.0 : std::fmin(measured[i], 0.1);
        EXPECT_NEAR(context.time - previousTime, expected, 1e-9) << "frame " << i;
        EXPECT_NEAR(context.deltaTime, expected, 1e-7);
        previousTime = context.time;
    }
}

// "0.5" is capped to 0.1 like a measured step, while zero, negative, non-numeric and empty values
// fall back to measuring.
INSTANTIATE_TEST_SUITE_P(Values, FixedStepTest,
                         ::testing::Values(FixedStepCase{"TwoHundredths", "0.02", 0.02},
                                           FixedStepCase{"AboveTheCapIsATenth", "0.5", 0.1},
                                           FixedStepCase{"ExactlyTheCap", "0.1", 0.1},
                                           FixedStepCase{"ZeroIsIgnored", "0", -1.0},
                                           FixedStepCase{"NegativeIsIgnored", "-1", -1.0},
                                           FixedStepCase{"NotANumberIsIgnored", "abc", -1.0},
                                           FixedStepCase{"EmptyIsIgnored", "", -1.0},
                                           // White space before the number is skipped, all
                                           // six kinds the C library skips: a value written
                                           // by an editor or a script on Windows starts with
                                           // a carriage return.
                                           FixedStepCase{"CarriageReturnFirst", "\r0.02", 0.02},
                                           FixedStepCase{"FormFeedFirst", "\f0.02", 0.02},
                                           FixedStepCase{"EveryWhiteSpaceFirst", " \t\n\v\f\r0.02",
                                                         0.02}),
                         [](const ::testing::TestParamInfo<FixedStepCase>& param) {
                             return std::string(param.param.label);
                         });

TEST_F(ClockTest, FixedStepExactlyTwoHundredthsEveryFrame) {
    useFixedStep("0.02");
    double time = 0.0;
    for (int i = 0; i < 50; ++i) {
        // Alternating measured gaps of 0.3 and 0.001 have no effect; EXPECT_EQ on time holds only
        // if the clock adds the same double 0.02 each frame, in the same order as this loop.
        const fx::FrameContext context = step(i % 2 == 0 ? 0.3 : 0.001);
        time += 0.02;
        EXPECT_EQ(context.time, time);
        EXPECT_EQ(context.deltaTime, 0.02f);
    }
}

TEST_F(ClockTest, FixedStepVariableIsReadOnceAtTheFirstAcceptedFrame) {
    useFixedStep("0.02");
    fx::FrameContext context;
    // Refused frames do not read it.
    effect.glReady = false;
    EXPECT_FALSE(effect.prepareFrame(&frame, context));
    effect.glReady = true;
    setFixedStepVariable("0.05");
    EXPECT_EQ(step(0.5).deltaTime, 0.05f);
    setFixedStepVariable(nullptr);
    // Unsetting after the first read changes nothing, since the cached value stays.
    EXPECT_EQ(step(0.5).deltaTime, 0.05f);
    // Another instance in the same process shares the setting.
    ProbeEffect other;
    other.glReady = true;
    // The second effect gets 0.05 though the variable is now unset, so the cache is shared across
    // the process.
    ASSERT_TRUE(other.prepareFrame(&frame, context));
    EXPECT_EQ(context.deltaTime, 0.05f);
}

// A host that has set a comma-decimal locale: the variable still reads with a point.
class FixedStepUnderCommaLocale : public ClockTest {
  protected:
    void SetUp() override {
        ClockTest::SetUp();
        // Entered after the base SetUp and left before the base TearDown, so the fixed-step state
        // is set up and torn down under the usual locale.
        fxtest::enterCommaLocale();
    }
    void TearDown() override {
        fxtest::leaveCommaLocale();
        ClockTest::TearDown();
    }
};

TEST_F(FixedStepUnderCommaLocale, EveryFrameStepsAsSet) {
    // A reader that follows the comma locale would stop at "0" and fall back to measuring; exact
    // equality shows the full value is taken.
    useFixedStep("0.016666668");
    double time = 0.0;
    for (int i = 0; i < 3; ++i) {
        const fx::FrameContext context = step(0.05);
        time += 0.016666668;
        EXPECT_EQ(context.deltaTime, 0.016666668f) << "frame " << i;
        EXPECT_EQ(context.time, time) << "frame " << i;
    }
}

// Every text reads exactly as the C library reads it in the "C" locale.
TEST_F(FixedStepUnderCommaLocale, TextReadsAsInTheCLocale) {
    const char* const texts[] = {"0.016666668", "0.016666666666666666",
                                 "0.02",        "  0.02",
                                 "\t\n+0.5",    "\r0.02",
                                 "\f0.02",      "\v\f\r 1e-2",
                                 "-1",          "-0",
                                 "00.0200",     ".5",
                                 "5.",          "1e-2",
                                 "1E+2",        "2.5e-1x",
                                 "0.02abc",     "0.02 0.03",
                                 "1,5",         "123456789012345678901234567890",
                                 "4.9e-324",    "1e999",
                                 "-1e999",      "1e-999",
                                 "-1e-999",     "inf",
                                 "-Infinity",   "NaN",
                                 "1e",          "1e+",
                                 "abc",         "",
                                 " ",           "+",
                                 "-",           ".",
                                 "e5",          "+-1",
                                 "--1"};
    std::vector<double> expected;
    // The expected values are computed with strtod in the "C" locale, after which the comma locale
    // is put back for the reads.
    std::setlocale(LC_NUMERIC, "C");
    for (const char* text : texts) expected.push_back(std::strtod(text, nullptr));
    ASSERT_NE(std::setlocale(LC_NUMERIC, fxtest::kCommaLocale), nullptr);

    for (std::size_t i = 0; i < expected.size(); ++i) {
        useFixedStep(texts[i]);
        const double read = fx::fixedDeltaSetting();
        // NaN never equals itself, so it is checked with isnan; every other value is compared bit
        // for bit, which keeps -0 apart from 0 and catches any difference in the last bit.
        if (std::isnan(expected[i])) {
            EXPECT_TRUE(std::isnan(read)) << '"' << texts[i] << "\" read " << read;
        } else {
            std::uint64_t readBits = 0;
            std::uint64_t expectedBits = 0;
            std::memcpy(&readBits, &read, sizeof read);
            std::memcpy(&expectedBits, &expected[i], sizeof read);
            EXPECT_EQ(readBits, expectedBits)
                << '"' << texts[i] << "\" read " << read << ", not " << expected[i];
        }
    }
    // Only decimal text is a number: hexadecimal reads as its leading 0.
    useFixedStep("0x1p-6");
    EXPECT_EQ(fx::fixedDeltaSetting(), 0.0);
}

TEST_F(ClockTest, FrameContextFieldsFromTheInputAndViewport) {
    // Before any Resize, the output size here equals the input's 1280x720, and the tempo is the
    // default 120.
    fx::FrameContext context = step(0.01);
    EXPECT_EQ(context.inputTexture, 7u);
    EXPECT_EQ(context.maxUV[0], 0.625f);
    EXPECT_EQ(context.maxUV[1], 0.703125f);
    EXPECT_EQ(context.inputWidth, 1280);
    EXPECT_EQ(context.inputHeight, 720);
    EXPECT_EQ(context.outputWidth, 1280);
    EXPECT_EQ(context.outputHeight, 720);
    EXPECT_EQ(context.bpm, 120.0f);

    // Zero hardware sizes give a maxUV of 1 on both axes; a viewport width of 0 falls back to the
    // input width 1280, while the nonzero height 600 is used.
    texture.HardwareWidth = 0;
    texture.HardwareHeight = 0;
    const FFGLViewportStruct viewport{0, 0, 0, 600};
    ASSERT_EQ(effect.Resize(&viewport), FF_SUCCESS);
    context = step(0.01);
    EXPECT_EQ(context.maxUV[0], 1.0f);
    EXPECT_EQ(context.maxUV[1], 1.0f);
    EXPECT_EQ(context.outputWidth, 1280);
    EXPECT_EQ(context.outputHeight, 600);

    const FFGLViewportStruct full{0, 0, 1920, 1080};
    ASSERT_EQ(effect.Resize(&full), FF_SUCCESS);
    context = step(0.01);
    EXPECT_EQ(context.outputWidth, 1920);
    EXPECT_EQ(context.outputHeight, 1080);
}

TEST_F(ClockTest, RefusedFramesAdvanceNothing) {
    step(0.01);
    step(0.01);
    const fx::FrameContext before = step(0.01);
    ASSERT_EQ(before.frameIndex, 2u);

    // Each record breaks one condition: no inputs, no input list, a null first input, a zero
    // handle, a zero width or a zero height.
    FFGLTextureStruct zeroHandle{1280, 720, 2048, 1024, 0};
    FFGLTextureStruct zeroWidth{0, 720, 2048, 1024, 7};
    FFGLTextureStruct zeroHeight{1280, 0, 2048, 1024, 7};
    FFGLTextureStruct* nullFirst[1] = {nullptr};
    FFGLTextureStruct* handleList[1] = {&zeroHandle};
    FFGLTextureStruct* widthList[1] = {&zeroWidth};
    FFGLTextureStruct* heightList[1] = {&zeroHeight};
    const std::vector<ProcessOpenGLStruct> bad = {
        {0, inputs, 3},     {1, nullptr, 3},   {1, nullFirst, 3},
        {1, handleList, 3}, {1, widthList, 3}, {1, heightList, 3},
    };
    // The clock advances 20 ms before the refusals and not at all afterwards, so the next accepted
    // frame measures 0.02 from the last accepted one.
    gNowNanos += 20'000'000;
    for (const ProcessOpenGLStruct& record : bad) {
        fx::FrameContext context;
        EXPECT_FALSE(effect.prepareFrame(&record, context));
    }
    fx::FrameContext context;
    EXPECT_FALSE(effect.prepareFrame(nullptr, context));
    effect.glReady = false;
    EXPECT_FALSE(effect.prepareFrame(&frame, context));
    effect.glReady = true;
    EXPECT_EQ(effect.frameCounter, 3u);

    // The next accepted frame continues as if the refused ones never came.
    const fx::FrameContext after = step(0.0);
    EXPECT_EQ(after.frameIndex, 3u);
    EXPECT_NEAR(after.deltaTime, 0.02, 1e-7);
    EXPECT_NEAR(after.time, before.time + 0.02, 1e-9);
    // At the default 120 bpm the beat runs at 2 per second, so 0.02 s adds 0.04 beats.
    EXPECT_NEAR(after.beat, before.beat + 2.0 * 0.02, 1e-9);
}

TEST_F(ClockTest, FrameIndexWrapsAround) {
    effect.frameCounter = 0xFFFFFFFFu;
    // frameIndex is the counter's value before the increment, so 0xFFFFFFFF is reported once and
    // the 32-bit counter then wraps to 0.
    EXPECT_EQ(step(0.01).frameIndex, 0xFFFFFFFFu);
    EXPECT_EQ(step(0.01).frameIndex, 0u);
}

TEST_F(ClockTest, FreeRunningBeatAtTheDefaultTempo) {
    useFixedStep("0.03");
    double previousBeat = -1.0;
    int beats = 0;
    int bars = 0;
    // 190 fixed steps of 0.03 give 5.7 s; at 120 bpm the beat is 2 × time and barPhase is the
    // fraction of beat/4.
    for (int i = 0; i < 190; ++i) {
        const fx::FrameContext context = step(0.03);
        EXPECT_EQ(context.bpm, 120.0f);
        EXPECT_NEAR(context.beat, 2.0 * context.time, 1e-9);
        const double quarter = context.beat / 4.0;
        EXPECT_FLOAT_EQ(context.barPhase, static_cast<float>(quarter - std::floor(quarter)));
        // previousBeat starts at -1, so the first frame counts no crossing.
        const bool crossedBeat =
            previousBeat >= 0.0 && std::floor(context.beat) != std::floor(previousBeat);
        const bool crossedBar =
            previousBeat >= 0.0 && std::floor(quarter) != std::floor(previousBeat / 4.0);
        EXPECT_EQ(context.newBeat, crossedBeat) << "frame " << i;
        EXPECT_EQ(context.newBar, crossedBar) << "frame " << i;
        beats += context.newBeat ? 1 : 0;
        bars += context.newBar ? 1 : 0;
        previousBeat = context.beat;
    }
    // 5.7 s of effect time at 2 beats per second: beat 11.4.
    EXPECT_EQ(beats, 11);
    // Beat 11.4 has passed beats 1 to 11 and, at four beats a bar, bar starts 4 and 8.
    EXPECT_EQ(bars, 2);
}

TEST_F(ClockTest, TempoFollowsTheHostWithinItsBounds) {
    struct Case {
        float bpm;
        float expected;
    };
    // 1 and 1000 fall back to 120 while 1.001 and 999.9 are kept, so the accepted tempo lies
    // strictly between 1 and 1000; NaN, infinities and negative values give 120 as well.
    const Case cases[] = {
        {1000.0f, 120.0f},
        {1.0f, 120.0f},
        {std::numeric_limits<float>::quiet_NaN(), 120.0f},
        {std::numeric_limits<float>::infinity(), 120.0f},
        {-std::numeric_limits<float>::infinity(), 120.0f},
        {-90.0f, 120.0f},
        {999.9f, 999.9f},
        {1.001f, 1.001f},
        {60.0f, 60.0f},
    };
    for (const Case& c : cases) {
        ProbeEffect fresh;
        fresh.SetBeatInfo(c.bpm, 0.0f);
        EXPECT_EQ(fresh.hostBpm, c.expected) << c.bpm;
    }

    useFixedStep("0.05");
    // At 60 bpm the beat runs at 1 per second, so a 0.05 s step moves it 0.05.
    effect.SetBeatInfo(60.0f, 0.0f);
    const fx::FrameContext a = step(0.05);
    const fx::FrameContext b = step(0.05);
    EXPECT_EQ(b.bpm, 60.0f);
    EXPECT_NEAR(b.beat - a.beat, 0.05, 1e-9);
}

TEST_F(ClockTest, BarPhaseIsStoredAsItsFraction) {
    struct Case {
        float phase;
        float expected;
    };
    // The phase is reduced to its fraction towards minus infinity, so -0.25 becomes 0.75 and 3.0
    // becomes 0.
    for (const Case& c :
         {Case{1.25f, 0.25f}, Case{-0.25f, 0.75f}, Case{3.0f, 0.0f}, Case{0.5f, 0.5f}}) {
        ProbeEffect fresh;
        fresh.SetBeatInfo(120.0f, c.phase);
        EXPECT_EQ(fresh.hostBarPhase, c.expected) << c.phase;
    }
    ProbeEffect kept;
    kept.SetBeatInfo(120.0f, 0.4f);
    // NaN and infinite phases are ignored, leaving the last finite phase, 0.4.
    kept.SetBeatInfo(120.0f, std::numeric_limits<float>::quiet_NaN());
    kept.SetBeatInfo(120.0f, std::numeric_limits<float>::infinity());
    EXPECT_EQ(kept.hostBarPhase, 0.4f);
}

TEST_F(ClockTest, FollowingTheHostStartsWhenItsPhaseMoves) {
    useFixedStep("0.1");
    // The first frame has no previous host phase, so a set phase does not sync yet.
    effect.SetBeatInfo(120.0f, 0.6f);
    const fx::FrameContext first = step(0.1);
    EXPECT_FALSE(effect.hostSynced);
    // Free-running at 2 beats per second, 0.1 s gives beat 0.2.
    EXPECT_NEAR(first.beat, 0.2, 1e-9);
    // An unchanged phase keeps the beat free-running.
    const fx::FrameContext second = step(0.1);
    EXPECT_FALSE(effect.hostSynced);
    EXPECT_NEAR(second.beat, 0.4, 1e-9);
    // The phase moves: the beat jumps to the host's and the flags compare with the free beat.
    effect.SetBeatInfo(120.0f, 0.3f);
    const fx::FrameContext synced = step(0.1);
    EXPECT_TRUE(effect.hostSynced);
    // The synced beat is 4 × 0.3 = 1.2 beats into bar 0; going from the free 0.4 to 1.2 crosses
    // beat 1 but not bar start 4.
    EXPECT_EQ(synced.beat, 4.0 * static_cast<double>(0.3f));
    EXPECT_TRUE(synced.newBeat);
    EXPECT_FALSE(synced.newBar);
    // Synced and the host stops: the beat holds still and nothing fires.
    const fx::FrameContext held = step(0.1);
    EXPECT_EQ(held.beat, synced.beat);
    EXPECT_FALSE(held.newBeat);
    EXPECT_FALSE(held.newBar);
    // The tempo no longer moves the beat.
    effect.SetBeatInfo(300.0f, 0.3f);
    EXPECT_EQ(step(0.1).beat, synced.beat);
}

struct PhaseCase {
    const char* label;
    float from;
    float to;
    double barsAdded;
    bool newBeat;
    bool newBar;
};

void PrintTo(const PhaseCase& c, std::ostream* os) {
    *os << c.label << " (bar phase " << c.from << " -> " << c.to << ")";
}

class HostPhaseTest : public ClockTest, public ::testing::WithParamInterface<PhaseCase> {};

TEST_P(HostPhaseTest, WrapsAreCountedOnlyForLargeBackwardJumps) {
    const PhaseCase& c = GetParam();
    // The first SetBeatInfo and step give the clock a previous phase, so moving to c.from starts
    // following the host.
    useFixedStep("0.01");
    effect.SetBeatInfo(120.0f, 0.1f);
    step(0.01);
    effect.SetBeatInfo(120.0f, c.from);
    const fx::FrameContext before = step(0.01);
    ASSERT_TRUE(effect.hostSynced);
    // barCount only grows on a counted wrap, and the beat is 4 × phase + 4 × barCount.
    const double barsBefore = effect.barCount;
    effect.SetBeatInfo(120.0f, c.to);
    const fx::FrameContext after = step(0.01);
    EXPECT_EQ(effect.barCount, barsBefore + c.barsAdded);
    EXPECT_EQ(after.beat, 4.0 * static_cast<double>(c.to) + 4.0 * effect.barCount);
    EXPECT_EQ(before.beat, 4.0 * static_cast<double>(c.from) + 4.0 * barsBefore);
    EXPECT_EQ(after.newBeat, c.newBeat);
    EXPECT_EQ(after.newBar, c.newBar);
}

// 0.95→0.02 and 0.8→0.2 step back more than half a bar and count a wrap (beat 3.2→4.8 crosses bar
// start 4); exactly half, 0.75→0.25, counts none; 0.3→0.45 is beat 1.2→1.8 and crosses nothing,
// while 0.3→0.55 reaches 2.2.
INSTANTIATE_TEST_SUITE_P(
    Phases, HostPhaseTest,
    ::testing::Values(PhaseCase{"WrapForward", 0.95f, 0.02f, 1.0, true, true},
                      PhaseCase{"SmallStepBackIsNoWrap", 0.8f, 0.5f, 0.0, true, false},
                      PhaseCase{"LargeStepBackIsAWrap", 0.8f, 0.2f, 1.0, true, true},
                      PhaseCase{"ExactlyHalfBackIsNoWrap", 0.75f, 0.25f, 0.0, true, false},
                      PhaseCase{"ForwardWithinABeat", 0.3f, 0.45f, 0.0, false, false},
                      PhaseCase{"ForwardAcrossABeat", 0.3f, 0.55f, 0.0, true, false}),
    [](const ::testing::TestParamInfo<PhaseCase>& param) {
        return std::string(param.param.label);
    });

TEST_F(ClockTest, BeatGoesDownWhenTheHostStepsBack) {
    useFixedStep("0.01");
    effect.SetBeatInfo(120.0f, 0.1f);
    step(0.01);
    effect.SetBeatInfo(120.0f, 0.8f);
    const fx::FrameContext before = step(0.01);
    effect.SetBeatInfo(120.0f, 0.5f);
    const fx::FrameContext after = step(0.01);
    // A step back of 0.3 bar is no wrap, so the beat goes from 3.2 to 2.0, and barPhase follows
    // the host's 0.5.
    EXPECT_NEAR(after.beat - before.beat, -1.2, 1e-6);
    EXPECT_EQ(after.barPhase, 0.5f);
}

}  // namespace
