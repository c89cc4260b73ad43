// Test seams of the clock, in the framework layer's library for unit tests; the module exports
// none of it and nothing in the module calls it.
#pragma once

#include <cstdint>

namespace fx {
namespace clock_test {

// Replaces the monotonic nanosecond source (null: back to the system's monotonic clock). An
// installed source gets its own epoch, taken at its first reading after this call.
void setMonotonicSource(std::int64_t (*nanoseconds)());

// Forgets the fixed-step setting, so the next accepted frame reads "FXVYR_FIXED_DT" again.
void resetFixedDeltaSetting();

}  // namespace clock_test
}  // namespace fx
