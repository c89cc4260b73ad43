// The module's clock step, which is process-wide: a Vyr FX module reads "FXVYR_FIXED_DT" once,
// at its first frame in the process, and every instance in the process then steps by it (or
// by the monotonic clock when it is absent or no positive number). The first element of the
// process to run a frame decides it; the others live with that decision.
#pragma once

namespace ffglgst {

// How the module's clock steps (the element's "clock" property): a fixed step of one frame
// of the input rate, the monotonic clock, or (Auto) the first when upstream is not live.
enum class ClockMode : int { Auto = 0, FrameStep = 1, Monotonic = 2 };

constexpr const char* kFixedStepVariable = "FXVYR_FIXED_DT";

// Makes sure the variable exists, empty (which the module reads as "no fixed step") when the
// user has not set it. Called at plug-in load, so that deciding the step later replaces a
// value instead of growing the environment while other threads may read it.
void reserveFixedStepVariable();

// Decides the step before the first frame of any element in the process; later calls only
// report. The user's own non-empty value wins; otherwise `wanted` seconds (> 0) is written to
// the variable, or it stays empty for the monotonic clock (`wanted` <= 0). Returns the step the
// module will use: > 0 seconds, or 0 for the monotonic clock. Thread-safe.
double settleFixedStep(double wanted);

// The step as the module reads `text`: its leading decimal number, clamped to the module's
// 0.1 s; 0 when there is none or it is not positive.
double fixedStepOf(const char* text);

}  // namespace ffglgst
