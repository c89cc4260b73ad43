// One parameter as our host describes it, for tests that build a module's table by hand.
// Header only.
#pragma once

#include <cstdint>

#include "host/PluginHost.h"

namespace fxtest {

inline fxhost::ParameterInfo parameter(std::uint32_t index, const char* name, std::uint32_t type,
                                       const char* group = "", float defaultValue = 0.0f,
                                       float rangeMin = 0.0f, float rangeMax = 1.0f) {
    fxhost::ParameterInfo p;
    p.index = index;
    p.name = name;
    p.type = type;
    p.group = group;
    p.defaultValue = defaultValue;
    p.rangeMin = rangeMin;
    p.rangeMax = rangeMax;
    return p;
}

}  // namespace fxtest
