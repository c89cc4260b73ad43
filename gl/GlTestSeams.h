// Hooks into the GL entry-point loader for tests and benchmarks, in the GL layer's library;
// nothing here is exported from the plug-in module.
#pragma once

#include "gl/GlEntryPoints.h"

namespace fx {

// A source of entry-point addresses by name.
using GlProcSource = void* (*)(const char* name);

// The resolution rule of resolveGlProc with its two sources given explicitly: the driver's
// answer unless it is 0, 1, 2, 3 or all bits set, else the library's answer unchanged. A null
// `library` answers null.
void* resolveGlProcFrom(const char* name, GlProcSource driver, GlProcSource library);

// Replaces the driver and library sources that resolveGlProc asks (null restores the real one
// of each). On Linux the driver is libGL's glXGetProcAddressARB and the library is libGL's own
// export table; on Windows they are wglGetProcAddress and GetProcAddress on opengl32.dll.
void setGlProcSourcesForTesting(GlProcSource driver, GlProcSource library);

// Replaces the resolver that loadGlEntryPoints asks for every name (null: resolveGlProc). A
// benchmark can hand in no-op stubs, a robustness test counting wrappers.
void setGlProcResolverForTesting(GlProcSource resolver);

// Everything the loader keeps process-wide: the table, the loader's outcome and the guard.
struct GlLoadStateForTesting {
    GlEntryPoints table;
    int outcome = 0;  // 0 never loaded, 1 loaded, 2 failed
    bool attempted = false;
    bool succeeded = false;
};

GlLoadStateForTesting saveGlLoadStateForTesting();
void restoreGlLoadStateForTesting(const GlLoadStateForTesting& state);
// Back to the state at process start: every slot null, never loaded, not attempted.
void resetGlLoadStateForTesting();

}  // namespace fx
