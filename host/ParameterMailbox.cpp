/*
 * Holds the latest values, texts, event firings, tempo and tempo presses under one mutex, with
 * per-index changed and fired flags and anyChanged_/anyFired_ so take() skips scanning on quiet
 * frames. Setters store and flag. take() copies the flagged entries into the GL thread's
 * PendingValues, then clears the flags and the press ring. takeTempo then applies what was taken
 * to the host's TempoClock, deferring to a music grid when one is given.
 */
#include "host/ParameterMailbox.h"

#include <utility>

namespace fxhost {

// Indexed by p.index, so each index must be below parameters.size(); events keep 0 and an empty
// text.
ParameterValues moduleDefaults(const std::vector<ParameterInfo>& parameters) {
    ParameterValues defaults;
    defaults.values.assign(parameters.size(), 0.0f);
    defaults.texts.resize(parameters.size());
    for (const ParameterInfo& p : parameters) {
        if (p.isText()) {
            defaults.texts[p.index] = p.defaultText;
        } else if (p.type != kTypeEvent) {
            defaults.values[p.index] = p.defaultValue;
        }
    }
    return defaults;
}

ParameterMailbox::ParameterMailbox(const std::vector<ParameterInfo>& parameters,
                                   ParameterValues start)
    : values_(std::move(start.values)), texts_(std::move(start.texts)), bpm_(start.bpm) {
    const std::size_t count = parameters.size();
    isText_.assign(count, 0);
    isEvent_.assign(count, 0);
    for (const ParameterInfo& p : parameters) {
        isText_[p.index] = p.isText() ? 1 : 0;
        isEvent_[p.index] = p.type == kTypeEvent ? 1 : 0;
    }
    values_.resize(count, 0.0f);
    texts_.resize(count);
    changed_.assign(count, 0);
    eventHeld_.assign(count, 0);
    eventFired_.assign(count, 0);
}

// Called only with lock_ held.
void ParameterMailbox::markChanged(std::uint32_t index) {
    changed_[index] = 1;
    anyChanged_ = true;
}

void ParameterMailbox::setValue(std::uint32_t index, float value) {
    std::lock_guard<std::mutex> guard(lock_);
    values_[index] = value;
    markChanged(index);
}

void ParameterMailbox::setColour(std::uint32_t index, const float rgb[3]) {
    std::lock_guard<std::mutex> guard(lock_);
    for (std::uint32_t c = 0; c < 3; ++c) {
        values_[index + c] = rgb[c];
        markChanged(index + c);
    }
}

void ParameterMailbox::setText(std::uint32_t index, std::string text) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        texts_[index].swap(text);
        markChanged(index);
    }
    // `text` now holds the replaced text; it is freed here, with the lock released.
}

// Events are skipped so a bulk set never fires them; every other index is marked even when its
// value is unchanged. all.values and all.texts must be at least as long as the parameter list.
void ParameterMailbox::setAll(ParameterValues& all) {
    std::lock_guard<std::mutex> guard(lock_);
    for (std::size_t i = 0; i < isEvent_.size(); ++i) {
        if (isEvent_[i] != 0) continue;
        if (isText_[i] != 0) {
            texts_[i].swap(all.texts[i]);
        } else {
            values_[i] = all.values[i];
        }
        markChanged(static_cast<std::uint32_t>(i));
    }
    bpm_ = all.bpm;
}

void ParameterMailbox::setEventHeld(std::uint32_t index, bool high) {
    std::lock_guard<std::mutex> guard(lock_);
    // Fires only on a low-to-high edge: staying high fires once, going low and high again fires
    // again.
    if (high && eventHeld_[index] == 0) {
        eventFired_[index] = 1;
        anyFired_ = true;
    }
    eventHeld_[index] = high ? 1 : 0;
}

void ParameterMailbox::fireEvent(std::uint32_t index) {
    std::lock_guard<std::mutex> guard(lock_);
    eventFired_[index] = 1;
    anyFired_ = true;
}

void ParameterMailbox::setBpm(double bpm) {
    std::lock_guard<std::mutex> guard(lock_);
    bpm_ = bpm;
}

void ParameterMailbox::pressTempo(TempoPress press, double seconds) {
    std::lock_guard<std::mutex> guard(lock_);
    // A ring: once full, the new press overwrites the oldest and the start moves on, so the 17th
    // of 16 kept replaces the first and take() returns presses 2 to 17.
    const std::size_t at = (firstTempoPress_ + tempoPressCount_) % kTempoPressesKept;
    tempoPresses_[at] = {press, seconds};
    if (tempoPressCount_ < kTempoPressesKept) {
        ++tempoPressCount_;
    } else {
        firstTempoPress_ = (firstTempoPress_ + 1) % kTempoPressesKept;
    }
}

float ParameterMailbox::value(std::uint32_t index) const {
    std::lock_guard<std::mutex> guard(lock_);
    return values_[index];
}

void ParameterMailbox::colour(std::uint32_t index, float rgb[3]) const {
    std::lock_guard<std::mutex> guard(lock_);
    for (std::uint32_t c = 0; c < 3; ++c) rgb[c] = values_[index + c];
}

std::string ParameterMailbox::text(std::uint32_t index) const {
    std::lock_guard<std::mutex> guard(lock_);
    return texts_[index];
}

bool ParameterMailbox::eventHeld(std::uint32_t index) const {
    std::lock_guard<std::mutex> guard(lock_);
    return eventHeld_[index] != 0;
}

double ParameterMailbox::bpm() const {
    std::lock_guard<std::mutex> guard(lock_);
    return bpm_;
}

void ParameterMailbox::markAllChanged() {
    std::lock_guard<std::mutex> guard(lock_);
    for (std::size_t i = 0; i < isEvent_.size(); ++i) {
        if (isEvent_[i] == 0) markChanged(static_cast<std::uint32_t>(i));
    }
}

void ParameterMailbox::take(PendingValues& out) {
    std::lock_guard<std::mutex> guard(lock_);
    // Only flagged entries are copied; other entries of out keep older data, so the caller reads
    // only where out.changed is set.
    if (anyChanged_) {
        for (std::size_t i = 0; i < changed_.size(); ++i) {
            if (changed_[i] == 0) continue;
            changed_[i] = 0;
            out.changed[i] = 1;
            if (isText_[i] != 0) {
                // Assigning into the reused string keeps its capacity, so this allocates only for
                // a text longer than before.
                out.texts[i] = texts_[i];
            } else {
                out.values[i] = values_[i];
            }
        }
        anyChanged_ = false;
    }
    if (anyFired_) {
        for (std::size_t i = 0; i < eventFired_.size(); ++i) {
            if (eventFired_[i] == 0) continue;
            eventFired_[i] = 0;
            out.fired[i] = 1;
        }
        anyFired_ = false;
    }
    // Unrolls the ring oldest first, then empties it.
    for (std::size_t i = 0; i < tempoPressCount_; ++i) {
        out.tempoPresses[i] = tempoPresses_[(firstTempoPress_ + i) % kTempoPressesKept];
    }
    out.tempoPressCount = tempoPressCount_;
    firstTempoPress_ = tempoPressCount_ = 0;
    out.bpm = bpm_;
}

namespace {

// The typed tempo and the presses (takeTempo's first step). True when a tap, x2 or /2 changed
// the tempo running.
bool applyTempoControls(const PendingValues& taken, double& typedBpm, TempoClock& tempo,
                        double seconds) {
    // Compared with the last typed tempo, not the clock, so an unchanged typed value does not undo
    // taps each frame.
    if (taken.bpm != typedBpm) {
        typedBpm = taken.bpm;
        tempo.setBpm(taken.bpm, seconds);
    }
    bool changed = false;
    for (std::size_t i = 0; i < taken.tempoPressCount; ++i) {
        const TimedTempoPress& p = taken.tempoPresses[i];
        switch (p.press) {
            case TempoPress::Tap:
                // The call comes before || so every press is applied even after one has changed
                // the tempo.
                changed = tempo.tap(p.seconds) || changed;
                break;
            case TempoPress::Double:
                changed = tempo.doubleTempo(p.seconds) || changed;
                break;
            case TempoPress::Halve:
                changed = tempo.halveTempo(p.seconds) || changed;
                break;
            case TempoPress::Downbeat:
                tempo.downbeat(p.seconds);
                break;
        }
    }
    return changed;
}

}  // namespace

bool takeTempo(LiveTempo& tempo, const PendingValues& taken, const BeatGrid* music,
               double seconds) {
    const bool pressed = applyTempoControls(taken, tempo.typedBpm, tempo.clock, seconds);
    // With music, presses were still applied above but false is returned; an invalid grid leaves
    // the running tempo.
    if (music != nullptr) {
        tempo.followedMusic = true;
        if (music->valid) tempo.clock.follow(*music, seconds);
        return false;
    }
    // Only on the first frame without music does the typed tempo return.
    if (tempo.followedMusic) {
        tempo.followedMusic = false;
        tempo.clock.setBpm(tempo.typedBpm, seconds);
    }
    return pressed;
}

}  // namespace fxhost
