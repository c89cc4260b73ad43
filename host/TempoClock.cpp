#include "host/TempoClock.h"

#include <algorithm>
#include <cmath>

namespace fxhost {

namespace {

// The largest step of the beat position in one frame: under two beats (half a bar), so that a
// module reads every step as forward. Frames further apart than this (a host that stopped
// drawing for a while) catch up over the next frames.
constexpr double kMostBeatsPerFrame = 1.5;

// Positions are kept small (whole bars taken off) so that their fraction stays exact.
constexpr double kPositionWrap = 4096.0;

double fraction(double x) {
    return x - std::floor(x);
}

}  // namespace

bool TempoClock::takesBpm(double bpm) {
    if (!std::isfinite(bpm)) return false;
    const float sent = static_cast<float>(bpm);
    return sent > 1.0f && sent < 1000.0f;
}

double TempoClock::phaseAt(double seconds) const {
    return fraction((seconds - anchor_) / period_);
}

double TempoClock::eventTime(double seconds) const {
    if (!std::isfinite(seconds)) return lastFrame_;
    return started_ ? std::max(seconds, lastFrame_) : seconds;
}

void TempoClock::startOrRetime(double period, double anchor) {
    period_ = period;
    anchor_ = anchor;
    running_ = true;
}

bool TempoClock::setBpm(double bpm, double seconds) {
    if (bpm == 0.0) return running_;
    if (!takesBpm(bpm)) return false;
    following_ = false;
    scale_ = 0;
    const double at = eventTime(seconds);
    const double period = 60.0 / bpm;
    if (!running_) {
        startOrRetime(period, at);  // a beat where the tempo starts
        return true;
    }
    // The same phase at `at`, at the new tempo.
    startOrRetime(period, at - phaseAt(at) * period);
    return true;
}

bool TempoClock::tap(double seconds) {
    if (!std::isfinite(seconds)) return false;
    if (tapCount_ > 0) {
        const double previous = taps_[(tapCount_ - 1) % kTapsKept];
        if (seconds - previous > kTapPauseSeconds || seconds < previous) tapCount_ = 0;
    }
    taps_[tapCount_ % kTapsKept] = seconds;
    ++tapCount_;
    if (tapCount_ < static_cast<std::size_t>(kTapsForTempo)) return false;

    // Least squares of tap time against tap number over the taps kept, numbered from the
    // oldest; times taken relative to the last tap to keep the sums small.
    const std::size_t n = std::min(tapCount_, kTapsKept);
    const double last = seconds;
    double sumK = 0.0, sumT = 0.0, sumKK = 0.0, sumKT = 0.0;
    for (std::size_t k = 0; k < n; ++k) {
        const double t = taps_[(tapCount_ - n + k) % kTapsKept] - last;
        const double kk = static_cast<double>(k);
        sumK += kk;
        sumT += t;
        sumKK += kk * kk;
        sumKT += kk * t;
    }
    const double count = static_cast<double>(n);
    const double denominator = count * sumKK - sumK * sumK;
    const double period = (count * sumKT - sumK * sumT) / denominator;
    if (!(period > 0.0) || !takesBpm(60.0 / period)) return false;
    following_ = false;
    scale_ = 0;
    const double intercept = (sumT - period * sumK) / count;
    const double lastBeat = last + intercept + period * (count - 1.0);
    startOrRetime(period, lastBeat);
    return true;
}

bool TempoClock::applyFollowed(double at, int scale) {
    double period = followed_.period;
    double anchor = followed_.anchor;
    if (scale >= 0) {
        period /= static_cast<double>(1 << scale);
    } else {
        // Every m-th beat of the grid: the one of the m choices whose phase now is nearest to
        // the beat position's, so that the beat carries on where it is.
        const int m = 1 << -scale;
        const double longer = period * m;
        const double now = started_ ? fraction(position_) : 0.0;
        double best = 2.0;
        double chosen = anchor;
        for (int j = 0; j < m; ++j) {
            const double candidate = anchor + j * period;
            double apart = std::fabs(fraction((at - candidate) / longer) - now);
            apart = std::min(apart, 1.0 - apart);
            if (apart < best) {
                best = apart;
                chosen = candidate;
            }
        }
        period = longer;
        anchor = chosen;
    }
    if (!std::isfinite(period) || !std::isfinite(anchor) || !takesBpm(60.0 / period)) {
        return false;
    }
    startOrRetime(period, anchor);
    return true;
}

bool TempoClock::follow(const BeatGrid& grid, double seconds) {
    if (!grid.valid || !(grid.period > 0.0)) return false;
    if (following_ && grid.version == followed_.version) return true;
    const BeatGrid before = followed_;
    followed_ = grid;
    if (!applyFollowed(eventTime(seconds), scale_)) {
        followed_ = before;
        return false;
    }
    following_ = true;
    return true;
}

bool TempoClock::doubleTempo(double seconds) {
    if (following_) {
        if (scale_ >= 2 || !applyFollowed(eventTime(seconds), scale_ + 1)) return false;
        ++scale_;
        return true;
    }
    if (!running_ || !takesBpm(2.0 * bpm())) return false;
    const double at = eventTime(seconds);
    const double lastBeat = at - phaseAt(at) * period_;
    startOrRetime(period_ / 2.0, lastBeat);
    return true;
}

bool TempoClock::halveTempo(double seconds) {
    if (following_) {
        if (scale_ <= -2 || !applyFollowed(eventTime(seconds), scale_ - 1)) return false;
        --scale_;
        return true;
    }
    if (!running_ || !takesBpm(bpm() / 2.0)) return false;
    const double at = eventTime(seconds);
    const double phase = phaseAt(at);
    const double lastBeat = at - phase * period_;
    // The beat kept is the last one when less than half a beat has gone since it (the phase
    // halves: the position waits), else the next one (the phase moves ahead).
    startOrRetime(period_ * 2.0, phase < 0.5 ? lastBeat : lastBeat + period_);
    return true;
}

bool TempoClock::downbeat(double seconds) {
    (void)seconds;  // the next beat crossed by a frame is the next beat after any press time
    if (!running_) return false;
    downbeatArmed_ = true;
    barShift_ = 0;
    return true;
}

BeatInfo TempoClock::sent() const {
    BeatInfo info;
    info.send = true;
    info.bpm = static_cast<float>(bpm());
    const float barPhase = static_cast<float>(fraction(position_ / 4.0));
    info.barPhase = barPhase < 1.0f ? barPhase : 0.0f;  // 0.99999999 rounds up to the bar's end
    return info;
}

BeatInfo TempoClock::frame(double seconds) {
    if (!running_) return BeatInfo{};
    if (!std::isfinite(seconds)) return started_ ? sent() : BeatInfo{};
    const double phase = phaseAt(seconds);
    if (!started_) {
        started_ = true;
        position_ = phase;
        lastFrame_ = seconds;
        return sent();
    }
    // Where the position would be at the tempo, then the place with the tempo's phase nearest
    // to it: ahead of the position (a beat crossed when the tempo crossed one), or behind it,
    // where the position waits for the tempo.
    const double elapsed = std::max(0.0, seconds - lastFrame_) / period_;
    const double expected = position_ + elapsed;
    double next = std::floor(expected) + phase;
    if (next - expected >= 0.5) next -= 1.0;
    if (next - expected < -0.5) next += 1.0;
    if (next < position_) next = position_;
    if (next - position_ > kMostBeatsPerFrame) {
        next -= std::ceil(next - position_ - kMostBeatsPerFrame);
    }
    const bool crossed = std::floor(next) > std::floor(position_);
    if (crossed) {
        if (downbeatArmed_) {
            // The beat crossed now is the first of the bar: its count must become a multiple
            // of four.
            downbeatArmed_ = false;
            barShift_ = static_cast<int>(std::fmod(4.0 - std::fmod(std::floor(next), 4.0), 4.0));
        }
        if (barShift_ > 0 && next + 1.0 - position_ <= kMostBeatsPerFrame) {
            next += 1.0;
            --barShift_;
        }
    }
    position_ = next >= kPositionWrap ? next - kPositionWrap : next;
    lastFrame_ = std::max(lastFrame_, seconds);
    BeatInfo info = sent();
    if (crossed) {
        info.crossed = true;
        // The tempo's beat the position crossed: the last one at or before this frame.
        info.beatSeconds = seconds - phase * period_;
    }
    return info;
}

}  // namespace fxhost
