// The function codes plugMain answers, as one table: for each code its name, what it needs
// (nothing, the prototype, an instance), what it reads from its input, what it answers, the GL
// context the call needs on the calling thread, and the handler in FFGLPluginMain.cpp that
// answers it. The dispatch is built from this table; the thread rules (FFGLDispatch,
// docs/THREADS.md) read the context column; the tests at every level (the dispatch itself, our
// host with the built module, the DLL under Wine) iterate the table, so that no code is left
// unchecked, and hold each row to their own statement of the host interface.
//
// Header only, with no dependency beyond the ABI vocabulary: a test host that reaches the
// module through plugMain alone includes it without linking the module.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ffgl/FFGLTypes.h"

namespace ffgl {

// What a call needs before its handler runs.
enum class Scope : std::uint8_t {
    // Answered by the module itself: its records, the prototype's lifetime, instantiation and
    // the fixed answers.
    Module,
    // Answered from the prototype, which the call creates when none exists. When it cannot be
    // created the call answers the failure of its kind.
    Prototype,
    // Needs the instance argument. Without one (null) the call answers FF_FAIL in the whole
    // value, whatever the kind of its answer.
    Instance,
    // A FreeFrame 1 code a version 2 module refuses: FF_FAIL, with or without an instance.
    Retired,
};

// What the module reads from the input value.
enum class Input : std::uint8_t {
    Ignored,         // nothing (the host may send anything)
    ParameterIndex,  // a parameter index in the low 32 bits
    InputIndex,      // an input texture index in the low 32 bits
    Capability,      // a capability code in the low 32 bits
    Number,          // a plain number in the low 32 bits (a sample rate)
    Record,          // a pointer to the call's record; a null record fails
};

// What the call answers, and so how its failure reads.
enum class Answer : std::uint8_t {
    Status,    // FF_SUCCESS or FF_FAIL
    Number,    // a count, a type code, a flag or float bits; fails as FF_FAIL
    Value,     // float bits, or a char* for a text parameter; fails as FF_FAIL
    Pointer,   // the address of a text or record owned by the module; fails as null
    Instance,  // a new instance; fails as the pointer value 0xFFFFFFFF, never null
};

// The GL context a call needs current on the calling thread.
enum class Context : std::uint8_t {
    None,         // none: the call makes no GL call (any thread, unless its scope says otherwise)
    NewInstance,  // the context the new instance will draw in: it builds its GL objects there
    Instance,     // the instance's own context: the call draws or deletes the instance's GL objects
};

struct FunctionCode {
    FFUInt32 code;
    const char* name;
    Scope scope;
    Input input;
    Answer answer;
    Context context;
};

// ROW(code, name, scope, input, answer, context, handler), in the order of the codes.
// clang-format off
#define VYRFX_FFGL_FUNCTION_CODES(ROW)                                                                                                               \
    ROW(FF_GET_INFO,                          GetInfo,                       Module,    Ignored,        Pointer,  None,        getInfo)              \
    ROW(FF_RETIRED_INITIALISE,                RetiredInitialise,             Retired,   Ignored,        Status,   None,        refuseRetired)        \
    ROW(FF_DEINITIALISE,                      Deinitialise,                  Module,    Ignored,        Status,   None,        deinitialise)         \
    ROW(FF_RETIRED_PROCESS_FRAME,             RetiredProcessFrame,           Retired,   Ignored,        Status,   None,        refuseRetired)        \
    ROW(FF_GET_NUM_PARAMETERS,                GetNumParameters,              Prototype, Ignored,        Number,   None,        getNumParameters)     \
    ROW(FF_GET_PARAMETER_NAME,                GetParameterName,              Prototype, ParameterIndex, Pointer,  None,        getParameterName)     \
    ROW(FF_GET_PARAMETER_DEFAULT,             GetParameterDefault,           Prototype, ParameterIndex, Value,    None,        getParameterDefault)  \
    ROW(FF_GET_PARAMETER_DISPLAY,             GetParameterDisplay,           Instance,  ParameterIndex, Pointer,  None,        getParameterDisplay)  \
    ROW(FF_SET_PARAMETER,                     SetParameter,                  Instance,  Record,         Status,   None,        setParameter)         \
    ROW(FF_GET_PARAMETER,                     GetParameter,                  Instance,  ParameterIndex, Value,    None,        getParameter)         \
    ROW(FF_GET_PLUGIN_CAPS,                   GetPluginCaps,                 Prototype, Capability,     Number,   None,        getPluginCaps)        \
    ROW(FF_RETIRED_INSTANTIATE,               RetiredInstantiate,            Retired,   Ignored,        Status,   None,        refuseRetired)        \
    ROW(FF_RETIRED_DEINSTANTIATE,             RetiredDeInstantiate,          Retired,   Ignored,        Status,   None,        refuseRetired)        \
    ROW(FF_GET_EXTENDED_INFO,                 GetExtendedInfo,               Module,    Ignored,        Pointer,  None,        getExtendedInfo)      \
    ROW(FF_RETIRED_PROCESS_FRAME_COPY,        RetiredProcessFrameCopy,       Retired,   Ignored,        Status,   None,        refuseRetired)        \
    ROW(FF_GET_PARAMETER_TYPE,                GetParameterType,              Prototype, ParameterIndex, Number,   None,        getParameterType)     \
    ROW(FF_GET_INPUT_STATUS,                  GetInputStatus,                Instance,  InputIndex,     Number,   None,        getInputStatus)       \
    ROW(FF_PROCESS_OPENGL,                    ProcessOpenGL,                 Instance,  Record,         Status,   Instance,    processOpenGL)        \
    ROW(FF_INSTANTIATE_GL,                    InstantiateGL,                 Module,    Record,         Instance, NewInstance, instantiateGL)        \
    ROW(FF_DEINSTANTIATE_GL,                  DeInstantiateGL,               Instance,  Ignored,        Status,   Instance,    deInstantiateGL)      \
    ROW(FF_SET_TIME,                          SetTime,                       Instance,  Record,         Status,   None,        setTime)              \
    ROW(FF_CONNECT,                           Connect,                       Instance,  Ignored,        Status,   None,        connect)              \
    ROW(FF_DISCONNECT,                        Disconnect,                    Instance,  Ignored,        Status,   None,        disconnect)           \
    ROW(FF_RESIZE,                            Resize,                        Instance,  Record,         Status,   None,        resize)               \
    ROW(FF_GET_NUM_PARAMETER_ELEMENTS,        GetNumParameterElements,       Prototype, ParameterIndex, Number,   None,        getNumParameterElements) \
    ROW(FF_GET_PARAMETER_USAGE,               GetParameterUsage,             Module,    Ignored,        Number,   None,        answerZero)           \
    ROW(FF_GET_PLUGIN_SHORT_NAME,             GetPluginShortName,            Prototype, Ignored,        Pointer,  None,        getPluginShortName)   \
    ROW(FF_INITIALISE_V2,                     Initialise,                    Prototype, Ignored,        Status,   None,        initialise)           \
    ROW(FF_GET_PARAMETER_ELEMENT_NAME,        GetParameterElementName,       Prototype, Record,         Pointer,  None,        getParameterElementName) \
    ROW(FF_GET_PARAMETER_ELEMENT_VALUE,       GetParameterElementValue,      Prototype, Record,         Number,   None,        getParameterElementValue) \
    ROW(FF_SET_PARAMETER_ELEMENT_VALUE,       SetParameterElementValue,      Instance,  Record,         Status,   None,        setParameterElementValue) \
    ROW(FF_SET_BEAT_INFO,                     SetBeatInfo,                   Instance,  Record,         Status,   None,        setBeatInfo)          \
    ROW(FF_SET_HOST_INFO,                     SetHostInfo,                   Instance,  Record,         Status,   None,        setHostInfo)          \
    ROW(FF_SET_SAMPLE_RATE,                   SetSampleRate,                 Instance,  Number,         Status,   None,        setSampleRate)        \
    ROW(FF_GET_RANGE,                         GetRange,                      Prototype, Record,         Status,   None,        getRange)             \
    ROW(FF_GET_THUMBNAIL,                     GetThumbnail,                  Module,    Record,         Status,   None,        getThumbnail)         \
    ROW(FF_GET_NUM_FILE_PARAMETER_EXTENSIONS, GetNumFileParameterExtensions, Module,    Ignored,        Number,   None,        answerZero)           \
    ROW(FF_GET_PARAMETER_VISIBILITY,          GetParameterVisibility,        Module,    Ignored,        Number,   None,        answerVisible)        \
    ROW(FF_GET_PARAMETER_EVENTS,              GetParameterEvents,            Instance,  Ignored,        Status,   None,        getParameterEvents)   \
    ROW(FF_GET_NUM_ELEMENT_SEPARATORS,        GetNumElementSeparators,       Module,    Ignored,        Number,   None,        answerZero)           \
    ROW(FF_ENABLE_PLUGIN_CAP,                 EnablePluginCap,               Instance,  Capability,     Status,   None,        enablePluginCap)      \
    ROW(FF_GET_PARAM_GROUP,                   GetParamGroup,                 Prototype, Record,         Status,   None,        getParamGroup)        \
    ROW(FF_GET_PARAM_DISPLAY_NAME,            GetParamDisplayName,           Instance,  Record,         Status,   None,        getParamDisplayName)
// clang-format on

#define VYRFX_FFGL_FUNCTION_CODE_ROW(code, name, scope, input, answer, context, handler) \
    FunctionCode{code, #name, Scope::scope, Input::input, Answer::answer, Context::context},

inline constexpr FunctionCode kFunctionCodes[] = {
    VYRFX_FFGL_FUNCTION_CODES(VYRFX_FFGL_FUNCTION_CODE_ROW)};

#undef VYRFX_FFGL_FUNCTION_CODE_ROW

inline constexpr std::size_t kFunctionCodeCount = sizeof kFunctionCodes / sizeof kFunctionCodes[0];

namespace detail {

// Codes beyond the last row's are unknown.
inline constexpr FFUInt32 kLastCode = kFunctionCodes[kFunctionCodeCount - 1].code;

// The row of each code up to the last known one, by code; -1 for a code without a row.
struct RowIndex {
    signed char of[kLastCode + 1];
};

constexpr RowIndex makeRowIndex() {
    RowIndex index{};
    for (FFUInt32 code = 0; code <= kLastCode; ++code) index.of[code] = -1;
    for (std::size_t row = 0; row < kFunctionCodeCount; ++row) {
        index.of[kFunctionCodes[row].code] = static_cast<signed char>(row);
    }
    return index;
}

inline constexpr RowIndex kRowIndex = makeRowIndex();

static_assert(kFunctionCodeCount <= 127, "every row index fits the index table");

}  // namespace detail

// The row of a code, or null for a code the module does not know (it answers FF_FAIL). One
// table read: the dispatch looks up every host call with it.
constexpr const FunctionCode* findFunctionCode(FFUInt32 code) {
    if (code > detail::kLastCode || detail::kRowIndex.of[code] < 0) return nullptr;
    return &kFunctionCodes[static_cast<std::size_t>(detail::kRowIndex.of[code])];
}

// How the failure of a call reads in the whole 64-bit value: FF_FAIL for a status, a number or
// a value (and the failed instance, the same bits read as a pointer), null for a pointer.
constexpr std::uint64_t failureBits(Answer answer) {
    return answer == Answer::Pointer ? 0u : std::uint64_t{FF_FAIL};
}

namespace detail {
constexpr bool codesAscendAndDiffer() {
    for (std::size_t i = 1; i < kFunctionCodeCount; ++i) {
        if (!(kFunctionCodes[i - 1].code < kFunctionCodes[i].code)) return false;
    }
    return true;
}
}  // namespace detail

static_assert(detail::codesAscendAndDiffer(), "one row per code, in the order of the codes");

}  // namespace ffgl
