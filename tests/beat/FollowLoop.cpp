/*
 * Plays a drum loop through a manually drained BeatFollower, a TempoClock and a ModuleBeat model
 * one video frame at a time, and scores how closely the sent tempo, phase and flashes match the
 * loop's own beats and kicks. Each frame first pushes every whole audio block that ends by the
 * frame's time, in the layout the options ask for. It then drains the follower, hands its latest
 * grid to the clock, and passes the clock's beat information to the module. Frames inside the
 * judged stretch add tempo and phase errors. After the last frame, the flashes are matched to
 * beats and kicks.
 */
#include "tests/beat/FollowLoop.h"

#include <algorithm>
#include <cmath>

#include "host/TempoClock.h"
#include "tests/support/ModuleBeat.h"

namespace beattest {

namespace {

// The music's beat around `t`: the beat at or before it and the next one (beat times of the
// loop; past its last beat the last interval goes on).
bool beatAround(const std::vector<double>& beats, double t, double& before, double& after) {
    // With fewer than two beats there is no interval to extend, and a time before the first beat
    // has no beat before it; both cases return false and leave `before` and `after` untouched.
    if (beats.size() < 2 || t < beats.front()) return false;
    auto next = std::upper_bound(beats.begin(), beats.end(), t);
    if (next == beats.end()) {
        // Past the last beat the last interval repeats: with beats ending 9.5, 10.0 (period 0.5)
        // and t = 11.2, n = floor(1.2 / 0.5) = 2, so before = 11.0 and after = 11.5.
        const double period = beats.back() - beats[beats.size() - 2];
        const double n = std::floor((t - beats.back()) / period);
        before = beats.back() + n * period;
        after = before + period;
        return true;
    }
    after = *next;
    before = *(next - 1);
    return true;
}

}  // namespace

// Nearest-rank quantile on a sorted copy, index ceil(p·n) − 1 clamped into the vector: for 10
// values and p = 0.5 it is index 4, the fifth smallest. No values give 0.0.
double quantile(std::vector<double> values, double p) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    const auto i = static_cast<std::size_t>(std::ceil(p * static_cast<double>(values.size())));
    return values[std::min(values.size() - 1, i == 0 ? 0 : i - 1)];
}

FollowFigures followLoop(const fxtest::DrumLoop& loop, const FollowOptions& options) {
    FollowFigures out;
    fxbeat::FollowerSettings settings;
    settings.range = options.range;
    fxbeat::BeatFollower follower(settings, fxbeat::BeatFollower::Worker::Manual);
    fxhost::TempoClock clock;
    fxtest::ModuleBeat module;

    const int rate = loop.sampleRate();
    const int channels = loop.channels();
    const std::vector<float>& samples = loop.samples();
    const std::size_t totalFrames = samples.size() / static_cast<std::size_t>(channels);
    // Block length in frames, rounded: 0.0213 s at 44100 Hz gives 939.
    const auto block = static_cast<std::size_t>(std::llround(options.blockSeconds * rate));
    const std::vector<std::int16_t> pcm =
        options.feed == Feed::InterleavedInt16 ? loop.pcm16() : std::vector<std::int16_t>{};
    std::vector<std::vector<float>> planes(
        options.feed == Feed::PlanarFloat ? static_cast<std::size_t>(channels) : 0);
    for (auto& plane : planes) plane.resize(block);

    std::size_t pushed = 0;
    const double frame = 1.0 / options.fps;
    const double end = loop.seconds();
    const std::vector<double>& beats = loop.beats();
    std::vector<double> flashTimes;
    // Past the loop's last beat there is no music to judge by.
    const double judgeTo = std::min(options.judgeTo, beats.empty() ? 0.0 : beats.back() + 0.1);
    for (long k = 0;; ++k) {
        const double t = static_cast<double>(k) * frame;
        if (t >= end) break;
        // The audio up to the frame's time.
        while (pushed + block <= totalFrames && static_cast<double>(pushed + block) / rate <= t) {
            const double stamp = static_cast<double>(pushed) / rate;
            switch (options.feed) {
                case Feed::InterleavedFloat:
                    follower.pushInterleaved(samples.data() + pushed * channels,
                                             fxbeat::SampleFormat::Float32, channels, rate, block,
                                             stamp);
                    break;
                case Feed::InterleavedInt16:
                    follower.pushInterleaved(pcm.data() + pushed * channels,
                                             fxbeat::SampleFormat::Int16, channels, rate, block,
                                             stamp);
                    break;
                case Feed::PlanarFloat: {
                    // One pointer per channel into the scratch planes, which are refilled from the
                    // interleaved samples for each block.
                    const void* pointers[fxbeat::BeatFollower::kMaxChannels];
                    for (int c = 0; c < channels; ++c) {
                        for (std::size_t i = 0; i < block; ++i) {
                            planes[c][i] = samples[(pushed + i) * channels + c];
                        }
                        pointers[c] = planes[c].data();
                    }
                    follower.pushPlanar(pointers, fxbeat::SampleFormat::Float32, channels, rate,
                                        block, stamp);
                    break;
                }
            }
            pushed += block;
        }
        // Draining here makes the follower analyse exactly the audio pushed up to t before
        // latest() is read.
        follower.drain();
        clock.follow(follower.latest(), t);
        // The frame is seen from t for one frame: its beat is the one at its middle, so that
        // a beat shows on the frame nearest to it.
        const double seen = t + frame / 2.0;
        const fxhost::BeatInfo info = clock.frame(seen);
        if (info.send) {
            if (out.firstInfo < 0.0) out.firstInfo = t;
            module.setBeatInfo(info.bpm, info.barPhase);
        }
        module.frame(frame);
        const bool judged = t >= options.judgeFrom && t <= judgeTo;
        if (info.send && judged) {
            double before = 0, after = 0;
            if (beatAround(beats, seen, before, after)) {
                const double period = after - before;
                out.worstBpmError = std::max(
                    out.worstBpmError, std::fabs(static_cast<double>(info.bpm) - 60.0 / period));
                // The music's phase is the fraction of its beat at `seen`, and the sent phase is
                // the fraction of the beat within barPhase taken as four beats. The distance wraps
                // around, so 0.95 against 0.05 is 0.1 of a beat, which is 0.05 s at a period of
                // 0.5.
                const double music = (seen - before) / period;
                const double beat = 4.0 * static_cast<double>(info.barPhase);
                const double sent = beat - std::floor(beat);
                double apart = std::fabs(sent - music);
                apart = std::min(apart, 1.0 - apart);
                out.phaseErrors.push_back(apart * period);
            }
        }
        // A flash is a new beat while the module follows, except on the frame where following
        // begins.
        if (module.following && !module.startedFollowing && module.newBeat) {
            out.flashes.push_back(t);
            if (judged) flashTimes.push_back(t);
        }
    }
    // Flashes against the music's beats in the judged stretch: each near a beat (within a
    // quarter of a beat), and each kick with exactly one.
    const std::vector<double>& kicks = loop.kicks();
    std::vector<int> perKick(kicks.size(), 0);
    for (double f : flashTimes) {
        auto beat = std::min_element(beats.begin(), beats.end(), [f](double a, double b) {
            return std::fabs(a - f) < std::fabs(b - f);
        });
        double before = 0, after = 0;
        // A flash more than a quarter of a beat from its nearest beat counts as extra.
        if (beat == beats.end() || !beatAround(beats, *beat, before, after) ||
            std::fabs(*beat - f) > (after - before) / 4.0) {
            ++out.extra;
            continue;
        }
        // Only beats that carry a kick take the flash. A flash on a beat without a kick
        // (half-time) is neither extra nor counted for a kick.
        auto kick = std::lower_bound(kicks.begin(), kicks.end(), *beat - 1e-9);
        if (kick != kicks.end() && std::fabs(*kick - *beat) < 1e-6) {
            ++perKick[static_cast<std::size_t>(kick - kicks.begin())];
            out.flashOffsets.push_back(f - *kick);
        }
    }
    for (std::size_t i = 0; i < kicks.size(); ++i) {
        // Kicks within one frame of either end of the stretch are skipped, since their flash may
        // fall outside it.
        if (kicks[i] < options.judgeFrom + frame || kicks[i] > judgeTo - frame) {
            continue;
        }
        ++out.kicks;
        if (perKick[i] == 0) ++out.missed;
        if (perKick[i] > 1) ++out.doubled;
    }
    return out;
}

}  // namespace beattest
