// A module's parameter values between the threads that set them and the GL thread that sends
// them to the module, for every live host (the GStreamer element's properties, controllers and
// action signals; the OBS filter's settings and buttons). Any thread sets values here; before
// each frame the GL thread takes what changed (under the one lock, copying only) and then
// calls the module with the lock released, so setting a value never waits for a frame.
//
// Setting and taking allocate and free nothing under the lock: texts are built by the caller
// and swapped in, and the texts they replace are freed after the lock. The exceptions: take()
// copying a text longer than any it took before for that parameter (the GL thread's string
// grows once), and text(), which copies the text for a control to read back.
//
//   fxhost::ParameterMailbox mailbox(module.parameters, fxhost::moduleDefaults(module.parameters));
//   any thread:  mailbox.setValue(index, 0.5f); mailbox.fireEvent(index);
//   GL thread, new instance:  mailbox.markAllChanged();
//   GL thread, each frame:    mailbox.take(pending);   // then send `pending` with no lock held
//
// Plain C++: no GL, no host framework types.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "host/PluginHost.h"
#include "host/TempoClock.h"

namespace fxhost {

// The highest tempo the GStreamer element's "bpm" property offers; 0 is "no tempo".
constexpr double kMaxBpm = 999.0;

// A value for every parameter, by parameter index (numbers in `values`, texts in `texts`; an
// event's entries are unused), and the tempo.
struct ParameterValues {
    std::vector<float> values;
    std::vector<std::string> texts;
    double bpm = 0.0;
};

// The module's own defaults for `parameters`, tempo 0. Allocates.
ParameterValues moduleDefaults(const std::vector<ParameterInfo>& parameters);

// A press on a tempo control (a button, a hotkey), for the GL thread's fxhost::TempoClock.
enum class TempoPress : unsigned char { Tap, Double, Halve, Downbeat };

struct TimedTempoPress {
    TempoPress press = TempoPress::Tap;
    double seconds = 0.0;  // when it was pressed, on the clock of the host's frame times
};

// Tempo presses kept between two takes; beyond that the oldest give way (a host that does not
// draw for a while keeps the last ones).
constexpr std::size_t kTempoPressesKept = 16;

// What the GL thread took from the mailbox for one frame, by parameter index. Owned by the GL
// thread and reused every frame: once sized for the module's parameters, taking allocates
// nothing (a text longer than before excepted).
struct PendingValues {
    std::vector<unsigned char> changed;  // set since the last take: send values / texts
    std::vector<float> values;
    std::vector<std::string> texts;
    std::vector<unsigned char> fired;  // events fired since the last take
    double bpm = 0.0;
    // The tempo presses since the last take, oldest first.
    std::array<TimedTempoPress, kTempoPressesKept> tempoPresses{};
    std::size_t tempoPressCount = 0;

    explicit PendingValues(std::size_t parameterCount)
        : changed(parameterCount, 0),
          values(parameterCount, 0.0f),
          texts(parameterCount),
          fired(parameterCount, 0) {}
};

// The tempo a live host runs on its GL thread (the OBS filter, the GStreamer element): its
// clock, the typed tempo the clock last took, and whether the last frame had music to follow.
// Reset it (assign a fresh one) where the host starts its beat afresh.
struct LiveTempo {
    TempoClock clock;
    double typedBpm = 0.0;
    bool followedMusic = false;
};

// Before each frame, with `seconds` the time the frame shows the beat of (the host's clock):
// which tempo runs, in one place for every live host.
//   - The typed tempo taken from the mailbox when it differs from `typedBpm` (which then
//     records it), from `seconds` on; then the tempo presses taken, at their own times.
//   - While the host has music (`music` not null: a beat source chosen, an audio pad there),
//     the music's grid, once it is valid: it wins over a typed tempo and taps (they give way to
//     it at this frame); x2 and /2 scale it and "downbeat" counts its bar. An invalid grid (no
//     beat found yet) leaves what runs: the typed tempo before the music's first beats, the
//     music's last tempo in a silence, a break or after its source went.
//   - When the music goes (`music` null after a frame with music), the typed tempo applies
//     again from this frame; a typed 0 keeps the last tempo running.
// Returns true when a press changed the tempo and no music is followed (the host may show the
// new tempo where the user types it). No allocation, no lock.
bool takeTempo(LiveTempo& tempo, const PendingValues& taken, const BeatGrid* music, double seconds);

class ParameterMailbox {
  public:
    // Every parameter of `parameters` starts at its entry in `start` (sized for them: the
    // host's idea of the starting values, which may differ from the module's defaults), the
    // tempo at `start.bpm`. Nothing is pending. Any thread; allocates.
    ParameterMailbox(const std::vector<ParameterInfo>& parameters, ParameterValues start);
    ParameterMailbox(const ParameterMailbox&) = delete;
    ParameterMailbox& operator=(const ParameterMailbox&) = delete;

    // Any thread. `index` is the parameter (a colour's red channel for setColour).
    void setValue(std::uint32_t index, float value);
    void setColour(std::uint32_t index, const float rgb[3]);
    // `text` is moved in; the text it replaces is freed after the lock is released.
    void setText(std::uint32_t index, std::string text);
    // Every parameter but the events takes its value or text from `all` (sized as the
    // start), and all of them are pending; the tempo too. One step: a take sees all of them
    // or none. The texts are swapped: `all.texts` holds the replaced ones afterwards, for the
    // caller to free with no lock held.
    void setAll(ParameterValues& all);
    // An event held high or low (a boolean that fires when it goes from low to high).
    void setEventHeld(std::uint32_t index, bool high);
    // An event fired whatever it is held at (a button, an action signal).
    void fireEvent(std::uint32_t index);
    void setBpm(double bpm);
    // A tempo control pressed at `seconds`.
    void pressTempo(TempoPress press, double seconds);

    // Any thread: the values as last set (what a host's controls read back).
    float value(std::uint32_t index) const;
    void colour(std::uint32_t index, float rgb[3]) const;
    std::string text(std::uint32_t index) const;
    bool eventHeld(std::uint32_t index) const;
    double bpm() const;

    // GL thread, for a new module instance: every parameter but the events is sent again.
    void markAllChanged();
    // GL thread: moves what changed, the events fired and the tempo presses since the last take
    // into `out` (sized for this module; the caller clears its flags as it sends them; the
    // presses replace those `out` held) and forgets them here; copies the tempo.
    void take(PendingValues& out);

  private:
    void markChanged(std::uint32_t index);

    // By parameter index, fixed at construction.
    std::vector<unsigned char> isText_;
    std::vector<unsigned char> isEvent_;

    mutable std::mutex lock_;
    std::vector<float> values_;
    std::vector<std::string> texts_;
    std::vector<unsigned char> changed_;
    bool anyChanged_ = false;
    std::vector<unsigned char> eventHeld_;
    std::vector<unsigned char> eventFired_;
    bool anyFired_ = false;
    double bpm_ = 0.0;
    std::array<TimedTempoPress, kTempoPressesKept> tempoPresses_{};  // a ring
    std::size_t firstTempoPress_ = 0;
    std::size_t tempoPressCount_ = 0;
};

}  // namespace fxhost
