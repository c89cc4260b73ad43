/*
 * Hands property values from setting threads to the GL thread, one lock per call. Each setter
 * stores a value and flags its index as changed. The GL thread's take copies the flagged entries
 * into its own PendingValues and clears the flags here. Events keep two flags: the level the
 * property holds, and a fired mark that only take clears. The anyChanged_ and anyFired_ summaries
 * let take skip the scans on frames where nothing happened. parameters_ is a reference, so the
 * description passed in must outlive the mailbox.
 */
#include "gst/PropertyMailbox.h"

namespace ffglgst {

// Sizes every vector to the module's parameter count and fills each by p.index. Events start at 0.
// The plans are applied after the module defaults, so a property's own default overrides the
// module's; an Option stores the number at position defaultOption of its optionValues.
PropertyMailbox::PropertyMailbox(const fxhost::PluginDescription& module,
                                 const std::vector<PropertyPlan>& plans)
    : parameters_(module.parameters) {
    const std::size_t count = parameters_.size();
    values_.assign(count, 0.0f);
    texts_.resize(count);
    changed_.assign(count, 0);
    eventHeld_.assign(count, 0);
    eventFired_.assign(count, 0);
    for (const fxhost::ParameterInfo& p : parameters_) {
        if (p.isText()) {
            texts_[p.index] = p.defaultText;
        } else if (p.type != fxhost::kTypeEvent) {
            values_[p.index] = p.defaultValue;
        }
    }
    for (const PropertyPlan& plan : plans) {
        if (plan.kind == PropertyKind::Float) values_[plan.index] = plan.defaultValue;
        if (plan.kind == PropertyKind::Option) {
            values_[plan.index] = plan.optionValues[static_cast<std::size_t>(plan.defaultOption)];
        }
    }
}

// Takes no lock itself: every caller already holds lock_, and std::mutex is not recursive.
void PropertyMailbox::markChanged(std::uint32_t index) {
    changed_[index] = 1;
    anyChanged_ = true;
}

void PropertyMailbox::setValue(std::uint32_t index, float value) {
    std::lock_guard<std::mutex> guard(lock_);
    values_[index] = value;
    markChanged(index);
}

// A colour spans three consecutive parameters starting at `index`; for example, index 4 writes and
// flags 4, 5 and 6.
void PropertyMailbox::setColour(std::uint32_t index, const float rgb[3]) {
    std::lock_guard<std::mutex> guard(lock_);
    for (std::uint32_t c = 0; c < 3; ++c) {
        values_[index + c] = rgb[c];
        markChanged(index + c);
    }
}

void PropertyMailbox::setText(std::uint32_t index, const char* text) {
    std::lock_guard<std::mutex> guard(lock_);
    texts_[index] = text != nullptr ? text : "";
    markChanged(index);
}

// Fires only on a rising edge: true while already held does not fire again, and false only lowers
// the level.
void PropertyMailbox::setEventHeld(std::uint32_t index, bool high) {
    std::lock_guard<std::mutex> guard(lock_);
    if (high && eventHeld_[index] == 0) {
        eventFired_[index] = 1;
        anyFired_ = true;
    }
    eventHeld_[index] = high ? 1 : 0;
}

// Fires even while the property is held high.
void PropertyMailbox::fireEvent(std::uint32_t index) {
    std::lock_guard<std::mutex> guard(lock_);
    eventFired_[index] = 1;
    anyFired_ = true;
}

void PropertyMailbox::setBpm(double bpm) {
    std::lock_guard<std::mutex> guard(lock_);
    bpm_ = bpm;
}

void PropertyMailbox::setClock(ClockMode mode) {
    std::lock_guard<std::mutex> guard(lock_);
    clock_ = mode;
}

float PropertyMailbox::value(std::uint32_t index) const {
    std::lock_guard<std::mutex> guard(lock_);
    return values_[index];
}

void PropertyMailbox::colour(std::uint32_t index, float rgb[3]) const {
    std::lock_guard<std::mutex> guard(lock_);
    for (std::uint32_t c = 0; c < 3; ++c) rgb[c] = values_[index + c];
}

std::string PropertyMailbox::text(std::uint32_t index) const {
    std::lock_guard<std::mutex> guard(lock_);
    return texts_[index];
}

bool PropertyMailbox::eventHeld(std::uint32_t index) const {
    std::lock_guard<std::mutex> guard(lock_);
    return eventHeld_[index] != 0;
}

double PropertyMailbox::bpm() const {
    std::lock_guard<std::mutex> guard(lock_);
    return bpm_;
}

ClockMode PropertyMailbox::clock() const {
    std::lock_guard<std::mutex> guard(lock_);
    return clock_;
}

// Events are left out so that a new instance does not see a fire nobody asked for.
void PropertyMailbox::markAllChanged() {
    std::lock_guard<std::mutex> guard(lock_);
    for (const fxhost::ParameterInfo& p : parameters_) {
        if (p.type != fxhost::kTypeEvent) markChanged(p.index);
    }
}

// Only sets flags in `out`, never clears them, so marks from earlier takes stay until the caller
// clears them. `out` must be at least as long as the parameter list. A text parameter copies its
// text and any other copies its value. The tempo is copied on every call, changed or not.
void PropertyMailbox::take(PendingValues& out) {
    std::lock_guard<std::mutex> guard(lock_);
    if (anyChanged_) {
        for (std::size_t i = 0; i < changed_.size(); ++i) {
            if (changed_[i] == 0) continue;
            changed_[i] = 0;
            out.changed[i] = 1;
            if (parameters_[i].isText()) {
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
    out.bpm = bpm_;
}

}  // namespace ffglgst
