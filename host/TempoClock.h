// The tempo a host sends to a module (code 38: bpm and bar phase, four beats a bar) for each
// frame, from whatever the user sets it with: a typed tempo, tap tempo, x2, /2 and "downbeat".
// Shared by every host we ship (the OBS filter's tempo controls and hotkeys, the GStreamer
// element, the renderer).
//
// What it keeps to, because of how a module follows a host's bar phase: once the bar phase it
// is sent starts moving, a module counts its beats from it for the rest of its life (a fall of
// more than half a bar between two frames is the next bar, a smaller fall goes back) and
// flashes on every frame whose whole beat differs from the last frame's. So:
//   - nothing is sent before a tempo has run (the module keeps its own tempo until then);
//   - once a tempo has run, the bar phase never stops: "no tempo" (0) keeps the last tempo;
//   - the beat position sent only moves forward, by less than half a bar a frame (the sent
//     bar phase's step from frame to frame, taken mod 1, lies in [0, 0.5)), so a module never
//     sees a beat twice or a beat go back;
//   - each beat of the tempo is crossed once, on the first frame at or after it: a change of
//     tempo or of phase (taps, x2, /2) is followed by moving ahead within the beat, or by
//     waiting (at most half a beat) for the new beats to catch up, never by an extra beat;
//   - only finite values are sent: bpm with 1 < bpm < 1000 as a 32-bit float, bar phase in
//     [0, 1).
//
// Times: every call takes seconds on the host's clock (OBS's frame time, GStreamer's running
// time, the renderer's frame time), the same clock for presses, taps and frames. A press
// timed before the last frame counts as made at that frame.
//
// Thread and allocation: one thread owns a clock (a host's GL thread, the one that sends code
// 38); presses made on other threads are handed over through the host's own mailbox. No call
// allocates, locks, throws or makes a GL call.
//
//   fxhost::TempoClock tempo;                       // typically a member of the host's state
//   GL thread, on a press:  tempo.setBpm(128.0, t); tempo.tap(t); tempo.doubleTempo(t);
//                           tempo.halveTempo(t); tempo.downbeat(t);
//   GL thread, per frame:   const fxhost::BeatInfo beat = tempo.frame(frameSeconds);
//                           if (beat.send) {
//                               frame.bpm = beat.bpm;
//                               frame.barPhase = beat.barPhase;
//                           }
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace fxhost {

// What a host sends with code 38 for one frame.
struct BeatInfo {
    bool send = false;      // false: send nothing (no tempo has run yet)
    float bpm = 0.0f;       // finite, 1 < bpm < 1000
    float barPhase = 0.0f;  // finite, in [0, 1): position in the four-beat bar
    // Not sent: this frame crossed a beat (a module flashes on it), the beat that lies at
    // `beatSeconds` on the host's clock. For hosts that report the beats they followed.
    bool crossed = false;
    double beatSeconds = 0.0;
};

// Beats heard in the music (a beat follower's latest estimate): one beat at `anchor` seconds on
// the host's clock and one every `period` seconds before and after it. `version` changes with
// every new estimate.
struct BeatGrid {
    bool valid = false;
    double anchor = 0.0;
    double period = 0.5;
    double confidence = 0.0;  // 0..1: how much of the recent music fell on the grid
    std::uint64_t version = 0;
};

class TempoClock {
  public:
    // Taps: this many or more, each less than kTapPauseSeconds after the one before, give the
    // tempo; a longer pause starts a new count. The tempo is fitted over the last kTapsKept.
    static constexpr int kTapsForTempo = 4;
    static constexpr double kTapPauseSeconds = 2.0;
    static constexpr std::size_t kTapsKept = 8;

    // No tempo yet: frame() sends nothing. No allocation.
    TempoClock() = default;

    // Whether `bpm` is a tempo a module takes: finite and, as the 32-bit float sent, strictly
    // between 1 and 1000.
    static bool takesBpm(double bpm);

    // A typed tempo from `seconds` on, the beat continuing where it is. 0 is "no tempo": the
    // last tempo keeps running (nothing changes; before any tempo, nothing is sent). Result:
    // true when the tempo is running after the call (0 before any tempo: false); false and
    // nothing changed for a tempo the module does not take (NaN, infinities, <= 1, >= 1000).
    bool setBpm(double bpm, double seconds);

    // One tap at `seconds`. Result: true when this tap set the tempo (the fourth tap or later
    // of a count, fitted to a tempo the module takes); its phase puts a beat on the fitted
    // time of the last tap. A tap more than kTapPauseSeconds after the previous one, or before
    // it, starts a new count.
    bool tap(double seconds);

    // Twice / half the tempo from `seconds` on. The beats keep their places: x2 puts a beat
    // between each two; /2 keeps every other beat, the one nearer in phase. Result: false and
    // nothing changed before any tempo, or when the new tempo is one the module does not take
    // (or, following a grid, when it is already scaled four times that way).
    bool doubleTempo(double seconds);
    bool halveTempo(double seconds);

    // Beats heard in the music (a beat follower's latest grid): from `seconds` on, the tempo
    // and the beats' places are the grid's, taken as x2 and /2 have scaled it (their presses
    // while following scale every grid that comes, up to four times either way). A grid of the
    // same version as the last one changes nothing, and an invalid one leaves the tempo running
    // as it was (silence, a break). A typed tempo or a tap leaves the grid until the next call.
    // Result: false for an invalid grid or one whose scaled tempo the module would not take.
    bool follow(const BeatGrid& grid, double seconds);
    bool following() const { return following_; }

    // "Downbeat": the next beat after `seconds` starts the bar count. The bar count moves by
    // at most one beat at each beat crossed (a module must see every beat once and no more),
    // so a bar that was off by one beat is right on that next beat, and one off by two or
    // three beats is right over the next two or three beats; the bar starts four beats after
    // the next beat in every case. Result: false (and nothing armed) before any tempo.
    bool downbeat(double seconds);

    // The beat information for the frame at `seconds`; moves the beat position sent forward
    // (a frame time earlier than the last one moves nothing back). Call once per frame that is
    // drawn, in order; send the result with the frame.
    BeatInfo frame(double seconds);

    // The tempo running, beats per minute; 0 before any tempo.
    double bpm() const { return running_ ? 60.0 / period_ : 0.0; }
    bool running() const { return running_; }

  private:
    // The tempo's beats lie at anchor_ + k * period_ (k whole).
    double phaseAt(double seconds) const;
    double eventTime(double seconds) const;
    void startOrRetime(double period, double anchor);
    bool applyFollowed(double at, int scale);
    BeatInfo sent() const;

    bool running_ = false;
    double anchor_ = 0.0;
    double period_ = 0.5;

    // The beat position sent: whole beats counted since the first frame, plus the phase.
    bool started_ = false;
    double position_ = 0.0;
    double lastFrame_ = 0.0;
    bool downbeatArmed_ = false;
    int barShift_ = 0;  // beats still to add to the count, one per beat crossed

    bool following_ = false;
    BeatGrid followed_;
    int scale_ = 0;  // x2 presses less /2 presses applied to followed grids

    std::array<double, kTapsKept> taps_{};
    std::size_t tapCount_ = 0;  // taps in the current count (the last kTapsKept are kept)
};

}  // namespace fxhost
