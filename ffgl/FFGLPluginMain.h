// The dispatch behind the exported plugMain: one FFGL module as hosts reach it, made from what
// the module declares (its registration) and handed that registration by the module's top, which
// alone knows the effect and the GL layer, as a plug-in's entry hands its factory down.
#pragma once

#include "base/SpinLock.h"
#include "ffgl/FFGLPlugin.h"
#include "ffgl/FFGLTypes.h"

// Creates one plug-in instance into *instance; FF_SUCCESS or FF_FAIL (nothing created).
using FFGLFactory = FFResult (*)(CFFGLPlugin** instance);

// Prepares the process for GL instances; true when it is ready. Called at every GL
// instantiation, after the new instance's defaults are applied and before its InitGL, on the
// host's GL thread with the host's context current; whatever it loads it loads once per process
// and it answers the same from then on. False refuses the instance.
using FFGLPrepareGL = bool (*)();

// What a module declares to hosts, constant from load on.
struct FFGLPluginRegistration {
    PluginInfoStruct info;
    PluginExtendedInfoStruct extendedInfo;
    FFGLFactory factory;
    FFGLPrepareGL prepareGL;  // null: nothing to prepare
};

// One module's answers to host calls: its registration, which it reads and never owns (it must
// outlive the dispatch), and its prototype, the module-wide instance that answers queries made
// without an instance. The module keeps one for the process; tests make their own.
//
// Threads and GL contexts. The module starts no threads. Any number of host threads may call at
// once, each with its own GL context, as long as every instance is driven by one thread at a
// time. What each code needs is the `context` column of ffgl/FFGLFunctionCodes.h:
// - Context::NewInstance (InstantiateGL, 18): the new instance's GL context current on the
//   calling thread: the instance builds its GL objects there, and the first call in the process
//   resolves the GL entry points from it (through the registration's prepareGL).
// - Context::Instance (ProcessOpenGL 17, DeInstantiateGL 19): the instance's own context
//   current, on the one thread that drives the instance.
// - Context::None with an instance: no GL call; on the thread that drives the instance, never
//   two calls for one instance at once.
// - Context::None without an instance, and every unknown code: no GL, any thread, also while
//   other threads drive instances. Texts the prototype answers (5, 6, 33, 35) stay valid until
//   Deinitialise (2), which a host sends after its last other call.
// Process-wide state and how it is kept safe:
// - the prototype: created, queried and deleted under the dispatch's lock;
// - the GL entry-point table and its once-only guard: filled under the loader's lock by the
//   first InstantiateGL, read without a lock afterwards (gl/GlEntryPoints.h);
// - the clock's start and the fixed step: initialised once, thread-safely (framework/Clock.h);
// - the host's log function: one atomic pointer (base/Diagnostics.h);
// - the registration: constant from load on.
//
// No destructor: the dispatch a module keeps for the process is constant-initialised and never
// torn down, so the module file registers nothing to run at exit. The prototype is deleted by
// Deinitialise (2) only, which hosts (and tests) send after their last call.
class FFGLDispatch {
  public:
    explicit constexpr FFGLDispatch(const FFGLPluginRegistration& registration) noexcept
        : registration_(&registration) {}
    FFGLDispatch(const FFGLDispatch&) = delete;
    FFGLDispatch& operator=(const FFGLDispatch&) = delete;

    // Answers one host call, as plugMain returns it. Never throws.
    FFMixed call(FFUInt32 functionCode, FFMixed inputValue, FFInstanceID instance) noexcept;

    // Whether the prototype exists now (made by the first query that needs it or by code 34,
    // deleted by code 2). Any thread.
    bool hasPrototype() const noexcept;

    const FFGLPluginRegistration& registration() const noexcept { return *registration_; }

  private:
    friend struct FFGLDispatchAccess;

    const FFGLPluginRegistration* registration_;
    mutable fx::SpinLock prototypeLock_;
    CFFGLPlugin* prototype_ = nullptr;
};
