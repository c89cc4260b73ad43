#include "obs/SettingsPlan.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "host/ColourText.h"

namespace vyrobs {

namespace {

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
    for (fxhost::ParameterControl& c : fxhost::parameterControls(module.parameters)) {
        Setting s;
        s.kind = c.kind;
        s.index = c.index;
        s.group = std::move(c.group);
        s.options = std::move(c.options);
        s.optionValues = std::move(c.optionValues);
        s.defaultOption = c.defaultOption;
        s.defaultText = std::move(c.defaultText);
        s.defaultValue = c.defaultValue;
        if (c.kind == SettingKind::Colour) {
            s.defaultColour = obsColourOf(c.defaultRgb[0], c.defaultRgb[1], c.defaultRgb[2]);
        } else if (c.kind == SettingKind::Float) {
            s.minimum = c.minimum;
            s.maximum = c.maximum;
            s.step = stepFor(s.minimum, s.maximum);
        }
        std::string key = c.label.empty() ? "Parameter " + std::to_string(c.index) : c.label;
        if (used.count(key) != 0) key += " (" + std::to_string(c.index) + ")";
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
    const std::string words = fxhost::lowerCaseWords(module.name, '_');
    return words.empty() ? words : "ffgl_" + words;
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
    const auto byte = [](float value) {
        return static_cast<std::uint32_t>(fxhost::channelByte(value));
    };
    return 0xff000000u | byte(red) | (byte(green) << 8) | (byte(blue) << 16);
}

double clampedBpm(double stored) {
    if (!std::isfinite(stored)) return kDefaultBpm;
    return std::clamp(stored, 0.0, fxhost::kMaxBpm);
}

}  // namespace vyrobs
