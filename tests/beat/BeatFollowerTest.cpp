// The beat follower as a user judges it: drum loops made here (kick on each beat, hats on the
// eighths, snare on 2 and 4, a little noise) played through the follower, a TempoClock and a
// model of the module's beat at 59.94 and 29.97 frames a second, faster than real time with
// exact timestamps (the worker drained by the test, so every run gives the same frames).
//
// Judged from 10 s on unless a case says otherwise: the tempo sent within 0.5 bpm of the
// music's; the sent phase within 6 ms (median) and 12 ms (95th percentile) of the music's; one
// flash per kick, none missed, none doubled, none off the beat, the flash frame within 20 ms
// (59.94) or 25 ms (29.97) of its kick for 95 % of the kicks; and beat information from 3.5 s.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "beat/BeatFollower.h"
#include "beat/TempoFit.h"
#include "host/TempoClock.h"
#include "tests/beat/FollowLoop.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/DrumLoop.h"

namespace {

using beattest::FollowFigures;
using beattest::FollowOptions;
using beattest::quantile;

constexpr double kFps5994 = 60000.0 / 1001.0;
constexpr double kFps2997 = 30000.0 / 1001.0;

std::string fpsName(double fps) {
    return fps > 40.0 ? "fps59_94" : "fps29_97";
}

// What every judged stretch must show; `what` names the case in the failure.
void expectFollowed(const FollowFigures& f, double fps, const std::string& what) {
    SCOPED_TRACE(what);
    EXPECT_LE(f.worstBpmError, 0.5);
    EXPECT_LE(quantile(f.phaseErrors, 0.5), 0.006);
    EXPECT_LE(quantile(f.phaseErrors, 0.95), 0.012);
    EXPECT_GT(f.kicks, 0);
    EXPECT_EQ(f.missed, 0);
    EXPECT_EQ(f.doubled, 0);
    EXPECT_EQ(f.extra, 0);
    std::vector<double> apart;
    for (double d : f.flashOffsets) apart.push_back(std::fabs(d));
    EXPECT_LE(quantile(apart, 0.95), fps > 40.0 ? 0.020 : 0.025);
}

struct Tempo {
    double bpm;
    int kickEvery;  // 2: half-time kick
    double fps;
};

void PrintTo(const Tempo& t, std::ostream* os) {
    *os << t.bpm << " bpm" << (t.kickEvery == 2 ? " (half-time kick)" : "") << " at " << t.fps
        << " fps";
}

class FollowerTempoTest : public ::testing::TestWithParam<Tempo> {};

TEST_P(FollowerTempoTest, FlashesOnEveryKickFromTheFirstSeconds) {
    const Tempo c = GetParam();
    fxtest::DrumLoop loop(44100, 2);
    loop.play(c.bpm, static_cast<int>(c.bpm / 60.0 * 24.0), c.kickEvery);
    FollowOptions options;
    options.fps = c.fps;
    const FollowFigures f = beattest::followLoop(loop, options);
    EXPECT_GE(f.firstInfo, 0.0) << "no beat information was sent";
    EXPECT_LE(f.firstInfo, 3.5);
    expectFollowed(f, c.fps, std::to_string(c.bpm) + " bpm");
}

std::vector<Tempo> tempos() {
    std::vector<Tempo> all;
    for (double fps : {kFps5994, kFps2997}) {
        for (double bpm : {90.0, 100.0, 120.0, 128.0, 140.0, 150.0, 174.0}) {
            all.push_back({bpm, 1, fps});
        }
        all.push_back({120.0, 2, fps});
    }
    return all;
}

INSTANTIATE_TEST_SUITE_P(Loops, FollowerTempoTest, ::testing::ValuesIn(tempos()),
                         [](const ::testing::TestParamInfo<Tempo>& c) {
                             return "bpm" + std::to_string(static_cast<int>(c.param.bpm)) +
                                    (c.param.kickEvery == 2 ? "_halftime_" : "_") +
                                    fpsName(c.param.fps);
                         });

class FollowerChangeTest : public ::testing::TestWithParam<double> {};

TEST_P(FollowerChangeTest, ATempoChangeIsFollowedWithinThreeSeconds) {
    // 120 for 20 s, then 128. The tracker alone holds on to 120 for several seconds more.
    fxtest::DrumLoop loop(44100, 2);
    loop.play(120.0, 40);
    loop.play(128.0, 48);
    FollowOptions before;
    before.fps = GetParam();
    before.judgeTo = 19.5;
    expectFollowed(beattest::followLoop(loop, before), before.fps, "before the change");
    FollowOptions after = before;
    after.judgeFrom = 23.0;
    after.judgeTo = 1e300;
    expectFollowed(beattest::followLoop(loop, after), after.fps, "from 3 s after the change");
}

TEST_P(FollowerChangeTest, ABreakOfFourBeatsKeepsTheBeatGoing) {
    // 128, four silent beats at 15 s, 128 again on the same beat: every beat through the break
    // flashes once (the follower keeps its tempo), and the kicks after it too.
    fxtest::DrumLoop loop(44100, 2);
    loop.play(128.0, 32);
    loop.rest(128.0, 4);
    loop.play(128.0, 32);
    FollowOptions options;
    options.fps = GetParam();
    const FollowFigures f = beattest::followLoop(loop, options);
    expectFollowed(f, options.fps, "through the break");
    int inBreak = 0;
    for (double t : f.flashes) {
        if (t > 15.0 - 0.01 && t < 15.0 + 4 * 60.0 / 128.0 - 0.01) ++inBreak;
    }
    EXPECT_EQ(inBreak, 4) << "one flash for each beat of the break";
}

TEST_P(FollowerChangeTest, SilenceKeepsTheBeatRunningAndTheMusicIsFollowedAgainWithinThreeSeconds) {
    // 120 for 15 s, 15 s of silence, then 120 again off the old beat by 0.2 s (and a different
    // tempo could as well follow): through the silence the beat runs on at 120; from 3 s after
    // the music is back, it follows the music's new beat.
    fxtest::DrumLoop loop(44100, 2);
    loop.play(120.0, 30);
    loop.silence(15.2);
    loop.play(120.0, 30);
    FollowOptions options;
    options.fps = GetParam();
    options.judgeFrom = 30.2 + 3.0;
    const FollowFigures f = beattest::followLoop(loop, options);
    expectFollowed(f, options.fps, "after the silence");
    // Through the silence: a flash every half second, at the old beat (x.0 and x.5 s).
    int inSilence = 0;
    for (double t : f.flashes) {
        if (t < 15.2 || t > 29.9) continue;
        ++inSilence;
        const double offBeat = t * 2.0 - std::round(t * 2.0);
        EXPECT_LT(std::fabs(offBeat) / 2.0, 1.0 / options.fps) << "flash at " << t << " s";
    }
    EXPECT_EQ(inSilence, 29);
}

INSTANTIATE_TEST_SUITE_P(Rates, FollowerChangeTest, ::testing::Values(kFps5994, kFps2997),
                         [](const ::testing::TestParamInfo<double>& rate) {
                             return fpsName(rate.param);
                         });

TEST(BeatFollower, EveryRateChannelCountAndSampleLayoutIsFollowed) {
    struct Case {
        int rate, channels;
        beattest::Feed feed;
    };
    const Case cases[] = {
        {8000, 1, beattest::Feed::InterleavedInt16},  {11025, 2, beattest::Feed::PlanarFloat},
        {22050, 6, beattest::Feed::InterleavedInt16}, {32000, 3, beattest::Feed::InterleavedFloat},
        {44100, 2, beattest::Feed::InterleavedFloat}, {48000, 8, beattest::Feed::PlanarFloat},
        {88200, 2, beattest::Feed::InterleavedInt16}, {96000, 4, beattest::Feed::InterleavedFloat},
        {176400, 2, beattest::Feed::PlanarFloat},     {192000, 1, beattest::Feed::InterleavedFloat},
    };
    for (const Case& c : cases) {
        fxtest::DrumLoop loop(c.rate, c.channels);
        loop.play(128.0, 40);
        FollowOptions options;
        options.feed = c.feed;
        options.blockSeconds = 0.0213;  // an odd block, not a whole number of hops
        const FollowFigures f = beattest::followLoop(loop, options);
        const std::string what = std::to_string(c.rate) + " Hz, " + std::to_string(c.channels) +
                                 " channels, layout " + std::to_string(static_cast<int>(c.feed));
        EXPECT_LE(f.firstInfo, 3.5) << what;
        expectFollowed(f, options.fps, what);
    }
}

TEST(BeatFollower, TheSameAudioGivesTheSameFramesEveryRun) {
    fxtest::DrumLoop loop(48000, 2);
    loop.play(140.0, 40);
    loop.play(133.0, 30);
    FollowOptions options;
    const FollowFigures first = beattest::followLoop(loop, options);
    const FollowFigures second = beattest::followLoop(loop, options);
    EXPECT_EQ(first.flashes, second.flashes);
    EXPECT_EQ(first.phaseErrors, second.phaseErrors);
    EXPECT_FALSE(first.flashes.empty());
}

// A stereo block of 10 ms at 44.1 kHz from `loop` starting at frame `at`.
std::vector<float> blockOf(const fxtest::DrumLoop& loop, std::size_t at) {
    const auto begin = loop.samples().begin() + static_cast<std::ptrdiff_t>(at * 2);
    return std::vector<float>(begin, begin + 441 * 2);
}

TEST(BeatFollower, BrokenSamplesAndBuffersNeverReachTheModule) {
    // Music with NaN, infinities and 1e30 in it, empty blocks and blocks no follower takes:
    // nothing crashes, every grid and every beat information sent is finite and in range, and
    // the music is still followed.
    fxtest::DrumLoop loop(44100, 2);
    loop.play(120.0, 40);
    fxbeat::BeatFollower follower(fxbeat::FollowerSettings{}, fxbeat::BeatFollower::Worker::Manual);
    fxhost::TempoClock clock;
    const float broken[] = {std::nanf(""), HUGE_VALF, -HUGE_VALF, 1e30f, -1e30f};
    const std::size_t blocks = loop.frames() / 441;
    bool sentAny = false;
    for (std::size_t b = 0; b < blocks; ++b) {
        std::vector<float> block = blockOf(loop, b * 441);
        for (std::size_t i = b % 7; i < block.size(); i += 97) block[i] = broken[i % 5];
        if (b % 50 == 3) {
            std::fill(block.begin(), block.end(), broken[b % 5]);  // a block of nothing else
        }
        const double at = static_cast<double>(b * 441) / 44100.0;
        EXPECT_EQ(follower.pushInterleaved(block.data(), fxbeat::SampleFormat::Float32, 2, 44100,
                                           441, at),
                  fxbeat::PushResult::Taken);
        EXPECT_EQ(
            follower.pushInterleaved(block.data(), fxbeat::SampleFormat::Float32, 2, 44100, 0, at),
            fxbeat::PushResult::Empty);
        follower.drain();
        const fxhost::BeatGrid grid = follower.latest();
        ASSERT_TRUE(std::isfinite(grid.anchor) && std::isfinite(grid.period) &&
                    std::isfinite(grid.confidence));
        if (grid.valid) {
            EXPECT_TRUE(grid.period >= 60.0 / 180.0 / 1.02 && grid.period <= 60.0 / 90.0 * 1.02)
                << grid.period;
        }
        clock.follow(grid, at);
        const fxhost::BeatInfo info = clock.frame(at);
        if (info.send) {
            sentAny = true;
            ASSERT_TRUE(std::isfinite(info.bpm) && info.bpm > 1.0f && info.bpm < 1000.0f);
            ASSERT_TRUE(info.barPhase >= 0.0f && info.barPhase < 1.0f);
        }
    }
    EXPECT_TRUE(sentAny);
    EXPECT_NEAR(clock.bpm(), 120.0, 0.5) << "the music was still followed";

    const float one[2] = {0.0f, 0.0f};
    const void* planes[2] = {one, nullptr};
    using fxbeat::PushResult;
    using fxbeat::SampleFormat;
    EXPECT_EQ(follower.pushInterleaved(one, SampleFormat::Float32, 2, 7999, 1, 0.0),
              PushResult::Refused);
    EXPECT_EQ(follower.pushInterleaved(one, SampleFormat::Float32, 2, 192001, 1, 0.0),
              PushResult::Refused);
    EXPECT_EQ(follower.pushInterleaved(one, SampleFormat::Float32, 0, 44100, 1, 0.0),
              PushResult::Refused);
    EXPECT_EQ(follower.pushInterleaved(one, SampleFormat::Float32, 9, 44100, 1, 0.0),
              PushResult::Refused);
    EXPECT_EQ(follower.pushInterleaved(nullptr, SampleFormat::Int16, 2, 44100, 1, 0.0),
              PushResult::Refused);
    EXPECT_EQ(follower.pushInterleaved(one, SampleFormat::Float32, 2, 44100, 1, std::nan("")),
              PushResult::Refused);
    EXPECT_EQ(follower.pushPlanar(planes, SampleFormat::Float32, 2, 44100, 1, 100.0),
              PushResult::Refused);
    EXPECT_EQ(follower.stats().refused, 7u);
}

TEST(BeatFollower, TheAudioSideAllocatesNothingAndNeverWaitsForTheWorker) {
    // Nobody drains: the ring fills and further blocks are dropped at once, without waiting
    // for room, and no push allocates. Once drained, blocks are taken again.
    fxtest::DrumLoop loop(44100, 2);
    loop.play(120.0, 4);
    fxbeat::FollowerSettings settings;
    settings.ringSeconds = 1.0;  // at least 192000 samples: 435 blocks of 441
    fxbeat::BeatFollower follower(settings, fxbeat::BeatFollower::Worker::Manual);
    const std::vector<float> block = blockOf(loop, 0);
    std::vector<std::int16_t> pcm(block.size());
    const void* planes[2] = {block.data(), block.data() + 441};

    fxalloc::AllocationScope scope;
    int taken = 0, dropped = 0;
    for (int b = 0; b < 1000; ++b) {
        const double at = b * 0.01;
        fxbeat::PushResult r;
        if (b % 3 == 0) {
            r = follower.pushInterleaved(block.data(), fxbeat::SampleFormat::Float32, 2, 44100, 441,
                                         at);
        } else if (b % 3 == 1) {
            r = follower.pushInterleaved(pcm.data(), fxbeat::SampleFormat::Int16, 2, 44100, 441,
                                         at);
        } else {
            r = follower.pushPlanar(planes, fxbeat::SampleFormat::Float32, 2, 44100, 441, at);
        }
        if (r == fxbeat::PushResult::Taken) ++taken;
        if (r == fxbeat::PushResult::Dropped) ++dropped;
    }
    EXPECT_EQ(scope.count(), 0u) << "the audio side allocated";
    EXPECT_GE(taken, 435);
    EXPECT_GT(dropped, 0);
    EXPECT_EQ(taken + dropped, 1000);
    EXPECT_EQ(follower.stats().dropped, static_cast<std::uint64_t>(dropped));

    follower.drain();
    EXPECT_EQ(
        follower.pushInterleaved(block.data(), fxbeat::SampleFormat::Float32, 2, 44100, 441, 10.0),
        fxbeat::PushResult::Taken);
}

TEST(BeatFollower, ItsOwnWorkerFollowsAudioPushedFromAnotherThread) {
    // The live hosts' way: an audio thread pushes, the follower's worker analyses, the GL
    // thread reads. Once the worker has taken in every block, the grid is the music's.
    fxtest::DrumLoop loop(48000, 2);
    loop.play(128.0, 24);
    fxbeat::BeatFollower follower(fxbeat::FollowerSettings{}, fxbeat::BeatFollower::Worker::Thread);
    std::atomic<std::size_t> pushed{0};
    std::thread audio([&] {
        const std::size_t block = 480;
        for (std::size_t at = 0; at + block <= loop.frames(); at += block) {
            const float* data = loop.samples().data() + at * 2;
            while (follower.pushInterleaved(data, fxbeat::SampleFormat::Float32, 2, 48000, block,
                                            at / 48000.0) == fxbeat::PushResult::Dropped) {
                std::this_thread::yield();  // this test's own choice: lose nothing
            }
            pushed += block;
        }
    });
    fxhost::BeatGrid grid;
    // Read on this thread while the worker runs; a failure guard, not a time bound on success.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (std::chrono::steady_clock::now() < giveUp) {
        grid = follower.latest();
        ASSERT_TRUE(std::isfinite(grid.anchor) && std::isfinite(grid.period));
        if (pushed.load() == loop.frames() / 480 * 480 &&
            follower.stats().analysed == pushed.load()) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    audio.join();
    grid = follower.latest();
    ASSERT_TRUE(grid.valid);
    EXPECT_NEAR(60.0 / grid.period, 128.0, 0.5);
    const double beats = (grid.anchor - 0.0) / (60.0 / 128.0);
    EXPECT_LT(std::fabs(beats - std::round(beats)) * 60.0 / 128.0, 0.006)
        << "the grid's beat is off the kicks";
}

TEST(TempoRange, FoldsEveryTempoIntoTheRangeByOctaves) {
    const fxbeat::TempoRange range;  // 90..180
    struct Case {
        double bpm, folded;
    };
    const Case cases[] = {{87.0, 174.0},  {45.0, 90.0}, {60.0, 120.0},  {240.0, 120.0},
                          {400.0, 100.0}, {89.9, 89.9}, {183.0, 183.0}, {184.0, 92.0},
                          {120.0, 120.0}, {30.0, 120.0}};
    for (const Case& c : cases) {
        EXPECT_NEAR(60.0 / fxbeat::foldPeriod(60.0 / c.bpm, range), c.folded, 1e-9) << c.bpm;
    }
    EXPECT_TRUE(fxbeat::validRange({60.0, 120.0}));
    EXPECT_FALSE(fxbeat::validRange({100.0, 180.0})) << "less than an octave";
    EXPECT_FALSE(fxbeat::validRange({0.5, 180.0}));
    EXPECT_FALSE(fxbeat::validRange({400.0, 1000.0}));
    EXPECT_FALSE(fxbeat::validRange({std::nan(""), 180.0}));
}

}  // namespace
