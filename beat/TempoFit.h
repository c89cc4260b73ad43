// The beat grid the follower publishes, fitted from what the tracker hears: the beats the
// library's tracker predicts and the onsets its onset detector finds, both as times on the
// host's clock. What it adds to the library's tracker:
//   - the tempo and phase from a least-squares fit over the recent beats (the tracker's beats
//     and the onsets that fall on the grid's beats), points off the grid rejected;
//   - the tempo folded into a range by octaves (87 read for a song at 174 becomes 174), the
//     fitted beats subdividing or skipping the tracker's accordingly;
//   - a change of tempo or phase seen in the onsets within four beats (the tracker itself takes
//     many seconds to let go of a tempo it has locked on);
//   - the last grid kept through silence, breaks and anything that does not fit it.
//
// Plain arithmetic, no library: fed by the follower's worker (tests feed it directly). Not
// thread-safe; allocates nothing after construction.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "host/TempoClock.h"

namespace fxbeat {

// The range the tempo is folded into, beats per minute; highest >= 2 * lowest.
struct TempoRange {
    double lowest = 90.0;
    double highest = 180.0;
};

// Whether `range` can fold every tempo: finite, 1 < lowest, highest < 1000, and highest at
// least twice lowest.
bool validRange(const TempoRange& range);

// The beat period of `period` seconds folded into `range`: the tempo doubled or halved until it
// lies in the range widened by 2 % (a song at 89.9 stays there rather than jumping to 179.8).
double foldPeriod(double period, const TempoRange& range);

class TempoFit {
  public:
    // `range` must be valid (validRange).
    explicit TempoFit(TempoRange range);

    // A beat the tracker predicts at `seconds`, its tempo estimate `trackerBpm` (0: none).
    void trackerBeat(double seconds, double trackerBpm);
    // An onset at `seconds`.
    void onset(double seconds);
    // The tracker started afresh (after a long silence): its earlier beats are forgotten, the
    // grid is kept until its new beats replace it.
    void trackerRestarted();
    // Forgets everything: a new timeline (the host's clock went back).
    void reset();

    // The grid so far; `version` counts its changes. Its tempo lies in the range.
    const fxhost::BeatGrid& grid() const { return grid_; }

  private:
    struct Point {
        double seconds = 0.0;
        bool onset = false;
    };
    // The onsets near one of the last grid beats, for the drift check: the beat's number
    // (counted on the grid, whatever its anchor) and the onsets' times and offsets from it.
    static constexpr int kOnsetsPerBeat = 4;
    struct Match {
        long beat = 0;
        int count = 0;
        std::array<double, kOnsetsPerBeat> seconds{};
        std::array<double, kOnsetsPerBeat> offset{};
    };
    template <std::size_t N>
    struct Ring {
        std::array<Point, N> items{};
        std::size_t count = 0;  // ever pushed
        void push(const Point& p) { items[count++ % N] = p; }
        std::size_t size() const { return count < N ? count : N; }
        const Point& back(std::size_t i) const { return items[(count - 1 - i) % N]; }  // 0: newest
        void clear() { count = 0; }
    };

    long beatNumber(double seconds) const;  // the grid's nearest beat
    double residual(double seconds) const;  // from the grid's nearest beat, seconds
    void refit(double now);
    void lockFromTracker();
    bool onsetsSupportGrid(double now) const;
    void checkDrift();
    void checkOctave(double seconds);
    void publish(double anchor, double period);

    TempoRange range_;
    fxhost::BeatGrid grid_;
    double since_ = -1e300;  // evidence before this is not used (a change of tempo or phase)
    Ring<64> evidence_;      // points that fell on the grid
    Ring<8> tracker_;        // the tracker's latest beats
    double trackerPeriod_ = 0.0;
    int octaveVotes_ = 0;  // tracker beats in a row whose tempo is an octave off the grid's
    long anchorBeat_ = 0;  // the number of the grid's anchor beat
    std::array<Match, 8> matches_{};  // by beat number mod 8
};

}  // namespace fxbeat
