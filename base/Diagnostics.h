// Diagnostics: formatted text on the standard error stream, and the host's log function.
#pragma once

namespace fx {

// The host's log function type: takes one NUL-terminated message.
using HostLogFunction = void (*)(const char* message);

// One formatted write to the standard error stream. `format` uses "%s" conversions only and
// takes exactly two text arguments. A failed write is ignored. Any thread: one write is one
// stdio call, which the C library keeps whole.
void writeDiagnostic(const char* format, const char* first, const char* second);

// The process-wide host log function stored by SetLogCallback (null when none). Any thread;
// one atomic pointer, no lock, no GL.
HostLogFunction hostLogFunction();
void setHostLogFunction(HostLogFunction fn);

}  // namespace fx
