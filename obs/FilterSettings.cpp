// The filter's settings: their defaults, what a stored (perhaps hand-edited) collection gives,
// the dialog and its buttons. OBS calls these on its user-interface thread, or on whichever
// thread a script or a scene-collection load makes or changes the source on (refreshDialog
// excepted: OBS's graphics thread). No GL.
#include <util/platform.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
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

// OBS's audio sources by name, "none" first; a chosen name that no source has is listed too,
// marked and disabled (as OBS marks a missing choice), so that opening the dialog does not
// change the choice.
void addBeatSourceList(obs_properties_t* tempo, const Filter* f) {
    obs_property_t* list = obs_properties_add_list(tempo, kBeatSourceKey, "Beat source",
                                                   OBS_COMBO_TYPE_LIST, OBS_COMBO_FORMAT_STRING);
    obs_property_set_long_description(
        list,
        "An audio source whose music gives the tempo and the beat: the echoes pulse and "
        "\"Beat Flash\" flashes on its kicks. Kept by name: a source that takes that name "
        "later is followed, a rename is followed, and while no source has the name the last "
        "tempo keeps running");
    obs_property_list_add_string(list, "None (the BPM and taps below)", "");
    obs_enum_sources(
        [](void* into, obs_source_t* source) {
            const char* name = obs_source_get_name(source);
            if ((obs_source_get_output_flags(source) & OBS_SOURCE_AUDIO) != 0 && name != nullptr) {
                obs_property_list_add_string(static_cast<obs_property_t*>(into), name, name);
            }
            return true;
        },
        list);
    const std::string chosen = f != nullptr ? f->beat.name() : std::string();
    if (chosen.empty()) return;
    for (std::size_t i = 0; i < obs_property_list_item_count(list); ++i) {
        if (chosen == obs_property_list_item_string(list, i)) return;
    }
    const std::size_t missing =
        obs_property_list_add_string(list, (chosen + " (not found)").c_str(), chosen.c_str());
    obs_property_list_item_disable(list, missing, true);
}

std::string oneDecimal(double bpm) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f BPM", bpm);
    return text;
}

// The line that says which tempo runs: the beat source's state and the tempo sent.
void addTempoState(obs_properties_t* tempo, Filter* f) {
    std::string text = "the BPM and taps below";
    obs_text_info_type kind = OBS_TEXT_INFO_NORMAL;
    if (f != nullptr) {
        const double bpm = f->runningBpm.load(std::memory_order_relaxed);
        const BeatState state = f->beat.state();
        f->shownState.store(static_cast<int>(state));
        f->shownBpm.store(bpm);
        const std::string running =
            bpm > 0.0 ? oneDecimal(bpm) : std::string("none yet (the module's own)");
        const std::string name = "\xE2\x80\x9C" + f->beat.name() + "\xE2\x80\x9D";
        switch (state) {
            case BeatState::None:
                text = running + ", typed or tapped";
                break;
            case BeatState::Missing:
                text = "no audio source is called " + name + ": the last tempo keeps running (" +
                       running + ")";
                kind = OBS_TEXT_INFO_WARNING;
                break;
            case BeatState::Listening:
                text =
                    "listening to " + name + ", no beat found yet (" + running + " runs meanwhile)";
                break;
            case BeatState::Following:
                text = running + ", followed in the music of " + name;
                break;
        }
    }
    obs_property_t* line = obs_properties_add_text(tempo, kTempoStateKey, "Tempo", OBS_TEXT_INFO);
    obs_property_set_long_description(line, text.c_str());
    obs_property_text_set_info_type(line, kind);
}

// The filter's own group: where the tempo comes from, the offset, the tempo that runs, the typed
// tempo and the tempo buttons.
void addTempoGroup(obs_properties_t* props, const SettingsPlan& plan, Filter* f) {
    obs_properties_t* tempo = obs_properties_create();
    addBeatSourceList(tempo, f);
    obs_property_t* offset = obs_properties_add_int_slider(tempo, kOffsetKey, "Audio/video offset",
                                                           -kLargestOffsetMs, kLargestOffsetMs, 1);
    obs_property_int_set_suffix(offset, " ms");
    obs_property_set_long_description(
        offset,
        "Positive when the picture reaches the viewer later than the sound (the flashes come "
        "after the kicks): each beat is shown that much earlier. Negative when the sound comes "
        "later than the picture");
    addTempoState(tempo, f);
    obs_property_t* bpm =
        obs_properties_add_float(tempo, plan.bpmKey.c_str(), "BPM", 0.0, kHighestBpm, 0.1);
    obs_property_float_set_suffix(bpm, " BPM");
    obs_property_set_long_description(
        bpm,
        "The tempo the module's beat follows with no beat source (or before its music's first "
        "beats), on OBS's clock. Tap tempo, \xC3\x97"
        "2 and "
        "\xC3\xB7"
        "2 set it too. 0: no tempo of its own: a tempo that ran keeps running (the beat never "
        "stops); before any, the module keeps its own");
    addTempoButtons(tempo);
    obs_properties_add_group(props, kTempoGroupKey, "Tempo", OBS_GROUP_NORMAL, tempo);
}

void dialogClosed(void* watch) {
    auto* held = static_cast<std::shared_ptr<DialogWatch>*>(watch);
    (*held)->open.fetch_sub(1);
    delete held;
}

}  // namespace

void setDefaults(void* typeData, obs_data_t* settings) {
    const SettingsPlan& plan = static_cast<FilterType*>(typeData)->plan;
    for (const Setting& s : plan.settings) setDefault(s, settings);
    obs_data_set_default_double(settings, plan.bpmKey.c_str(), kDefaultBpm);
    obs_data_set_default_string(settings, kBeatSourceKey, "");
    obs_data_set_default_int(settings, kOffsetKey, 0);
}

void readBeatSettings(Filter& f, obs_data_t* settings) {
    if (holdsOtherThan(settings, kBeatSourceKey, OBS_DATA_STRING)) {
        obs_data_erase(settings, kBeatSourceKey);
        obs_data_set_default_string(settings, kBeatSourceKey, "");
    }
    f.beat.choose(obs_data_get_string(settings, kBeatSourceKey));
    if (holdsOtherThan(settings, kOffsetKey, OBS_DATA_NUMBER)) {
        obs_data_erase(settings, kOffsetKey);
        obs_data_set_default_int(settings, kOffsetKey, 0);
    }
    const long long stored = obs_data_get_int(settings, kOffsetKey);
    const long long offset = std::clamp<long long>(stored, -kLargestOffsetMs, kLargestOffsetMs);
    if (offset != stored) obs_data_set_int(settings, kOffsetKey, offset);
    f.offsetSeconds.store(static_cast<double>(offset) / 1000.0);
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
    readBeatSettings(f, settings);
    f.lastChange.store(os_gettime_ns());
}

obs_properties_t* properties(void* data, void* typeData) {
    const SettingsPlan& plan = static_cast<FilterType*>(typeData)->plan;
    Filter* f = static_cast<Filter*>(data);
    obs_properties_t* props = obs_properties_create();
    if (f != nullptr) {
        f->dialogs->open.fetch_add(1);
        obs_properties_set_param(props, new std::shared_ptr<DialogWatch>(f->dialogs), dialogClosed);
    }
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
    addTempoGroup(props, plan, f);
    return props;
}

void refreshDialog(Filter& f) {
    constexpr std::uint64_t kAtMostEvery = 1000000000;
    constexpr std::uint64_t kAfterAChange = 2000000000;
    constexpr double kBpmMoved = 0.15;
    if (f.dialogs->open.load() <= 0) return;
    const int state = static_cast<int>(f.beat.state());
    const double bpm = f.runningBpm.load(std::memory_order_relaxed);
    if (state == f.shownState.load() && std::fabs(bpm - f.shownBpm.load()) < kBpmMoved) return;
    const std::uint64_t now = os_gettime_ns();
    if (now - f.lastRefresh < kAtMostEvery || now - f.lastChange.load() < kAfterAChange) return;
    f.lastRefresh = now;
    obs_source_update_properties(f.source);
}

}  // namespace vyrobs
