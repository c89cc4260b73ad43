// The filter's settings: their defaults, what a stored (perhaps hand-edited) collection gives,
// the dialog and its buttons. OBS calls these on its user-interface thread, or on whichever
// thread a script or a scene-collection load makes or changes the source on. No GL.
#include <string>
#include <utility>
#include <vector>

#include "obs/Filter.h"

namespace vyrobs {

namespace {

using fxhost::ControlKind;

// Whether `settings` holds a value of its own under `key` that is not of `type` (a string where
// a number belongs, in a hand-edited collection). Such a value also keeps OBS from giving the
// key its default.
bool holdsOtherThan(obs_data_t* settings, const char* key, obs_data_type type) {
    obs_data_item_t* item = obs_data_item_byname(settings, key);
    if (item == nullptr) return false;
    const bool other = obs_data_item_has_user_value(item) && obs_data_item_gettype(item) != type;
    obs_data_item_release(&item);
    return other;
}

void setDefault(const Setting& s, obs_data_t* settings) {
    const char* key = s.key.c_str();
    const fxhost::ParameterControl& c = s.control;
    switch (c.kind) {
        case ControlKind::Float:
            if (s.slider.whole) {
                obs_data_set_default_int(settings, key,
                                         static_cast<long long>(s.slider.defaultValue));
            } else {
                obs_data_set_default_double(settings, key, s.slider.defaultValue);
            }
            break;
        case ControlKind::Option:
            obs_data_set_default_string(
                settings, key, c.options[static_cast<std::size_t>(c.defaultOption)].c_str());
            break;
        case ControlKind::Colour:
            obs_data_set_default_int(settings, key, static_cast<long long>(s.defaultColour));
            break;
        case ControlKind::Bool:
            obs_data_set_default_bool(settings, key, c.defaultValue > 0.5f);
            break;
        case ControlKind::Text:
            obs_data_set_default_string(settings, key, c.defaultText.c_str());
            break;
        case ControlKind::Event:
            break;
    }
}

obs_data_type storedType(ControlKind kind) {
    switch (kind) {
        case ControlKind::Float:
        case ControlKind::Colour:
            return OBS_DATA_NUMBER;
        case ControlKind::Bool:
            return OBS_DATA_BOOLEAN;
        case ControlKind::Option:
        case ControlKind::Text:
        case ControlKind::Event:
            break;
    }
    return OBS_DATA_STRING;
}

// Reads every setting into `into` (by parameter index, with the tempo). What a hand-edited
// collection may hold that the module cannot take is replaced and written back, so that the
// collection is saved with what the filter uses: a value of the wrong kind by the default, a
// number out of range by the nearest end (a count by the nearest whole number), an unknown
// option by the default option. Calls OBS with no lock held; allocates.
void readSettings(const SettingsPlan& plan, obs_data_t* settings, fxhost::ParameterValues& into) {
    for (const Setting& s : plan.settings) {
        const char* key = s.key.c_str();
        const fxhost::ParameterControl& c = s.control;
        if (c.kind != ControlKind::Event && holdsOtherThan(settings, key, storedType(c.kind))) {
            obs_data_erase(settings, key);
            setDefault(s, settings);
        }
        switch (c.kind) {
            case ControlKind::Float: {
                const double stored = obs_data_get_double(settings, key);
                const double value = clampedValue(s.slider, stored);
                if (value != stored) {
                    if (s.slider.whole) {
                        obs_data_set_int(settings, key, static_cast<long long>(value));
                    } else {
                        obs_data_set_double(settings, key, value);
                    }
                }
                into.values[c.index] = static_cast<float>(value);
                break;
            }
            case ControlKind::Option: {
                const std::string stored = obs_data_get_string(settings, key);
                const auto chosen = static_cast<std::size_t>(optionNamed(c, stored));
                if (c.options[chosen] != stored) {
                    obs_data_set_string(settings, key, c.options[chosen].c_str());
                }
                into.values[c.index] = c.optionValues[chosen];
                break;
            }
            case ControlKind::Colour:
                colourChannels(static_cast<std::uint32_t>(obs_data_get_int(settings, key)),
                               &into.values[c.index]);
                break;
            case ControlKind::Bool:
                into.values[c.index] = obs_data_get_bool(settings, key) ? 1.0f : 0.0f;
                break;
            case ControlKind::Text:
                into.texts[c.index] = obs_data_get_string(settings, key);
                break;
            case ControlKind::Event:
                break;
        }
    }
    const char* bpmKey = plan.bpmKey.c_str();
    if (holdsOtherThan(settings, bpmKey, OBS_DATA_NUMBER)) {
        obs_data_erase(settings, bpmKey);
        obs_data_set_default_double(settings, bpmKey, kDefaultBpm);
    }
    const double storedBpm = obs_data_get_double(settings, bpmKey);
    into.bpm = clampedBpm(storedBpm);
    if (into.bpm != storedBpm) obs_data_set_double(settings, bpmKey, into.bpm);
}

void addProperty(obs_properties_t* into, const Setting& s) {
    const char* key = s.key.c_str();
    const char* label = s.label.c_str();
    switch (s.control.kind) {
        case ControlKind::Float:
            if (s.slider.whole) {
                obs_properties_add_int_slider(into, key, label, static_cast<int>(s.slider.minimum),
                                              static_cast<int>(s.slider.maximum), 1);
            } else {
                obs_properties_add_float_slider(into, key, label, s.slider.minimum,
                                                s.slider.maximum, s.slider.step);
            }
            break;
        case ControlKind::Option: {
            obs_property_t* list = obs_properties_add_list(into, key, label, OBS_COMBO_TYPE_LIST,
                                                           OBS_COMBO_FORMAT_STRING);
            for (const std::string& option : s.control.options) {
                obs_property_list_add_string(list, option.c_str(), option.c_str());
            }
            break;
        }
        case ControlKind::Colour:
            obs_properties_add_color(into, key, label);
            break;
        case ControlKind::Bool:
            obs_properties_add_bool(into, key, label);
            break;
        case ControlKind::Event:
            addEventButton(into, s);
            break;
        case ControlKind::Text:
            obs_properties_add_text(into, key, label, OBS_TEXT_DEFAULT);
            break;
    }
}

}  // namespace

void setDefaults(void* typeData, obs_data_t* settings) {
    const SettingsPlan& plan = static_cast<FilterType*>(typeData)->plan;
    for (const Setting& s : plan.settings) setDefault(s, settings);
    obs_data_set_default_double(settings, plan.bpmKey.c_str(), kDefaultBpm);
}

fxhost::ParameterValues valuesOf(const FilterType& type, obs_data_t* settings) {
    fxhost::ParameterValues values = fxhost::moduleDefaults(type.module.description.parameters);
    readSettings(type.plan, settings, values);
    return values;
}

// The settings changed: every value goes to the graphics thread at once. Everything is read
// and allocated before the mailbox's lock, which is held only to swap the values in; the
// texts they replace are freed after it.
void update(void* data, obs_data_t* settings) {
    Filter& f = *static_cast<Filter*>(data);
    fxhost::ParameterValues values = valuesOf(f.type, settings);
    f.mailbox.setAll(values);
}

obs_properties_t* properties(void*, void* typeData) {
    const SettingsPlan& plan = static_cast<FilterType*>(typeData)->plan;
    obs_properties_t* props = obs_properties_create();
    // The module's own description first, as OBS shows a filter's notes.
    if (!plan.description.empty()) {
        obs_properties_add_text(props, kDescriptionKey, plan.description.c_str(), OBS_TEXT_INFO);
    }
    std::vector<std::pair<std::string, obs_properties_t*>> groups;
    for (const std::string& name : plan.groups) {
        obs_properties_t* group = obs_properties_create();
        obs_properties_add_group(props, ("group: " + name).c_str(), name.c_str(), OBS_GROUP_NORMAL,
                                 group);
        groups.emplace_back(name, group);
    }
    for (const Setting& s : plan.settings) {
        obs_properties_t* into = props;
        for (const auto& g : groups) {
            if (g.first == s.control.group) into = g.second;
        }
        addProperty(into, s);
    }
    addTempoControls(props, plan);
    return props;
}

}  // namespace vyrobs
