// How a host shows an FFGL module's parameters: one control per parameter, one per
// red/green/blue triple, with the option elements made unique and the defaults as the control
// takes them. The GStreamer element's properties and the OBS filter's settings are both made
// from this list and add only their own names. Pure functions; any thread; no GL.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/PluginHost.h"

namespace fxhost {

enum class ControlKind {
    Float,   // standard (and any other numeric) parameter: a number in the module's range
    Option,  // option parameter: one of the element names
    Colour,  // three consecutive red, green, blue parameters: one colour
    Bool,    // boolean parameter
    Event,   // event parameter: fired, nothing is kept
    Text,    // text parameter
};

struct ParameterControl {
    ControlKind kind = ControlKind::Float;
    std::uint32_t index = 0;  // the parameter (the red channel for a colour)
    std::string label;        // the parameter's name (the red channel's for a colour)
    std::string group;        // "" when the module gives none
    float minimum = 0.0f;     // Float: the module's range
    float maximum = 1.0f;
    float defaultValue = 0.0f;         // Float: the default clamped to the range; Bool: 0 or 1
    float defaultRgb[3] = {0, 0, 0};   // Colour: the three channels' defaults
    std::string defaultText;           // Text
    std::vector<std::string> options;  // Option: the element names, unique, never empty
    std::vector<float> optionValues;   // Option: the value sent to the module for each element
    int defaultOption = 0;             // Option: the element nearest the module's default
};

// Whether a red parameter at `i` with green and blue right after it starts a colour there.
bool colourStartsAt(const std::vector<ParameterInfo>& parameters, std::size_t i);

// The controls for `parameters`, in parameter order. An option element without a name is
// named by its position; a name already used gets " <position>" after it.
std::vector<ParameterControl> parameterControls(const std::vector<ParameterInfo>& parameters);

// Lower case ASCII letters and digits of `text`, every other run of characters one `separator`,
// none at either end: ("Vyr FX Wisptrail", '-') -> "vyr-fx-wisptrail". Empty when `text` holds
// no letter or digit. The names hosts derive from a module's and its parameters' names.
std::string lowerCaseWords(const std::string& text, char separator);

// The option element nearest to `value` (the first on a tie); 0 when there are none.
int nearestOption(const std::vector<float>& optionValues, float value);

}  // namespace fxhost
