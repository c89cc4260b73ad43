// The tempo every host sends: what a module does with it, frame by frame. Each scenario runs a
// clock through the user's actions (typed tempos, 0, taps, x2, /2, downbeat) at 59.94 and
// 29.97 frames a second, hands each frame's beat information to a model of the module's beat
// (tests/support/ModuleBeat.h) and compares the frames the module flashes on with the beats a
// musician intends, worked out by hand below. On every frame: only finite values, a tempo the
// module takes, a bar phase in [0, 1) whose step is in [0, 0.5) mod 1, and a beat that never
// goes back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "host/TempoClock.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/ModuleBeat.h"

namespace {

enum class Act { Bpm, Tap, Double, Halve, Downbeat };

struct Action {
    double at;
    Act act;
    double bpm = 0.0;  // Act::Bpm
};

// Beats from `first` every `period` seconds, before `until`.
struct Beats {
    double first, period, until;
};

struct Frames {
    std::vector<double> frameTimes;
    std::vector<int> flashFrames;  // frames the module flashed on while following the host
    std::vector<int> barFrames;    // frames a new bar started on while following the host
    int firstSent = -1;            // first frame with beat information
};

class TempoClockTest : public ::testing::TestWithParam<double> {
  protected:
    double fps() const { return GetParam(); }
    double frameTime(int k) const { return k / fps(); }

    // The frame a beat at `t` flashes on: the first frame at or after it.
    int frameOf(double t) const {
        const int k = static_cast<int>(std::ceil(t * fps() - 1e-9));
        EXPECT_GT(std::fabs(frameTime(k) - t), 1e-5)
            << "beat " << t << " s falls on a frame: the scenario should avoid that";
        return k;
    }

    std::vector<int> framesOf(const std::vector<Beats>& beats) const {
        std::vector<int> frames;
        for (const Beats& b : beats) {
            for (double t = b.first; t < b.until - 1e-9; t += b.period)
                frames.push_back(frameOf(t));
        }
        return frames;
    }

    // Runs the clock until `seconds`, no frames drawn in [gapFrom, gapTo), and checks every
    // frame against what a module needs.
    Frames run(fxhost::TempoClock& clock, const std::vector<Action>& actions, double seconds,
               double gapFrom = -1.0, double gapTo = -1.0,
               const fxhost::BeatGrid* followed = nullptr) const {
        Frames out;
        fxtest::ModuleBeat module;
        std::size_t next = 0;
        float lastPhase = -1.0f;
        for (int k = 0; frameTime(k) < seconds; ++k) {
            const double t = frameTime(k);
            for (; next < actions.size() && actions[next].at <= t; ++next) {
                const Action& a = actions[next];
                switch (a.act) {
                    case Act::Bpm:
                        clock.setBpm(a.bpm, a.at);
                        break;
                    case Act::Tap:
                        clock.tap(a.at);
                        break;
                    case Act::Double:
                        EXPECT_TRUE(clock.doubleTempo(a.at)) << a.at;
                        break;
                    case Act::Halve:
                        EXPECT_TRUE(clock.halveTempo(a.at)) << a.at;
                        break;
                    case Act::Downbeat:
                        EXPECT_TRUE(clock.downbeat(a.at)) << a.at;
                        break;
                }
            }
            if (t >= gapFrom && t < gapTo) continue;
            if (followed != nullptr) clock.follow(*followed, t);
            out.frameTimes.push_back(t);
            const fxhost::BeatInfo info = clock.frame(t);
            if (info.send) {
                if (out.firstSent < 0) out.firstSent = k;
                EXPECT_TRUE(std::isfinite(info.bpm) && info.bpm > 1.0f && info.bpm < 1000.0f)
                    << "frame " << k << ": bpm " << info.bpm;
                EXPECT_TRUE(info.barPhase >= 0.0f && info.barPhase < 1.0f)
                    << "frame " << k << ": bar phase " << info.barPhase;
                if (lastPhase >= 0.0f) {
                    float stepped = info.barPhase - lastPhase;
                    if (stepped < 0.0f) stepped += 1.0f;
                    EXPECT_LT(stepped, 0.5f) << "frame " << k << " at " << t << " s";
                }
                lastPhase = info.barPhase;
                module.setBeatInfo(info.bpm, info.barPhase);
            } else {
                EXPECT_EQ(out.firstSent, -1) << "frame " << k << ": the beat stopped being sent";
            }
            module.frame(1.0 / fps());
            // Before it follows the host the module runs on its own tempo; on the frame it
            // starts following, its beat jumps to the host's.
            if (!module.following || module.startedFollowing) continue;
            EXPECT_GE(module.step, 0.0) << "frame " << k << ": the module's beat went back";
            EXPECT_LT(module.step, 2.0) << "frame " << k;
            if (module.newBeat) out.flashFrames.push_back(k);
            if (module.newBar) out.barFrames.push_back(k);
        }
        return out;
    }
};

std::string frameList(const std::vector<int>& frames) {
    std::string s;
    for (int f : frames) s += std::to_string(f) + " ";
    return s;
}

TEST_P(TempoClockTest, TypedTemposAndNoTempoFlashOnTheirBeats) {
    fxhost::TempoClock clock;
    const Frames seen = this->run(clock,
                                  {{0.1, Act::Bpm, 120.0},
                                   // 2.35 s is half way through a beat at 120: the other half at 90
                                   {2.35, Act::Bpm, 90.0},
                                   {5.0, Act::Bpm, 0.0},  // no tempo: 90 keeps running
                                   // 90's beats: 2.68333 + k * 0.66667; 6.2 s is 0.275 of a beat
                                   // after 6.01667, the rest (0.725) at 150
                                   {6.2, Act::Bpm, 150.0}},
                                  9.0);
    EXPECT_EQ(seen.firstSent, frameOf(0.1));
    EXPECT_EQ(frameList(seen.flashFrames),
              frameList(framesOf({{0.6, 0.5, 2.35},
                                  {2.35 + 0.5 * 60.0 / 90.0, 60.0 / 90.0, 6.2},
                                  {6.2 + 0.725 * 0.4, 0.4, 9.0}})));
    EXPECT_DOUBLE_EQ(clock.bpm(), 150.0);
}

TEST_P(TempoClockTest, DoubleAndHalfKeepTheBeatsInTheirPlaces) {
    fxhost::TempoClock clock;
    const Frames seen = this->run(
        clock,
        {{0.05, Act::Bpm,
          100.0},  // beats 0.05 + k * 0.6
                   // a twelfth into the beat after 1.25: the halves from there, next at 1.55
         {1.3, Act::Double},
         // beats 1.25 + k * 0.3; 3.0 is 0.83 into the one at 2.75, past its half:
         // the next beat is 3.05, then every 0.15
         {3.0, Act::Double},
         // a third into the beat at 3.95: that one is kept, the next at 4.25
         {4.0, Act::Halve},
         // 0.9 into the beat at 4.85: the next one (5.15) is kept, then every 0.6
         {5.12, Act::Halve}},
        8.0);
    EXPECT_EQ(frameList(seen.flashFrames), frameList(framesOf({{0.65, 0.6, 1.3},
                                                               {1.55, 0.3, 3.0},
                                                               {3.05, 0.15, 4.0},
                                                               {4.25, 0.3, 5.12},
                                                               {5.15, 0.6, 8.0}})));
    EXPECT_DOUBLE_EQ(clock.bpm(), 100.0);
}

TEST_P(TempoClockTest, DownbeatStartsTheBarOnTheNextBeatWithoutAnExtraOrLostBeat) {
    fxhost::TempoClock clock;
    // 120 from 0.1: beat k at 0.1 + k * 0.5 throughout, the bars on beats 4, 8, ... Each press
    // comes just before a beat that is 3, 1, 2 and 0 beats short of a bar start (the shift
    // each needs is found from the bars before it, not assumed).
    const std::vector<double> presses = {2.37, 7.87, 14.87, 20.87};
    std::vector<Action> actions = {{0.1, Act::Bpm, 120.0}};
    for (double p : presses) actions.push_back({p, Act::Downbeat});
    const double end = 25.0;
    const Frames seen = this->run(clock, actions, end);
    ASSERT_EQ(frameList(seen.flashFrames), frameList(framesOf({{0.6, 0.5, end}})));

    auto beatOfFrame = [&](int frame) {
        return static_cast<int>(std::lround((frameTime(frame) - 0.1) / 0.5 - 0.25));
    };
    std::vector<int> barBeats;
    for (int f : seen.barFrames) barBeats.push_back(beatOfFrame(f));
    std::vector<int> shifts;
    for (std::size_t i = 0; i < presses.size(); ++i) {
        const int nextBeat = static_cast<int>(std::ceil((presses[i] - 0.1) / 0.5));
        const int until = i + 1 < presses.size()
                              ? static_cast<int>(std::ceil((presses[i + 1] - 0.1) / 0.5))
                              : static_cast<int>((end - 0.1) / 0.5) + 1;
        int lastBar = -1;
        for (int b : barBeats) {
            if (b < nextBeat) lastBar = b;
        }
        ASSERT_GE(lastBar, 0);
        const int shift = ((lastBar - nextBeat) % 4 + 4) % 4;  // beats to add
        shifts.push_back(shift);
        std::vector<int> bars, wanted;
        for (int b : barBeats) {
            if (b >= nextBeat + 4 && b < until) bars.push_back(b);
        }
        for (int b = nextBeat + 4; b < until; b += 4) wanted.push_back(b);
        EXPECT_EQ(frameList(bars), frameList(wanted)) << "press at " << presses[i] << " s";
        const bool barOnNextBeat =
            std::find(barBeats.begin(), barBeats.end(), nextBeat) != barBeats.end();
        if (shift <= 1) {
            EXPECT_TRUE(barOnNextBeat) << "press at " << presses[i] << " s";
        }
    }
    std::sort(shifts.begin(), shifts.end());
    EXPECT_EQ(frameList(shifts), "0 1 2 3 ") << "the presses should try every shift";
}

TEST_P(TempoClockTest, FourTapsGiveTheTempoAndAPauseStartsANewCount) {
    fxhost::TempoClock clock;
    // Four taps a little off 0.5 s apart: the fitted line has its last beat at 2.494 s and a
    // beat every 0.496 s (least squares over taps 0, 0.52, 0.98 and 1.5 s after the first).
    // After 5.5 s of silence, three taps change nothing; the fourth (9.3 s, 0.72 into a beat
    // of the old tempo) starts 150 bpm with a beat on it.
    const Frames seen = this->run(clock,
                                  {{1.0, Act::Tap},
                                   {1.52, Act::Tap},
                                   {1.98, Act::Tap},
                                   {2.5, Act::Tap},
                                   {8.1, Act::Tap},
                                   {8.5, Act::Tap},
                                   {8.9, Act::Tap},
                                   {9.3, Act::Tap}},
                                  12.0);
    EXPECT_EQ(seen.firstSent, frameOf(2.5)) << "nothing is sent before the fourth tap";
    EXPECT_EQ(frameList(seen.flashFrames),
              frameList(framesOf({{2.494 + 0.496, 0.496, 9.3}, {9.3, 0.4, 12.0}})));
    EXPECT_NEAR(clock.bpm(), 150.0, 1e-9);
}

TEST_P(TempoClockTest, AfterAGapInDrawingTheFlashesAreOnTheBeatAgain) {
    fxhost::TempoClock clock;
    // 128 from 0.2 s (beats 0.2 + k * 0.46875); nothing drawn from 3 s to 13 s (a hidden
    // source). The first frame after the gap may flash or not; every beat after it flashes.
    const Frames seen = this->run(clock, {{0.2, Act::Bpm, 128.0}}, 17.0, 3.0, 13.0);
    const int resumed = frameOf(13.0 + 1e-3);
    std::vector<int> after;
    for (int f : seen.flashFrames) {
        if (f > resumed) after.push_back(f);
    }
    const double period = 60.0 / 128.0;
    const double firstAfter = 0.2 + std::ceil((frameTime(resumed) - 0.2) / period) * period;
    EXPECT_EQ(frameList(after), frameList(framesOf({{firstAfter, period, 17.0}})));
}

TEST_P(TempoClockTest, ABeatFollowersGridIsScaledByDoubleAndHalf) {
    // A follower hears 100 bpm, beats at 0.3 + k * 0.6 s, and hands the same grid every frame.
    fxhost::BeatGrid grid;
    grid.valid = true;
    grid.anchor = 0.3;
    grid.period = 0.6;
    grid.version = 1;
    fxhost::TempoClock clock;
    const Frames seen = this->run(clock,
                                  {// 0.83 into the beat at 1.5: the next one (2.1), then halves
                                   {2.0, Act::Double},
                                   // back to the grid's beats: 4.2 is none, 4.5 is
                                   {4.0, Act::Halve},
                                   // 0.67 into the beat at 5.7: of 6.3 and 6.9 the one nearer in
                                   // phase (6.3) is kept, every 1.2 s
                                   {6.1, Act::Halve}},
                                  10.0, -1.0, -1.0, &grid);
    EXPECT_EQ(seen.firstSent, 0);
    EXPECT_EQ(
        frameList(seen.flashFrames),
        frameList(framesOf({{0.3, 0.6, 2.0}, {2.1, 0.3, 4.0}, {4.5, 0.6, 6.1}, {6.3, 1.2, 10.0}})));
    EXPECT_TRUE(clock.following());
    EXPECT_DOUBLE_EQ(clock.bpm(), 50.0);
    ASSERT_TRUE(clock.setBpm(120.0, 10.0));
    EXPECT_FALSE(clock.following()) << "a typed tempo leaves the grid";
}

INSTANTIATE_TEST_SUITE_P(FrameRates, TempoClockTest,
                         ::testing::Values(60000.0 / 1001.0, 30000.0 / 1001.0),
                         [](const ::testing::TestParamInfo<double>& rate) {
                             return rate.param > 40.0 ? std::string("fps59_94")
                                                      : std::string("fps29_97");
                         });

TEST(TempoClock, SendsNothingBeforeATempoAndRefusesTemposAModuleWouldNotTake) {
    fxhost::TempoClock clock;
    EXPECT_FALSE(clock.frame(0.0).send);
    EXPECT_FALSE(clock.setBpm(0.0, 0.1)) << "no tempo before any tempo: still nothing";
    EXPECT_FALSE(clock.doubleTempo(0.2));
    EXPECT_FALSE(clock.halveTempo(0.2));
    EXPECT_FALSE(clock.downbeat(0.2));
    for (double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL, 1.0, 1000.0, 999.99999, -120.0, 0.5}) {
        EXPECT_FALSE(clock.setBpm(bad, 0.3)) << bad;
    }
    for (double t = 0.0; t < 0.1; t += 0.01) EXPECT_FALSE(clock.tap(1.0 + t));  // 6000 bpm
    EXPECT_FALSE(clock.frame(0.5).send);
    EXPECT_EQ(clock.bpm(), 0.0);

    ASSERT_TRUE(clock.setBpm(600.0, 1.0));
    EXPECT_FALSE(clock.doubleTempo(1.1)) << "1200 bpm";
    EXPECT_EQ(clock.bpm(), 600.0);
    ASSERT_TRUE(clock.setBpm(1.5, 1.2));
    EXPECT_FALSE(clock.halveTempo(1.3)) << "0.75 bpm";
    EXPECT_EQ(clock.bpm(), 1.5);
    EXPECT_TRUE(clock.frame(1.25).send);
    const fxhost::BeatInfo info = clock.frame(std::nan(""));
    EXPECT_TRUE(info.send && std::isfinite(info.barPhase) && info.bpm == 1.5f);
}

TEST(TempoClock, NothingAllocatesAfterConstruction) {
    fxhost::TempoClock clock;
    fxalloc::AllocationScope scope;
    double t = 0.0;
    for (int k = 0; k < 2000; ++k, t += 1.0 / 60.0) {
        if (k == 10) clock.setBpm(120.0, t);
        if (k % 97 == 0) clock.tap(t);
        if (k % 301 == 0) clock.doubleTempo(t);
        if (k % 307 == 0) clock.halveTempo(t);
        if (k % 211 == 0) clock.downbeat(t);
        clock.frame(t);
    }
    EXPECT_EQ(scope.count(), 0u);
}

}  // namespace
