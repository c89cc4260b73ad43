// How an FFGL module's parameter table becomes the settings of an OBS filter: one setting per
// parameter (one per red/green/blue triple), keyed by the parameter's own name so that a saved
// scene collection reads as the module names its parameters, plus the filter's tempo. Plain
// C++ (no libobs), so that the rules can be tested on their own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/ParameterControls.h"
#include "host/ParameterMailbox.h"
#include "host/PluginHost.h"

namespace vyrobs {

// The kinds of setting: a slider over the module's range (Float), a list of the option
// element names stored as the chosen name (Option), one colour picker for a red/green/blue
// triple (Colour), a check box (Bool), a button with nothing stored (Event), a text field (Text).
using SettingKind = fxhost::ControlKind;

struct Setting {
    SettingKind kind = SettingKind::Float;
    std::string key;          // the parameter's name (the red channel's for a colour)
    std::string group;        // "" when the module gives none
    std::uint32_t index = 0;  // the parameter (the red channel for a colour)
    double minimum = 0.0;     // Float: the module's range, default and slider step
    double maximum = 1.0;
    double defaultValue = 0.0;         // Float, Bool (0 or 1)
    double step = 0.001;               // Float
    std::vector<std::string> options;  // Option: the element names, unique, never empty
    std::vector<float> optionValues;   // Option: the value sent to the module for each element
    int defaultOption = 0;             // Option: the element nearest the module's default
    std::uint32_t defaultColour = 0;   // Colour: as OBS stores colours, 0xAABBGGRR
    std::string defaultText;           // Text
};

// The tempo setting the filter adds to the module's parameters.
constexpr double kDefaultBpm = 120.0;

struct SettingsPlan {
    std::vector<Setting> settings;    // in parameter order
    std::vector<std::string> groups;  // the module's group names, in order of first use
    std::string bpmKey;               // "BPM", or "BPM (filter)" when a parameter has that name
};

// The settings for `module`. A parameter whose name is empty or already taken gets
// "Parameter <index>" or "<name> (<index>)" as its key.
SettingsPlan planSettings(const fxhost::PluginDescription& module);

// The OBS source id of the module's filter: "ffgl_" and the module's name in lower case ASCII
// letters and digits, other runs of characters one underscore ("ffgl_vyr_fx_wisptrail"); empty
// when the name holds no letter or digit.
std::string sourceIdFor(const fxhost::PluginDescription& module);

// A stored number as the module may take it: clamped to the setting's range, the default for
// a value that is no number.
double clampedValue(const Setting& setting, double stored);
// The element called `name`, or the default element when there is none of that name.
int optionNamed(const Setting& setting, const std::string& name);
// OBS colour (0xAABBGGRR) <-> the three channels k / 255 of the module's colour parameters.
void colourChannels(std::uint32_t obsColour, float rgb[3]);
std::uint32_t obsColourOf(float red, float green, float blue);
// A stored tempo as the filter uses it: 0 (no tempo sent) up to fxhost::kMaxBpm; the default
// for a value that is no number.
double clampedBpm(double stored);

}  // namespace vyrobs
