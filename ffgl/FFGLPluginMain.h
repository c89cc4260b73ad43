// What the module declares to hosts (plug-in information, extended information, factory), and
// the dispatch behind the exported plugMain.
#pragma once

#include "ffgl/FFGLPlugin.h"
#include "ffgl/FFGLTypes.h"

// Creates one plug-in instance into *instance; FF_SUCCESS or FF_FAIL (nothing created).
using FFGLFactory = FFResult (*)(CFFGLPlugin** instance);

struct FFGLPluginRegistration {
    PluginInfoStruct info;
    PluginExtendedInfoStruct extendedInfo;
    FFGLFactory factory;
};

// Defined once by the module: its plug-in information and factory.
const FFGLPluginRegistration& ffglPluginRegistration();

// Answers one host call. Never throws.
FFMixed ffglDispatch(FFUInt32 functionCode, FFMixed inputValue, FFInstanceID instance) noexcept;
