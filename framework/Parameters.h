// The framework's view of the host parameters: each is one fx::ParamRecord in the plug-in's
// parameter table (ffgl/FFGLParamRecord.h), which hosts' queries read too; the framework keeps
// the current values and texts beside it.
#pragma once

#include <cstddef>

#include "ffgl/FFGLParamRecord.h"

namespace fx {

// The longest text a text parameter keeps, in bytes; longer texts are cut.
constexpr std::size_t kMaxParameterTextBytes = 4096;

}  // namespace fx
