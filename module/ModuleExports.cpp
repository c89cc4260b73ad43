// The two functions the module exports: plugMain and SetLogCallback, with C linkage and
// undecorated names. Nothing else of the module is visible to the host.
//
// plugMain may be called from several threads at once under the rules written at FFGLDispatch
// (ffgl/FFGLPluginMain.h): an instance's calls on the thread that has its GL context current,
// the queries without an instance from any thread. SetLogCallback may be called from any thread
// at any time; it needs no GL context.
#include "base/Diagnostics.h"
#include "ffgl/FFGLTypes.h"
#include "module/ModuleRegistration.h"

#if defined(_WIN32)
#define VYRFX_EXPORT __declspec(dllexport)
#define VYRFX_CALL __stdcall
#else
#define VYRFX_EXPORT __attribute__((visibility("default")))
#define VYRFX_CALL
#endif

extern "C" {

VYRFX_EXPORT FFMixed VYRFX_CALL plugMain(FFUInt32 functionCode, FFMixed inputValue,
                                         FFInstanceID instanceID) {
    return fx::moduleMain(functionCode, inputValue, instanceID);
}

VYRFX_EXPORT void VYRFX_CALL SetLogCallback(fx::HostLogFunction fn) {
    fx::setHostLogFunction(fn);
}

}  // extern "C"
