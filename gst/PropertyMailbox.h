// The element's property values between the threads that set them and the GL thread that
// sends them to the module. Properties, controllers and action signals write here from any
// thread; before each frame the GL thread takes what changed (under the one lock, copying
// only) and then calls the module with the lock released, so a property set never waits for
// a frame. Plain C++: no GStreamer types.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "gst/PropertyPlan.h"
#include "host/PluginHost.h"

namespace ffglgst {

// How the module's clock steps (the element's "clock" property).
enum class ClockMode : int { Auto = 0, FrameStep = 1, Monotonic = 2 };

// What the GL thread took from the mailbox for one frame, by parameter index. Owned by the
// GL thread and reused every frame: once sized for the module's parameters, taking allocates
// nothing (a text parameter set to a longer text than before excepted).
struct PendingValues {
    std::vector<unsigned char> changed;  // set since the last take: send values / texts
    std::vector<float> values;
    std::vector<std::string> texts;
    std::vector<unsigned char> fired;  // events fired since the last take
    double bpm = 0.0;

    explicit PendingValues(std::size_t parameterCount)
        : changed(parameterCount, 0),
          values(parameterCount, 0.0f),
          texts(parameterCount),
          fired(parameterCount, 0) {}
};

class PropertyMailbox {
  public:
    // Every value starts at what the element's properties show by default: the plan's
    // defaults for properties, the module's for anything else. Nothing is pending.
    PropertyMailbox(const fxhost::PluginDescription& module,
                    const std::vector<PropertyPlan>& plans);
    PropertyMailbox(const PropertyMailbox&) = delete;
    PropertyMailbox& operator=(const PropertyMailbox&) = delete;

    // Any thread. `index` is the parameter (a colour's red channel for setColour).
    void setValue(std::uint32_t index, float value);
    void setColour(std::uint32_t index, const float rgb[3]);
    void setText(std::uint32_t index, const char* text);  // null: empty
    // An event property: fires when it goes from false to true.
    void setEventHeld(std::uint32_t index, bool high);
    // An event's action signal: fires whatever the property holds.
    void fireEvent(std::uint32_t index);
    void setBpm(double bpm);
    void setClock(ClockMode mode);

    // Any thread: what the properties read back.
    float value(std::uint32_t index) const;
    void colour(std::uint32_t index, float rgb[3]) const;
    std::string text(std::uint32_t index) const;
    bool eventHeld(std::uint32_t index) const;
    double bpm() const;
    ClockMode clock() const;

    // GL thread, for a new module instance: every parameter but the events is sent again.
    void markAllChanged();
    // Moves what changed and the events fired since the last take into `out` (sized for this
    // module; the caller clears its flags as it sends them) and forgets them here; copies the
    // tempo.
    void take(PendingValues& out);

  private:
    void markChanged(std::uint32_t index);

    const std::vector<fxhost::ParameterInfo>& parameters_;
    mutable std::mutex lock_;
    std::vector<float> values_;
    std::vector<std::string> texts_;
    std::vector<unsigned char> changed_;
    bool anyChanged_ = false;
    std::vector<unsigned char> eventHeld_;
    std::vector<unsigned char> eventFired_;
    bool anyFired_ = false;
    double bpm_ = 0.0;
    ClockMode clock_ = ClockMode::Auto;
};

}  // namespace ffglgst
