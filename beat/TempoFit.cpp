#include "beat/TempoFit.h"

#include <algorithm>
#include <cmath>

namespace fxbeat {

namespace {

// A point within this of a grid beat (and within 8 % of a beat) falls on it.
constexpr double kOnGrid = 0.025;
// The fit drops points further than this from its own line and fits again.
constexpr double kFitOutlier = 0.012;
// The fit looks back this far.
constexpr double kFitWindow = 10.0;
// The grid still has the music's support when onsets fell on it this recently.
constexpr double kSupported = 2.0;
// The drift check: onsets within a quarter beat of four grid beats in a row, on a line (rms
// under kDriftRms) that moves at least kDriftSlope a beat and ends at least kDriftMin off the
// grid. A steady offset is no drift: that may be an off-beat instrument (hats on the eighths)
// and is left to the tracker, which tells beats from off-beats.
constexpr double kDriftReach = 0.25;
constexpr double kDriftRms = 0.006;
constexpr double kDriftMin = 0.015;
constexpr double kDriftSlope = 0.003;
constexpr int kDriftBeats = 4;
// The tracker's two latest beats relock the grid when they agree with its tempo this well.
constexpr double kTrackerAgreement = 0.05;
// The grid takes the tracker's octave (within the range) after this many of its beats in a
// row agree on a tempo twice or half the grid's.
constexpr int kOctaveVotes = 4;

}  // namespace

bool validRange(const TempoRange& range) {
    return std::isfinite(range.lowest) && std::isfinite(range.highest) && range.lowest > 1.0 &&
           range.highest < 1000.0 && range.highest >= 2.0 * range.lowest;
}

double foldPeriod(double period, const TempoRange& range) {
    const double shortest = 60.0 / (range.highest * 1.02);
    const double longest = 60.0 / (range.lowest / 1.02);
    if (!(period > 0.0) || !std::isfinite(period)) return period;
    while (period < shortest) period *= 2.0;
    while (period > longest) period /= 2.0;
    return period;
}

TempoFit::TempoFit(TempoRange range) : range_(range) {}

void TempoFit::reset() {
    const std::uint64_t version = grid_.version;
    *this = TempoFit(range_);
    grid_.version = version + 1;
}

void TempoFit::trackerRestarted() {
    tracker_.clear();
    trackerPeriod_ = 0.0;
    octaveVotes_ = 0;
}

long TempoFit::beatNumber(double seconds) const {
    return anchorBeat_ + std::lround((seconds - grid_.anchor) / grid_.period);
}

double TempoFit::residual(double seconds) const {
    const double beats = (seconds - grid_.anchor) / grid_.period;
    return (beats - std::round(beats)) * grid_.period;
}

void TempoFit::publish(double anchor, double period) {
    period = foldPeriod(period, range_);
    if (!std::isfinite(anchor) || !std::isfinite(period) || !(period > 0.0)) return;
    if (!fxhost::TempoClock::takesBpm(60.0 / period)) return;
    if (grid_.valid) {
        anchorBeat_ += std::lround((anchor - grid_.anchor) / grid_.period);
    }
    grid_.valid = true;
    grid_.anchor = anchor;
    grid_.period = period;
    // How much of the last 4 s fell on the grid: one point a beat is all.
    long onGrid = 0;
    for (std::size_t i = 0; i < evidence_.size(); ++i) {
        if (evidence_.back(i).seconds >= anchor - 4.0) ++onGrid;
    }
    grid_.confidence = std::min(1.0, static_cast<double>(onGrid) * period / 4.0);
    ++grid_.version;
}

bool TempoFit::onsetsSupportGrid(double now) const {
    // Onsets on at least half the grid's beats of the last two seconds (a stray one is not
    // enough).
    const double wanted = std::max(2.0, 0.5 * kSupported / grid_.period);
    double onGrid = 0.0;
    for (std::size_t i = 0; i < evidence_.size(); ++i) {
        const Point& p = evidence_.back(i);
        if (p.seconds < now - kSupported) break;
        if (p.onset) onGrid += 1.0;
    }
    return onGrid >= wanted;
}

void TempoFit::lockFromTracker() {
    if (tracker_.size() < 2 || !(trackerPeriod_ > 0.0)) return;
    const double last = tracker_.back(0).seconds;
    const double before = tracker_.back(1).seconds;
    const double between = last - before;
    if (std::fabs(between / trackerPeriod_ - 1.0) > kTrackerAgreement) return;
    if (grid_.valid) {
        const double gate = std::min(kOnGrid, 0.08 * grid_.period);
        if (std::fabs(residual(before)) <= gate) return;  // only the last one is off
    }
    since_ = before - 0.001;
    evidence_.clear();
    matches_.fill(Match{});
    octaveVotes_ = 0;
    publish(last, trackerPeriod_);
    // The earlier beat counts when it lies on the folded grid (a tempo folded down skips every
    // other beat of the tracker's).
    const double gate = std::min(kOnGrid, 0.08 * grid_.period);
    if (std::fabs(residual(before)) <= gate) evidence_.push({before, false});
    evidence_.push({last, false});
}

void TempoFit::refit(double now) {
    const double gate = std::min(kOnGrid, 0.08 * grid_.period);
    const double from = std::max(since_, now - kFitWindow);
    // Least squares of time against beat number, in two rounds: the second without the
    // points the first line misses by more than kFitOutlier. Too few points in either round
    // (fewer than three, or the first and the last less than two beats apart) leave the grid
    // as it is.
    double slope = grid_.period, intercept = 0.0;
    long newest = 0;
    for (int round = 0; round < 2; ++round) {
        double n = 0, sumK = 0, sumT = 0, sumKK = 0, sumKT = 0;
        long lowest = 0, highest = 0;
        for (std::size_t i = 0; i < evidence_.size(); ++i) {
            const Point& p = evidence_.back(i);
            if (p.seconds < from) break;
            if (std::fabs(residual(p.seconds)) > gate) continue;
            const double k = std::round((p.seconds - grid_.anchor) / grid_.period);
            const double t = p.seconds - grid_.anchor;
            if (round == 1 && std::fabs(t - (intercept + slope * k)) > kFitOutlier) continue;
            const long whole = static_cast<long>(k);
            if (n == 0) lowest = highest = whole;
            lowest = std::min(lowest, whole);
            highest = std::max(highest, whole);
            n += 1;
            sumK += k;
            sumT += t;
            sumKK += k * k;
            sumKT += k * t;
        }
        const double denominator = n * sumKK - sumK * sumK;
        if (n < 3 || highest - lowest < 2 || denominator <= 0.0) return;
        slope = (n * sumKT - sumK * sumT) / denominator;
        intercept = (sumT - slope * sumK) / n;
        newest = highest;
    }
    if (std::fabs(slope / grid_.period - 1.0) > 0.1) return;
    publish(grid_.anchor + intercept + slope * static_cast<double>(newest), slope);
}

void TempoFit::trackerBeat(double seconds, double trackerBpm) {
    if (!std::isfinite(seconds)) return;
    if (std::isfinite(trackerBpm) && trackerBpm > 0.0) trackerPeriod_ = 60.0 / trackerBpm;
    tracker_.push({seconds, false});
    if (!grid_.valid) {
        lockFromTracker();
        return;
    }
    const double gate = std::min(kOnGrid, 0.08 * grid_.period);
    if (std::fabs(residual(seconds)) <= gate) {
        evidence_.push({seconds, false});
        refit(seconds);
        checkOctave(seconds);
        return;
    }
    octaveVotes_ = 0;
    // Off the grid: the music moved (after a break, say), unless its onsets still fall on it.
    if (!onsetsSupportGrid(seconds)) lockFromTracker();
}

void TempoFit::checkOctave(double seconds) {
    // Within the range both octaves of a tempo can lie (90 and 180 in the default one); the
    // onsets fit both (a kick on the beat, hats between). The tracker tells them apart.
    if (!(trackerPeriod_ > 0.0)) return;
    const double ratio = foldPeriod(trackerPeriod_, range_) / grid_.period;
    const bool octaveOff = std::fabs(ratio - 2.0) < 0.08 || std::fabs(ratio - 0.5) < 0.02;
    octaveVotes_ = octaveOff ? octaveVotes_ + 1 : 0;
    if (octaveVotes_ < kOctaveVotes) return;
    octaveVotes_ = 0;
    const double period = ratio > 1.0 ? grid_.period * 2.0 : grid_.period / 2.0;
    if (foldPeriod(period, range_) != period) return;
    // The tracker's beat just taken lies on the grid: the slower grid keeps it.
    publish(grid_.anchor + std::round((seconds - grid_.anchor) / grid_.period) * grid_.period,
            period);
}

void TempoFit::onset(double seconds) {
    if (!std::isfinite(seconds) || !grid_.valid) return;
    const double off = residual(seconds);
    const double gate = std::min(kOnGrid, 0.08 * grid_.period);
    if (std::fabs(off) <= gate) {
        evidence_.push({seconds, true});
        refit(seconds);
    }
    if (std::fabs(off) <= kDriftReach * grid_.period) {
        const long beat = beatNumber(seconds);
        Match& slot = matches_[static_cast<std::size_t>(beat) % matches_.size()];
        if (slot.count == 0 || slot.beat != beat) slot = Match{beat, 0, {}, {}};
        if (slot.count < kOnsetsPerBeat) {
            slot.seconds[static_cast<std::size_t>(slot.count)] = seconds;
            slot.offset[static_cast<std::size_t>(slot.count)] = off;
            ++slot.count;
        }
        checkDrift();
    }
}

void TempoFit::checkDrift() {
    long newest = 0;
    bool any = false;
    for (const Match& m : matches_) {
        if (m.count > 0 && (!any || m.beat > newest)) {
            newest = m.beat;
            any = true;
        }
    }
    if (!any) return;
    // Four beats in a row, each with an onset near it.
    std::array<const Match*, kDriftBeats> run{};
    for (int j = 0; j < kDriftBeats; ++j) {
        const long beat = newest - (kDriftBeats - 1) + j;
        const Match& m = matches_[static_cast<std::size_t>(beat) % matches_.size()];
        if (m.count == 0 || m.beat != beat) return;
        run[static_cast<std::size_t>(j)] = &m;
    }
    // While onsets still fall on both of the grid's last two beats, the grid holds: the
    // onsets off it are other sounds.
    const double gate = std::min(kOnGrid, 0.08 * grid_.period);
    int held = 0;
    for (int j = kDriftBeats - 2; j < kDriftBeats; ++j) {
        const Match& m = *run[static_cast<std::size_t>(j)];
        for (int i = 0; i < m.count; ++i) {
            if (std::fabs(m.offset[static_cast<std::size_t>(i)]) <= gate) {
                ++held;
                break;
            }
        }
    }
    if (held == 2) return;
    // One onset of each beat whose offsets lie on a line: a new tempo (the line's slope a
    // beat). Of every choice (a beat may have a few onsets: a kick, a stray one), the one
    // nearest to a line.
    std::array<int, kDriftBeats> pick{};
    std::array<int, kDriftBeats> best{};
    double bestRms = 1e300, bestSlope = 0.0, bestLast = 0.0;
    for (;;) {
        double sumJ = 0, sumR = 0, sumJJ = 0, sumJR = 0;
        for (int j = 0; j < kDriftBeats; ++j) {
            const auto u = static_cast<std::size_t>(j);
            const double r = run[u]->offset[static_cast<std::size_t>(pick[u])];
            sumJ += j;
            sumR += r;
            sumJJ += static_cast<double>(j) * j;
            sumJR += j * r;
        }
        const double n = kDriftBeats;
        const double slope = (n * sumJR - sumJ * sumR) / (n * sumJJ - sumJ * sumJ);
        const double intercept = (sumR - slope * sumJ) / n;
        double squares = 0;
        for (int j = 0; j < kDriftBeats; ++j) {
            const auto u = static_cast<std::size_t>(j);
            const double miss =
                run[u]->offset[static_cast<std::size_t>(pick[u])] - (intercept + slope * j);
            squares += miss * miss;
        }
        const double rms = std::sqrt(squares / n);
        if (rms < bestRms) {
            bestRms = rms;
            bestSlope = slope;
            bestLast = intercept + slope * (kDriftBeats - 1);
            best = pick;
        }
        // The next choice.
        int j = 0;
        for (; j < kDriftBeats; ++j) {
            const auto u = static_cast<std::size_t>(j);
            if (++pick[u] < run[u]->count) break;
            pick[u] = 0;
        }
        if (j == kDriftBeats) break;
    }
    if (bestRms > kDriftRms || std::fabs(bestLast) < kDriftMin ||
        std::fabs(bestSlope) < kDriftSlope || std::fabs(bestSlope) > 0.12 * grid_.period) {
        return;
    }
    // The music has moved off the grid: start again from these onsets.
    const auto chosen = [&](int j) {
        const auto u = static_cast<std::size_t>(j);
        return run[u]->seconds[static_cast<std::size_t>(best[u])];
    };
    since_ = chosen(0) - 0.001;
    evidence_.clear();
    for (int j = 0; j < kDriftBeats; ++j) evidence_.push({chosen(j), true});
    const double anchor = chosen(kDriftBeats - 1);
    const double period = grid_.period + bestSlope;
    matches_.fill(Match{});
    publish(anchor, period);
}

}  // namespace fxbeat
