// Drives a loaded plug-in module through plugMain only, the way a host does. The same code runs
// in the Windows test program (the DLL under Wine) and in the Linux comparison (the .so), so
// both sides send identical calls.
#pragma once

#include <cstdint>
#include <string>

#include "host/FfglAbi.h"
#include "host/ModuleLibrary.h"

namespace wintest {

class ModuleDriver {
  public:
    // Loads the module and looks up plugMain (required) and SetLogCallback (optional, as a
    // host treats it). False with a readable `error` on failure.
    bool load(const std::string& path, std::string& error);
    // Sends code 2 when the module was loaded and unloads it.
    void unload();
    bool loaded() const { return plugMain_ != nullptr; }
    bool hasSetLogCallback() const { return setLogCallback_ != nullptr; }

    fxhost::FfMixed call(std::uint32_t code, fxhost::FfMixed input, void* instance = nullptr) const;
    std::uint32_t callUInt(std::uint32_t code, std::uint32_t input, void* instance = nullptr) const;
    std::uint32_t callPointer(std::uint32_t code, const void* input,
                              void* instance = nullptr) const;
    // Text answers (parameter names, element names, displays); null stays null.
    const char* callText(std::uint32_t code, fxhost::FfMixed input, void* instance = nullptr) const;

    // Code 18 with a viewport of the given size. Null when the module answers FF_FAIL.
    void* instantiate(std::uint32_t width, std::uint32_t height) const;
    // The raw answer of code 18 (FF_FAIL comes back as the pointer value 0xFFFFFFFF).
    fxhost::FfMixed instantiateRaw(const fxhost::FfViewport* viewport) const;
    std::uint32_t deinstantiate(void* instance) const;

    std::uint32_t parameterCount() const;
    // Index of the parameter with this name, or -1.
    int parameterIndex(const char* name) const;
    std::uint32_t setFloat(void* instance, std::uint32_t index, float value) const;
    float getFloat(void* instance, std::uint32_t index) const;
    std::uint32_t setBeatInfo(void* instance, float bpm, float barPhase) const;

    // The information record, the extended information and the whole parameter table as the
    // host sees them, one line per item, in a text that is identical for identical answers.
    std::string describe() const;

  private:
    fxhost::ModuleLibrary library_;
    fxhost::PlugMainFn plugMain_ = nullptr;
    fxhost::SetLogCallbackFn setLogCallback_ = nullptr;
};

// Float bits in the low half of a mixed value, and back.
fxhost::FfMixed floatArg(float value);
float floatOf(std::uint32_t bits);

}  // namespace wintest
