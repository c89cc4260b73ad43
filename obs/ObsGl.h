// OBS's OpenGL context as FFGL modules need it. Every call needs OBS's graphics context entered
// on the calling thread.
#pragma once

#include <string>
#include <vector>

#include "host/HostGl.h"
#include "host/ModuleSearch.h"
#include "obs/SettingsPlan.h"

namespace vyrobs {

// A GL function of OBS's context by name (eglGetProcAddress); a fxhost::GlProcLoader.
void* obsGlProc(const char* name);

// Empty when OBS draws with OpenGL and `gl` (loaded from its context) is OpenGL 4.1 or later;
// otherwise why FFGL modules cannot draw there, as the first part of a sentence ("OBS's OpenGL
// context is version 3.3; FFGL modules need 4.1 or later").
std::string obsGlProblem(const fxhost::HostGl& gl);

// What `module`'s display shows for two values of each number parameter (by parameter index),
// read from an instance made for the purpose in OBS's context and deleted again, inside a GL
// state snapshot. Empty samples when the module cannot run in OBS's context. Enters OBS's
// graphics context itself: call it from obs_module_load, after OBS has started its video.
std::vector<DisplaySample> readDisplays(const fxhost::EffectModule& module);

}  // namespace vyrobs
