#include "obs/SettingsPlan.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>

#include "host/ColourText.h"

namespace vyrobs {

namespace {

// The finest step a slider offers: OBS's spin box shows at most eight decimals.
constexpr int kFinestExponent = -6;
// The widest range of whole numbers taken for a count whatever the display shows.
constexpr double kLargestCount = 64.0;

// The first number `text` shows ("-0.35", "55 %", "1,5 s"), read with its decimals whatever the
// process's locale: digits, then a point or a comma and more digits. False when it shows none.
bool shownNumber(const std::string& text, double& value, int& decimals) {
    std::size_t i = text.find_first_of("0123456789");
    if (i == std::string::npos) return false;
    const bool negative = i > 0 && text[i - 1] == '-';
    double number = 0.0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        number = number * 10.0 + (text[i] - '0');
    }
    decimals = 0;
    if (i + 1 < text.size() && (text[i] == '.' || text[i] == ',') && text[i + 1] >= '0' &&
        text[i + 1] <= '9') {
        double scale = 1.0;
        for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
            scale *= 10.0;
            number += (text[i] - '0') / scale;
            ++decimals;
        }
    }
    value = negative ? -number : number;
    return true;
}

bool isWhole(double value) {
    return value == std::floor(value);
}

// 10^exponent, as the decimal number it names (0.01, not a product with rounding errors).
double powerOfTen(int exponent) {
    double power = 1.0;
    for (int e = 0; e < std::abs(exponent); ++e) power *= 10.0;
    return exponent < 0 ? 1.0 / power : power;
}

// Whether `value` is a whole multiple of 10^exponent.
bool onGrid(double value, int exponent) {
    const double steps = value / powerOfTen(exponent);
    return std::fabs(steps - std::round(steps)) < 1e-6 * std::max(1.0, std::fabs(steps));
}

// The smallest difference of the parameter's value that the display shows, or 0 when the two
// texts do not show numbers that tell the values apart.
double displayedStep(const DisplaySample& display) {
    double low = 0.0, high = 0.0;
    int lowDecimals = 0, highDecimals = 0;
    if (!shownNumber(display.lowText, low, lowDecimals) ||
        !shownNumber(display.highText, high, highDecimals) || high == low ||
        display.high <= display.low) {
        return 0.0;
    }
    // Display units per unit of the value: 1 for a display of the value itself, 100 for one
    // in percent.
    const double scale = std::fabs((high - low) / (display.high - display.low));
    return powerOfTen(-std::max(lowDecimals, highDecimals)) / scale;
}

}  // namespace

double lowSample(const fxhost::ParameterControl& control) {
    const double minimum = control.minimum, maximum = control.maximum;
    return minimum + 0.25 * (maximum - minimum);
}

double highSample(const fxhost::ParameterControl& control) {
    const double minimum = control.minimum, maximum = control.maximum;
    return minimum + 0.75 * (maximum - minimum);
}

NumberSlider numberSlider(const fxhost::ParameterControl& control, const DisplaySample& display) {
    NumberSlider s;
    s.minimum = decimalOf(control.minimum);
    s.maximum = decimalOf(control.maximum);
    s.defaultValue = decimalOf(control.defaultValue);
    const double span = s.maximum - s.minimum;
    if (!(span > 0.0)) {
        s.step = 1.0;
        return s;
    }
    double step = displayedStep(display);
    if (!(step > 0.0)) step = span / 100.0;
    // A power of ten no coarser than that (a display scaled by other than a power of ten, or the
    // rounding of the two texts, moves the figure a little), at most 1 ...
    int exponent = std::min(0, static_cast<int>(std::floor(std::log10(step) + 0.05)));
    // ... and fine enough that both ends lie on the steps.
    exponent = std::max(exponent, kFinestExponent);
    while (exponent > kFinestExponent &&
           (!onGrid(s.minimum, exponent) || !onGrid(s.maximum, exponent))) {
        --exponent;
    }
    s.step = powerOfTen(exponent);
    const bool wholeRange =
        isWhole(s.minimum) && isWhole(s.maximum) && isWhole(s.defaultValue) && span >= 2.0;
    if (wholeRange && (span <= kLargestCount || exponent == 0)) {
        s.whole = true;
        s.step = 1.0;
    }
    return s;
}

SettingsPlan planSettings(const fxhost::PluginDescription& module,
                          const std::vector<DisplaySample>& displays) {
    SettingsPlan plan;
    plan.description = module.description;
    std::set<std::string> taken;
    for (const fxhost::ParameterInfo& p : module.parameters) taken.insert(p.name);
    plan.bpmKey = taken.count("BPM") != 0 ? "BPM (filter)" : "BPM";

    std::set<std::string> used = {plan.bpmKey, kDescriptionKey, kTempoGroupKey, kTapKey,
                                  kDoubleKey,  kHalveKey,       kDownbeatKey,   kBeatSourceKey,
                                  kOffsetKey,  kTempoStateKey};
    const DisplaySample unread;
    for (fxhost::ParameterControl& c : fxhost::parameterControls(module.parameters)) {
        Setting s;
        s.label = c.label.empty() ? "Parameter " + std::to_string(c.index) : c.label;
        s.key = s.label;
        if (used.count(s.key) != 0) s.key += " (" + std::to_string(c.index) + ")";
        used.insert(s.key);
        if (c.kind == fxhost::ControlKind::Colour) {
            s.defaultColour = obsColourOf(c.defaultRgb[0], c.defaultRgb[1], c.defaultRgb[2]);
        } else if (c.kind == fxhost::ControlKind::Float) {
            s.slider = numberSlider(c, c.index < displays.size() ? displays[c.index] : unread);
        }
        if (!c.group.empty() &&
            std::find(plan.groups.begin(), plan.groups.end(), c.group) == plan.groups.end()) {
            plan.groups.push_back(c.group);
        }
        s.control = std::move(c);
        plan.settings.push_back(std::move(s));
    }
    return plan;
}

std::string sourceIdFor(const fxhost::PluginDescription& module) {
    const std::string words = fxhost::lowerCaseWords(module.name, '_');
    return words.empty() ? words : "ffgl_" + words;
}

double clampedValue(const NumberSlider& slider, double stored) {
    if (!std::isfinite(stored)) return slider.defaultValue;
    const double value = slider.whole ? std::round(stored) : stored;
    return std::clamp(value, slider.minimum, slider.maximum);
}

int optionNamed(const fxhost::ParameterControl& control, const std::string& name) {
    for (std::size_t i = 0; i < control.options.size(); ++i) {
        if (control.options[i] == name) return static_cast<int>(i);
    }
    return control.defaultOption;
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

double decimalOf(float value) {
    if (!std::isfinite(value)) return value;
    char text[64];
    const std::to_chars_result written = std::to_chars(text, text + sizeof text, value);
    double decimal = value;
    std::from_chars(text, written.ptr, decimal);
    return decimal;
}

double clampedBpm(double stored) {
    if (!std::isfinite(stored)) return kDefaultBpm;
    return std::clamp(stored, 0.0, kHighestBpm);
}

}  // namespace vyrobs
