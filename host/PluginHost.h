// Our small FFGL host. PluginHost loads a module by path and speaks to it through plugMain
// only; PluginInstance is one GL instance of the loaded plug-in. Both are plain classes with
// explicit tear-down (deinstantiate(), unload()); destructors make no call into the module.
//
// The order a real host follows, and the one these classes assume:
//   fxhost::PluginHost host;
//   if (!host.load(path)) fail(host.error());          // missing file, not a module, no plugMain
//   fxhost::PluginDescription d;
//   if (!host.describe(d)) fail(host.error());         // codes 0, 34, 13, 10, 4, 5, 15, 6, ...
//   // with the GL context current and the host framebuffer bound:
//   fxhost::PluginInstance fx;
//   if (!fx.instantiate(host, {0, 0, w, h})) fail(fx.error());
//   per frame: fx.setTime(t); fx.setBeatInfo(bpm, phase); fx.process(texture, framebuffer);
//   between frames: fx.setFloat(i, v) / fx.getFloat(i) / fx.display(i); fx.resize(viewport);
//   fx.deinstantiate();                                 // context current
//   host.unload();                                      // Deinitialise, then unload
//
// Threads and GL contexts (the module's own rules, which these classes pass on):
// - PluginHost: load(), describe() and unload() make no GL call and need no context; they run on
//   one thread at a time with no other call on the same PluginHost under way. Between them the
//   const calls (call(), callValue(), callPointer(), info(), extendedInfo(), setLogCallback())
//   change nothing in the object and may run on several threads at once, as the module allows
//   its queries without an instance from any thread.
// - PluginInstance: instantiate() needs the GL context the instance will draw in current on the
//   calling thread. Every later call of that instance comes on a thread that has the same
//   context current, one call at a time; process() and deinstantiate() make GL calls in it.
//   Instances on different threads, each with its own context, may run at the same time; all
//   of them must be deinstantiated before their PluginHost unloads.
// Both own what they hold: not copyable (a copy would unload, or deinstantiate, twice). A
// PluginInstance moves (the source left empty); a PluginHost does not. In a debug build the
// destructors stop the process when the module is still loaded or the instance still exists.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/FfglAbi.h"
#include "host/Frames.h"
#include "host/ModuleLibrary.h"

namespace fxhost {

// One parameter as a host reads it from the module.
struct ParameterInfo {
    std::uint32_t index = 0;
    std::string name;           // code 5
    std::uint32_t type = 0;     // code 15 (FfParamType)
    float defaultValue = 0.0f;  // code 6, float bits (not for text parameters)
    std::string defaultText;    // code 6, text parameters only
    float rangeMin = 0.0f;      // code 41
    float rangeMax = 1.0f;
    std::string group;                      // code 50 ("" when none)
    std::vector<std::string> elementNames;  // codes 31, 35 (options only)
    std::vector<float> elementValues;       // code 36

    bool isText() const { return type == kTypeText; }
};

// What a host learns about a plug-in before instantiating it.
struct PluginDescription {
    std::uint32_t apiMajor = 0;
    std::uint32_t apiMinor = 0;
    std::string uniqueId;  // the 4 bytes of the ID field
    std::string name;      // the name field up to its first NUL (at most 16 bytes)
    std::uint32_t pluginType = 0;
    std::uint32_t versionMajor = 0;
    std::uint32_t versionMinor = 0;
    std::string description;
    std::string about;
    bool supportsSetTime = false;
    std::uint32_t minInputFrames = 0;
    std::uint32_t maxInputFrames = 0;
    bool supportsTopLeftTextures = false;
    std::vector<ParameterInfo> parameters;

    // Index of the parameter called `name`, or -1.
    int find(const std::string& parameterName) const;
};

// Holds the loaded library.
class PluginHost {
  public:
    PluginHost() = default;
    ~PluginHost();
    PluginHost(const PluginHost&) = delete;
    PluginHost& operator=(const PluginHost&) = delete;

    // Loads the module and finds its exports. False with error() when the file is missing,
    // cannot be loaded, or has no plugMain; nothing stays loaded then.
    bool load(const std::string& path);
    // Codes 0, 34, 13, the capabilities (10), 4 and each parameter's queries, in a host's
    // order. False with error() when the module refuses or answers nonsense.
    bool describe(PluginDescription& out);
    // Code 2 when the prototype may exist, then unloads the module. Deinstantiate every
    // instance first. Safe when nothing is loaded.
    void unload();

    // Passes a log function to the module (no-op when it exports no SetLogCallback).
    void setLogCallback(LogFn callback) const;
    bool hasSetLogCallback() const { return setLogCallback_ != nullptr; }

    // Raw calls, for hosts and tests that go beyond the helpers. Valid only while loaded.
    FfMixed call(std::uint32_t code, FfMixed input, void* instance = nullptr) const;
    // The 32-bit answer of a call with a 32-bit input / a pointer input.
    std::uint32_t callValue(std::uint32_t code, std::uint32_t input,
                            void* instance = nullptr) const;
    std::uint32_t callPointer(std::uint32_t code, const void* input,
                              void* instance = nullptr) const;

    // Code 0 / code 13: the module's records (null when it answers none).
    const FfPluginInfo* info() const;
    const FfPluginExtendedInfo* extendedInfo() const;

    bool loaded() const { return plugMain_ != nullptr; }
    const std::string& path() const { return library_.path(); }
    const std::string& error() const { return error_; }

  private:
    ModuleLibrary library_;
    PlugMainFn plugMain_ = nullptr;
    SetLogCallbackFn setLogCallback_ = nullptr;
    std::string error_;
};

class PluginInstance {
  public:
    PluginInstance() = default;
    ~PluginInstance();
    PluginInstance(const PluginInstance&) = delete;
    PluginInstance& operator=(const PluginInstance&) = delete;
    PluginInstance(PluginInstance&& other) noexcept;
    // Only onto an empty object (deinstantiate() it first).
    PluginInstance& operator=(PluginInstance&& other) noexcept;

    // Code 18 with `viewport`; the GL context must be current. False with error() when the
    // module answers FF_FAIL (or null); the object then stays empty.
    bool instantiate(const PluginHost& host, const FfViewport& viewport);
    // Code 19 (context current). Safe on an empty object.
    void deinstantiate();

    bool valid() const { return instance_ != nullptr; }
    void* id() const { return instance_; }
    const std::string& error() const { return error_; }

    // Code 8. setFloat sends the float bits; setText sends the text pointer.
    bool setFloat(std::uint32_t index, float value) const;
    bool setText(std::uint32_t index, const char* text) const;
    // Code 9, read as float bits / as a module-owned text (null when refused).
    float getFloat(std::uint32_t index) const;
    const char* getText(std::uint32_t index) const;
    // Code 7: module-owned display text, null when refused.
    const char* display(std::uint32_t index) const;
    // Codes 20, 38, 23, 49, 16.
    bool setTime(double seconds) const;
    bool setBeatInfo(float bpm, float barPhase) const;
    bool resize(const FfViewport& viewport) const;
    bool enableCapability(std::uint32_t capability) const;
    std::uint32_t inputStatus(std::uint32_t input) const;

    // Code 17 with one input texture and the host framebuffer. Allocates nothing.
    bool process(const FfTexture& input, std::uint32_t hostFramebuffer) const;
    bool process(const HostTexture& input, std::uint32_t hostFramebuffer) const;

    // Raw call with this instance.
    FfMixed call(std::uint32_t code, FfMixed input) const;

  private:
    const PluginHost* host_ = nullptr;
    void* instance_ = nullptr;
    std::string error_;
};

}  // namespace fxhost
