#include "gl/GlEntryPoints.h"

#include <cstdint>
#include <mutex>

#include "base/SpinLock.h"
#include "gl/GlTestSeams.h"

#if !defined(_WIN32)
#include <dlfcn.h>
#endif

namespace fx {

GlEntryPoints gl;

const char* const kGlEntryPointNames[kGlEntryPointCount] = {
#define VYRFX_GL_NAME_SLOT(ret, name, params) #name,
    VYRFX_GL_ENTRY_POINTS(VYRFX_GL_NAME_SLOT)
#undef VYRFX_GL_NAME_SLOT
};

namespace {

enum LoadOutcome { kNeverLoaded = 0, kLoaded = 1, kLoadFailed = 2 };

// The table, the loader's outcome and the once-only guard change only under gLoadLock. Two
// threads instantiating at once thus load the table once, and a thread that finds the guard set
// sees the table the other thread filled. Once loaded the table is never written again, so
// frames read it without the lock.
SpinLock gLoadLock;
LoadOutcome gOutcome = kNeverLoaded;
bool gAttempted = false;
bool gSucceeded = false;

GlProcSource gDriverOverride = nullptr;
GlProcSource gLibraryOverride = nullptr;
GlProcSource gResolverOverride = nullptr;

#if defined(_WIN32)

// The system GL library, loaded on first need and kept for the life of the process (the handle
// is kept even when null, so the load is never tried twice).
HMODULE systemGlLibrary() {
    static const HMODULE handle = LoadLibraryA("opengl32.dll");
    return handle;
}

void* driverProc(const char* name) {
    return reinterpret_cast<void*>(wglGetProcAddress(name));
}

void* libraryProc(const char* name) {
    const HMODULE handle = systemGlLibrary();
    if (handle == nullptr) return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(handle, name));
}

#else

using ProcAddressFunction = void (*(*)(const GLubyte*))();

struct SystemGlLibrary {
    void* handle = nullptr;
    ProcAddressFunction getProcAddress = nullptr;
};

// libGL is opened once and never closed. Under glvnd its glXGetProcAddressARB hands out
// dispatch stubs that serve the current context whether GLX or EGL made it.
const SystemGlLibrary& systemGlLibrary() {
    static const SystemGlLibrary library = [] {
        SystemGlLibrary lib;
        lib.handle = dlopen("libGL.so.1", RTLD_NOW | RTLD_LOCAL);
        if (lib.handle == nullptr) lib.handle = dlopen("libGL.so", RTLD_NOW | RTLD_LOCAL);
        if (lib.handle != nullptr) {
            void* sym = dlsym(lib.handle, "glXGetProcAddressARB");
            if (sym == nullptr) sym = dlsym(lib.handle, "glXGetProcAddress");
            lib.getProcAddress = reinterpret_cast<ProcAddressFunction>(sym);
        }
        return lib;
    }();
    return library;
}

// glvnd hands out working-looking stubs, and libGL exports every name, even when no context
// is current; calls through them then do nothing. Like wglGetProcAddress without a context,
// resolve nothing until a context is current (glGetString answers null without one).
bool hasCurrentContext() {
    return glGetString(GL_VERSION) != nullptr;
}

void* driverProc(const char* name) {
    const SystemGlLibrary& lib = systemGlLibrary();
    if (lib.getProcAddress == nullptr || !hasCurrentContext()) return nullptr;
    return reinterpret_cast<void*>(lib.getProcAddress(reinterpret_cast<const GLubyte*>(name)));
}

void* libraryProc(const char* name) {
    const SystemGlLibrary& lib = systemGlLibrary();
    if (lib.handle == nullptr || !hasCurrentContext()) return nullptr;
    return dlsym(lib.handle, name);
}

#endif

// Answers some drivers give for a name they do not know instead of null.
bool isDriverFailureValue(void* proc) {
    const auto value = reinterpret_cast<std::uintptr_t>(proc);
    return value <= 3 || value == ~std::uintptr_t{0};
}

}  // namespace

void* resolveGlProcFrom(const char* name, GlProcSource driver, GlProcSource library) {
    void* proc = driver != nullptr ? driver(name) : nullptr;
    if (!isDriverFailureValue(proc)) return proc;
    return library != nullptr ? library(name) : nullptr;
}

void* resolveGlProc(const char* name) {
    return resolveGlProcFrom(name, gDriverOverride != nullptr ? gDriverOverride : driverProc,
                             gLibraryOverride != nullptr ? gLibraryOverride : libraryProc);
}

namespace {

// loadGlEntryPoints with gLoadLock held.
bool loadLocked() {
    if (gOutcome == kLoaded) return true;
    const GlProcSource resolve = gResolverOverride != nullptr ? gResolverOverride : resolveGlProc;
    bool complete = true;
#define VYRFX_GL_LOAD_SLOT(ret, name, params)                      \
    gl.name = reinterpret_cast<decltype(gl.name)>(resolve(#name)); \
    if (gl.name == nullptr) complete = false;
    VYRFX_GL_ENTRY_POINTS(VYRFX_GL_LOAD_SLOT)
#undef VYRFX_GL_LOAD_SLOT
    gOutcome = complete ? kLoaded : kLoadFailed;
    return complete;
}

}  // namespace

bool loadGlEntryPoints() {
    std::lock_guard<SpinLock> lock(gLoadLock);
    return loadLocked();
}

bool ensureGlEntryPoints() {
    std::lock_guard<SpinLock> lock(gLoadLock);
    if (gAttempted) return gSucceeded;
    gAttempted = true;
    gSucceeded = loadLocked();
    return gSucceeded;
}

void setGlProcSourcesForTesting(GlProcSource driver, GlProcSource library) {
    gDriverOverride = driver;
    gLibraryOverride = library;
}

void setGlProcResolverForTesting(GlProcSource resolver) {
    gResolverOverride = resolver;
}

GlLoadStateForTesting saveGlLoadStateForTesting() {
    std::lock_guard<SpinLock> lock(gLoadLock);
    GlLoadStateForTesting state;
    state.table = gl;
    state.outcome = gOutcome;
    state.attempted = gAttempted;
    state.succeeded = gSucceeded;
    return state;
}

void restoreGlLoadStateForTesting(const GlLoadStateForTesting& state) {
    std::lock_guard<SpinLock> lock(gLoadLock);
    gl = state.table;
    gOutcome = static_cast<LoadOutcome>(state.outcome);
    gAttempted = state.attempted;
    gSucceeded = state.succeeded;
}

void resetGlLoadStateForTesting() {
    restoreGlLoadStateForTesting(GlLoadStateForTesting{});
}

}  // namespace fx
