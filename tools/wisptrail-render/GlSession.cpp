/*
 * Builds and tears down the GL side of a render. open() makes the context, an input texture at the
 * input size and a framebuffer at the output size, binds that framebuffer, then instantiates one
 * instance per planned output, each given the --set values and, for sheet instances, its look.
 * release() reverses this: instances first, then textures, then the context.
 */
#include "GlSession.h"

#include "Options.h"

namespace render {

void GlSession::open(const ModuleSession& module, const InstancePlan& plan) {
    if (!context.create(4, 1)) {
        throw ToolFailure("cannot create an OpenGL 4.1 context: " + context.error());
    }
    const fxhost::HostGl& g = context.gl();
    if (!input.create(g, fxhost::PixelFormat::Rgba8, static_cast<std::uint32_t>(plan.inputWidth),
                      static_cast<std::uint32_t>(plan.inputHeight), nullptr) ||
        !output.create(g, static_cast<std::uint32_t>(plan.outputWidth),
                       static_cast<std::uint32_t>(plan.outputHeight))) {
        throw ToolFailure("cannot create the input texture or the output framebuffer");
    }
    g.glBindFramebuffer(GL_FRAMEBUFFER, output.framebuffer());
    g.glViewport(0, 0, plan.outputWidth, plan.outputHeight);
    const fxhost::FfViewport viewport{0, 0, static_cast<std::uint32_t>(plan.outputWidth),
                                      static_cast<std::uint32_t>(plan.outputHeight)};

    // With a clip output, instance 0 is the clip and instance i shows look i - 1; without one,
    // instance i shows look i. For 3 looks that makes 4 instances (clip, looks 0..2) or 3 (looks
    // 0..2).
    firstLook = plan.withClipOutput ? 0 : 1;
    const std::size_t count = (plan.withClipOutput ? 1 : 0) + plan.looks;
    instances.resize(count);
    steps.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        fxhost::PluginInstance& inst = instances[i];
        if (!inst.instantiate(module.host, viewport)) {
            throw InputError("module '" + module.path + "' failed to instantiate: " + inst.error());
        }
        steps[i].reserveEvents(module.params().size());
        for (const ParamAssignment& a : *plan.assignments) {
            bool ok =
                a.isText ? inst.setText(a.index, a.text.c_str()) : inst.setFloat(a.index, a.value);
            if (!ok) {
                throw InputError("the module refused the value for \"" +
                                 module.params()[a.index].name + "\"");
            }
        }
        // Set after the --set values, so on a sheet instance the look is the last value this
        // parameter receives.
        if (!isClipInstance(i)) {
            inst.setFloat(plan.look->index, plan.look->elementValues[i + firstLook - 1]);
        }
    }
}

void GlSession::release() {
    if (!context.valid()) return;
    for (fxhost::PluginInstance& i : instances) i.deinstantiate();
    instances.clear();
    input.release(context.gl());
    output.release(context.gl());
    context.release();
}

}  // namespace render
