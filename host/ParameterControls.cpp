/*
 * Builds the host's control list from a module's parameters in one pass: each red, green, blue
 * triple folds into one colour control, option names are made unique and the default option is
 * found with nearestOption. lowerCaseWords turns names into lower-case words for hosts.
 */
#include "host/ParameterControls.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace fxhost {

bool colourStartsAt(const std::vector<ParameterInfo>& parameters, std::size_t i) {
    // The size test comes first so the green and blue reads stay in bounds; a red near the end
    // becomes a control of its own.
    return i + 2 < parameters.size() && parameters[i].type == kTypeRed &&
           parameters[i + 1].type == kTypeGreen && parameters[i + 2].type == kTypeBlue;
}

std::vector<ParameterControl> parameterControls(const std::vector<ParameterInfo>& parameters) {
    std::vector<ParameterControl> controls;
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        const ParameterInfo& p = parameters[i];
        ParameterControl c;
        c.index = p.index;
        c.label = p.name;
        c.group = p.group;
        if (colourStartsAt(parameters, i)) {
            c.kind = ControlKind::Colour;
            c.defaultRgb[0] = p.defaultValue;
            c.defaultRgb[1] = parameters[i + 1].defaultValue;
            c.defaultRgb[2] = parameters[i + 2].defaultValue;
            // Skips the green and blue entries so the loop's ++i does not give them controls of
            // their own.
            i += 2;
        } else if (p.type == kTypeOption) {
            c.kind = ControlKind::Option;
            std::set<std::string> seen;
            for (std::size_t e = 0; e < p.elementNames.size(); ++e) {
                std::string option = p.elementNames[e];
                if (option.empty()) option = std::to_string(e);
                // A repeated name gets its position: elements "A", "A" give "A" and "A 1"; an
                // unnamed element at position 2 is "2".
                if (!seen.insert(option).second) {
                    option += " " + std::to_string(e);
                    seen.insert(option);
                }
                c.options.push_back(option);
                // Elements past the module's values take their position, so optionValues is as
                // long as options.
                c.optionValues.push_back(e < p.elementValues.size() ? p.elementValues[e]
                                                                    : static_cast<float>(e));
            }
            c.defaultOption = nearestOption(c.optionValues, p.defaultValue);
        } else if (p.type == kTypeBoolean) {
            c.kind = ControlKind::Bool;
            // Above one half is on: 0.7 gives 1, 0.5 gives 0.
            c.defaultValue = p.defaultValue > 0.5f ? 1.0f : 0.0f;
        } else if (p.type == kTypeEvent) {
            c.kind = ControlKind::Event;
        } else if (p.isText()) {
            c.kind = ControlKind::Text;
            c.defaultText = p.defaultText;
        } else {
            c.kind = ControlKind::Float;
            c.minimum = p.rangeMin;
            c.maximum = p.rangeMax;
            // std::clamp requires rangeMin not above rangeMax.
            c.defaultValue = std::clamp(p.defaultValue, p.rangeMin, p.rangeMax);
        }
        controls.push_back(std::move(c));
    }
    return controls;
}

std::string lowerCaseWords(const std::string& text, char separator) {
    std::string out;
    bool pendingSeparator = false;
    for (char c : text) {
        const bool lower = c >= 'a' && c <= 'z';
        const bool upper = c >= 'A' && c <= 'Z';
        const bool digit = c >= '0' && c <= '9';
        if (!lower && !upper && !digit) {
            // A run of other characters only asks for a separator before the next kept one, and
            // only after output exists, so "  Hi--There " gives "hi-there".
            pendingSeparator = !out.empty();
            continue;
        }
        if (pendingSeparator) out += separator;
        pendingSeparator = false;
        out += upper ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return out;
}

int nearestOption(const std::vector<float>& optionValues, float value) {
    int best = 0;
    // Only a strictly smaller distance replaces the best, so values {0, 1} with 0.5 give 0.
    for (std::size_t i = 1; i < optionValues.size(); ++i) {
        if (std::fabs(optionValues[i] - value) <
            std::fabs(optionValues[static_cast<std::size_t>(best)] - value)) {
            best = static_cast<int>(i);
        }
    }
    return best;
}

}  // namespace fxhost
