#include "gst/PropertyPlan.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "host/ColourText.h"

namespace ffglgst {

namespace {

// Red at `i`, green and blue right after it: one colour.
bool colourStartsAt(const std::vector<fxhost::ParameterInfo>& parameters, std::size_t i) {
    return i + 2 < parameters.size() && parameters[i].type == fxhost::kTypeRed &&
           parameters[i + 1].type == fxhost::kTypeGreen &&
           parameters[i + 2].type == fxhost::kTypeBlue;
}

std::string quoted(const std::string& text) {
    return "\"" + text + "\"";
}

}  // namespace

std::string dashedName(const std::string& text) {
    std::string out;
    bool pendingDash = false;
    for (char c : text) {
        const bool lower = c >= 'a' && c <= 'z';
        const bool upper = c >= 'A' && c <= 'Z';
        const bool digit = c >= '0' && c <= '9';
        if (!lower && !upper && !digit) {
            pendingDash = !out.empty();
            continue;
        }
        if (pendingDash) out += '-';
        pendingDash = false;
        out += upper ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return out;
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
    const std::vector<fxhost::ParameterInfo>& parameters = module.parameters;
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        const fxhost::ParameterInfo& p = parameters[i];
        PropertyPlan plan;
        plan.index = p.index;
        plan.label = p.name;
        plan.group = p.group;
        if (colourStartsAt(parameters, i)) {
            plan.kind = PropertyKind::Colour;
            plan.defaultText = fxhost::colourText(p.defaultValue, parameters[i + 1].defaultValue,
                                                  parameters[i + 2].defaultValue);
            i += 2;
        } else if (p.type == fxhost::kTypeOption) {
            plan.kind = PropertyKind::Option;
            std::set<std::string> seen;
            for (std::size_t e = 0; e < p.elementNames.size(); ++e) {
                std::string option = p.elementNames[e];
                if (option.empty()) option = std::to_string(e);
                if (!seen.insert(option).second) {
                    option += " " + std::to_string(e);
                    seen.insert(option);
                }
                plan.options.push_back(option);
                plan.optionValues.push_back(e < p.elementValues.size() ? p.elementValues[e]
                                                                       : static_cast<float>(e));
            }
            plan.defaultOption = nearestOption(plan.optionValues, p.defaultValue);
        } else if (p.type == fxhost::kTypeBoolean) {
            plan.kind = PropertyKind::Bool;
            plan.defaultValue = p.defaultValue > 0.5f ? 1.0f : 0.0f;
        } else if (p.type == fxhost::kTypeEvent) {
            plan.kind = PropertyKind::Event;
        } else if (p.isText()) {
            plan.kind = PropertyKind::Text;
            plan.defaultText = p.defaultText;
        } else {
            plan.kind = PropertyKind::Float;
            plan.minimum = p.rangeMin;
            plan.maximum = p.rangeMax;
            plan.defaultValue = std::clamp(p.defaultValue, p.rangeMin, p.rangeMax);
        }

        std::string name = dashedName(p.name);
        if (name.empty() || (name[0] >= '0' && name[0] <= '9')) name = "param-" + name;
        if (name.back() == '-') name += std::to_string(p.index);
        if (taken.count(name) != 0) name += "-" + std::to_string(p.index);
        taken.insert(name);
        plan.name = name;
        plans.push_back(std::move(plan));
    }
    return plans;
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

int nearestOption(const std::vector<float>& optionValues, float value) {
    int best = 0;
    for (std::size_t i = 1; i < optionValues.size(); ++i) {
        if (std::fabs(optionValues[i] - value) <
            std::fabs(optionValues[static_cast<std::size_t>(best)] - value)) {
            best = static_cast<int>(i);
        }
    }
    return best;
}

}  // namespace ffglgst
