// One OBS filter on one source, and what every filter of one module shares. The filter's jobs
// live in files of their own: its life and its registration with OBS (EffectFilter.cpp), its
// settings, dialog and buttons on the threads that change them (FilterSettings.cpp), its
// drawing in OBS's graphics thread (FilterDrawing.cpp), and its beat source (BeatSource.cpp).
// The mailbox is the one thing they share across threads, with a few atomics for the beat.
#pragma once

#include <obs-module.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/ModuleGlWork.h"
#include "host/ModuleSearch.h"
#include "host/ParameterMailbox.h"
#include "host/TempoClock.h"
#include "obs/BeatSource.h"
#include "obs/SettingsPlan.h"

namespace vyrobs {

// What the filter type knows about its module; made once per module at plug-in load. Held by
// each of its registrations with OBS and by each filter alive: the module is unloaded when the
// last of them lets go, so that no filter still being destroyed runs code of an unloaded module.
struct FilterType {
    fxhost::EffectModule module;
    SettingsPlan plan;
    std::string id;
    std::atomic<int> holders{0};
};

// Any thread. The last release unloads the module and deletes `type`.
void holdType(FilterType& type);
void releaseType(FilterType& type);

// What the filter does in OBS's graphics thread, and only there.
struct Drawing {
    Drawing(const fxhost::PluginHost& host, const fxhost::PluginDescription& module)
        : work(host, module, fxhost::HostPictures::ModuleForm) {}

    fxhost::ModuleGlWork work;
    bool glRefused = false;  // logged once; the filter passes its input through
    bool instanceRefused = false;
    bool refusalLogged = false;  // a run of refused frames is logged at its first frame only
    gs_texrender_t* inputRender = nullptr;        // the target as OBS draws it for a filter
    gs_texrender_t* moduleInputRender = nullptr;  // that, as the module takes it
    gs_texture_t* moduleOutput = nullptr;         // what the module draws
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool haveOutput = false;
    std::uint64_t lastFrameTime = 0;              // OBS's time of the last frame the module drew
    bool freshSinceGap = false;                   // a fresh instance has replaced the one that drew
    std::optional<std::uint64_t> firstFrameTime;  // OBS's time of the filter's first frame
    // The beat sent to the module, from the typed tempo, the tempo presses and the beat
    // source's music, on OBS's clock.
    fxhost::LiveTempo tempo;
};

// The filter's dialogs open: OBS's properties dialog (and the filters dialog) holds the
// properties it asked for while it shows them, so the properties alive are counted. Shared with
// them, since a dialog may outlive the filter.
struct DialogWatch {
    std::atomic<int> open{0};
};

struct Filter;

// One hotkey of a filter (OBS's Settings -> Hotkeys, kept with the scene collection) and what
// it presses: an event of the module, or a tempo control.
struct Hotkey {
    Filter* filter = nullptr;
    std::string name;  // where its keys are kept in the filter's settings
    std::string what;  // what it presses, for OBS's list of hotkeys
    bool event = true;
    std::uint32_t index = 0;                             // event: the parameter
    fxhost::TempoPress press = fxhost::TempoPress::Tap;  // else: the tempo control
    obs_hotkey_id id = OBS_INVALID_HOTKEY_ID;
};

struct Filter {
    Filter(obs_source_t* s, FilterType& t, fxhost::ParameterValues start)
        : source(s),
          type(t),
          mailbox(t.module.description.parameters, std::move(start)),
          drawing(*t.module.host, t.module.description),
          beat(s, kBeatSourceKey) {}

    obs_source_t* source;
    FilterType& type;

    // Parameter values and the tempo from the threads that change the settings or press the
    // buttons to the graphics thread, which takes what changed under the mailbox's lock and
    // calls the module after releasing it.
    fxhost::ParameterMailbox mailbox;

    Drawing drawing;

    // The music whose beat the filter follows, and the offset between picture and sound
    // (seconds, set by the settings' thread, read by the graphics thread).
    BeatSource beat;
    std::atomic<double> offsetSeconds{0.0};
    // The tempo that runs (beats per minute, 0 before any), written by the graphics thread at
    // each frame for the dialog.
    std::atomic<double> runningBpm{0.0};

    // The dialog: how many are open, when a setting last changed (os_gettime_ns), what it shows
    // (the beat source's state and the tempo, as its last properties were made), and when the
    // graphics thread last had it made again (refreshDialog's).
    std::shared_ptr<DialogWatch> dialogs = std::make_shared<DialogWatch>();
    std::atomic<std::uint64_t> lastChange{0};
    std::atomic<int> shownState{-1};
    std::atomic<double> shownBpm{0.0};
    std::uint64_t lastRefresh = 0;

    // Registered when the filter is made, unregistered before it is destroyed.
    std::vector<Hotkey> hotkeys;
    std::pair<std::string, std::string> hotkeysNamedFor;  // (source, filter) their names show
};

inline const char* logName(const Filter& f) {
    return f.type.module.description.name.c_str();
}

// ---- FilterSettings.cpp: the threads that make and change the filter (OBS's user-interface
// thread, or whichever thread a script or a scene-collection load uses). No GL.

void setDefaults(void* typeData, obs_data_t* settings);
// The values every setting gives (module defaults where a setting is missing); values a
// hand-edited collection holds out of range or of the wrong kind are written back as the
// module may take them. Allocates.
fxhost::ParameterValues valuesOf(const FilterType& type, obs_data_t* settings);
// The beat source and the offset, as readSettings reads the rest (an offset out of range is
// written back clamped).
void readBeatSettings(Filter& f, obs_data_t* settings);
void update(void* data, obs_data_t* settings);
// `data` is the filter, or null for the type's dialog without one.
obs_properties_t* properties(void* data, void* typeData);
// OBS's graphics thread, once a frame: while a dialog of the filter is open, has it show the
// tempo followed again when what it shows is out of date (the state of the beat source changed,
// or the tempo moved by 0.15 BPM or more), at most once a second and not within two seconds of a
// change of the settings, so that a dialog being used is not rebuilt under the user's hands.
void refreshDialog(Filter& f);

// ---- FilterPresses.cpp: what a person presses (the dialog's buttons, on OBS's user-interface
// thread; the hotkeys, on OBS's hotkey thread), handed to the graphics thread through the
// mailbox; they reach the next frame drawn.

// The filter's hotkeys: one per event parameter, and tap tempo, x2, /2, downbeat, with the keys
// `settings` keeps for them. Any thread that makes the filter; allocates.
void registerHotkeys(Filter& f, obs_data_t* settings);
// Their keys into `settings`, for OBS to save with the scene collection.
void saveHotkeys(const Filter& f, obs_data_t* settings);
// Names them after the filter's source and the filter, when either changed (OBS's graphics
// thread, once a frame; allocates only then).
void nameHotkeys(Filter& f);
// Before the filter is deleted: OBS calls no hotkey of it afterwards.
void unregisterHotkeys(Filter& f);
// The buttons of an event parameter and of the tempo controls, in `into`.
void addEventButton(obs_properties_t* into, const Setting& s);
void addTempoButtons(obs_properties_t* tempo);
// The time of a press now, in seconds on the clock of OBS's frame times.
double pressSeconds();

// ---- FilterDrawing.cpp: OBS's graphics thread.

void videoRender(void* data, gs_effect_t* effect);
// The filter's picture is 8-bit sRGB whatever its source's colour space.
enum gs_color_space colorSpace(void* data, std::size_t count, const enum gs_color_space* preferred);
// After the filter has not drawn for longer than kGapForFreshStart (its source hidden, the filter
// disabled, the scene switched away), its module instance is replaced by a fresh one, so that
// the first frame back starts with an empty history; done here, while nothing is drawn, so that
// the first frame back does not wait for it. Enters OBS's graphics context for it (only then).
void startAfreshAfterGap(Filter& f);
constexpr std::uint64_t kGapForFreshStart = 1600000000;  // nanoseconds of OBS's frame time

// Deletes the filter's GL objects and its module instance; inside OBS's graphics context.
void releaseGl(Filter& f);

}  // namespace vyrobs
