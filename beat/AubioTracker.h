// The beat-tracking library's side of the follower: aubio's tempo tracker and onset detector
// run over mono audio, their beats and onsets handed out as times on the host's clock.
//
// Settings for every input rate, chosen from measurements (docs/BEAT-FOLLOWER.md): audio above
// 48 kHz is first averaged down by a whole factor (to 44.1 or 48 kHz); the hop is about 2.9 ms
// (128 samples at 44.1 kHz) so that the tracker's six-second window is 2048 hops and its
// autocorrelation stays cheap; the analysis window is the shortest power of two of at least
// 10 ms.
//
// Worker thread only: not thread-safe; creating and releasing aubio's objects (which plan FFTs)
// is serialised across the process by one lock. Allocates in start() (a new rate or timeline)
// and when it starts afresh after a long silence; feed() allocates nothing else.
#pragma once

#include <aubio/aubio.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fxbeat {

// How the tracker reads audio of one rate.
struct TrackerSettings {
    int inputRate = 0;     // samples a second in
    int decimation = 1;    // input samples averaged into one analysed sample
    int analysisRate = 0;  // inputRate / decimation
    int hop = 0;           // analysed samples a step
    int window = 0;        // analysed samples a spectrum
};

// The settings for `inputRate` (8000..192000); inputRate 0 when the rate is not supported.
TrackerSettings trackerSettings(int inputRate);

struct TrackerEvent {
    // Restarted: the tracker started afresh after a long silence (its beats before it are
    // no guide to those after).
    enum Kind { Beat, Onset, Restarted } kind;
    double seconds;  // on the host's clock
    double bpm;      // Beat: the tracker's tempo then (0: none yet)
};

class AubioTracker {
  public:
    AubioTracker() = default;
    ~AubioTracker();
    AubioTracker(const AubioTracker&) = delete;
    AubioTracker& operator=(const AubioTracker&) = delete;

    // Starts afresh for audio at `inputRate` whose next sample lies at `seconds`. False when
    // the rate is not supported or aubio refused (nothing is tracked then).
    bool start(int inputRate, double seconds);
    bool started() const { return tempo_ != nullptr; }
    const TrackerSettings& settings() const { return settings_; }

    // Where the next input sample lies on the host's clock (a host's timestamp). Beats and
    // onsets found from then on are timed from it.
    void retime(double seconds);
    // The time the next input sample would have without a new timestamp.
    double nextSeconds() const;

    // Mono input samples, in order, finite. Appends what they brought to `events`.
    void feed(const float* samples, std::size_t count, std::vector<TrackerEvent>& events);

    // Releases aubio's objects; start() makes them again. Also done by the destructor.
    void release();

    // Silence this long makes the tracker start afresh when the sound comes back: aubio holds
    // on to the phase it had, and picks whatever lies nearest to it in the new music (the hats
    // between the beats, say) rather than the beats.
    static constexpr double kRestartAfterSilence = 3.0;

  private:
    // aubio's tracker and onset detector made afresh (the hop's vectors kept); false, with
    // everything released, when aubio refused.
    bool makeDetectors();
    // Frees the tempo and onset detectors and clears them; with aubioLock() held.
    void deleteDetectors();
    void step(std::vector<TrackerEvent>& events);
    double secondsOfAnalysed(double sample) const;

    TrackerSettings settings_;
    aubio_tempo_t* tempo_ = nullptr;
    aubio_onset_t* onset_ = nullptr;
    fvec_t* hopIn_ = nullptr;
    fvec_t* tempoOut_ = nullptr;
    fvec_t* onsetOut_ = nullptr;
    int filled_ = 0;    // samples of the current hop so far
    double sum_ = 0.0;  // input samples being averaged
    int summed_ = 0;
    std::uint64_t analysed_ = 0;    // analysed samples fed to aubio so far
    std::uint64_t aubioStart_ = 0;  // analysed samples before aubio's objects were made
    std::uint64_t silentHops_ = 0;  // hops of silence in a row
    // Analysed sample `base` lies at `baseSeconds`.
    double base_ = 0.0;
    double baseSeconds_ = 0.0;
    double lastOnset_ = -1.0;
};

}  // namespace fxbeat
