// The process-wide monotonic clock and the fixed frame step from "FXVYR_FIXED_DT".
#pragma once

namespace fx {

// Seconds since the first call in this process, from the system's monotonic clock. Any
// thread; the start is taken once, thread-safely. No GL.
double monotonicSeconds();

// The fixed frame step setting: read from "FXVYR_FIXED_DT" the first time this is called in
// the process and never again. -1.0 when the variable is absent; otherwise its text read as a
// decimal number (0 when it does not start with one). Steps apply only when it is above 0.
// Any thread: concurrent first calls read the variable once and all answer that value; later
// calls take no lock and allocate nothing. No GL.
double fixedDeltaSetting();

}  // namespace fx
