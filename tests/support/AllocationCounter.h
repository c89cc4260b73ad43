// Counts the heap the process allocates through C++'s allocation functions. An executable that
// links the object library vyrfx_allocation_counter (AllocationCounter.cpp) replaces every
// global operator new and delete, so every `new` (and every container growth behind it) goes
// through the counter, wherever in the process it is made.
//
// Each allocation is counted for the whole process and, when the code that asked for it is
// linked into this executable, as the executable's own: the module (linked in), our host and
// the test. The shared libraries of the process are left out of the own figures: the system's
// GL driver compiles shaders with LLVM, a C++ library that allocates through the same operator
// new and keeps caches whose size depends on the machine and on the driver's shader cache on
// disk. malloc is not counted at all: our code does not call it, and the driver's C code does.
// The figures are the bytes asked for, not what the allocator rounds them to, so the same run
// gives the same own figures on every machine.
#pragma once

#include <cstdint>

namespace fxalloc {

struct HeapFigures {
    // Allocations, and bytes asked for, since the process started.
    std::uint64_t allocations = 0;
    std::uint64_t bytes = 0;
    // Allocations, and their bytes, not yet given back through operator delete.
    std::uint64_t liveAllocations = 0;
    std::uint64_t liveBytes = 0;
};

// Allocations asked for by the code of this executable.
HeapFigures ownHeap();
// Allocations asked for on the calling thread since it started, by any code (this executable's
// or a shared library's, such as a plug-in the process loaded): what a thread that must not
// allocate (an audio thread) did, whoever else allocates meanwhile.
std::uint64_t threadAllocations();
// Allocations asked for by any code of the process (this executable and the shared libraries).
HeapFigures processHeap();

// Allocations of this executable's code made between construction and `count()`.
class AllocationScope {
  public:
    AllocationScope() : start_(ownHeap()) {}
    std::uint64_t count() const { return ownHeap().allocations - start_.allocations; }
    std::uint64_t bytes() const { return ownHeap().bytes - start_.bytes; }

  private:
    HeapFigures start_;
};

}  // namespace fxalloc
