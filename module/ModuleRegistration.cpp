#include "module/ModuleRegistration.h"

#include <cstring>

#include "effect/Wisptrail.h"
#include "gl/GlEntryPoints.h"

namespace {

PluginInfoStruct makeInfo() {
    PluginInfoStruct info{};
    info.APIMajorVersion = 2;
    info.APIMinorVersion = 1;
    // Both character fields are fixed-width and carry no NUL when the text fills them.
    std::memcpy(info.PluginUniqueID, "Y7KQ", sizeof info.PluginUniqueID);
    std::memcpy(info.PluginName, "Vyr FX Wisptrail", sizeof info.PluginName);
    info.PluginType = FF_EFFECT;
    return info;
}

const FFGLPluginRegistration kRegistration = {
    makeInfo(),
    {1, 0,
     "Red-pop duotone performer with delayed ghost echoes (negative, RGB, neon, rainbow, "
     "x-ray...).",
     "Vyr FX Wisptrail 1.0 by Vyr FX", 0, nullptr},
    &Wisptrail::createInstance,
    &fx::ensureGlEntryPoints,
};

// Constant-initialised (it holds the registration's address only) and never torn down.
FFGLDispatch gDispatch{kRegistration};

}  // namespace

namespace fx {

const FFGLPluginRegistration& moduleRegistration() {
    return kRegistration;
}

FFMixed moduleMain(FFUInt32 functionCode, FFMixed inputValue, FFInstanceID instance) noexcept {
    return gDispatch.call(functionCode, inputValue, instance);
}

}  // namespace fx
