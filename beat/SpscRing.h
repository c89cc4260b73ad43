// A ring of values from one producer thread to one consumer thread, without locks: the
// producer never waits (a write that does not fit is refused whole), the consumer reads what
// is there. Allocates only when made.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace fxbeat {

template <typename T>
class SpscRing {
  public:
    // Room for at least `capacity` values (rounded up to a power of two).
    explicit SpscRing(std::size_t capacity) {
        std::size_t size = 1;
        while (size < capacity) size *= 2;
        items_.resize(size);
        mask_ = size - 1;
    }
    SpscRing(const SpscRing&) = delete;
    SpscRing& operator=(const SpscRing&) = delete;

    std::size_t capacity() const { return items_.size(); }

    // Producer: room for `count` more values.
    bool fits(std::size_t count) const {
        const std::uint64_t head = head_.load(std::memory_order_relaxed);
        const std::uint64_t tail = tail_.load(std::memory_order_acquire);
        return items_.size() - static_cast<std::size_t>(head - tail) >= count;
    }
    // Producer: the slot of the `i`th value after those published (fits() first).
    T& slot(std::size_t i) {
        return items_[static_cast<std::size_t>(head_.load(std::memory_order_relaxed) + i) & mask_];
    }
    // Producer: the first `count` slots become readable.
    void publish(std::size_t count) {
        head_.store(head_.load(std::memory_order_relaxed) + count, std::memory_order_release);
    }

    // Consumer: values readable now.
    std::size_t readable() const {
        return static_cast<std::size_t>(head_.load(std::memory_order_acquire) -
                                        tail_.load(std::memory_order_relaxed));
    }
    // Consumer: the `i`th readable value.
    const T& peek(std::size_t i) const {
        return items_[static_cast<std::size_t>(tail_.load(std::memory_order_relaxed) + i) & mask_];
    }
    // Consumer: the first `count` readable values are done with.
    void consume(std::size_t count) {
        tail_.store(tail_.load(std::memory_order_relaxed) + count, std::memory_order_release);
    }

  private:
    std::vector<T> items_;
    std::size_t mask_ = 0;
    alignas(64) std::atomic<std::uint64_t> head_{0};
    alignas(64) std::atomic<std::uint64_t> tail_{0};
};

}  // namespace fxbeat
