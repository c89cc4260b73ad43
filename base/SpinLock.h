// The lock that guards the module's few process-wide values (the prototype, the GL loader's
// guard, the fixed step). Each is held for a short while and rarely contended, so waiting is a
// loop that yields the processor. Unlike std::mutex it cannot fail and throws nothing, so the
// module needs no error-reporting code from the C++ library for it (on Windows that would add
// imports to the DLL). Use it through std::lock_guard.
#pragma once

#include <atomic>
#include <thread>

namespace fx {

class SpinLock {
  public:
    SpinLock() = default;
    SpinLock(const SpinLock&) = delete;
    SpinLock& operator=(const SpinLock&) = delete;

    void lock() noexcept {
        while (locked_.exchange(true, std::memory_order_acquire)) {
            while (locked_.load(std::memory_order_relaxed)) std::this_thread::yield();
        }
    }
    void unlock() noexcept { locked_.store(false, std::memory_order_release); }

  private:
    std::atomic<bool> locked_{false};
};

}  // namespace fx
