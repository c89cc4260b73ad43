#include "ffgl/FFGLPluginMain.h"

#include <cstdint>
#include <new>

#include "ffgl/FFGLPluginMainTestSeams.h"
#include "gl/GlEntryPoints.h"

namespace {

const FFGLPluginRegistration* gRegistrationOverride = nullptr;
bool (*gGlLoaderOverride)() = nullptr;

// The module-wide instance that answers queries made without an instance. It never gets GL.
CFFGLPlugin* gPrototype = nullptr;

const FFGLPluginRegistration& registration() {
    return gRegistrationOverride != nullptr ? *gRegistrationOverride : ffglPluginRegistration();
}

bool loadGl() {
    return gGlLoaderOverride != nullptr ? gGlLoaderOverride() : fx::ensureGlEntryPoints();
}

FFMixed fromUInt(FFUInt32 value) {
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

// Answers a host reads as an address: a text or a record.
bool answersPointer(FFUInt32 code) {
    switch (code) {
        case FF_GET_INFO:
        case FF_GET_EXTENDED_INFO:
        case FF_GET_PARAMETER_NAME:
        case FF_GET_PARAMETER_DISPLAY:
        case FF_GET_PARAMETER_ELEMENT_NAME:
        case FF_GET_PLUGIN_SHORT_NAME:
            return true;
        default:
            return false;
    }
}

// A failed query: null where the answer is a pointer (the FF_FAIL value would be a wild
// address), FF_FAIL where it is a status or a number.
FFMixed failed(FFUInt32 code) {
    return answersPointer(code) ? fromPointer(nullptr) : fail();
}

FFMixed fromFloat(float value) {
    return fromUInt(ffFloatToBits(value));
}

// A failed instantiation answers the pointer value 0xFFFFFFFF, never null.
FFMixed failedInstance() {
    return fromPointer(reinterpret_cast<void*>(static_cast<std::uintptr_t>(FF_FAIL)));
}

CFFGLPlugin* createInstance() {
    FFGLFactory factory = registration().factory;
    if (factory == nullptr) return nullptr;
    CFFGLPlugin* instance = nullptr;
    if (factory(&instance) != FF_SUCCESS) {
        // A factory that failed owns nothing it may have handed back.
        return nullptr;
    }
    return instance;
}

CFFGLPlugin* prototype() {
    if (gPrototype == nullptr) gPrototype = createInstance();
    return gPrototype;
}

void deletePrototype() {
    delete gPrototype;
    gPrototype = nullptr;
}

// Copies at most maxToWrite characters of `text` into the host's buffer, without a NUL.
FFMixed copyString(const GetStringStruct* request, const char* text) {
    if (request == nullptr || request->stringBuffer.maxToWrite == 0 ||
        request->stringBuffer.address == nullptr || text == nullptr) {
        return fail();
    }
    char* out = request->stringBuffer.address;
    FFUInt32 written = 0;
    while (written < request->stringBuffer.maxToWrite && text[written] != '\0') {
        out[written] = text[written];
        ++written;
    }
    return fromUInt(FF_SUCCESS);
}

FFMixed capability(FFUInt32 code) {
    CFFGLPlugin* plugin = prototype();
    if (plugin == nullptr) return fail();
    switch (code) {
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

// Applies every registered default through the instance's own setters.
bool applyDefaults(CFFGLPlugin* instance) {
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
FFMixed instantiateGL(const FFGLViewportStruct* viewport) {
    if (viewport == nullptr) return failedInstance();
    CFFGLPlugin* instance = createInstance();
    if (instance == nullptr) return failedInstance();

    bool initCalled = false;
    try {
        if (!applyDefaults(instance) || !loadGl()) {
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
            try {
                instance->DeInitGL();
            } catch (...) {
            }
        }
        delete instance;
        return failedInstance();
    }
}

FFMixed deinstantiateGL(CFFGLPlugin* instance) {
    try {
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

FFMixed connect(CFFGLPlugin* instance) {
    const FFResult result = instance->Connect();
    if (result == FF_SUCCESS) instance->SetConnected(true);
    return fromUInt(result);
}

FFMixed disconnect(CFFGLPlugin* instance) {
    const FFResult result = instance->Disconnect();
    if (result == FF_SUCCESS) instance->SetConnected(false);
    return fromUInt(result);
}

FFMixed setParameter(CFFGLPlugin* instance, const SetParameterStruct* request) {
    if (request == nullptr) return fail();
    const FFUInt32 index = request->ParameterNumber;
    if (index >= instance->GetNumParams()) return fail();
    if (instance->GetParamType(index) == FF_TYPE_TEXT) {
        return fromUInt(instance->SetTextParameter(
            index, static_cast<const char*>(request->NewParameterValue.PointerValue)));
    }
    return fromUInt(
        instance->SetFloatParameter(index, ffBitsToFloat(request->NewParameterValue.UIntValue)));
}

FFMixed getParameter(CFFGLPlugin* instance, FFUInt32 index) {
    if (index >= instance->GetNumParams()) return fail();
    if (instance->GetParamType(index) == FF_TYPE_TEXT) {
        return fromPointer(instance->GetTextParameter(index));
    }
    return fromFloat(instance->GetFloatParameter(index));
}

// Calls that need an instance, with the instance already checked.
FFMixed instanceCall(CFFGLPlugin* instance, FFUInt32 code, FFMixed input) {
    switch (code) {
        case FF_DEINSTANTIATE_GL:
            return deinstantiateGL(instance);
        case FF_PROCESS_OPENGL: {
            auto* frame = static_cast<ProcessOpenGLStruct*>(input.PointerValue);
            if (frame == nullptr) return fail();
            if (!instance->IsConnected()) connect(instance);
            return fromUInt(instance->ProcessOpenGL(frame));
        }
        case FF_CONNECT:
            return connect(instance);
        case FF_DISCONNECT:
            return disconnect(instance);
        case FF_RESIZE:
            return fromUInt(
                instance->Resize(static_cast<const FFGLViewportStruct*>(input.PointerValue)));
        case FF_GET_PARAMETER_DISPLAY:
            return fromPointer(instance->GetParameterDisplay(input.UIntValue));
        case FF_SET_PARAMETER:
            return setParameter(instance,
                                static_cast<const SetParameterStruct*>(input.PointerValue));
        case FF_GET_PARAMETER:
            return getParameter(instance, input.UIntValue);
        case FF_GET_INPUT_STATUS:
            return fromUInt(instance->GetInputStatus(input.UIntValue));
        case FF_SET_TIME: {
            const auto* time = static_cast<const double*>(input.PointerValue);
            if (time == nullptr) return fail();
            return fromUInt(instance->SetTime(*time));
        }
        case FF_SET_BEAT_INFO: {
            const auto* beat = static_cast<const SetBeatinfoStruct*>(input.PointerValue);
            if (beat == nullptr) return fail();
            instance->SetBeatInfo(beat->bpm, beat->barPhase);
            return fromUInt(FF_SUCCESS);
        }
        case FF_SET_HOST_INFO: {
            const auto* host = static_cast<const SetHostinfoStruct*>(input.PointerValue);
            if (host == nullptr) return fail();
            instance->SetHostInfo(host->name, host->version);
            return fromUInt(FF_SUCCESS);
        }
        case FF_SET_SAMPLE_RATE:
            instance->SetSampleRate(input.UIntValue);
            return fromUInt(FF_SUCCESS);
        case FF_SET_PARAMETER_ELEMENT_VALUE: {
            const auto* request =
                static_cast<const SetParameterElementValueStruct*>(input.PointerValue);
            if (request == nullptr) return fail();
            const bool stored =
                instance->SetParamElementValue(request->ParameterNumber, request->ElementNumber,
                                               ffBitsToFloat(request->NewParameterValue.UIntValue));
            return fromUInt(stored ? FF_SUCCESS : FF_FAIL);
        }
        case FF_GET_PARAM_DISPLAY_NAME: {
            const auto* request = static_cast<const GetStringStruct*>(input.PointerValue);
            if (request == nullptr) return fail();
            return copyString(request, instance->GetParamName(request->parameterNumber));
        }
        case FF_GET_PARAMETER_EVENTS:
            // No parameter events to report: nothing is written.
            return fromUInt(FF_SUCCESS);
        case FF_ENABLE_PLUGIN_CAP:
            if (input.UIntValue == FF_CAP_TOP_LEFT_TEXTURE_ORIENTATION &&
                instance->IsTopLeftTextureOrientationSupported()) {
                return fromUInt(FF_SUCCESS);
            }
            return fail();
        default:
            return fail();
    }
}

bool isInstanceCall(FFUInt32 code) {
    switch (code) {
        case FF_DEINSTANTIATE_GL:
        case FF_PROCESS_OPENGL:
        case FF_CONNECT:
        case FF_DISCONNECT:
        case FF_RESIZE:
        case FF_GET_PARAMETER_DISPLAY:
        case FF_SET_PARAMETER:
        case FF_GET_PARAMETER:
        case FF_GET_INPUT_STATUS:
        case FF_SET_TIME:
        case FF_SET_BEAT_INFO:
        case FF_SET_HOST_INFO:
        case FF_SET_SAMPLE_RATE:
        case FF_SET_PARAMETER_ELEMENT_VALUE:
        case FF_GET_PARAM_DISPLAY_NAME:
        case FF_GET_PARAMETER_EVENTS:
        case FF_ENABLE_PLUGIN_CAP:
            return true;
        default:
            return false;
    }
}

// Queries answered from the prototype's parameter table.
FFMixed prototypeQuery(FFUInt32 code, FFMixed input) {
    CFFGLPlugin* plugin = prototype();
    if (plugin == nullptr) return failed(code);
    const FFUInt32 index = input.UIntValue;
    switch (code) {
        case FF_GET_NUM_PARAMETERS:
            return fromUInt(plugin->GetNumParams());
        case FF_GET_PARAMETER_NAME:
            return fromPointer(plugin->GetParamName(index));
        case FF_GET_PARAMETER_DEFAULT:
            if (index >= plugin->GetNumParams()) return fail();
            if (plugin->GetParamType(index) == FF_TYPE_TEXT) {
                return fromPointer(plugin->GetParamDefaultText(index));
            }
            return fromFloat(plugin->GetParamDefault(index));
        case FF_GET_PARAMETER_TYPE:
            return fromUInt(plugin->GetParamType(index));
        case FF_GET_NUM_PARAMETER_ELEMENTS:
            if (index >= plugin->GetNumParams()) return fail();
            return fromUInt(plugin->GetNumParamElements(index));
        case FF_GET_PARAMETER_ELEMENT_NAME: {
            const auto* ref = static_cast<const ElementRefStruct*>(input.PointerValue);
            if (ref == nullptr) return failed(code);
            return fromPointer(
                plugin->GetParamElementName(ref->ParameterNumber, ref->ElementNumber));
        }
        case FF_GET_PARAMETER_ELEMENT_VALUE: {
            const auto* ref = static_cast<const ElementRefStruct*>(input.PointerValue);
            float value = 0.0f;
            if (ref == nullptr ||
                !plugin->GetParamElementValue(ref->ParameterNumber, ref->ElementNumber, value)) {
                return fail();
            }
            return fromFloat(value);
        }
        case FF_GET_RANGE: {
            auto* request = static_cast<GetRangeStruct*>(input.PointerValue);
            if (request == nullptr) return fail();
            RangeStruct range{0.0f, 1.0f};
            if (!plugin->GetParamRange(request->parameterNumber, range)) return fail();
            request->range = range;
            return fromUInt(FF_SUCCESS);
        }
        case FF_GET_PARAM_GROUP: {
            const auto* request = static_cast<const GetStringStruct*>(input.PointerValue);
            if (request == nullptr) return fail();
            return copyString(request, plugin->GetParamGroup(request->parameterNumber));
        }
        case FF_GET_PLUGIN_SHORT_NAME:
            return fromPointer(plugin->GetShortName());
        default:
            return fail();
    }
}

FFMixed dispatch(FFUInt32 code, FFMixed input, FFInstanceID instanceID) {
    if (isInstanceCall(code)) {
        auto* instance = static_cast<CFFGLPlugin*>(instanceID);
        if (instance == nullptr) return fail();
        return instanceCall(instance, code, input);
    }
    switch (code) {
        case FF_GET_INFO:
            return fromPointer(&registration().info);
        case FF_GET_EXTENDED_INFO:
            return fromPointer(&registration().extendedInfo);
        case FF_INITIALISE_V2:
            return fromUInt(prototype() != nullptr ? FF_SUCCESS : FF_FAIL);
        case FF_DEINITIALISE:
            deletePrototype();
            return fromUInt(FF_SUCCESS);
        case FF_INSTANTIATE_GL:
            return instantiateGL(static_cast<const FFGLViewportStruct*>(input.PointerValue));
        case FF_GET_PLUGIN_CAPS:
            return capability(input.UIntValue);
        case FF_GET_NUM_PARAMETERS:
        case FF_GET_PARAMETER_NAME:
        case FF_GET_PARAMETER_DEFAULT:
        case FF_GET_PARAMETER_TYPE:
        case FF_GET_NUM_PARAMETER_ELEMENTS:
        case FF_GET_PARAMETER_ELEMENT_NAME:
        case FF_GET_PARAMETER_ELEMENT_VALUE:
        case FF_GET_RANGE:
        case FF_GET_PARAM_GROUP:
        case FF_GET_PLUGIN_SHORT_NAME:
            return prototypeQuery(code, input);
        case FF_GET_PARAMETER_VISIBILITY:
            return fromUInt(1);
        case FF_GET_NUM_ELEMENT_SEPARATORS:
        case FF_GET_NUM_FILE_PARAMETER_EXTENSIONS:
        case FF_GET_PARAMETER_USAGE:
            return fromUInt(0);
        case FF_GET_THUMBNAIL: {
            auto* thumbnail = static_cast<ThumbnailStruct*>(input.PointerValue);
            if (thumbnail != nullptr) {
                thumbnail->width = 0;
                thumbnail->height = 0;
            }
            return fail();
        }
        default:
            // Retired FreeFrame 1 codes and every unknown code.
            return fail();
    }
}

}  // namespace

FFMixed ffglDispatch(FFUInt32 functionCode, FFMixed inputValue, FFInstanceID instance) noexcept {
    try {
        return dispatch(functionCode, inputValue, instance);
    } catch (...) {
        // Nothing may cross the host boundary as an exception. A failed instantiation must
        // still read as the failure pointer.
        return functionCode == FF_INSTANTIATE_GL ? failedInstance() : failed(functionCode);
    }
}

namespace ffgl_test {

void setRegistration(const FFGLPluginRegistration* registrationOverride) {
    deletePrototype();
    gRegistrationOverride = registrationOverride;
}

void setGlLoader(bool (*loader)()) {
    gGlLoaderOverride = loader;
}

CFFGLPlugin* prototype() {
    return gPrototype;
}

}  // namespace ffgl_test
