// Stopping a render on Ctrl-C (SIGINT) or SIGTERM: the handler only notes the signal; the
// frame loop checks between steps and unwinds with Interrupted, so that outputs are removed on
// the way out.
#pragma once

namespace render {

struct Interrupted {};

// Installs the handlers; SIGPIPE is ignored, so that a dead ffmpeg shows as a failed write with
// its own error line rather than as a silent exit.
void installStopHandlers();

// Throws Interrupted once a stop signal came.
void checkStop();

}  // namespace render
