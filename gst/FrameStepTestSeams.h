// Test seam of the process-wide clock step (FrameStep.h): tests that decide it more than once
// in one process forget the decision between cases. Never called by the plug-in.
#pragma once

namespace ffglgst {

void forgetFixedStepForTesting();

}  // namespace ffglgst
