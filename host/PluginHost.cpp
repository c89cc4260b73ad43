/*
 * Wraps a loaded FFGL module's single plugMain entry point. PluginHost opens the library, resolves
 * plugMain and the optional SetLogCallback, and turns the module's answers into a
 * PluginDescription. PluginInstance keeps the instance pointer answered by code 18 and sends every
 * later call through the host's plugMain with that pointer. All traffic passes through
 * PluginHost::call, which answers kFfFail once nothing is loaded, so a call made after unload()
 * never reaches a closed library. Float values travel as raw 32-bit patterns in FfMixed, and
 * pointer answers are checked against both null and the fail value.
 */
#include "host/PluginHost.h"

#include <cassert>
#include <cstring>
#include <utility>

namespace fxhost {

namespace {

// Copies the 32 bits into a float unchanged; memcpy reinterprets them without the aliasing trouble
// of a pointer cast. bitsFromFloat is its exact inverse.
float floatFromBits(std::uint32_t bits) {
    float value = 0.0f;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

std::uint32_t bitsFromFloat(float value) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// A pointer answer counts as refused when it is null or when its bits equal kFfFail taken as an
// address, since the module answers failure in the same union that carries pointers.
bool isFailPointer(const void* pointer) {
    return pointer == nullptr ||
           reinterpret_cast<std::uintptr_t>(pointer) == static_cast<std::uintptr_t>(kFfFail);
}

// Turns the object pointer from a symbol lookup into a function pointer by copying its bytes; the
// static_assert stops the build where the two sizes differ. A null lookup gives a null function,
// which load() checks.
template <typename Fn>
Fn functionFromAddress(void* address) {
    Fn fn = nullptr;
    static_assert(sizeof(fn) == sizeof(address), "function pointers must be pointer sized");
    std::memcpy(&fn, &address, sizeof fn);
    return fn;
}

}  // namespace

// Exact, case-sensitive match; when names repeat, the first one in the vector wins.
int PluginDescription::find(const std::string& parameterName) const {
    for (const ParameterInfo& parameter : parameters) {
        if (parameter.name == parameterName) return static_cast<int>(parameter.index);
    }
    return -1;
}

PluginHost::~PluginHost() {
    assert(plugMain_ == nullptr &&
           "PluginHost destroyed with its module loaded: unload() it first");
}

// Unloads, and so de-initialises, any previous module first, so one object never holds two
// libraries. When plugMain is missing the library is closed again, so a failed load leaves nothing
// open. SetLogCallback is optional and may stay null.
bool PluginHost::load(const std::string& path) {
    unload();
    if (!library_.open(path)) {
        error_ = library_.error();
        return false;
    }
    plugMain_ = functionFromAddress<PlugMainFn>(library_.symbol("plugMain"));
    if (plugMain_ == nullptr) {
        error_ = "'" + path + "' is not an FFGL module: it has no plugMain export";
        library_.close();
        return false;
    }
    setLogCallback_ = functionFromAddress<SetLogCallbackFn>(library_.symbol("SetLogCallback"));
    error_.clear();
    return true;
}

void PluginHost::unload() {
    // Always de-initialise: the module builds its prototype on demand for any query, not only
    // after Initialise, and deletes it only on this call.
    if (plugMain_ != nullptr) {
        plugMain_(kDeinitialise, ffUInt(0), nullptr);
    }
    // Cleared before closing, so loaded() reports false and call() answers kFfFail from here on.
    plugMain_ = nullptr;
    setLogCallback_ = nullptr;
    library_.close();
}

void PluginHost::setLogCallback(LogFn callback) const {
    if (setLogCallback_ != nullptr) setLogCallback_(callback);
}

// Every helper ends here; with no module the answer is kFfFail in the integer member, which
// callers compare with kFfSuccess or kFfTrue.
FfMixed PluginHost::call(std::uint32_t code, FfMixed input, void* instance) const {
    if (plugMain_ == nullptr) return ffUInt(kFfFail);
    return plugMain_(code, input, instance);
}

std::uint32_t PluginHost::callValue(std::uint32_t code, std::uint32_t input, void* instance) const {
    return call(code, ffUInt(input), instance).uintValue;
}

std::uint32_t PluginHost::callPointer(std::uint32_t code, const void* input, void* instance) const {
    return call(code, ffPointer(input), instance).uintValue;
}

// Code 0 needs no instance; the record is used where the module keeps it, not copied.
const FfPluginInfo* PluginHost::info() const {
    const void* pointer = call(kGetInfo, ffUInt(0)).pointerValue;
    return isFailPointer(pointer) ? nullptr : static_cast<const FfPluginInfo*>(pointer);
}

const FfPluginExtendedInfo* PluginHost::extendedInfo() const {
    const void* pointer = call(kGetExtendedInfo, ffUInt(0)).pointerValue;
    return isFailPointer(pointer) ? nullptr : static_cast<const FfPluginExtendedInfo*>(pointer);
}

bool PluginHost::describe(PluginDescription& out) {
    // Resets `out` so no field from an earlier call survives; on a later failure `out` keeps
    // whatever was read before it.
    out = PluginDescription{};
    if (plugMain_ == nullptr) {
        error_ = "no module is loaded";
        return false;
    }
    const FfPluginInfo* pluginInfo = info();
    if (pluginInfo == nullptr) {
        error_ = "the module answers no plug-in information (code 0)";
        return false;
    }
    out.apiMajor = pluginInfo->apiMajorVersion;
    out.apiMinor = pluginInfo->apiMinorVersion;
    // The ID field has no guaranteed terminator, so all its bytes are copied, NULs included.
    out.uniqueId.assign(pluginInfo->uniqueId, sizeof pluginInfo->uniqueId);
    // The name need not end in NUL: memchr bounds the copy to the field, so a name filling every
    // byte is copied whole.
    const void* nul = std::memchr(pluginInfo->name, '\0', sizeof pluginInfo->name);
    out.name.assign(pluginInfo->name,
                    nul != nullptr
                        ? static_cast<std::size_t>(static_cast<const char*>(nul) - pluginInfo->name)
                        : sizeof pluginInfo->name);
    out.pluginType = pluginInfo->pluginType;

    // Initialise comes after code 0 and before the extended info, capabilities and parameter
    // queries.
    if (callValue(kInitialise, 0) != kFfSuccess) {
        error_ = "the module refused to initialise (code 34)";
        return false;
    }

    // Extended info is optional: without it the version stays 0 and both texts empty; null texts
    // inside it also become empty.
    if (const FfPluginExtendedInfo* extended = extendedInfo()) {
        out.versionMajor = extended->pluginMajorVersion;
        out.versionMinor = extended->pluginMinorVersion;
        out.description = extended->description != nullptr ? extended->description : "";
        out.about = extended->about != nullptr ? extended->about : "";
    }
    // The two flags count only on an exact kFfTrue; the frame counts are stored as answered.
    out.supportsSetTime = callValue(kGetPluginCaps, kCapSetTime) == kFfTrue;
    out.minInputFrames = callValue(kGetPluginCaps, kCapMinInputFrames);
    out.maxInputFrames = callValue(kGetPluginCaps, kCapMaxInputFrames);
    out.supportsTopLeftTextures =
        callValue(kGetPluginCaps, kCapTopLeftTextureOrientation) == kFfTrue;

    const std::uint32_t count = callValue(kGetNumParameters, 0);
    // A count equal to kFfFail or above 100000 is taken as no answer, which also keeps resize()
    // from a huge allocation.
    if (count == kFfFail || count > 100000) {
        error_ = "the module answers no parameter count (code 4)";
        return false;
    }
    out.parameters.resize(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        ParameterInfo& parameter = out.parameters[i];
        parameter.index = i;
        const char* name =
            static_cast<const char*>(call(kGetParameterName, ffUInt(i)).pointerValue);
        if (name == nullptr) {
            error_ = "the module names no parameter " + std::to_string(i) + " (code 5)";
            return false;
        }
        parameter.name = name;
        parameter.type = callValue(kGetParameterType, i);
        // Code 6 answers in one union: a text parameter's default is a module string copied here,
        // empty when refused; every other type's default is a float carried as bits.
        const FfMixed defaultAnswer = call(kGetParameterDefault, ffUInt(i));
        if (parameter.isText()) {
            const char* text = static_cast<const char*>(defaultAnswer.pointerValue);
            parameter.defaultText = isFailPointer(text) ? "" : text;
        } else {
            parameter.defaultValue = floatFromBits(defaultAnswer.uintValue);
        }
        // The record is prefilled with 0..1 for the module to overwrite; a refused query keeps
        // ParameterInfo's own 0..1.
        FfGetRange range{i, {0.0f, 1.0f}};
        if (callPointer(kGetRange, &range) == kFfSuccess) {
            parameter.rangeMin = range.range.min;
            parameter.rangeMax = range.range.max;
        }
        // The buffer is zeroed and the module is offered one byte less than its size, so the last
        // byte stays NUL and copying into group stops inside the buffer.
        char group[256] = {};
        FfGetString groupQuery{i, {group, sizeof group - 1}};
        if (callPointer(kGetParamGroup, &groupQuery) == kFfSuccess) parameter.group = group;
        if (parameter.type == kTypeOption) {
            const std::uint32_t elements = callValue(kGetNumParameterElements, i);
            // More than 4096 elements is rejected before the loop. Each element is asked by an
            // index pair, and a null name is stored as empty so both vectors keep the same length.
            if (elements > 4096) {
                error_ = "parameter " + std::to_string(i) + " claims " + std::to_string(elements) +
                         " elements (code 31)";
                return false;
            }
            for (std::uint32_t e = 0; e < elements; ++e) {
                FfElementRef ref{i, e};
                const char* elementName = static_cast<const char*>(
                    call(kGetParameterElementName, ffPointer(&ref)).pointerValue);
                parameter.elementNames.emplace_back(elementName != nullptr ? elementName : "");
                parameter.elementValues.push_back(
                    floatFromBits(callPointer(kGetParameterElementValue, &ref)));
            }
        }
    }
    error_.clear();
    return true;
}

PluginInstance::~PluginInstance() {
    assert(instance_ == nullptr &&
           "PluginInstance destroyed while its instance exists: deinstantiate() it first");
}

// Leaves the source with null host and instance, so its destructor check passes and its
// deinstantiate() does nothing.
PluginInstance::PluginInstance(PluginInstance&& other) noexcept
    : host_(std::exchange(other.host_, nullptr)),
      instance_(std::exchange(other.instance_, nullptr)),
      error_(std::move(other.error_)) {}

PluginInstance& PluginInstance::operator=(PluginInstance&& other) noexcept {
    // Checked first because overwriting a live instance would drop its pointer without code 19; a
    // self-move leaves the object as it was.
    assert(instance_ == nullptr &&
           "PluginInstance moved onto one whose instance exists: deinstantiate() it first");
    if (this != &other) {
        host_ = std::exchange(other.host_, nullptr);
        instance_ = std::exchange(other.instance_, nullptr);
        error_ = std::move(other.error_);
    }
    return *this;
}

// On any failure host_ and instance_ stay null, leaving the object empty.
bool PluginInstance::instantiate(const PluginHost& host, const FfViewport& viewport) {
    if (instance_ != nullptr) {
        error_ = "this instance already exists; deinstantiate it first";
        return false;
    }
    if (!host.loaded()) {
        error_ = "no module is loaded";
        return false;
    }
    // Code 18 is a host-level call with no instance pointer; its answer becomes the instance
    // passed with every later call.
    void* answer = host.call(kInstantiateGL, ffPointer(&viewport)).pointerValue;
    if (isFailPointer(answer)) {
        error_ = "the module refused a GL instance (code 18 answered FF_FAIL)";
        return false;
    }
    host_ = &host;
    instance_ = answer;
    error_.clear();
    return true;
}

void PluginInstance::deinstantiate() {
    // Code 19 is sent only while the host still has the module loaded; either way both fields are
    // cleared, leaving the object empty and reusable.
    if (instance_ != nullptr && host_ != nullptr && host_->loaded()) {
        host_->call(kDeInstantiateGL, ffUInt(0), instance_);
    }
    instance_ = nullptr;
    host_ = nullptr;
}

FfMixed PluginInstance::call(std::uint32_t code, FfMixed input) const {
    // An empty object answers kFfFail without calling the module.
    if (host_ == nullptr) return ffUInt(kFfFail);
    return host_->call(code, input, instance_);
}

// The float travels as its 32-bit pattern inside the record, not converted to an integer; setText
// puts the pointer itself in the record.
bool PluginInstance::setFloat(std::uint32_t index, float value) const {
    FfSetParameter record{};
    record.parameterNumber = index;
    record.newValue = ffUInt(bitsFromFloat(value));
    return call(kSetParameter, ffPointer(&record)).uintValue == kFfSuccess;
}

bool PluginInstance::setText(std::uint32_t index, const char* text) const {
    FfSetParameter record{};
    record.parameterNumber = index;
    record.newValue = ffPointer(text);
    return call(kSetParameter, ffPointer(&record)).uintValue == kFfSuccess;
}

float PluginInstance::getFloat(std::uint32_t index) const {
    // Reads the answer's integer member as float bits; the result carries no separate refusal
    // flag.
    return floatFromBits(call(kGetParameter, ffUInt(index)).uintValue);
}

const char* PluginInstance::getText(std::uint32_t index) const {
    const void* pointer = call(kGetParameter, ffUInt(index)).pointerValue;
    return isFailPointer(pointer) ? nullptr : static_cast<const char*>(pointer);
}

const char* PluginInstance::display(std::uint32_t index) const {
    const void* pointer = call(kGetParameterDisplay, ffUInt(index)).pointerValue;
    return isFailPointer(pointer) ? nullptr : static_cast<const char*>(pointer);
}

bool PluginInstance::setTime(double seconds) const {
    // Code 20 takes the address of the double, which lives on this call's stack.
    return call(kSetTime, ffPointer(&seconds)).uintValue == kFfSuccess;
}

bool PluginInstance::setBeatInfo(float bpm, float barPhase) const {
    const FfSetBeatInfo record{bpm, barPhase};
    return call(kSetBeatInfo, ffPointer(&record)).uintValue == kFfSuccess;
}

bool PluginInstance::resize(const FfViewport& viewport) const {
    return call(kResize, ffPointer(&viewport)).uintValue == kFfSuccess;
}

bool PluginInstance::enableCapability(std::uint32_t capability) const {
    return call(kEnablePluginCap, ffUInt(capability)).uintValue == kFfSuccess;
}

std::uint32_t PluginInstance::inputStatus(std::uint32_t input) const {
    return call(kGetInputStatus, ffUInt(input)).uintValue;
}

bool PluginInstance::process(const FfTexture& input, std::uint32_t hostFramebuffer) const {
    // Copies the input so the one-entry pointer array points at a local; the record names one
    // input and the framebuffer the module draws into, all on the stack.
    FfTexture texture = input;
    FfTexture* textures[1] = {&texture};
    FfProcessOpenGL frame{1, textures, hostFramebuffer};
    return call(kProcessOpenGL, ffPointer(&frame)).uintValue == kFfSuccess;
}

bool PluginInstance::process(const HostTexture& input, std::uint32_t hostFramebuffer) const {
    return process(ffTexture(input), hostFramebuffer);
}

}  // namespace fxhost
