// How an FFGL module's parameter table becomes a GStreamer element: the element's name and the
// list of its properties, worked out from what the module answers through plugMain and nothing
// else. Plain C++ (no GStreamer), so that the rules can be tested on their own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/ModuleSearch.h"
#include "host/ParameterControls.h"
#include "host/ParameterMailbox.h"
#include "host/PluginHost.h"

namespace ffglgst {

// Lower case ASCII letters and digits of `text`, every other run of characters one dash, no
// dash at either end: "Vyr FX Wisptrail" -> "vyr-fx-wisptrail", "Echo Offset Y" ->
// "echo-offset-y". Empty when `text` holds no letter or digit.
std::string dashedName(const std::string& text);

// "ffgl-" + dashedName(module name); empty when the module's name gives nothing.
std::string elementNameFor(const fxhost::PluginDescription& module);

// One property of the element: the host's control for a parameter (a red/green/blue triple
// is one control) and what the element adds to it. The control's kind gives the property's
// type: a float with the module's range, an enum whose nicks are the option names, one
// "#rrggbb" string for a colour, a boolean, an event (a boolean that fires on false -> true,
// and an action signal), a string.
struct PropertyPlan {
    fxhost::ParameterControl control;
    std::string name;  // the property's (and an event's signal's) name

    // The default of a string property: "#rrggbb" of a colour's defaults, a text's default.
    std::string defaultString() const;
    // The blurb gst-inspect shows: the parameter's own name and its group.
    std::string blurb() const;
};

// The properties for `module`, in parameter order. A property name that is empty, starts with
// a digit or is already taken (by `reserved`, the names the element class has before these,
// or by an earlier parameter) gets "param-" in front or "-<index>" after it.
std::vector<PropertyPlan> planProperties(const fxhost::PluginDescription& module,
                                         const std::vector<std::string>& reserved);

// What the element's properties show before anything is set: the plans' defaults for the
// properties (a value clamped into its range, an option's element), the module's own
// defaults for anything else; tempo 0. Where the element's parameter mailbox starts.
fxhost::ParameterValues startingValues(const fxhost::PluginDescription& module,
                                       const std::vector<PropertyPlan>& plans);

// A module that loaded as a one-input FFGL 2 effect (see host/ModuleSearch.h) and whose name
// gives an element name.
struct LoadedModule : fxhost::EffectModule {
    std::string elementName;
};

// fxhost::loadEffectModule, then the element's own rule: the module's name must give an element
// name. False with a one-line `reason` otherwise; nothing stays loaded then.
bool loadEffectModule(const std::string& path, LoadedModule& out, std::string& reason);

}  // namespace ffglgst
