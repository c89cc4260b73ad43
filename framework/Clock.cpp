#include "framework/Clock.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <mutex>

#include "base/NumberText.h"
#include "base/SpinLock.h"
#include "framework/ClockTestSeams.h"

namespace fx {

namespace {

std::int64_t systemNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::int64_t (*gTestSource)() = nullptr;
std::int64_t gTestEpoch = 0;
bool gTestEpochTaken = false;

// -2: not read yet; -1: variable absent; otherwise the variable's value. The flag keeps a
// variable that itself reads -2 from being read again. Instances on several threads may reach
// their first frame at once: the variable is read under gFixedDeltaLock, and the flag, set
// after the value, lets every later frame read the value without the lock.
SpinLock gFixedDeltaLock;
double gFixedDeltaSetting = -2.0;
std::atomic<bool> gFixedDeltaRead{false};

double readFixedDeltaVariable() {
#if defined(_MSC_VER)
#pragma warning(suppress : 4996)
#endif
    const char* text = std::getenv("FXVYR_FIXED_DT");
    if (text == nullptr) return -1.0;
    // Text that does not start with a number reads as 0; a point, whatever the host's locale.
    return readDecimal(text);
}

}  // namespace

double monotonicSeconds() {
    if (gTestSource != nullptr) {
        const std::int64_t now = gTestSource();
        if (!gTestEpochTaken) {
            gTestEpoch = now;
            gTestEpochTaken = true;
        }
        return static_cast<double>(now - gTestEpoch) / 1e9;
    }
    // Taken once, at the first call in the process; the initialisation is thread-safe.
    static const std::int64_t start = systemNanoseconds();
    return static_cast<double>(systemNanoseconds() - start) / 1e9;
}

double fixedDeltaSetting() {
    if (gFixedDeltaRead.load(std::memory_order_acquire)) return gFixedDeltaSetting;
    std::lock_guard<SpinLock> lock(gFixedDeltaLock);
    if (!gFixedDeltaRead.load(std::memory_order_relaxed)) {
        gFixedDeltaSetting = readFixedDeltaVariable();
        gFixedDeltaRead.store(true, std::memory_order_release);
    }
    return gFixedDeltaSetting;
}

namespace clock_test {

void setMonotonicSource(std::int64_t (*nanoseconds)()) {
    gTestSource = nanoseconds;
    gTestEpochTaken = false;
}

void resetFixedDeltaSetting() {
    std::lock_guard<SpinLock> lock(gFixedDeltaLock);
    gFixedDeltaSetting = -2.0;
    gFixedDeltaRead.store(false, std::memory_order_release);
}

}  // namespace clock_test

}  // namespace fx
