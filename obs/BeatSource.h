// The filter's beat source: an OBS audio source whose music gives the tempo, held by its name as
// OBS's own filters hold a side-chain source. The name is what the settings keep; the source of
// that name is found again when one appears (made, loaded, or another renamed to it), followed
// when it is renamed (the settings take the new name), and let go when it is removed (no music:
// the last tempo keeps running). Its audio reaches a beat follower (beat/BeatFollower.h) through
// OBS's audio capture callback, which only copies it into the follower's lock-free ring.
//
// Threads:
//   - the settings' thread (OBS's user-interface thread, a script, a collection being loaded):
//     choose();
//   - OBS's signals of sources made, renamed and removed, on whichever thread makes, renames or
//     removes one: they only note what happened under the source's lock (a rename also writes
//     the new name into the filter's settings, after the lock);
//   - OBS's graphics thread, once a frame (the filter's tick): tick() attaches the callback to
//     the source of the chosen name and takes it off when the source goes or another is chosen,
//     calling OBS with no lock of ours held; music() reads the follower's latest grid without
//     waiting;
//   - the source's audio thread: the capture callback pushes the block into the follower: no
//     allocation, no lock, no wait;
//   - any thread: name() and state(), for the dialog.
#pragma once

#include <obs-module.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "beat/BeatFollower.h"
#include "host/TempoClock.h"

namespace vyrobs {

// Where the beat source stands, as the dialog says it.
enum class BeatState : int {
    None,       // no beat source chosen: the typed or tapped tempo
    Missing,    // no audio source of the chosen name: the last tempo keeps running
    Listening,  // attached, no beat found in its music yet: what ran before keeps running
    Following,  // the tempo and the beats of its music
};

// What the audio callback reaches: the follower, the layout of OBS's audio (planar float), and
// where the source's audio lies on OBS's clock.
struct BeatCapture {
    BeatCapture() : follower(fxbeat::FollowerSettings{}, fxbeat::BeatFollower::Worker::Thread) {}
    fxbeat::BeatFollower follower;
    // Written before the callback is added, read by it.
    int channels = 0;
    int rate = 0;
    // The audio thread's (reset before the callback is added): OBS's own mapping of a source's
    // audio times onto its clock, as OBS mixes the audio. A source whose times lie within two
    // seconds of OBS's clock is taken as it is; any other is moved by the time its first block
    // arrives, and again after a jump of more than two seconds in its times.
    bool timed = false;
    std::int64_t adjust = 0;  // nanoseconds added to the source's times
    std::uint64_t next = 0;   // the source's time of the block expected next
};

class BeatSource {
  public:
    // `filter` is the filter whose settings keep the name under `settingsKey` (a key that
    // outlives this object). Connects to OBS's signals. Any thread that makes the filter.
    BeatSource(obs_source_t* filter, const char* settingsKey);
    // Disconnects from the signals, takes the callback off the source and stops the follower.
    // OBS destroys a filter between its ticks, never during one.
    ~BeatSource();
    BeatSource(const BeatSource&) = delete;
    BeatSource& operator=(const BeatSource&) = delete;

    // Settings' thread: the source chosen, by name; "" for none. Allocates.
    void choose(const std::string& name);

    // Graphics thread, once a frame. Allocates only when it attaches (and makes the follower,
    // at the first).
    void tick();

    // Graphics thread: true when a beat source is chosen (found or not), with the follower's
    // latest grid in `grid` (invalid before the first beats). Wait-free.
    bool music(fxhost::BeatGrid& grid) const;

    // Any thread. name() allocates.
    std::string name() const;
    BeatState state() const { return static_cast<BeatState>(state_.load()); }

  private:
    static void created(void* data, calldata_t* call);
    static void renamed(void* data, calldata_t* call);
    static void removed(void* data, calldata_t* call);
    static void destroyed(void* data, calldata_t* call);
    void attach();
    void detach(obs_source_t* source);

    obs_source_t* filter_;
    const char* settingsKey_;

    // Under lock_: the name chosen (a rename of its source changes it), counted changes of the
    // choice, what the signals noted, and the source the callback is on (for the removal).
    mutable std::mutex lock_;
    std::string name_;
    std::uint64_t chosen_ = 0;
    bool lookNow_ = false;
    bool dropNow_ = false;
    obs_weak_source_t* attached_ = nullptr;
    // OBS is destroying the source the callback is on: it has taken its callbacks off, and the
    // source must not be asked for again (a program that shuts OBS down with sources alive has
    // them destroyed while their weak references still give them).
    bool attachedGone_ = false;

    // The graphics thread's.
    std::string looking_;  // the name tick() attaches to
    std::uint64_t seenChoice_ = 0;
    std::uint64_t lastLook_ = 0;            // os_gettime_ns of the last search by name
    std::uint64_t attachedAt_ = 0;          // the grid's version when the callback was added
    std::unique_ptr<BeatCapture> capture_;  // made at the first attach, kept for the filter's life
    bool attachedHere_ = false;             // the callback is on a source

    std::atomic<int> state_{static_cast<int>(BeatState::None)};
};

}  // namespace vyrobs
