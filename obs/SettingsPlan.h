// How an FFGL module's parameter table becomes the settings of an OBS filter: one setting per
// parameter control (host/ParameterControls.h: one per red/green/blue triple), plus what OBS
// adds of its own: the key the value is kept under in a scene collection (the parameter's
// name, so that a saved collection reads as the module names its parameters), the label the
// dialog shows, and for a number the slider a person can set. Plain C++ (no libobs), so that
// the rules can be tested on their own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/ParameterControls.h"
#include "host/PluginHost.h"

namespace vyrobs {

// A number setting as OBS's dialog offers it: a slider and a spin box over the module's range,
// moving by `step`, so that every value the module tells apart in its own display can be set
// by dragging, by the arrow keys and by typing. The ends, the default and the step are decimal
// numbers (0.03, not the float 0.029999999329...), so that OBS shows and saves them as written.
struct NumberSlider {
    double minimum = 0.0;
    double maximum = 1.0;
    double defaultValue = 0.0;
    double step = 0.01;
    bool whole = false;  // a count: a whole-number control, stored as an integer
};

struct Setting {
    fxhost::ParameterControl control;  // the module's parameter (kind, index, range, defaults)
    std::string key;                   // where OBS keeps it: the parameter's name, made unique
    std::string label;                 // what the dialog shows
    NumberSlider slider;               // Float only
    std::uint32_t defaultColour = 0;   // Colour only: as OBS stores colours, 0xAABBGGRR
};

struct SettingsPlan {
    std::vector<Setting> settings;    // in parameter order
    std::vector<std::string> groups;  // the module's group names, in order of first use
    std::string description;          // the module's own description, "" when it gives none
    std::string bpmKey;               // "BPM", or "BPM (filter)" when a parameter has that name
};

// The key of the dialog's first line, the module's description (nothing is stored under it).
constexpr const char* kDescriptionKey = "info: description";

// Where the filter keeps the keys of its hotkeys in its settings: {hotkey name: [bindings]}.
constexpr const char* kHotkeysKey = "hotkeys";

// The filter's own tempo controls, in a group of their own after the module's settings: the
// typed tempo (stored under SettingsPlan::bpmKey), and buttons that store nothing.
constexpr const char* kTempoGroupKey = "tempo: group";
constexpr const char* kTapKey = "tempo: tap";
constexpr const char* kDoubleKey = "tempo: x2";
constexpr const char* kHalveKey = "tempo: /2";
constexpr const char* kDownbeatKey = "tempo: downbeat";
// The typed tempo: beats per minute with one decimal, from 0 ("no tempo of its own": the
// last tempo keeps running) to a tempo no musician goes beyond.
constexpr double kDefaultBpm = 120.0;
constexpr double kHighestBpm = 300.0;
// The beat source: the name of an OBS audio source whose music gives the tempo ("" for none),
// and the offset between picture and sound, whole milliseconds, positive when the picture
// reaches the viewer later than the sound (each beat is then shown that much earlier). The line
// that tells the tempo followed stores nothing.
constexpr const char* kBeatSourceKey = "tempo: beat source";
constexpr const char* kOffsetKey = "tempo: audio/video offset";
constexpr const char* kTempoStateKey = "tempo: followed";
constexpr int kLargestOffsetMs = 1000;

// What a module's display says about a number parameter: the texts it shows for two values of
// its range (code 7 of an instance), from which the precision it tells values apart with
// follows. Empty texts when the display could not be read (no instance could be made).
struct DisplaySample {
    double low = 0.0;   // lowSample(): a quarter into the range
    double high = 0.0;  // three quarters into the range
    std::string lowText;
    std::string highText;
};
// The two values of `control`'s range whose display a host reads for its DisplaySample.
double lowSample(const fxhost::ParameterControl& control);
double highSample(const fxhost::ParameterControl& control);

// The slider for a number parameter. The step is the smallest difference the module's display
// shows, in the parameter's own units (a display of "55 %" for 0.55 shows hundredths), made a
// power of ten that divides both ends; without a readable display, a hundredth of the range as
// a power of ten. A count (both ends and the default whole numbers, a range of 2 to 64, or a
// display that shows nothing finer than whole numbers of a whole-number range) moves in whole
// numbers.
NumberSlider numberSlider(const fxhost::ParameterControl& control, const DisplaySample& display);

// The settings for `module`, with `displays` by parameter index (missing or empty entries: no
// display read). A parameter whose name is empty or already taken gets "Parameter <index>" or
// "<name> (<index>)" as its key; its label stays its name (or "Parameter <index>").
SettingsPlan planSettings(const fxhost::PluginDescription& module,
                          const std::vector<DisplaySample>& displays = {});

// The OBS source id of the module's filter: "ffgl_" and the module's name in lower case ASCII
// letters and digits, other runs of characters one underscore ("ffgl_vyr_fx_wisptrail"); empty
// when the name holds no letter or digit.
std::string sourceIdFor(const fxhost::PluginDescription& module);

// A stored tempo as the filter uses it: 0 up to kHighestBpm; the default for a value that is no
// number.
double clampedBpm(double stored);
// A stored number as the module may take it: the default for a value that is no number,
// rounded to a whole number for a count, clamped to the slider's ends.
double clampedValue(const NumberSlider& slider, double stored);
// The element called `name`, or the default element when there is none of that name.
int optionNamed(const fxhost::ParameterControl& control, const std::string& name);
// OBS colour (0xAABBGGRR) <-> the three channels k / 255 of the module's colour parameters.
void colourChannels(std::uint32_t obsColour, float rgb[3]);
std::uint32_t obsColourOf(float red, float green, float blue);
// The shortest decimal number that reads back as `value` in single precision, as a double:
// 0.03f gives 0.03.
double decimalOf(float value);

}  // namespace vyrobs
