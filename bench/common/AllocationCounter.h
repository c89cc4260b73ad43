// Counts heap allocations made by the process. The benchmark executable that compiles
// AllocationCounter.cpp replaces the global allocation functions, so every `new` (and every
// container growth behind it) goes through the counter.
#pragma once

#include <cstdint>

namespace bench {

// Number of successful allocations since the process started (all forms of operator new).
std::uint64_t allocationCount();
// Number of bytes requested by those allocations.
std::uint64_t allocatedBytes();

// Allocations made between construction and `count()`.
class AllocationScope {
  public:
    AllocationScope() : start_(allocationCount()), startBytes_(allocatedBytes()) {}
    std::uint64_t count() const { return allocationCount() - start_; }
    std::uint64_t bytes() const { return allocatedBytes() - startBytes_; }

  private:
    std::uint64_t start_;
    std::uint64_t startBytes_;
};

}  // namespace bench
