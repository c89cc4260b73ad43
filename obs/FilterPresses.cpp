// What a person presses: an event parameter's button and the tempo buttons of the filter's
// dialog (OBS's user-interface thread), and the filter's hotkeys (OBS's hotkey thread, or the
// thread that injects a key). Each press goes into the mailbox and reaches the next frame drawn.
//
// OBS 29 gives filters no hotkeys of their own (it makes every filter a private source, and
// private sources get none), so the filter registers its hotkeys as OBS's own window does
// (frontend hotkeys, in Settings -> Hotkeys as "<source>: <filter>: <what>"), and keeps their
// keys with its settings in the scene collection, as OBS keeps a source's.
#include <util/platform.h>

#include <cstring>
#include <string>

#include "obs/Filter.h"

namespace vyrobs {

namespace {

using fxhost::TempoPress;

struct TempoControl {
    const char* key;          // the dialog's button
    const char* hotkeyName;   // the hotkey's name in the scene collection
    const char* description;  // the button's text, the hotkey's name in OBS's settings
    TempoPress press;
};

const TempoControl kTempoControls[] = {
    {kTapKey, "vyrfx.tempo.tap", "Tap tempo", TempoPress::Tap},
    {kDoubleKey, "vyrfx.tempo.double",
     "Tempo \xC3\x97"
     "2",
     TempoPress::Double},
    {kHalveKey, "vyrfx.tempo.halve",
     "Tempo \xC3\xB7"
     "2",
     TempoPress::Halve},
    {kDownbeatKey, "vyrfx.tempo.downbeat", "Downbeat", TempoPress::Downbeat},
};

void press(const Hotkey& h) {
    if (h.event) {
        h.filter->mailbox.fireEvent(h.index);
    } else {
        h.filter->mailbox.pressTempo(h.press, pressSeconds());
    }
}

void hotkeyPressed(void* data, obs_hotkey_id, obs_hotkey_t*, bool pressed) {
    if (pressed) press(*static_cast<const Hotkey*>(data));
}

// A button of the dialog: the property's name says which.
bool buttonClicked(obs_properties_t*, obs_property_t* property, void* data) {
    if (data == nullptr) return false;
    Filter& f = *static_cast<Filter*>(data);
    const char* key = obs_property_name(property);
    for (const Setting& s : f.type.plan.settings) {
        if (s.control.kind == fxhost::ControlKind::Event && s.key == key) {
            f.mailbox.fireEvent(s.control.index);
        }
    }
    for (const TempoControl& c : kTempoControls) {
        if (std::strcmp(c.key, key) == 0) f.mailbox.pressTempo(c.press, pressSeconds());
    }
    return false;
}

}  // namespace

double pressSeconds() {
    return static_cast<double>(os_gettime_ns()) / 1e9;
}

namespace {

// "<source>: <filter>: <what>", as OBS's Settings -> Hotkeys lists the hotkey.
std::string describe(const char* parent, const char* filter, const std::string& what) {
    std::string text;
    if (parent != nullptr && *parent != '\0') text = std::string(parent) + ": ";
    if (filter != nullptr && *filter != '\0') text += std::string(filter) + ": ";
    return text + what;
}

}  // namespace

void registerHotkeys(Filter& f, obs_data_t* settings) {
    f.hotkeys.reserve(f.type.plan.settings.size() + std::size(kTempoControls));
    for (const Setting& s : f.type.plan.settings) {
        if (s.control.kind != fxhost::ControlKind::Event) continue;
        Hotkey h;
        h.filter = &f;
        h.index = s.control.index;
        h.name = "vyrfx.event." + s.key;
        h.what = s.label;
        f.hotkeys.push_back(std::move(h));
    }
    for (const TempoControl& c : kTempoControls) {
        Hotkey h;
        h.filter = &f;
        h.event = false;
        h.press = c.press;
        h.name = c.hotkeyName;
        h.what = c.description;
        f.hotkeys.push_back(std::move(h));
    }
    obs_data_t* kept = obs_data_get_obj(settings, kHotkeysKey);
    for (Hotkey& h : f.hotkeys) {
        h.id = obs_hotkey_register_frontend(
            h.name.c_str(), describe(nullptr, obs_source_get_name(f.source), h.what).c_str(),
            hotkeyPressed, &h);
        obs_data_array_t* bindings = obs_data_get_array(kept, h.name.c_str());
        if (bindings != nullptr) obs_hotkey_load(h.id, bindings);
        obs_data_array_release(bindings);
    }
    obs_data_release(kept);
}

void saveHotkeys(const Filter& f, obs_data_t* settings) {
    obs_data_t* kept = obs_data_create();
    for (const Hotkey& h : f.hotkeys) {
        obs_data_array_t* bindings = obs_hotkey_save(h.id);
        if (bindings != nullptr && obs_data_array_count(bindings) > 0) {
            obs_data_set_array(kept, h.name.c_str(), bindings);
        }
        obs_data_array_release(bindings);
    }
    obs_data_set_obj(settings, kHotkeysKey, kept);
    obs_data_release(kept);
}

void nameHotkeys(Filter& f) {
    obs_source_t* parent = obs_filter_get_parent(f.source);
    const char* parentName = parent != nullptr ? obs_source_get_name(parent) : "";
    const char* filterName = obs_source_get_name(f.source);
    if (parentName == nullptr) parentName = "";
    if (filterName == nullptr) filterName = "";
    if (f.hotkeysNamedFor.first == parentName && f.hotkeysNamedFor.second == filterName) return;
    f.hotkeysNamedFor = {parentName, filterName};
    for (const Hotkey& h : f.hotkeys) {
        obs_hotkey_set_description(h.id, describe(parentName, filterName, h.what).c_str());
    }
}

void unregisterHotkeys(Filter& f) {
    for (const Hotkey& h : f.hotkeys) obs_hotkey_unregister(h.id);
}

void addEventButton(obs_properties_t* into, const Setting& s) {
    obs_properties_add_button(into, s.key.c_str(), s.label.c_str(), buttonClicked);
}

void addTempoButtons(obs_properties_t* tempo) {
    for (const TempoControl& c : kTempoControls) {
        obs_property_t* button =
            obs_properties_add_button(tempo, c.key, c.description, buttonClicked);
        if (c.press == TempoPress::Tap) {
            obs_property_set_long_description(
                button,
                "Four taps or more on the beat give the tempo; a pause of two seconds starts "
                "a new count. With a beat source, the music's tempo runs instead");
        } else if (c.press == TempoPress::Downbeat) {
            obs_property_set_long_description(button, "The next beat is the first beat of the bar");
        } else {
            obs_property_set_long_description(button,
                                              "Of the tempo that runs, the music's included");
        }
    }
}

}  // namespace vyrobs
