// The tests' own statement of the FFGL 2 host interface: for every function code a host may send,
// what the module must make of it, written from the interface as hosts speak it, apart from the
// module's table of function codes (ffgl/FFGLFunctionCodes.h). The shared dispatch rules
// (DispatchRules.h) walk the module's table, so that no code it answers goes unchecked, and take
// the expected behaviour of each code from here, so that a wrong row in the module's table shows
// as a wrong answer instead of being read back as the expectation. A code of the module's table
// that is missing here fails the rules.
//
// Header only, vocabulary from the module's ABI headers: the Windows test host includes it too.
#pragma once

#include <cstdint>

#include "ffgl/FFGLFunctionCodes.h"
#include "ffgl/FFGLTypes.h"

namespace hostinterface {

using ffgl::Answer;
using ffgl::Context;
using ffgl::Input;
using ffgl::Scope;

struct Expected {
    std::uint32_t code;
    const char* name;
    // Module: answered from the module's own records, or fixed; Prototype: answered by the
    // prototype, which the call makes when none exists; Instance: needs the instance argument
    // (FF_FAIL without one); Retired: a FreeFrame 1 code, FF_FAIL always.
    Scope needs;
    Input input;
    Answer answer;
    Context context;
};

// In code order. Sources: the exports and calling convention, the records, the code table and
// "how a host drives a module" of the host interface; a query "with a null instance ... answered
// from the prototype" is Prototype; a code marked "(instance)" is Instance; ProcessOpenGL and
// DeInstantiateGL draw or delete in the instance's context, InstantiateGL builds in the new one.
inline constexpr Expected kExpected[] = {
    {0, "GetInfo", Scope::Module, Input::Ignored, Answer::Pointer, Context::None},
    {1, "RetiredInitialise", Scope::Retired, Input::Ignored, Answer::Status, Context::None},
    {2, "Deinitialise", Scope::Module, Input::Ignored, Answer::Status, Context::None},
    {3, "RetiredProcessFrame", Scope::Retired, Input::Ignored, Answer::Status, Context::None},
    {4, "GetNumParameters", Scope::Prototype, Input::Ignored, Answer::Number, Context::None},
    {5, "GetParameterName", Scope::Prototype, Input::ParameterIndex, Answer::Pointer,
     Context::None},
    {6, "GetParameterDefault", Scope::Prototype, Input::ParameterIndex, Answer::Value,
     Context::None},
    {7, "GetParameterDisplay", Scope::Instance, Input::ParameterIndex, Answer::Pointer,
     Context::None},
    {8, "SetParameter", Scope::Instance, Input::Record, Answer::Status, Context::None},
    {9, "GetParameter", Scope::Instance, Input::ParameterIndex, Answer::Value, Context::None},
    {10, "GetPluginCaps", Scope::Prototype, Input::Capability, Answer::Number, Context::None},
    {11, "RetiredInstantiate", Scope::Retired, Input::Ignored, Answer::Status, Context::None},
    {12, "RetiredDeInstantiate", Scope::Retired, Input::Ignored, Answer::Status, Context::None},
    {13, "GetExtendedInfo", Scope::Module, Input::Ignored, Answer::Pointer, Context::None},
    {14, "RetiredProcessFrameCopy", Scope::Retired, Input::Ignored, Answer::Status, Context::None},
    {15, "GetParameterType", Scope::Prototype, Input::ParameterIndex, Answer::Number,
     Context::None},
    {16, "GetInputStatus", Scope::Instance, Input::InputIndex, Answer::Number, Context::None},
    {17, "ProcessOpenGL", Scope::Instance, Input::Record, Answer::Status, Context::Instance},
    {18, "InstantiateGL", Scope::Module, Input::Record, Answer::Instance, Context::NewInstance},
    {19, "DeInstantiateGL", Scope::Instance, Input::Ignored, Answer::Status, Context::Instance},
    {20, "SetTime", Scope::Instance, Input::Record, Answer::Status, Context::None},
    {21, "Connect", Scope::Instance, Input::Ignored, Answer::Status, Context::None},
    {22, "Disconnect", Scope::Instance, Input::Ignored, Answer::Status, Context::None},
    {23, "Resize", Scope::Instance, Input::Record, Answer::Status, Context::None},
    {31, "GetNumParameterElements", Scope::Prototype, Input::ParameterIndex, Answer::Number,
     Context::None},
    // "index -> 0 (standard)": the same answer for every parameter, so the module need not
    // read the index nor ask the prototype.
    {32, "GetParameterUsage", Scope::Module, Input::Ignored, Answer::Number, Context::None},
    {33, "GetPluginShortName", Scope::Prototype, Input::Ignored, Answer::Pointer, Context::None},
    {34, "Initialise", Scope::Prototype, Input::Ignored, Answer::Status, Context::None},
    {35, "GetParameterElementName", Scope::Prototype, Input::Record, Answer::Pointer,
     Context::None},
    {36, "GetParameterElementValue", Scope::Prototype, Input::Record, Answer::Number,
     Context::None},
    {37, "SetParameterElementValue", Scope::Instance, Input::Record, Answer::Status, Context::None},
    {38, "SetBeatInfo", Scope::Instance, Input::Record, Answer::Status, Context::None},
    {39, "SetHostInfo", Scope::Instance, Input::Record, Answer::Status, Context::None},
    {40, "SetSampleRate", Scope::Instance, Input::Number, Answer::Status, Context::None},
    {41, "GetRange", Scope::Prototype, Input::Record, Answer::Status, Context::None},
    // No thumbnail: a fixed failure, with the record's size set to 0 x 0.
    {42, "GetThumbnail", Scope::Module, Input::Record, Answer::Status, Context::None},
    {43, "GetNumFileParameterExtensions", Scope::Module, Input::Ignored, Answer::Number,
     Context::None},
    {45, "GetParameterVisibility", Scope::Module, Input::Ignored, Answer::Number, Context::None},
    {46, "GetParameterEvents", Scope::Instance, Input::Ignored, Answer::Status, Context::None},
    {47, "GetNumElementSeparators", Scope::Module, Input::Ignored, Answer::Number, Context::None},
    {49, "EnablePluginCap", Scope::Instance, Input::Capability, Answer::Status, Context::None},
    {50, "GetParamGroup", Scope::Prototype, Input::Record, Answer::Status, Context::None},
    {51, "GetParamDisplayName", Scope::Instance, Input::Record, Answer::Status, Context::None},
};

// The statement for `code`, or null when the interface names no such code.
constexpr const Expected* expectedFor(std::uint32_t code) {
    for (const Expected& e : kExpected) {
        if (e.code == code) return &e;
    }
    return nullptr;
}

// How the failure of an answer of this kind reads in the whole 64-bit value: null for a
// pointer (a host reads it as an address), FF_FAIL otherwise; a failed instantiation is the
// pointer value 0xFFFFFFFF, the same bits as FF_FAIL.
constexpr std::uint64_t failureOf(Answer answer) {
    return answer == Answer::Pointer ? 0u : std::uint64_t{0xFFFFFFFFu};
}

}  // namespace hostinterface
