/*
 * Connects FFGL modules to OBS's OpenGL context. It resolves GL functions through EGL and checks
 * that OBS draws with OpenGL 4.1 or later. It also samples what a module's display shows for two
 * values of each number parameter. That sampling runs inside OBS's graphics context and a
 * GlStateSnapshot, so OBS gets its GL state back unchanged.
 */
#include "obs/ObsGl.h"

#include <EGL/egl.h>
#include <obs-module.h>

#include "host/Frames.h"
#include "host/ModuleGlWork.h"
#include "host/ParameterControls.h"
#include "obs/GlStateSnapshot.h"

namespace vyrobs {

void* obsGlProc(const char* name) {
    return reinterpret_cast<void*>(eglGetProcAddress(name));
}

std::string obsGlProblem(const fxhost::HostGl& gl) {
    // The device type is checked first, so the version queries below only run on an OpenGL device.
    if (gs_get_device_type() != GS_DEVICE_OPENGL) {
        return "OBS is drawing with a renderer other than OpenGL; FFGL modules draw with OpenGL "
               "4.1";
    }
    GLint major = 0, minor = 0;
    gl.glGetIntegerv(GL_MAJOR_VERSION, &major);
    gl.glGetIntegerv(GL_MINOR_VERSION, &minor);
    if (fxhost::runsFfglModules(major, minor)) return {};
    return "OBS's OpenGL context is version " + std::to_string(major) + "." +
           std::to_string(minor) + "; FFGL modules need 4.1 or later";
}

std::vector<DisplaySample> readDisplays(const fxhost::EffectModule& module) {
    const std::vector<fxhost::ParameterInfo>& parameters = module.description.parameters;
    // One sample per parameter, so samples can be looked up by parameter index; entries for
    // non-number parameters stay default-constructed.
    std::vector<DisplaySample> displays(parameters.size());
    constexpr std::uint32_t kSize = 16;
    obs_enter_graphics();
    fxhost::HostGl gl;
    std::string error;
    // When loading fails or the context is unsuitable, every sample stays empty.
    if (gl.load(obsGlProc, error) && obsGlProblem(gl).empty()) {
        GlStateSnapshot saved;
        saved.capture(gl);
        fxhost::HostFramebuffer target;
        fxhost::PluginInstance instance;
        // If the framebuffer cannot be made, the instance is never instantiated, so
        // instance.valid() is false and the loop below skips every parameter.
        if (target.create(gl, kSize, kSize)) {
            gl.glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer());
            gl.glViewport(0, 0, kSize, kSize);
            instance.instantiate(*module.host, {0, 0, kSize, kSize});
        }
        for (const fxhost::ParameterControl& c : fxhost::parameterControls(parameters)) {
            if (!instance.valid() || c.kind != fxhost::ControlKind::Float) continue;
            DisplaySample& d = displays[c.index];
            d.low = lowSample(c);
            d.high = highSample(c);
            // Sets the value, then reads the display text at once, before the next setFloat
            // changes it.
            instance.setFloat(c.index, static_cast<float>(d.low));
            const char* low = instance.display(c.index);
            // A null display becomes an empty text, which shows no number, so no step is derived
            // from it.
            d.lowText = low != nullptr ? low : "";
            instance.setFloat(c.index, static_cast<float>(d.high));
            const char* high = instance.display(c.index);
            d.highText = high != nullptr ? high : "";
        }
        // The instance and target are torn down before restore(), so the framebuffer bound for
        // sampling is replaced by OBS's.
        instance.deinstantiate();
        target.release(gl);
        saved.restore(gl);
    }
    obs_leave_graphics();
    return displays;
}

}  // namespace vyrobs
