// One OBS filter on one source, and what every filter of one module shares. The filter's jobs
// live in files of their own: its life and its registration with OBS (EffectFilter.cpp), its
// settings, dialog and buttons on the threads that change them (FilterSettings.cpp), and its
// drawing in OBS's graphics thread (FilterDrawing.cpp). The mailbox is the one thing they
// share across threads.
#pragma once

#include <obs-module.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "host/ModuleGlWork.h"
#include "host/ModuleSearch.h"
#include "host/ParameterMailbox.h"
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
        : work(host, module) {}

    fxhost::ModuleGlWork work;
    bool glRefused = false;  // logged once; the filter passes its input through
    bool instanceRefused = false;
    bool refusalLogged = false;  // a run of refused frames is logged at its first frame only
    gs_texrender_t* inputRender = nullptr;
    gs_texrender_t* outputRender = nullptr;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool haveOutput = false;
    std::uint64_t lastFrameTime = 0;
    std::optional<std::uint64_t> firstFrameTime;  // OBS's time of the filter's first frame
};

struct Filter {
    Filter(obs_source_t* s, FilterType& t, fxhost::ParameterValues start)
        : source(s),
          type(t),
          mailbox(t.module.description.parameters, std::move(start)),
          drawing(*t.module.host, t.module.description) {}

    obs_source_t* source;
    FilterType& type;

    // Parameter values and the tempo from the threads that change the settings or press the
    // buttons to the graphics thread, which takes what changed under the mailbox's lock and
    // calls the module after releasing it.
    fxhost::ParameterMailbox mailbox;

    Drawing drawing;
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
void update(void* data, obs_data_t* settings);
obs_properties_t* properties(void* data, void* typeData);

// ---- FilterDrawing.cpp: OBS's graphics thread.

void videoRender(void* data, gs_effect_t* effect);
// Deletes the filter's GL objects and its module instance; inside OBS's graphics context.
void releaseGl(Filter& f);

}  // namespace vyrobs
