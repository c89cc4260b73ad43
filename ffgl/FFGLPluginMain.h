// What the module declares to hosts (plug-in information, extended information, factory), and
// the dispatch behind the exported plugMain.
#pragma once

#include "ffgl/FFGLPlugin.h"
#include "ffgl/FFGLTypes.h"

// Creates one plug-in instance into *instance; FF_SUCCESS or FF_FAIL (nothing created).
using FFGLFactory = FFResult (*)(CFFGLPlugin** instance);

// Prepares the process for GL instances; true when it is ready. Called at every GL
// instantiation, after the new instance's defaults are applied and before its InitGL, on the
// host's GL thread with the host's context current; whatever it loads it loads once per process
// and it answers the same from then on. False refuses the instance.
using FFGLPrepareGL = bool (*)();

struct FFGLPluginRegistration {
    PluginInfoStruct info;
    PluginExtendedInfoStruct extendedInfo;
    FFGLFactory factory;
    FFGLPrepareGL prepareGL;  // null: nothing to prepare
};

// Defined once by the module's registration, the top of the module, which knows the effect and
// the GL layer that this layer does not: its plug-in information, factory and GL preparation.
const FFGLPluginRegistration& ffglPluginRegistration();

// Answers one host call. Never throws.
FFMixed ffglDispatch(FFUInt32 functionCode, FFMixed inputValue, FFInstanceID instance) noexcept;
