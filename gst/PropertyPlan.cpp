/*
 * Derives an element's face from a module's parameter description: its element name, one property
 * plan per control with a unique dashed name, each plan's default text and description, and the
 * starting parameter values. planProperties must run before startingValues, which reads the plans'
 * defaults. loadEffectModule wraps the host loader and adds a check that an element name exists.
 */
#include "gst/PropertyPlan.h"

#include <set>

#include "host/ColourText.h"

namespace ffglgst {

namespace {

std::string quoted(const std::string& text) {
    return "\"" + text + "\"";
}

}  // namespace

std::string dashedName(const std::string& text) {
    return fxhost::lowerCaseWords(text, '-');
}

std::string elementNameFor(const fxhost::PluginDescription& module) {
    const std::string dashed = dashedName(module.name);
    // An empty result makes loadEffectModule reject the module.
    return dashed.empty() ? std::string() : "ffgl-" + dashed;
}

// A colour's default is rendered from defaultRgb; every other kind shows defaultText.
std::string PropertyPlan::defaultString() const {
    if (control.kind != fxhost::ControlKind::Colour) return control.defaultText;
    return fxhost::colourText(control.defaultRgb[0], control.defaultRgb[1], control.defaultRgb[2]);
}

// For example, a Float labelled Size in group Shape gives "Size" (group "Shape"), each name in
// quotes.
std::string PropertyPlan::blurb() const {
    std::string text = quoted(control.label);
    switch (control.kind) {
        case fxhost::ControlKind::Colour:
            text += " as #rrggbb";
            break;
        case fxhost::ControlKind::Event:
            text += ": set to true, or emit the action signal " + quoted(name) + ", to fire it";
            break;
        default:
            break;
    }
    if (!control.group.empty()) text += " (group " + quoted(control.group) + ")";
    return text;
}

// A name that is empty or starts with a digit gets the prefix "param-". A name ending in '-' gets
// the index appended, so an empty label at index 3 becomes "param-3". A name already reserved or
// used earlier gets "-index" appended, so a second "speed" at index 5 becomes "speed-5". The
// prefix step guarantees name.back() never sees an empty string.
std::vector<PropertyPlan> planProperties(const fxhost::PluginDescription& module,
                                         const std::vector<std::string>& reserved) {
    std::set<std::string> taken(reserved.begin(), reserved.end());
    std::vector<PropertyPlan> plans;
    for (fxhost::ParameterControl& control : fxhost::parameterControls(module.parameters)) {
        std::string name = dashedName(control.label);
        if (name.empty() || (name[0] >= '0' && name[0] <= '9')) name = "param-" + name;
        if (name.back() == '-') name += std::to_string(control.index);
        if (taken.count(name) != 0) name += "-" + std::to_string(control.index);
        taken.insert(name);
        plans.push_back({std::move(control), std::move(name)});
    }
    return plans;
}

// Applies the same plan overrides as the PropertyMailbox constructor, so the module starts with
// the values the properties report.
fxhost::ParameterValues startingValues(const fxhost::PluginDescription& module,
                                       const std::vector<PropertyPlan>& plans) {
    fxhost::ParameterValues start = fxhost::moduleDefaults(module.parameters);
    for (const PropertyPlan& plan : plans) {
        const fxhost::ParameterControl& c = plan.control;
        if (c.kind == fxhost::ControlKind::Float) start.values[c.index] = c.defaultValue;
        if (c.kind == fxhost::ControlKind::Option) {
            start.values[c.index] = c.optionValues[static_cast<std::size_t>(c.defaultOption)];
        }
    }
    return start;
}

// On failure `out` is left untouched. When the name gives no element name, the host is unloaded
// before returning.
bool loadEffectModule(const std::string& path, LoadedModule& out, std::string& reason) {
    fxhost::EffectModule module;
    if (!fxhost::loadEffectModule(path, module, reason)) return false;
    const std::string name = elementNameFor(module.description);
    if (name.empty()) {
        reason = "its name \"" + module.description.name + "\" gives no element name";
        module.host->unload();
        return false;
    }
    out.path = std::move(module.path);
    out.host = std::move(module.host);
    out.description = std::move(module.description);
    out.elementName = name;
    return true;
}

}  // namespace ffglgst
