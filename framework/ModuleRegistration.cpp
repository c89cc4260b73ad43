// What the module declares to hosts: its plug-in information, its extended information and
// the factory of its one effect; and what a GL instance needs first: the process-wide GL entry
// points, loaded once. The top of the module: the one place that knows the effect, the GL layer
// and the host ABI layer together.
#include <cstring>

#include "effect/Wisptrail.h"
#include "ffgl/FFGLPluginMain.h"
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

}  // namespace

const FFGLPluginRegistration& ffglPluginRegistration() {
    return kRegistration;
}
