/*
 * Runs aubio's tempo tracker and onset detector over one mono stream and turns what they find into
 * times on the host's clock. trackerSettings() picks the decimation, hop and window for a rate.
 * start() allocates the hop's vectors and detectors. feed() averages input samples into the hop
 * buffer and calls step() for each full hop, and step() runs both detectors and emits events.
 * Times come from analysed-sample positions mapped through base_ and baseSeconds_, which retime()
 * moves. Every creation and deletion of aubio objects happens under aubioLock().
 */
#include "beat/AubioTracker.h"

#include <cmath>
#include <mutex>

namespace fxbeat {

namespace {

// aubio plans its FFTs with FFTW when its objects are made and frees the plans when they are
// deleted; FFTW's planner is not thread-safe, and two followers may start at once.
std::mutex& aubioLock() {
    // A function-local static is built once, on first use, and its initialisation is thread-safe
    // in C++11.
    static std::mutex lock;
    return lock;
}

}  // namespace

TrackerSettings trackerSettings(int inputRate) {
    TrackerSettings s;
    if (inputRate < 8000 || inputRate > 192000) return s;
    s.inputRate = inputRate;
    // Rounds the factor up so the analysis rate stays at or below 48 kHz: 96000 gives 2 (48000),
    // 88200 gives 2 (44100), and 192000 gives 4 (48000).
    s.decimation = inputRate > 48000 ? (inputRate + 47999) / 48000 : 1;
    s.analysisRate = inputRate / s.decimation;
    // aubio's tracker looks back over next_power_of_two(5.8 s / hop) hops: 2048 needs a hop of
    // at least 5.8 * rate / 2048 samples (128 at 44.1 kHz).
    s.hop = static_cast<int>(std::ceil(5.8 * s.analysisRate / 2048.0));
    // The formula gives ceil(124.9) = 125 at 44.1 kHz, so this rounds it up to 128. At 48 kHz it
    // gives 136.
    if (s.analysisRate == 44100) s.hop = 128;
    // The shortest power of two at least 10 ms long (512 at 44.1 and 48 kHz, 128 at 8 kHz):
    // shorter windows lose the kick's low notes at low rates.
    int window = 1;
    while (window < s.analysisRate / 100) window *= 2;
    s.window = window;
    return s;
}

AubioTracker::~AubioTracker() {
    release();
}

void AubioTracker::release() {
    std::lock_guard<std::mutex> guard(aubioLock());
    deleteDetectors();
    if (hopIn_ != nullptr) del_fvec(hopIn_);
    if (tempoOut_ != nullptr) del_fvec(tempoOut_);
    if (onsetOut_ != nullptr) del_fvec(onsetOut_);
    // Clearing the pointers lets release() run again safely, from start(), a failed
    // makeDetectors() or the destructor.
    hopIn_ = tempoOut_ = onsetOut_ = nullptr;
}

void AubioTracker::deleteDetectors() {
    if (tempo_ != nullptr) del_aubio_tempo(tempo_);
    if (onset_ != nullptr) del_aubio_onset(onset_);
    tempo_ = nullptr;
    onset_ = nullptr;
}

bool AubioTracker::makeDetectors() {
    const auto window = static_cast<uint_t>(settings_.window);
    const auto hop = static_cast<uint_t>(settings_.hop);
    const auto rate = static_cast<uint_t>(settings_.analysisRate);
    {
        std::lock_guard<std::mutex> guard(aubioLock());
        deleteDetectors();
        tempo_ = new_aubio_tempo("default", window, hop, rate);
        onset_ = new_aubio_onset("complex", window, hop, rate);
    }
    // Checked after the guard is gone: release() takes the same non-recursive mutex itself.
    if (tempo_ == nullptr || onset_ == nullptr) {
        release();
        return false;
    }
    // aubio counts positions from when its objects were made; aubioStart_ shifts them onto
    // analysed_.
    aubioStart_ = analysed_;
    lastOnset_ = -1.0;
    return true;
}

bool AubioTracker::start(int inputRate, double seconds) {
    release();
    settings_ = trackerSettings(inputRate);
    if (settings_.inputRate == 0) return false;
    filled_ = 0;
    sum_ = 0.0;
    summed_ = 0;
    analysed_ = 0;
    silentHops_ = 0;
    base_ = 0.0;
    baseSeconds_ = seconds;
    hopIn_ = new_fvec(static_cast<uint_t>(settings_.hop));
    tempoOut_ = new_fvec(1);
    onsetOut_ = new_fvec(1);
    if (hopIn_ == nullptr || tempoOut_ == nullptr || onsetOut_ == nullptr) {
        release();
        return false;
    }
    return makeDetectors();
}

double AubioTracker::secondsOfAnalysed(double sample) const {
    return baseSeconds_ + (sample - base_) / settings_.analysisRate;
}

double AubioTracker::nextSeconds() const {
    const double next = static_cast<double>(analysed_) + filled_ +
                        static_cast<double>(summed_) / settings_.decimation;
    return secondsOfAnalysed(next);
}

void AubioTracker::retime(double seconds) {
    base_ = static_cast<double>(analysed_) + filled_ +
            static_cast<double>(summed_) / settings_.decimation;
    baseSeconds_ = seconds;
}

void AubioTracker::feed(const float* samples, std::size_t count,
                        std::vector<TrackerEvent>& events) {
    // tempo_ is null before start() succeeds and after a failed restart, so input is ignored then.
    if (tempo_ == nullptr) return;
    const int decimation = settings_.decimation;
    for (std::size_t i = 0; i < count; ++i) {
        sum_ += static_cast<double>(samples[i]);
        if (++summed_ < decimation) continue;
        hopIn_->data[filled_] = static_cast<smpl_t>(sum_ / decimation);
        sum_ = 0.0;
        summed_ = 0;
        if (++filled_ == settings_.hop) step(events);
    }
}

void AubioTracker::step(std::vector<TrackerEvent>& events) {
    filled_ = 0;
    if (aubio_silence_detection(hopIn_, -70.0f) == 1) {
        ++silentHops_;
    } else {
        const double silent =
            static_cast<double>(silentHops_) * settings_.hop / settings_.analysisRate;
        silentHops_ = 0;
        if (silent >= kRestartAfterSilence) {
            // On failure everything is released and tempo_ is null, so later feed() calls do
            // nothing.
            if (!makeDetectors()) return;
            events.push_back(
                {TrackerEvent::Restarted, secondsOfAnalysed(static_cast<double>(analysed_)), 0.0});
        }
    }
    aubio_tempo_do(tempo_, hopIn_, tempoOut_);
    aubio_onset_do(onset_, hopIn_, onsetOut_);
    analysed_ += static_cast<std::uint64_t>(settings_.hop);
    if (tempoOut_->data[0] != 0) {
        const double sample =
            static_cast<double>(aubioStart_) + static_cast<double>(aubio_tempo_get_last(tempo_));
        const double bpm = aubio_tempo_get_bpm(tempo_);
        events.push_back(
            {TrackerEvent::Beat, secondsOfAnalysed(sample), std::isfinite(bpm) ? bpm : 0.0});
    }
    if (onsetOut_->data[0] != 0) {
        const double sample =
            static_cast<double>(aubioStart_) + static_cast<double>(aubio_onset_get_last(onset_));
        // The detector can report the same last onset on later hops; only a new position is
        // emitted.
        if (sample != lastOnset_) {
            lastOnset_ = sample;
            events.push_back({TrackerEvent::Onset, secondsOfAnalysed(sample), 0.0});
        }
    }
}

}  // namespace fxbeat
