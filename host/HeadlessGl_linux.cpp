// HeadlessGl with EGL on Mesa's surfaceless platform: no window system, no surface.
#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "host/HeadlessGl.h"

#ifndef EGL_PLATFORM_SURFACELESS_MESA
// Defined only when eglext.h lacks it, so a header's own definition wins; create() passes it as
// the platform to eglGetPlatformDisplay or its EXT form.
#define EGL_PLATFORM_SURFACELESS_MESA 0x31DD
#endif

namespace fxhost {

namespace {

// Names an EGL error code for eglFailure; an unlisted code gets the default text, and the hex
// value printed beside it still shows the code.
const char* eglErrorName(EGLint code) {
    switch (code) {
        case EGL_SUCCESS:
            return "EGL_SUCCESS";
        case EGL_NOT_INITIALIZED:
            return "EGL_NOT_INITIALIZED";
        case EGL_BAD_ACCESS:
            return "EGL_BAD_ACCESS";
        case EGL_BAD_ALLOC:
            return "EGL_BAD_ALLOC";
        case EGL_BAD_ATTRIBUTE:
            return "EGL_BAD_ATTRIBUTE";
        case EGL_BAD_CONFIG:
            return "EGL_BAD_CONFIG";
        case EGL_BAD_CONTEXT:
            return "EGL_BAD_CONTEXT";
        case EGL_BAD_CURRENT_SURFACE:
            return "EGL_BAD_CURRENT_SURFACE";
        case EGL_BAD_DISPLAY:
            return "EGL_BAD_DISPLAY";
        case EGL_BAD_MATCH:
            return "EGL_BAD_MATCH";
        case EGL_BAD_NATIVE_PIXMAP:
            return "EGL_BAD_NATIVE_PIXMAP";
        case EGL_BAD_NATIVE_WINDOW:
            return "EGL_BAD_NATIVE_WINDOW";
        case EGL_BAD_PARAMETER:
            return "EGL_BAD_PARAMETER";
        case EGL_BAD_SURFACE:
            return "EGL_BAD_SURFACE";
        case EGL_CONTEXT_LOST:
            return "EGL_CONTEXT_LOST";
        default:
            return "unknown EGL error";
    }
}

// eglGetError returns the calling thread's last EGL error and resets it, so this must run straight
// after the failing call, once per failure. %04X pads to four hex digits: code 12289 prints as
// 0x3001.
std::string eglFailure(const char* step) {
    const EGLint code = eglGetError();
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%04X", static_cast<unsigned>(code));
    return std::string("headless GL: ") + step + " failed (" + eglErrorName(code) + ", " + hex +
           ")";
}

// True only for a whole token of the space-separated list. For the list "EGL_A_x EGL_A" and the
// name "EGL_A", the first hit is followed by '_', so endOk fails; the search resumes length bytes
// on and accepts the second hit, which ends at '\0'. A null list gives false.
bool hasExtension(const char* list, const char* name) {
    if (list == nullptr) return false;
    const std::size_t length = std::strlen(name);
    for (const char* p = list; (p = std::strstr(p, name)) != nullptr; p += length) {
        const bool startOk = p == list || p[-1] == ' ';
        const bool endOk = p[length] == ' ' || p[length] == '\0';
        if (startOk && endOk) return true;
    }
    return false;
}

using GetPlatformDisplayFn = EGLDisplay(EGLAPIENTRY*)(EGLenum, void*, const EGLAttrib*);
using GetPlatformDisplayExtFn = EGLDisplay(EGLAPIENTRY*)(EGLenum, void*, const EGLint*);

// Copies the looked-up pointer's bits into the wanted function type; a null result stays null, so
// callers can test it in an if.
template <typename Fn>
Fn eglFunction(const char* name) {
    void (*address)() = eglGetProcAddress(name);
    Fn fn = nullptr;
    static_assert(sizeof(fn) == sizeof(address), "function pointers differ in size");
    std::memcpy(&fn, &address, sizeof(fn));
    return fn;
}

// Contexts alive on the shared surfaceless display; the display is terminated with the last.
// EGL hands every caller the same display, so one thread's release() must not terminate it
// while another thread sets up a context on it: create() and release() run under displayLock.
std::mutex displayLock;
// Guarded by displayLock: create() adds one only after its context is current, release() takes one
// away, and eglTerminate runs only when the count reaches zero, because EGL does not count
// eglInitialize calls.
int liveContexts = 0;

}  // namespace

// The lookup handed to HostGl::load; it needs no display, and a null name returns null without
// calling EGL.
void* HeadlessGl::procAddress(const char* name) {
    if (name == nullptr) return nullptr;
    void (*address)() = eglGetProcAddress(name);
    void* result = nullptr;
    static_assert(sizeof(result) == sizeof(address), "function pointers differ in size");
    std::memcpy(&result, &address, sizeof(result));
    return result;
}

// Fails without touching EGL while this object still owns a context. The display steps run under
// displayLock so that another thread's release() cannot terminate the shared display between
// eglInitialize and the count increment.
bool HeadlessGl::create(int major, int minor) {
    if (context_ != nullptr) {
        fail("headless GL: create() called on a live context; release() it first");
        return false;
    }
    std::unique_lock<std::mutex> lock(displayLock);
    const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (!hasExtension(clientExtensions, "EGL_MESA_platform_surfaceless")) {
        fail(
            "headless GL: EGL has no surfaceless platform (EGL_MESA_platform_surfaceless "
            "missing); install Mesa's EGL driver (libegl-mesa0)");
        return false;
    }

    EGLDisplay display = EGL_NO_DISPLAY;
    // The EGL 1.5 entry is tried before the EXT one; their attribute types differ, but both get
    // nullptr.
    if (auto getDisplay = eglFunction<GetPlatformDisplayFn>("eglGetPlatformDisplay")) {
        display = getDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    } else if (auto getDisplayExt =
                   eglFunction<GetPlatformDisplayExtFn>("eglGetPlatformDisplayEXT")) {
        display = getDisplayExt(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    } else {
        fail("headless GL: EGL offers neither eglGetPlatformDisplay nor eglGetPlatformDisplayEXT");
        return false;
    }
    if (display == EGL_NO_DISPLAY) {
        fail(eglFailure("eglGetPlatformDisplay(surfaceless)"));
        return false;
    }
    EGLint eglMajor = 0;
    EGLint eglMinor = 0;
    if (eglInitialize(display, &eglMajor, &eglMinor) != EGL_TRUE) {
        fail(eglFailure("eglInitialize on the surfaceless display"));
        return false;
    }
    // From here on a failure must undo the initialisation when no other context uses it.
    auto abandon = [&](const std::string& message) {
        fail(message);
        if (liveContexts == 0) eglTerminate(display);
        return false;
    };
    if (!hasExtension(eglQueryString(display, EGL_EXTENSIONS), "EGL_KHR_surfaceless_context")) {
        return abandon(
            "headless GL: the EGL display cannot make a context current without a "
            "surface (EGL_KHR_surfaceless_context missing)");
    }
    // The bound API is per-thread EGL state that eglCreateContext reads, so it is set before the
    // context is made.
    if (eglBindAPI(EGL_OPENGL_API) != EGL_TRUE) {
        return abandon(eglFailure("eglBindAPI(EGL_OPENGL_API)"));
    }
    // Colour sizes in eglChooseConfig are minimums, so any config with 8 or more bits per channel
    // and desktop OpenGL rendering qualifies.
    const EGLint configAttributes[] = {EGL_RENDERABLE_TYPE,
                                       EGL_OPENGL_BIT,
                                       EGL_SURFACE_TYPE,
                                       EGL_PBUFFER_BIT,
                                       EGL_RED_SIZE,
                                       8,
                                       EGL_GREEN_SIZE,
                                       8,
                                       EGL_BLUE_SIZE,
                                       8,
                                       EGL_ALPHA_SIZE,
                                       8,
                                       EGL_NONE};
    EGLConfig config = nullptr;
    EGLint configCount = 0;
    if (eglChooseConfig(display, configAttributes, &config, 1, &configCount) != EGL_TRUE) {
        return abandon(eglFailure("eglChooseConfig"));
    }
    if (configCount < 1) {
        return abandon("headless GL: no EGL config renders desktop OpenGL with RGBA8");
    }
    // major and minor pass straight through: create(3, 3) asks for OpenGL 3.3 core, and a driver
    // that cannot give it returns EGL_NO_CONTEXT.
    const EGLint contextAttributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                                        major,
                                        EGL_CONTEXT_MINOR_VERSION,
                                        minor,
                                        EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                        EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                        EGL_NONE};
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttributes);
    if (context == EGL_NO_CONTEXT) {
        return abandon(eglFailure(("eglCreateContext(OpenGL " + std::to_string(major) + "." +
                                   std::to_string(minor) + " core)")
                                      .c_str()));
    }
    if (eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context) != EGL_TRUE) {
        // The message is built before eglDestroyContext, which could replace the thread's pending
        // error code.
        const std::string message = eglFailure("eglMakeCurrent with no surface");
        eglDestroyContext(display, context);
        return abandon(message);
    }
    display_ = display;
    context_ = context;
    ++liveContexts;
    // The lock is dropped before finishCreate because a failure there calls release(), which locks
    // displayLock itself; std::mutex is not recursive, so holding it would deadlock.
    lock.unlock();
    if (!finishCreate(major, minor)) {
        // error_ is copied out and written back around release() so the caller reads
        // finishCreate's reason.
        const std::string message = error_;
        release();
        error_ = message;
        return false;
    }
    return true;
}

// Binds the OpenGL API again because that binding belongs to the calling thread, which may differ
// from the one that ran create(); success clears error_.
bool HeadlessGl::makeCurrent() {
    if (context_ == nullptr) {
        fail("headless GL: makeCurrent() on a context that was not created");
        return false;
    }
    if (eglBindAPI(EGL_OPENGL_API) != EGL_TRUE ||
        eglMakeCurrent(static_cast<EGLDisplay>(display_), EGL_NO_SURFACE, EGL_NO_SURFACE,
                       static_cast<EGLContext>(context_)) != EGL_TRUE) {
        fail(eglFailure("eglMakeCurrent"));
        return false;
    }
    error_.clear();
    return true;
}

// Does nothing before create() has stored a display; otherwise it releases whatever context is
// current on this thread, not only this object's.
void HeadlessGl::doneCurrent() {
    if (display_ == nullptr) return;
    eglMakeCurrent(static_cast<EGLDisplay>(display_), EGL_NO_SURFACE, EGL_NO_SURFACE,
                   EGL_NO_CONTEXT);
}

// Only the context-owning branch takes displayLock and touches EGL; the field resets run on every
// call, so a second release() just resets again.
void HeadlessGl::release() {
    if (context_ != nullptr) {
        std::lock_guard<std::mutex> lock(displayLock);
        EGLDisplay display = static_cast<EGLDisplay>(display_);
        if (eglGetCurrentContext() == static_cast<EGLContext>(context_)) {
            eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        }
        eglDestroyContext(display, static_cast<EGLContext>(context_));
        // The last context on the display terminates it, and eglReleaseThread frees this thread's
        // EGL state; with other contexts left, the display stays initialised.
        if (--liveContexts == 0) {
            eglTerminate(display);
            eglReleaseThread();
        }
    }
    display_ = nullptr;
    context_ = nullptr;
    window_ = nullptr;
    gl_ = HostGl{};
    major_ = 0;
    minor_ = 0;
    version_.clear();
    renderer_.clear();
}

}  // namespace fxhost
