// One OBS video filter per FFGL 2 effect module: the filter draws its input through the module
// inside OBS's graphics thread and OpenGL context (README, "Live in OBS Studio").
#pragma once

#include <memory>
#include <string>

#include "host/ModuleSearch.h"
#include "obs/SettingsPlan.h"

namespace vyrobs {

// What the filter type knows about its module; made once per module at plug-in load and kept
// until OBS frees its source types (which unloads the module).
struct FilterType {
    fxhost::EffectModule module;
    SettingsPlan plan;
    std::string id;
};

// Registers the filter of `type` with OBS (which then owns it). Call from obs_module_load.
void registerFilter(std::unique_ptr<FilterType> type);

}  // namespace vyrobs
