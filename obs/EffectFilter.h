// One OBS video filter per FFGL 2 effect module: the filter draws its input through the module
// inside OBS's graphics thread and OpenGL context (README, "Live in OBS Studio").
#pragma once

#include <memory>

#include "obs/Filter.h"

namespace vyrobs {

// The version of the filter's settings, OBS's source type version: the filter registers under
// "<id>_v2" for new filters, and under its plain id, hidden from OBS's list of filters, for the
// filters of collections saved before the settings had a version (the same settings).
constexpr std::uint32_t kSettingsVersion = 2;

// Registers the filter of `type` with OBS (which then holds it until it frees its source types;
// the module is unloaded once that is done and the last filter is gone). Call from
// obs_module_load.
void registerFilter(std::unique_ptr<FilterType> type);

}  // namespace vyrobs
