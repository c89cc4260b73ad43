// GL programs the host draws with itself (picture conversion, benchmark copies): compile a
// vertex and a fragment text and link them, on the host's own GL table.
#pragma once

#include <string>

#include "host/HostGl.h"

namespace fxhost {

// Compiles and links a program from a vertex and a fragment text in the current context. 0 with
// a readable `error` (the driver's log) when a stage does not compile or the program does not
// link; nothing is left behind then.
GLuint buildProgram(const HostGl& gl, const char* vertex, const char* fragment, std::string& error);

}  // namespace fxhost
