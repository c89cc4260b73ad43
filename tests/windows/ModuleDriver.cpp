/*
 * Loads a plug-in library, resolves its plugMain entry point and sends every host request through
 * that one function. Each answer is read as an unsigned number, a pointer or a text. load must
 * succeed before any other call, because every wrapper calls plugMain_ without checking it; unload
 * sends the deinitialise code and then closes the library. Float parameters travel as raw bit
 * patterns in the low half of the mixed value, converted with memcpy by floatArg and floatOf.
 * describe turns the information records and the whole parameter table into text, so two modules
 * that answer alike produce byte-identical strings.
 */
#include "tests/windows/ModuleDriver.h"

#include <cstdio>
#include <cstring>

namespace wintest {

using fxhost::FfMixed;

// memcpy copies the float's bits unchanged, so 1.0f goes out as 0x3F800000; NaN payloads and
// negative zero survive, which a numeric conversion would not keep.
FfMixed floatArg(float value) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return fxhost::ffUInt(bits);
}

// Inverse of floatArg: the low 32 bits the module answered are read back as a float, so
// floatOf(0x3F800000) is 1.0f.
float floatOf(std::uint32_t bits) {
    float value = 0.0f;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

namespace {

template <typename Fn>
Fn toFunction(void* address) {
    // Turns the untyped address from a symbol lookup into a typed function pointer by copying its
    // bytes instead of casting between object and function pointers; the static_assert stops the
    // build wherever the two pointer kinds differ in size.
    Fn fn = nullptr;
    static_assert(sizeof(fn) == sizeof(address), "function pointers differ in size");
    std::memcpy(&fn, &address, sizeof(fn));
    return fn;
}

// Floats are printed as their exact bit pattern and a readable value.
std::string floatText(std::uint32_t bits) {
    char text[64];
    // "%08X" gives the exact bits and "%.9g" enough digits to tell any two floats apart, so 0.3f
    // prints as "3E99999A(0.300000012)".
    std::snprintf(text, sizeof text, "%08X(%.9g)", static_cast<unsigned>(bits),
                  static_cast<double>(floatOf(bits)));
    return text;
}

// A fixed-size character field that is not NUL-terminated when full.
std::string fixedText(const char* text, std::size_t size) {
    std::size_t length = 0;
    while (length < size && text[length] != '\0') ++length;
    return std::string(text, length);
}

std::string quoted(const char* text) {
    // A null answer prints as (null) instead of being dereferenced, so describe still works for
    // modules that leave optional texts empty.
    return text == nullptr ? std::string("(null)") : "\"" + std::string(text) + "\"";
}

}  // namespace

bool ModuleDriver::load(const std::string& path, std::string& error) {
    // Unloading first means a second load deinitialises and closes the previous module before
    // opening the next one.
    unload();
    if (!library_.open(path)) {
        error = library_.error();
        return false;
    }
    plugMain_ = toFunction<fxhost::PlugMainFn>(library_.symbol("plugMain"));
    if (plugMain_ == nullptr) {
        error = library_.error();
        // Closing here leaves loaded() false when the library opened but has no plugMain.
        library_.close();
        return false;
    }
    // SetLogCallback is optional: a missing symbol only leaves setLogCallback_ null, and load
    // still succeeds.
    setLogCallback_ = toFunction<fxhost::SetLogCallbackFn>(library_.symbol("SetLogCallback"));
    return true;
}

void ModuleDriver::unload() {
    // Deinitialise is sent only when plugMain was resolved; its answer is dropped because unload
    // reports nothing.
    if (plugMain_ != nullptr) callUInt(fxhost::kDeinitialise, 0);
    plugMain_ = nullptr;
    setLogCallback_ = nullptr;
    library_.close();
}

FfMixed ModuleDriver::call(std::uint32_t code, FfMixed input, void* instance) const {
    // instance defaults to null for codes that concern the whole module rather than one instance.
    return plugMain_(code, input, instance);
}

std::uint32_t ModuleDriver::callUInt(std::uint32_t code, std::uint32_t input,
                                     void* instance) const {
    return call(code, fxhost::ffUInt(input), instance).uintValue;
}

std::uint32_t ModuleDriver::callPointer(std::uint32_t code, const void* input,
                                        void* instance) const {
    return call(code, fxhost::ffPointer(input), instance).uintValue;
}

const char* ModuleDriver::callText(std::uint32_t code, FfMixed input, void* instance) const {
    return static_cast<const char*>(call(code, input, instance).pointerValue);
}

FfMixed ModuleDriver::instantiateRaw(const fxhost::FfViewport* viewport) const {
    return call(fxhost::kInstantiateGL, fxhost::ffPointer(viewport));
}

void* ModuleDriver::instantiate(std::uint32_t width, std::uint32_t height) const {
    const fxhost::FfViewport viewport{0, 0, width, height};
    const FfMixed answer = instantiateRaw(&viewport);
    // A refusal can come back as a null pointer or with the fail code in the unsigned half, so
    // either one is treated as no instance.
    if (answer.pointerValue == nullptr || answer.uintValue == fxhost::kFfFail) return nullptr;
    return answer.pointerValue;
}

std::uint32_t ModuleDriver::deinstantiate(void* instance) const {
    return callUInt(fxhost::kDeInstantiateGL, 0, instance);
}

std::uint32_t ModuleDriver::parameterCount() const {
    return callUInt(fxhost::kGetNumParameters, 0);
}

int ModuleDriver::parameterIndex(const char* name) const {
    const std::uint32_t count = parameterCount();
    // The kFfFail test ends the loop at once if the count query itself fails, instead of walking
    // about four billion indices.
    for (std::uint32_t i = 0; i < count && count != fxhost::kFfFail; ++i) {
        const char* candidate = callText(fxhost::kGetParameterName, fxhost::ffUInt(i));
        // Null names are skipped and the first match wins, so a duplicated name yields the lower
        // index.
        if (candidate != nullptr && std::strcmp(candidate, name) == 0) return static_cast<int>(i);
    }
    return -1;
}

std::uint32_t ModuleDriver::setFloat(void* instance, std::uint32_t index, float value) const {
    // Zero-initialised so any field not set here reaches the module as zero.
    fxhost::FfSetParameter record{};
    record.parameterNumber = index;
    record.newValue = floatArg(value);
    return callPointer(fxhost::kSetParameter, &record, instance);
}

float ModuleDriver::getFloat(void* instance, std::uint32_t index) const {
    // The module answers float bits in the unsigned half, which floatOf turns back into the value.
    return floatOf(callUInt(fxhost::kGetParameter, index, instance));
}

std::uint32_t ModuleDriver::setBeatInfo(void* instance, float bpm, float barPhase) const {
    const fxhost::FfSetBeatInfo record{bpm, barPhase};
    return callPointer(fxhost::kSetBeatInfo, &record, instance);
}

std::string ModuleDriver::describe() const {
    std::string out;
    // A null information record ends the description with that single line.
    const auto* info = static_cast<const fxhost::FfPluginInfo*>(
        call(fxhost::kGetInfo, fxhost::ffUInt(0)).pointerValue);
    if (info == nullptr) return "info: (null)\n";
    out += "info: api " + std::to_string(info->apiMajorVersion) + "." +
           std::to_string(info->apiMinorVersion) + " id \"" +
           fixedText(info->uniqueId, sizeof info->uniqueId) + "\" name \"" +
           fixedText(info->name, sizeof info->name) + "\" type " +
           std::to_string(info->pluginType) + "\n";
    const auto* extended = static_cast<const fxhost::FfPluginExtendedInfo*>(
        call(fxhost::kGetExtendedInfo, fxhost::ffUInt(0)).pointerValue);
    if (extended != nullptr) {
        out += "extended: version " + std::to_string(extended->pluginMajorVersion) + "." +
               std::to_string(extended->pluginMinorVersion) + " description " +
               quoted(extended->description) + " about " + quoted(extended->about) + " data " +
               std::to_string(extended->extendedDataSize) + "\n";
    } else {
        out += "extended: (null)\n";
    }
    // Each capability code is printed with its raw answer and no meaning attached, so the text
    // only has to match between modules.
    for (std::uint32_t cap : {5u, 10u, 11u, 16u}) {
        out += "cap " + std::to_string(cap) + ": " +
               std::to_string(callUInt(fxhost::kGetPluginCaps, cap)) + "\n";
    }
    const std::uint32_t count = parameterCount();
    out += "parameters: " + std::to_string(count) + "\n";
    // The 1000 cap keeps a fail-code answer or a wild count from producing an endless table.
    for (std::uint32_t i = 0; i < count && i < 1000; ++i) {
        const std::uint32_t type = callUInt(fxhost::kGetParameterType, i);
        out += "[" + std::to_string(i) + "] " +
               quoted(callText(fxhost::kGetParameterName, fxhost::ffUInt(i))) + " type " +
               std::to_string(type);
        // Read as a mixed value because text parameters answer a pointer and all other types
        // answer float bits.
        const FfMixed defaultValue = call(fxhost::kGetParameterDefault, fxhost::ffUInt(i));
        if (type == fxhost::kTypeText) {
            out += " default " + quoted(static_cast<const char*>(defaultValue.pointerValue));
        } else {
            out += " default " + floatText(defaultValue.uintValue);
        }
        fxhost::FfGetRange range{};
        range.parameterNumber = i;
        // The range is printed even when the query fails; the answer code then shows that min and
        // max are still the zeros they started as.
        const std::uint32_t rangeAnswer = callPointer(fxhost::kGetRange, &range);
        out += " range " + std::to_string(rangeAnswer) + " " +
               floatText(floatArg(range.range.min).uintValue) + ".." +
               floatText(floatArg(range.range.max).uintValue);
        // Zeroed, with maxToWrite one byte short of the buffer, so even a module that writes the
        // full limit leaves a NUL-terminated string.
        char group[64] = {};
        fxhost::FfGetString groupQuery{};
        groupQuery.parameterNumber = i;
        groupQuery.stringBuffer.address = group;
        groupQuery.stringBuffer.maxToWrite = sizeof group - 1;
        const std::uint32_t groupAnswer = callPointer(fxhost::kGetParamGroup, &groupQuery);
        out += " group " + std::to_string(groupAnswer) + " \"" + group + "\"";
        const std::uint32_t elements = callUInt(fxhost::kGetNumParameterElements, i);
        out += " elements " + std::to_string(elements);
        // At most 64 elements per parameter, for the same reason as the 1000 cap; element values
        // come back as float bits.
        for (std::uint32_t e = 0; e < elements && e < 64; ++e) {
            const fxhost::FfElementRef ref{i, e};
            out += " {" +
                   quoted(callText(fxhost::kGetParameterElementName, fxhost::ffPointer(&ref))) +
                   " " + floatText(callPointer(fxhost::kGetParameterElementValue, &ref)) + "}";
        }
        out += "\n";
    }
    return out;
}

}  // namespace wintest
