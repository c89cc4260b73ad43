// What the module declares to hosts (plug-in information, extended information, factory), and
// the dispatch behind the exported plugMain.
#pragma once

#include "ffgl/FFGLPlugin.h"
#include "ffgl/FFGLTypes.h"

// Creates one plug-in instance into *instance; FF_SUCCESS or FF_FAIL (nothing created).
using FFGLFactory = FFResult (*)(CFFGLPlugin** instance);

// Prepares the process for GL instances; true when it is ready. Called at every GL
// instantiation, after the new instance's defaults are applied and before its InitGL, on the
// host's GL thread with the host's context current; whatever it loads it loads once per process
// and it answers the same from then on. False refuses the instance.
using FFGLPrepareGL = bool (*)();

struct FFGLPluginRegistration {
    PluginInfoStruct info;
    PluginExtendedInfoStruct extendedInfo;
    FFGLFactory factory;
    FFGLPrepareGL prepareGL;  // null: nothing to prepare
};

// Defined once by the module's registration, the top of the module, which knows the effect and
// the GL layer that this layer does not: its plug-in information, factory and GL preparation.
const FFGLPluginRegistration& ffglPluginRegistration();

// Answers one host call. Never throws.
//
// Threads and GL contexts. The module starts no threads. Any number of host threads may call at
// once, each with its own GL context, as long as every instance is driven by one thread at a
// time:
// - InstantiateGL (18) needs the new instance's GL context current on the calling thread: the
//   instance builds its GL objects there, and the first call in the process resolves the GL
//   entry points from it. Every later call for that instance comes on a thread that has that
//   same context current, never two at once: ProcessOpenGL (17) and DeInstantiateGL (19) make
//   GL calls in it; the other codes whose scope is Instance in ffgl/FFGLFunctionCodes.h make
//   none but change or read the instance.
// - Apart from InstantiateGL, the codes whose scope is not Instance in ffgl/FFGLFunctionCodes.h,
//   and every unknown code, make no GL call and need no context; they may come from any thread,
//   also while other threads drive instances. Texts the prototype answers (5, 6, 33, 35) stay
//   valid until Deinitialise (2), which a host sends after its last other call.
// Process-wide state and how it is kept safe:
// - the prototype: created, queried and deleted under one lock (FFGLPluginMain.cpp);
// - the GL entry-point table and its once-only guard: filled under the loader's lock by the
//   first InstantiateGL, read without a lock afterwards (gl/GlEntryPoints.h);
// - the clock's start and the fixed step: initialised once, thread-safely (framework/Clock.h);
// - the host's log function: one atomic pointer (framework/Diagnostics.h);
// - the plug-in information: constant from load on.
FFMixed ffglDispatch(FFUInt32 functionCode, FFMixed inputValue, FFInstanceID instance) noexcept;
