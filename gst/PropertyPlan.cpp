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
    return dashed.empty() ? std::string() : "ffgl-" + dashed;
}

std::string PropertyPlan::blurb() const {
    std::string text = quoted(label);
    switch (kind) {
        case PropertyKind::Colour:
            text += " as #rrggbb";
            break;
        case PropertyKind::Event:
            text += ": set to true, or emit the action signal " + quoted(name) + ", to fire it";
            break;
        default:
            break;
    }
    if (!group.empty()) text += " (group " + quoted(group) + ")";
    return text;
}

std::vector<PropertyPlan> planProperties(const fxhost::PluginDescription& module,
                                         const std::vector<std::string>& reserved) {
    std::set<std::string> taken(reserved.begin(), reserved.end());
    std::vector<PropertyPlan> plans;
    for (fxhost::ParameterControl& c : fxhost::parameterControls(module.parameters)) {
        PropertyPlan plan;
        plan.kind = c.kind;
        plan.index = c.index;
        plan.label = std::move(c.label);
        plan.group = std::move(c.group);
        plan.minimum = c.minimum;
        plan.maximum = c.maximum;
        plan.defaultValue = c.defaultValue;
        plan.defaultOption = c.defaultOption;
        plan.defaultText =
            c.kind == PropertyKind::Colour
                ? fxhost::colourText(c.defaultRgb[0], c.defaultRgb[1], c.defaultRgb[2])
                : std::move(c.defaultText);
        plan.options = std::move(c.options);
        plan.optionValues = std::move(c.optionValues);

        std::string name = dashedName(plan.label);
        if (name.empty() || (name[0] >= '0' && name[0] <= '9')) name = "param-" + name;
        if (name.back() == '-') name += std::to_string(plan.index);
        if (taken.count(name) != 0) name += "-" + std::to_string(plan.index);
        taken.insert(name);
        plan.name = name;
        plans.push_back(std::move(plan));
    }
    return plans;
}

fxhost::ParameterValues startingValues(const fxhost::PluginDescription& module,
                                       const std::vector<PropertyPlan>& plans) {
    fxhost::ParameterValues start = fxhost::moduleDefaults(module.parameters);
    for (const PropertyPlan& plan : plans) {
        if (plan.kind == PropertyKind::Float) start.values[plan.index] = plan.defaultValue;
        if (plan.kind == PropertyKind::Option) {
            start.values[plan.index] =
                plan.optionValues[static_cast<std::size_t>(plan.defaultOption)];
        }
    }
    return start;
}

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
