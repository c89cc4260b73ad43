/*
 * Turns each host call into one handler call. FFGLDispatch::call finds the code's row, and
 * dispatch picks the handler at the same position. The row's scope then decides which plug-in the
 * handler gets: none, the prototype (built lazily, with the spin lock held for the whole handler)
 * or the host's instance pointer. Handlers read their input as an index or a record pointer, call
 * the plug-in's operations or parameter queries, and pack the result into FFMixed. Failures,
 * thrown ones included, take the row's answer kind.
 */
#include "ffgl/FFGLPluginMain.h"

#include <cstdint>
#include <mutex>
#include <new>

#include "ffgl/FFGLFunctionCodes.h"

// The dispatch's prototype, as the handlers below reach it.
struct FFGLDispatchAccess {
    // A module without a factory, or a factory reporting failure, yields null. Callers turn null
    // into their own failure: prototype queries fail, and instantiation answers the failure
    // pointer.
    static CFFGLPlugin* createInstance(const FFGLDispatch& dispatch) {
        const FFGLFactory factory = dispatch.registration().factory;
        if (factory == nullptr) return nullptr;
        CFFGLPlugin* instance = nullptr;
        if (factory(&instance) != FF_SUCCESS) {
            // A factory that failed owns nothing it may have handed back.
            return nullptr;
        }
        return instance;
    }

    // The lock is held while the prototype is created, while a query reads it and while code 2
    // takes it away: two threads asking at once build one prototype, and no query reads one
    // that is being deleted.
    static fx::SpinLock& lock(FFGLDispatch& dispatch) { return dispatch.prototypeLock_; }

    // The prototype, made on first need. Call with the lock held.
    static CFFGLPlugin* prototypeLocked(FFGLDispatch& dispatch) {
        // Created at most once until deletePrototype clears it. If the factory fails, the pointer
        // stays null, and the next query under the lock tries again.
        if (dispatch.prototype_ == nullptr) dispatch.prototype_ = createInstance(dispatch);
        return dispatch.prototype_;
    }

    static void deletePrototype(FFGLDispatch& dispatch) {
        // The pointer is taken and cleared under the lock and deleted after the lock is released,
        // so the destructor runs unlocked. A second Deinitialise finds null and deletes nothing.
        CFFGLPlugin* prototype = nullptr;
        {
            std::lock_guard<fx::SpinLock> guard(dispatch.prototypeLock_);
            prototype = dispatch.prototype_;
            dispatch.prototype_ = nullptr;
        }
        // No query can reach it any more; its destructor makes no GL call.
        delete prototype;
    }

    static bool hasPrototype(const FFGLDispatch& dispatch) {
        // Read under the lock, so the answer never races with creation or deletion on another
        // thread.
        std::lock_guard<fx::SpinLock> guard(dispatch.prototypeLock_);
        return dispatch.prototype_ != nullptr;
    }
};

namespace {

using Access = FFGLDispatchAccess;

FFMixed fromUInt(FFUInt32 value) {
    // The pointer member is cleared first, so a host that reads the answer as a pointer sees only
    // the 32-bit value, with no leftover bytes above it.
    FFMixed result;
    result.PointerValue = nullptr;
    result.UIntValue = value;
    return result;
}

FFMixed fromPointer(const void* pointer) {
    FFMixed result;
    result.PointerValue = const_cast<void*>(pointer);
    return result;
}

FFMixed fail() {
    return fromUInt(FF_FAIL);
}

FFMixed fromFloat(float value) {
    // Float answers travel as their bit pattern in UIntValue, the same form the setters below read
    // back with ffBitsToFloat.
    return fromUInt(ffFloatToBits(value));
}

// A failed instantiation answers the pointer value 0xFFFFFFFF, never null.
FFMixed failedInstance() {
    // Instantiation's failure is the FF_FAIL code widened to a pointer, so the host compares the
    // returned pointer with that value rather than with null.
    return fromPointer(reinterpret_cast<void*>(static_cast<std::uintptr_t>(FF_FAIL)));
}

// Copies at most maxToWrite characters of `text` into the host's buffer, without a NUL.
FFMixed copyString(const GetStringStruct* request, const char* text) {
    // Any missing piece fails without touching the buffer: no request, a zero-sized or null
    // buffer, or no text from the plug-in.
    if (request == nullptr || request->stringBuffer.maxToWrite == 0 ||
        request->stringBuffer.address == nullptr || text == nullptr) {
        return fail();
    }
    char* out = request->stringBuffer.address;
    FFUInt32 written = 0;
    // Stops at the buffer size or at the text's end, whichever comes first. With maxToWrite 3, the
    // text "Color" writes "Col" and nothing after it.
    while (written < request->stringBuffer.maxToWrite && text[written] != '\0') {
        out[written] = text[written];
        ++written;
    }
    return fromUInt(FF_SUCCESS);
}

// The answer of a failed call of this kind (see ffgl::Answer).
FFMixed failureOf(ffgl::Answer answer) {
    // Each answer kind keeps the one failure value its hosts test for: null for pointer answers,
    // the failure pointer for instantiation, and FF_FAIL for the rest.
    switch (answer) {
        case ffgl::Answer::Pointer:
            return fromPointer(nullptr);
        case ffgl::Answer::Instance:
            return failedInstance();
        default:
            return fail();
    }
}

// One call as its handler sees it: the input, and the instance or the prototype that the
// row's scope asked for (null for module calls).
struct Call {
    FFGLDispatch& dispatch;
    FFMixed input;
    CFFGLPlugin* plugin;
    ffgl::Answer answer;

    // The handler decides how to read the input: as a 32-bit index here, or as a pointer to the
    // host's record through record().
    FFUInt32 index() const { return input.UIntValue; }
    template <typename Record>
    Record* record() const {
        return static_cast<Record*>(input.PointerValue);
    }
    FFMixed failed() const { return failureOf(answer); }
};

// ---- Module calls ---------------------------------------------------------------------------

FFMixed getInfo(const Call& call) {
    return fromPointer(&call.dispatch.registration().info);
}

FFMixed getExtendedInfo(const Call& call) {
    return fromPointer(&call.dispatch.registration().extendedInfo);
}

// Once the prototype is deleted, the next query that needs it creates a new one through the
// factory.
FFMixed deinitialise(const Call& call) {
    Access::deletePrototype(call.dispatch);
    return fromUInt(FF_SUCCESS);
}

FFMixed refuseRetired(const Call&) {
    return fail();
}

FFMixed answerZero(const Call&) {
    return fromUInt(0);
}

FFMixed answerVisible(const Call&) {
    return fromUInt(1);
}

FFMixed getThumbnail(const Call& call) {
    // Reports an empty thumbnail and fails, so a host that reads the size anyway finds zero by
    // zero.
    auto* thumbnail = call.record<ThumbnailStruct>();
    if (thumbnail != nullptr) {
        thumbnail->width = 0;
        thumbnail->height = 0;
    }
    return fail();
}

// Applies every registered default through the instance's own setters.
bool applyDefaults(CFFGLPlugin* instance) {
    // Text parameters get their default text through SetTextParameter, and every other type gets
    // its float default through SetFloatParameter. The first setter that does not answer
    // FF_SUCCESS stops the loop and refuses the instance, leaving later parameters unset.
    const FFUInt32 count = instance->GetNumParams();
    for (FFUInt32 i = 0; i < count; ++i) {
        const FFResult applied =
            instance->GetParamType(i) == FF_TYPE_TEXT
                ? instance->SetTextParameter(i, instance->GetParamDefaultText(i))
                : instance->SetFloatParameter(i, instance->GetParamDefault(i));
        if (applied != FF_SUCCESS) return false;
    }
    return true;
}

// Creates, sets up and initialises one instance for GL; deletes it again on any failure.
FFMixed instantiateGL(const Call& call) {
    const auto* viewport = call.record<const FFGLViewportStruct>();
    if (viewport == nullptr) return failedInstance();
    // The order is defaults, then prepareGL, then InitGL. A failure before InitGL only deletes the
    // instance. Once InitGL has been called, DeInitGL runs before deletion even if InitGL failed
    // or threw, so partial GL set-up is torn down while the host's context is still current.
    CFFGLPlugin* instance = Access::createInstance(call.dispatch);
    if (instance == nullptr) return failedInstance();
    const FFGLPrepareGL prepareGL = call.dispatch.registration().prepareGL;

    // Tells the catch block whether InitGL was reached, and so whether DeInitGL is owed.
    bool initCalled = false;
    try {
        if (!applyDefaults(instance) || (prepareGL != nullptr && !prepareGL())) {
            delete instance;
            return failedInstance();
        }
        initCalled = true;
        if (instance->InitGL(viewport) != FF_SUCCESS) {
            instance->DeInitGL();
            delete instance;
            return failedInstance();
        }
        return fromPointer(instance);
    } catch (...) {
        if (initCalled) {
            // A throwing DeInitGL is swallowed, so the instance is still deleted and the failure
            // pointer is still returned.
            try {
                instance->DeInitGL();
            } catch (...) {
            }
        }
        delete instance;
        return failedInstance();
    }
}

// ---- Prototype calls: the prototype exists ----------------------------------------------------

FFMixed initialise(const Call&) {
    return fromUInt(FF_SUCCESS);
}

FFMixed getPluginCaps(const Call& call) {
    // Unknown capability codes answer FF_FALSE rather than failing, so a host probing a capability
    // the module does not know reads it as unsupported.
    const CFFGLPlugin* plugin = call.plugin;
    switch (call.input.UIntValue) {
        case FF_CAP_SET_TIME:
            return fromUInt(plugin->IsTimeSupported() ? FF_TRUE : FF_FALSE);
        case FF_CAP_MINIMUM_INPUT_FRAMES:
            return fromUInt(plugin->GetMinInputs());
        case FF_CAP_MAXIMUM_INPUT_FRAMES:
            return fromUInt(plugin->GetMaxInputs());
        case FF_CAP_TOP_LEFT_TEXTURE_ORIENTATION:
            return fromUInt(plugin->IsTopLeftTextureOrientationSupported() ? FF_TRUE : FF_FALSE);
        default:
            return fromUInt(FF_FALSE);
    }
}

FFMixed getNumParameters(const Call& call) {
    return fromUInt(call.plugin->GetNumParams());
}

FFMixed getParameterName(const Call& call) {
    return fromPointer(call.plugin->GetParamName(call.index()));
}

FFMixed getParameterDefault(const Call& call) {
    const CFFGLPlugin* plugin = call.plugin;
    // The index is checked here because the answer's form depends on the type. Text defaults
    // answer a pointer, every other type answers the float's bits, and an out-of-range index fails
    // as the row's kind.
    if (call.index() >= plugin->GetNumParams()) return call.failed();
    if (plugin->GetParamType(call.index()) == FF_TYPE_TEXT) {
        return fromPointer(plugin->GetParamDefaultText(call.index()));
    }
    return fromFloat(plugin->GetParamDefault(call.index()));
}

FFMixed getParameterType(const Call& call) {
    return fromUInt(call.plugin->GetParamType(call.index()));
}

FFMixed getNumParameterElements(const Call& call) {
    if (call.index() >= call.plugin->GetNumParams()) return call.failed();
    return fromUInt(call.plugin->GetNumParamElements(call.index()));
}

FFMixed getParameterElementName(const Call& call) {
    const auto* ref = call.record<const ElementRefStruct>();
    if (ref == nullptr) return call.failed();
    // Both numbers go to GetParamElementName as the host sent them, and its answer is returned as
    // the pointer.
    return fromPointer(call.plugin->GetParamElementName(ref->ParameterNumber, ref->ElementNumber));
}

FFMixed getParameterElementValue(const Call& call) {
    const auto* ref = call.record<const ElementRefStruct>();
    float value = 0.0f;
    if (ref == nullptr ||
        !call.plugin->GetParamElementValue(ref->ParameterNumber, ref->ElementNumber, value)) {
        return call.failed();
    }
    return fromFloat(value);
}

FFMixed getRange(const Call& call) {
    auto* request = call.record<GetRangeStruct>();
    if (request == nullptr) return call.failed();
    // Starts at 0 to 1, and is written back into the host's record only when GetParamRange accepts
    // the parameter number. On failure the record is left untouched.
    RangeStruct range{0.0f, 1.0f};
    if (!call.plugin->GetParamRange(request->parameterNumber, range)) return call.failed();
    request->range = range;
    return fromUInt(FF_SUCCESS);
}

FFMixed getParamGroup(const Call& call) {
    const auto* request = call.record<const GetStringStruct>();
    if (request == nullptr) return call.failed();
    // The group is copied into the host's buffer rather than returned as a pointer. If
    // GetParamGroup answers an empty string, nothing is copied and the call still succeeds.
    return copyString(request, call.plugin->GetParamGroup(request->parameterNumber));
}

FFMixed getPluginShortName(const Call& call) {
    return fromPointer(call.plugin->GetShortName());
}

// ---- Instance calls: the instance is not null -------------------------------------------------

FFMixed connectInstance(CFFGLPlugin* instance) {
    // The connected flag follows only a successful Connect. A refused Connect leaves the instance
    // unconnected, and processOpenGL will try again on the next frame.
    const FFResult result = instance->Connect();
    if (result == FF_SUCCESS) instance->SetConnected(true);
    return fromUInt(result);
}

FFMixed connect(const Call& call) {
    return connectInstance(call.plugin);
}

FFMixed disconnect(const Call& call) {
    CFFGLPlugin* instance = call.plugin;
    const FFResult result = instance->Disconnect();
    if (result == FF_SUCCESS) instance->SetConnected(false);
    return fromUInt(result);
}

FFMixed deInstantiateGL(const Call& call) {
    CFFGLPlugin* instance = call.plugin;
    try {
        // Disconnect is sent only to an instance still marked connected. Its result is ignored,
        // because the instance is deleted whatever it answers.
        if (instance->IsConnected()) {
            instance->Disconnect();
            instance->SetConnected(false);
        }
        instance->DeInitGL();
    } catch (...) {
        // The instance goes all the same; the host will not call it again.
    }
    delete instance;
    return fromUInt(FF_SUCCESS);
}

FFMixed processOpenGL(const Call& call) {
    auto* frame = call.record<ProcessOpenGLStruct>();
    if (frame == nullptr) return call.failed();
    // An instance the host never connected is connected on its first frame. Whatever Connect
    // answers, the frame is then processed, and a refused connect is tried again on the next
    // frame.
    if (!call.plugin->IsConnected()) connectInstance(call.plugin);
    return fromUInt(call.plugin->ProcessOpenGL(frame));
}

FFMixed resize(const Call& call) {
    // A null record reaches Resize as it is, and the base Resize fails it without changing the
    // viewport.
    return fromUInt(call.plugin->Resize(call.record<const FFGLViewportStruct>()));
}

FFMixed getParameterDisplay(const Call& call) {
    return fromPointer(call.plugin->GetParameterDisplay(call.index()));
}

// To the text setter when the parameter's registered type is text, else to the float setter.
FFMixed setParameter(const Call& call) {
    const auto* request = call.record<const SetParameterStruct>();
    if (request == nullptr) return call.failed();
    CFFGLPlugin* instance = call.plugin;
    const FFUInt32 index = request->ParameterNumber;
    if (index >= instance->GetNumParams()) return call.failed();
    // The registered type decides how the value is read. Text parameters take NewParameterValue as
    // a char pointer. Every other type takes it as a float's bit pattern: the bits of 0.5f arrive
    // in UIntValue, and SetFloatParameter receives 0.5.
    if (instance->GetParamType(index) == FF_TYPE_TEXT) {
        return fromUInt(instance->SetTextParameter(
            index, static_cast<const char*>(request->NewParameterValue.PointerValue)));
    }
    return fromUInt(
        instance->SetFloatParameter(index, ffBitsToFloat(request->NewParameterValue.UIntValue)));
}

FFMixed getParameter(const Call& call) {
    CFFGLPlugin* instance = call.plugin;
    if (call.index() >= instance->GetNumParams()) return call.failed();
    // Mirrors setParameter: text parameters answer their text pointer, and every other type
    // answers its float as bits.
    if (instance->GetParamType(call.index()) == FF_TYPE_TEXT) {
        return fromPointer(instance->GetTextParameter(call.index()));
    }
    return fromFloat(instance->GetFloatParameter(call.index()));
}

FFMixed getInputStatus(const Call& call) {
    return fromUInt(call.plugin->GetInputStatus(call.index()));
}

FFMixed setTime(const Call& call) {
    // The host passes the time as a pointer to a double, not in the 32-bit slot.
    const auto* time = call.record<const double>();
    if (time == nullptr) return call.failed();
    return fromUInt(call.plugin->SetTime(*time));
}

FFMixed setBeatInfo(const Call& call) {
    const auto* beat = call.record<const SetBeatinfoStruct>();
    if (beat == nullptr) return call.failed();
    call.plugin->SetBeatInfo(beat->bpm, beat->barPhase);
    return fromUInt(FF_SUCCESS);
}

FFMixed setHostInfo(const Call& call) {
    const auto* host = call.record<const SetHostinfoStruct>();
    if (host == nullptr) return call.failed();
    call.plugin->SetHostInfo(host->name, host->version);
    return fromUInt(FF_SUCCESS);
}

FFMixed setSampleRate(const Call& call) {
    // The sample rate is the input value itself, not a pointer.
    call.plugin->SetSampleRate(call.input.UIntValue);
    return fromUInt(FF_SUCCESS);
}

FFMixed setParameterElementValue(const Call& call) {
    const auto* request = call.record<const SetParameterElementValueStruct>();
    if (request == nullptr) return call.failed();
    const bool stored =
        call.plugin->SetParamElementValue(request->ParameterNumber, request->ElementNumber,
                                          ffBitsToFloat(request->NewParameterValue.UIntValue));
    // SetParamElementValue's bool becomes FF_SUCCESS or FF_FAIL.
    return fromUInt(stored ? FF_SUCCESS : FF_FAIL);
}

FFMixed getParamDisplayName(const Call& call) {
    const auto* request = call.record<const GetStringStruct>();
    if (request == nullptr) return call.failed();
    // The display name is the registered name, copied into the host's buffer the same way as the
    // group.
    return copyString(request, call.plugin->GetParamName(request->parameterNumber));
}

FFMixed getParameterEvents(const Call&) {
    // No parameter events to report: nothing is written.
    return fromUInt(FF_SUCCESS);
}

FFMixed enablePluginCap(const Call& call) {
    // Only the top-left texture orientation capability can be enabled, and only when the plug-in
    // declared support for it. Every other request fails.
    if (call.input.UIntValue == FF_CAP_TOP_LEFT_TEXTURE_ORIENTATION &&
        call.plugin->IsTopLeftTextureOrientationSupported()) {
        return fromUInt(FF_SUCCESS);
    }
    return fail();
}

// ---- The dispatch ---------------------------------------------------------------------------

using Handler = FFMixed (*)(const Call&);

// The handler of each row of ffgl::kFunctionCodes, in the same order.
#define VYRFX_HANDLER(code, name, scope, input, answer, context, handler) &handler,
// Built from the same row macro as ffgl::kFunctionCodes, so the handler at position i belongs to
// row i. The static_assert catches a row that has no handler.
constexpr Handler kHandlers[] = {VYRFX_FFGL_FUNCTION_CODES(VYRFX_HANDLER)};
#undef VYRFX_HANDLER
static_assert(sizeof kHandlers / sizeof kHandlers[0] == ffgl::kFunctionCodeCount,
              "one handler per function code");

FFMixed dispatch(FFGLDispatch& module, const ffgl::FunctionCode& row, FFMixed input,
                 FFInstanceID instanceID) {
    // row must point into ffgl::kFunctionCodes, because its offset from the table's start selects
    // the handler.
    const Handler handler = kHandlers[static_cast<std::size_t>(&row - ffgl::kFunctionCodes)];
    Call call{module, input, nullptr, row.answer};
    switch (row.scope) {
        // Module and Retired rows get a null plug-in, so their handlers must not touch
        // call.plugin.
        case ffgl::Scope::Module:
        case ffgl::Scope::Retired:
            break;
        case ffgl::Scope::Prototype: {
            // Held until the handler has answered, so that code 2 on another thread cannot
            // delete the prototype under it.
            std::lock_guard<fx::SpinLock> lock(Access::lock(module));
            call.plugin = Access::prototypeLocked(module);
            // A module whose factory fails answers every prototype query with its row's failure.
            if (call.plugin == nullptr) return call.failed();
            return handler(call);
        }
        case ffgl::Scope::Instance:
            call.plugin = static_cast<CFFGLPlugin*>(instanceID);
            // A null instance fails with FF_FAIL whatever the row's answer kind.
            if (call.plugin == nullptr) return fail();
            break;
    }
    return handler(call);
}

}  // namespace

FFMixed FFGLDispatch::call(FFUInt32 functionCode, FFMixed inputValue,
                           FFInstanceID instance) noexcept {
    const ffgl::FunctionCode* row = ffgl::findFunctionCode(functionCode);
    // Every unknown code.
    if (row == nullptr) return fail();
    try {
        // An exception thrown while the prototype lock is held releases the lock as the lock_guard
        // unwinds, before it is caught here.
        return dispatch(*this, *row, inputValue, instance);
    } catch (...) {
        // Nothing may cross the host boundary as an exception: the call fails as its kind of
        // answer fails (a failed instantiation still reads as the failure pointer).
        return failureOf(row->answer);
    }
}

bool FFGLDispatch::hasPrototype() const noexcept {
    // Takes the lock, so it may briefly wait for a query or a creation running on another thread.
    return Access::hasPrototype(*this);
}
