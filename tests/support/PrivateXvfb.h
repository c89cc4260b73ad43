// A private Xvfb for test binaries that need an X display (GStreamer's GL, OBS's OpenGL):
// started once per process on a display number it picks itself, DISPLAY then names it; stopped
// by the binary's test environment once every test has run, after whatever still talks to it
// (and never outliving the process).
#pragma once

#include <string>

namespace fxtest {

// Starts the Xvfb at the first call; later calls answer as the first did. False with a readable
// `error` when Xvfb is missing or gives no display.
bool startPrivateXvfb(std::string& error);
// Stops it (safe when it never started).
void stopPrivateXvfb();

}  // namespace fxtest
