// The module as the renderer holds it, and everything the render keeps in the GL context: the
// headless context, the input texture, the output framebuffer, and the module's instances with
// their frame steps. Torn down explicitly (release()) while the context is current, before the
// module is unloaded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "Params.h"
#include "host/HeadlessGl.h"
#include "host/HostFrameStep.h"
#include "host/PluginHost.h"

namespace render {

// A failure of the machine rather than of the user's input (no GL context, a refused frame).
struct ToolFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The module, loaded and described through plugMain; unloaded (after every instance is gone)
// when this goes out of scope.
struct ModuleSession {
    std::string path;
    fxhost::PluginHost host;
    fxhost::PluginDescription description;

    ModuleSession() = default;
    ModuleSession(const ModuleSession&) = delete;
    ModuleSession& operator=(const ModuleSession&) = delete;
    ~ModuleSession() { host.unload(); }

    const std::vector<fxhost::ParameterInfo>& params() const { return description.parameters; }
};

// What the instances are made with: the values set on the command line, and for a contact
// sheet the "Style" option whose looks it shows.
struct InstancePlan {
    const std::vector<ParamAssignment>* assignments = nullptr;
    const fxhost::ParameterInfo* look = nullptr;
    std::size_t looks = 0;
    bool withClipOutput = true;  // instance 0 renders the clip
    int inputWidth = 0, inputHeight = 0;
    int outputWidth = 0, outputHeight = 0;
};

// Instance 0 renders the clip; one more per look for the contact sheet (without a clip output,
// only those).
struct GlSession {
    fxhost::HeadlessGl context;
    fxhost::HostTexture input;
    fxhost::HostFramebuffer output;
    std::vector<fxhost::PluginInstance> instances;
    std::vector<fxhost::HostFrameStep> steps;  // one per instance
    std::size_t firstLook = 0;                 // instances[i] shows look i + firstLook - 1

    GlSession() = default;
    GlSession(const GlSession&) = delete;
    GlSession& operator=(const GlSession&) = delete;

    bool isClipInstance(std::size_t i) const { return i + firstLook == 0; }

    // Makes the context, the textures and the instances with their values. Throws ToolFailure
    // when the machine cannot, InputError when the module refuses an instance or a value.
    void open(const ModuleSession& module, const InstancePlan& plan);
    // Safe at any time; needed before the module is unloaded.
    void release();
};

}  // namespace render
