/*
 * Gives the base plug-in its default answers to host operations. InitGL and Resize keep the host's
 * viewport. Parameter and frame operations refuse or answer nothing. Time, GL tear-down and
 * connection calls succeed without doing anything. Host info and the sample rate are stored for
 * the accessors. Subclasses override what they support, so a plug-in that lacks an operation still
 * answers every slot.
 */
#include "ffgl/FFGLPlugin.h"

CFFGLPlugin::CFFGLPlugin(bool supportTopLeftTextureOrientation) {
    SetTopLeftTextureOrientationSupported(supportTopLeftTextureOrientation);
}

CFFGLPlugin::~CFFGLPlugin() = default;

FFResult CFFGLPlugin::InitGL(const FFGLViewportStruct* viewport) {
    // A null viewport fails and leaves the stored viewport as it was.
    if (viewport == nullptr) return FF_FAIL;
    currentViewport = *viewport;
    return FF_SUCCESS;
}

FFResult CFFGLPlugin::DeInitGL() {
    return FF_SUCCESS;
}

const char* CFFGLPlugin::GetParameterDisplay(FFUInt32) {
    return nullptr;
}

FFResult CFFGLPlugin::SetFloatParameter(FFUInt32, float) {
    return FF_FAIL;
}

FFResult CFFGLPlugin::SetTextParameter(FFUInt32, const char*) {
    return FF_FAIL;
}

float CFFGLPlugin::GetFloatParameter(FFUInt32) {
    return 0.0f;
}

const char* CFFGLPlugin::GetTextParameter(FFUInt32) {
    return nullptr;
}

FFResult CFFGLPlugin::ProcessOpenGL(ProcessOpenGLStruct*) {
    return FF_FAIL;
}

FFResult CFFGLPlugin::SetTime(double) {
    return FF_SUCCESS;
}

void CFFGLPlugin::SetBeatInfo(float, float) {}

void CFFGLPlugin::SetHostInfo(const char* name, const char* version) {
    // Null pointers from the host are stored as empty strings, so GetHostName and GetHostVersion
    // always return a usable string.
    hostName = name != nullptr ? name : "";
    hostVersion = version != nullptr ? version : "";
}

void CFFGLPlugin::SetSampleRate(FFUInt32 rate) {
    sampleRate = rate;
}

FFUInt32 CFFGLPlugin::GetInputStatus(FFUInt32 index) {
    // Every index below GetMaxInputs reports in use: with two maximum inputs, indices 0 and 1
    // answer FF_INPUT_INUSE and index 2 answers FF_FAIL.
    return index < GetMaxInputs() ? FF_INPUT_INUSE : FF_FAIL;
}

const char* CFFGLPlugin::GetShortName() {
    return nullptr;
}

FFResult CFFGLPlugin::Connect() {
    return FF_SUCCESS;
}

FFResult CFFGLPlugin::Disconnect() {
    return FF_SUCCESS;
}

FFResult CFFGLPlugin::Resize(const FFGLViewportStruct* viewport) {
    if (viewport == nullptr) return FF_FAIL;
    currentViewport = *viewport;
    return FF_SUCCESS;
}
