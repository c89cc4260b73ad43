// What the module declares to hosts: its plug-in information, its extended information, the
// factory of its one effect and what a GL instance needs first (the process-wide GL entry
// points, loaded once). The top of the module: the one place that knows the effect, the GL layer
// and the host ABI layer together, and hands its registration down to the dispatch.
#pragma once

#include "ffgl/FFGLPluginMain.h"

namespace fx {

// The module's registration, constant from load on. Any thread.
const FFGLPluginRegistration& moduleRegistration();

// What plugMain answers: the module's one dispatch, made from moduleRegistration() and kept for
// the process. The exported plugMain calls this; tests, benchmarks and fuzz targets that run the
// module in-process call it as a host calls plugMain. Threads and contexts: FFGLDispatch.
FFMixed moduleMain(FFUInt32 functionCode, FFMixed inputValue, FFInstanceID instance) noexcept;

}  // namespace fx
