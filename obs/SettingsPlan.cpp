#include "obs/SettingsPlan.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace vyrobs {

namespace {

// Red at `i`, green and blue right after it: one colour.
bool colourStartsAt(const std::vector<fxhost::ParameterInfo>& parameters, std::size_t i) {
    return i + 2 < parameters.size() && parameters[i].type == fxhost::kTypeRed &&
           parameters[i + 1].type == fxhost::kTypeGreen &&
           parameters[i + 2].type == fxhost::kTypeBlue;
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

std::uint32_t channelByte(float value) {
    const float v = std::isfinite(value) ? std::clamp(value, 0.0f, 1.0f) : 0.0f;
    return static_cast<std::uint32_t>(std::lround(v * 255.0f));
}

// A slider step that reaches both ends of the range: a whole step for a range of whole numbers
// (a count), else a thousandth of the range.
double stepFor(double minimum, double maximum) {
    const double span = maximum - minimum;
    if (span <= 0.0) return 1.0;
    const bool whole = minimum == std::floor(minimum) && maximum == std::floor(maximum);
    return whole && span <= 64.0 ? 1.0 : span / 1000.0;
}

}  // namespace

SettingsPlan planSettings(const fxhost::PluginDescription& module) {
    SettingsPlan plan;
    std::set<std::string> taken;
    const std::vector<fxhost::ParameterInfo>& parameters = module.parameters;
    for (const fxhost::ParameterInfo& p : parameters) taken.insert(p.name);
    plan.bpmKey = taken.count("BPM") != 0 ? "BPM (filter)" : "BPM";

    std::set<std::string> used = {plan.bpmKey};
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        const fxhost::ParameterInfo& p = parameters[i];
        Setting s;
        s.index = p.index;
        s.group = p.group;
        if (colourStartsAt(parameters, i)) {
            s.kind = SettingKind::Colour;
            s.defaultColour = obsColourOf(p.defaultValue, parameters[i + 1].defaultValue,
                                          parameters[i + 2].defaultValue);
            i += 2;
        } else if (p.type == fxhost::kTypeOption) {
            s.kind = SettingKind::Option;
            std::set<std::string> seen;
            for (std::size_t e = 0; e < p.elementNames.size(); ++e) {
                std::string option = p.elementNames[e];
                if (option.empty()) option = std::to_string(e);
                if (!seen.insert(option).second) {
                    option += " " + std::to_string(e);
                    seen.insert(option);
                }
                s.options.push_back(option);
                s.optionValues.push_back(e < p.elementValues.size() ? p.elementValues[e]
                                                                    : static_cast<float>(e));
            }
            s.defaultOption = nearestOption(s.optionValues, p.defaultValue);
        } else if (p.type == fxhost::kTypeBoolean) {
            s.kind = SettingKind::Bool;
            s.defaultValue = p.defaultValue > 0.5f ? 1.0 : 0.0;
        } else if (p.type == fxhost::kTypeEvent) {
            s.kind = SettingKind::Event;
        } else if (p.isText()) {
            s.kind = SettingKind::Text;
            s.defaultText = p.defaultText;
        } else {
            s.kind = SettingKind::Float;
            s.minimum = p.rangeMin;
            s.maximum = p.rangeMax;
            s.defaultValue = std::clamp(static_cast<double>(p.defaultValue), s.minimum, s.maximum);
            s.step = stepFor(s.minimum, s.maximum);
        }
        std::string key = p.name.empty() ? "Parameter " + std::to_string(p.index) : p.name;
        if (used.count(key) != 0) key += " (" + std::to_string(p.index) + ")";
        used.insert(key);
        s.key = key;
        if (!s.group.empty() &&
            std::find(plan.groups.begin(), plan.groups.end(), s.group) == plan.groups.end()) {
            plan.groups.push_back(s.group);
        }
        plan.settings.push_back(std::move(s));
    }
    return plan;
}

std::string sourceIdFor(const fxhost::PluginDescription& module) {
    std::string out;
    bool pendingUnderscore = false;
    for (char c : module.name) {
        const bool lower = c >= 'a' && c <= 'z';
        const bool upper = c >= 'A' && c <= 'Z';
        const bool digit = c >= '0' && c <= '9';
        if (!lower && !upper && !digit) {
            pendingUnderscore = !out.empty();
            continue;
        }
        if (pendingUnderscore) out += '_';
        pendingUnderscore = false;
        out += upper ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return out.empty() ? out : "ffgl_" + out;
}

double clampedValue(const Setting& setting, double stored) {
    if (!std::isfinite(stored)) return setting.defaultValue;
    return std::clamp(stored, setting.minimum, setting.maximum);
}

int optionNamed(const Setting& setting, const std::string& name) {
    for (std::size_t i = 0; i < setting.options.size(); ++i) {
        if (setting.options[i] == name) return static_cast<int>(i);
    }
    return setting.defaultOption;
}

void colourChannels(std::uint32_t obsColour, float rgb[3]) {
    for (int c = 0; c < 3; ++c) {
        rgb[c] = static_cast<float>((obsColour >> (8 * c)) & 0xffu) / 255.0f;
    }
}

std::uint32_t obsColourOf(float red, float green, float blue) {
    return 0xff000000u | channelByte(red) | (channelByte(green) << 8) | (channelByte(blue) << 16);
}

double clampedBpm(double stored) {
    if (!std::isfinite(stored)) return kDefaultBpm;
    return std::clamp(stored, 0.0, kMaxBpm);
}

}  // namespace vyrobs
