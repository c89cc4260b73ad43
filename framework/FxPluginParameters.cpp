// fx::FxPlugin's parameter model: registration from an effect's constructor, the host's set,
// get and display operations, and the events an effect consumes.
#include <cmath>
#include <utility>

#include "base/NumberText.h"
#include "framework/FxPlugin.h"

namespace fx {

namespace {

// The integer part of x, for the ±0.5 rounding of option values; the caller range-checks.
bool optionPosition(float value, std::size_t count, std::size_t& position) {
    // Adding 0.5 and then truncating rounds to the nearest option. For example, 1.6 becomes 2.1
    // and picks position 2, while 1.4 becomes 1.9 and picks position 1.
    const float shifted = value + 0.5f;
    // Integer part, truncating toward zero: anything above -1 counts as position 0.
    if (!(shifted > -1.0f) || !(shifted < static_cast<float>(count))) return false;
    const long truncated = static_cast<long>(shifted);
    if (truncated < 0) return false;
    position = static_cast<std::size_t>(truncated);
    return position < count;
}

// The threshold is strict, so 0.5 counts as off and 0.51 counts as on.
bool isOn(float value) {
    return value > 0.5f;
}

}  // namespace

namespace {

ParamRecord recordOf(ParamKind kind, const char* name, float min, float max, float defaultValue,
                     const char* group) {
    ParamRecord record;
    record.kind = kind;
    record.name = name;
    record.min = min;
    record.max = max;
    record.defaultValue = defaultValue;
    // A null group leaves the record's group at its default.
    if (group != nullptr) record.group = group;
    return record;
}

}  // namespace

std::int32_t FxPlugin::appendParam(ParamRecord record) {
    // Every kind gets one value slot and one text slot, in registration order. The same index
    // therefore reaches values, texts and ParamRecords().
    values.push_back(record.defaultValue);
    texts.push_back(record.defaultText);
    return static_cast<std::int32_t>(AddParam(std::move(record)));
}

std::int32_t FxPlugin::addFloat(const char* name, float defaultValue, float min, float max,
                                const char* group) {
    // Hosts are told the true default and range, not clamped to the unit scale.
    return appendParam(recordOf(ParamKind::Float, name, min, max, defaultValue, group));
}

std::int32_t FxPlugin::addOptionFrom(const char* name, const char* const* optionNames,
                                     std::size_t count, std::int32_t defaultIndex,
                                     const char* group) {
    // Hosts clamp what they send to the range they are told: 0 .. count - 1, the element
    // values, so that every option can be chosen.
    const auto initial = static_cast<float>(defaultIndex);
    // The default index is stored as a float value. With three options the range is 0 to 2.
    ParamRecord record =
        recordOf(ParamKind::Option, name, 0.0f, static_cast<float>(count) - 1.0f, initial, group);
    record.options.reserve(count);
    // optionNames must point to count non-null C strings.
    for (std::size_t i = 0; i < count; ++i) record.options.emplace_back(optionNames[i]);
    return appendParam(std::move(record));
}

std::int32_t FxPlugin::addOption(const char* name, std::initializer_list<const char*> optionNames,
                                 std::int32_t defaultIndex, const char* group) {
    return addOptionFrom(name, optionNames.begin(), optionNames.size(), defaultIndex, group);
}

std::int32_t FxPlugin::addOption(const char* name, const std::vector<const char*>& optionNames,
                                 std::int32_t defaultIndex, const char* group) {
    return addOptionFrom(name, optionNames.data(), optionNames.size(), defaultIndex, group);
}

std::int32_t FxPlugin::addColor(const char* name, float red, float green, float blue,
                                const char* group) {
    const std::string base = name;
    const std::string greenName = base + "_green";
    const std::string blueName = base + "_blue";
    // The index of the red parameter is returned. Green and blue take the base name with "_green"
    // and "_blue" appended.
    const std::int32_t index = appendParam(recordOf(ParamKind::Red, name, 0.0f, 1.0f, red, group));
    appendParam(recordOf(ParamKind::Green, greenName.c_str(), 0.0f, 1.0f, green, group));
    appendParam(recordOf(ParamKind::Blue, blueName.c_str(), 0.0f, 1.0f, blue, group));
    return index;
}

std::int32_t FxPlugin::addBool(const char* name, bool defaultValue, const char* group) {
    const float initial = defaultValue ? 1.0f : 0.0f;
    return appendParam(recordOf(ParamKind::Bool, name, 0.0f, 1.0f, initial, group));
}

std::int32_t FxPlugin::addEvent(const char* name, const char* group) {
    return appendParam(recordOf(ParamKind::Event, name, 0.0f, 1.0f, 0.0f, group));
}

std::int32_t FxPlugin::addText(const char* name, const char* defaultText, const char* group) {
    ParamRecord record = recordOf(ParamKind::Text, name, 0.0f, 1.0f, 0.0f, group);
    // A null default text becomes an empty text.
    record.defaultText = defaultText != nullptr ? defaultText : "";
    return appendParam(std::move(record));
}

// This must run after the last add call. Before it, these vectors are empty, so the setters' size
// checks skip event and text counting and GetParameterDisplay returns null. A parameter added
// later gets no slot in any of them.
void FxPlugin::finishParameters() {
    textChanges.assign(texts.size(), 0u);
    eventCounts.assign(values.size(), 0);
    eventsSeen.assign(values.size(), 0);
    displays.assign(values.size(), std::string());
}

// ---- Host parameter access -------------------------------------------------------------------

FFResult FxPlugin::SetFloatParameter(FFUInt32 index, float value) {
    // An out-of-range index or a NaN or infinite value is refused and the stored value is left
    // unchanged.
    if (index >= values.size()) return FF_FAIL;
    if (!std::isfinite(value)) return FF_FAIL;
    const ParamRecord& record = ParamRecords()[index];
    float& stored = values[index];
    switch (record.kind) {
        case ParamKind::Bool:
            stored = isOn(value) ? 1.0f : 0.0f;
            break;
        case ParamKind::Event:
            // Only a rising edge counts. The sequence 0, 1, 1, 0, 1 adds two events, because a
            // value held on must drop to 0.5 or below before it can count again.
            if (!isOn(stored) && isOn(value)) {
                // Counters are compared for equality only, so they may wrap.
                if (index < eventCounts.size()) {
                    eventCounts[index] = static_cast<std::int32_t>(
                        static_cast<std::uint32_t>(eventCounts[index]) + 1u);
                }
                stored = 1.0f;
            } else {
                stored = isOn(value) ? 1.0f : 0.0f;
            }
            break;
        default:
            // Every other kind is clamped to its record's range: the given range of a Float,
            // 0 .. count - 1 of an Option, 0 .. 1 of the rest.
            stored = value < record.min ? record.min : std::fmin(value, record.max);
            break;
    }
    return FF_SUCCESS;
}

float FxPlugin::GetFloatParameter(FFUInt32 index) {
    return index < values.size() ? values[index] : 0.0f;
}

FFResult FxPlugin::SetTextParameter(FFUInt32 index, const char* value) {
    // Only Text parameters accept text; any other kind returns FF_FAIL.
    if (index >= texts.size() || ParamRecords()[index].kind != ParamKind::Text) return FF_FAIL;
    const char* text = value != nullptr ? value : "";
    std::size_t length = 0;
    while (length < kMaxParameterTextBytes && text[length] != '\0') ++length;
    std::string& stored = texts[index];
    // Setting the same text again still succeeds but does not bump textChanges, so the counter
    // counts only real changes.
    if (stored.size() == length && stored.compare(0, length, text, length) == 0) {
        return FF_SUCCESS;
    }
    stored.assign(text, length);
    if (index < textChanges.size()) textChanges[index] += 1u;
    return FF_SUCCESS;
}

const char* FxPlugin::GetTextParameter(FFUInt32 index) {
    // The pointer stays valid only until this text is assigned again.
    return index < texts.size() ? texts[index].c_str() : nullptr;
}

const char* FxPlugin::GetParameterDisplay(FFUInt32 index) {
    if (index >= values.size() || index >= displays.size()) return nullptr;
    const ParamRecord& record = ParamRecords()[index];
    const float value = values[index];
    // Each parameter keeps its display string in displays, so the returned pointer outlives the
    // call until that index is displayed again.
    std::string& display = displays[index];
    switch (record.kind) {
        case ParamKind::Option: {
            std::size_t position = 0;
            // A value with no matching option shows as an empty string.
            if (optionPosition(value, record.options.size(), position)) {
                display = record.options[position];
            } else {
                display.clear();
            }
            break;
        }
        case ParamKind::Bool:
        case ParamKind::Event:
            display = isOn(value) ? "On" : "Off";
            break;
        case ParamKind::Text:
            display = texts[index];
            break;
        default: {
            // "%.2f" with a point, whatever the host's locale.
            char buffer[64];
            formatTwoDecimals(static_cast<double>(value), buffer, sizeof buffer);
            display = buffer;
            break;
        }
    }
    return display.c_str();
}

bool FxPlugin::consumeEvent(std::int32_t index) {
    if (index < 0 || static_cast<std::size_t>(index) >= eventCounts.size() ||
        static_cast<std::size_t>(index) >= eventsSeen.size()) {
        return false;
    }
    const auto i = static_cast<std::size_t>(index);
    // Several presses between two calls collapse into one true result. For example, with a count
    // of 3 and 1 seen, the call returns true and records 3, and the next call returns false.
    if (eventCounts[i] == eventsSeen[i]) return false;
    eventsSeen[i] = eventCounts[i];
    return true;
}

}  // namespace fx
