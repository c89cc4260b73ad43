// Replacement of every global allocation function of C++17, counting each allocation and
// keeping the live totals. Linked only into test and benchmark executables, never into the
// module.
//
// Each block carries a header in front of it with its size and whether this executable's code
// asked for it, so that every form of delete subtracts exactly what was added, from the figures
// it was added to. Under AddressSanitizer the header is poisoned while the block lives, so an
// underflow into it is still reported where it happens.
#include "tests/support/AllocationCounter.h"

#include <link.h>
#include <unwind.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define FXALLOC_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FXALLOC_ASAN 1
#endif
#endif
#if defined(FXALLOC_ASAN)
#include <sanitizer/asan_interface.h>
#endif

// The linker's marks around this executable's code.
extern "C" char __executable_start[];
extern "C" char etext[];

namespace {

struct Counters {
    std::atomic<std::uint64_t> allocations{0};
    std::atomic<std::uint64_t> bytes{0};
    std::atomic<std::uint64_t> liveAllocations{0};
    std::atomic<std::uint64_t> liveBytes{0};

    void add(std::size_t size) {
        allocations.fetch_add(1, std::memory_order_relaxed);
        bytes.fetch_add(size, std::memory_order_relaxed);
        liveAllocations.fetch_add(1, std::memory_order_relaxed);
        liveBytes.fetch_add(size, std::memory_order_relaxed);
    }
    void remove(std::size_t size) {
        liveAllocations.fetch_sub(1, std::memory_order_relaxed);
        liveBytes.fetch_sub(size, std::memory_order_relaxed);
    }
    fxalloc::HeapFigures figures() const {
        fxalloc::HeapFigures f;
        f.allocations = allocations.load(std::memory_order_relaxed);
        f.bytes = bytes.load(std::memory_order_relaxed);
        f.liveAllocations = liveAllocations.load(std::memory_order_relaxed);
        f.liveBytes = liveBytes.load(std::memory_order_relaxed);
        return f;
    }
};

Counters gOwn;
Counters gProcess;
// Plain, so that a thread has it from its first instruction, without construction.
thread_local std::uint64_t tThread = 0;

// ---- who asked ----

struct CodeRange {
    std::uintptr_t begin = 0;
    std::uintptr_t end = 0;
    bool contains(std::uintptr_t address) const { return address >= begin && address < end; }
};

bool inExecutable(std::uintptr_t address) {
    return address >= reinterpret_cast<std::uintptr_t>(__executable_start) &&
           address < reinterpret_cast<std::uintptr_t>(etext);
}

int findCxxLibrary(dl_phdr_info* info, std::size_t, void* data) {
    if (info->dlpi_name == nullptr || std::strstr(info->dlpi_name, "libstdc++.so") == nullptr) {
        return 0;
    }
    CodeRange& range = *static_cast<CodeRange*>(data);
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_LOAD || (segment.p_flags & PF_X) == 0) continue;
        const std::uintptr_t begin = info->dlpi_addr + segment.p_vaddr;
        const std::uintptr_t end = begin + segment.p_memsz;
        if (range.begin == 0 || begin < range.begin) range.begin = begin;
        if (end > range.end) range.end = end;
    }
    return 1;
}

// The code of the C++ standard library (shared: its out-of-line string and stream functions
// allocate on behalf of whoever called them). Empty when it is linked in statically.
const CodeRange& cxxLibrary() {
    static const CodeRange range = [] {
        CodeRange r;
        dl_iterate_phdr(&findCxxLibrary, &r);
        return r;
    }();
    return range;
}

struct CallerSearch {
    bool inCxxLibrary = false;
    bool fromExecutable = false;
    int frames = 0;
};

// Walks out of the allocation functions and the standard library to the first code beyond.
_Unwind_Reason_Code visitFrame(_Unwind_Context* context, void* data) {
    CallerSearch& search = *static_cast<CallerSearch*>(data);
    const std::uintptr_t ip = _Unwind_GetIP(context);
    if (ip == 0 || ++search.frames > 64) return _URC_END_OF_STACK;
    if (cxxLibrary().contains(ip - 1)) {
        search.inCxxLibrary = true;
    } else if (search.inCxxLibrary) {
        search.fromExecutable = inExecutable(ip - 1);
        return _URC_END_OF_STACK;
    }
    return _URC_NO_REASON;
}

// True when the code that called operator new from `returnAddress` is this executable's, or is
// the standard library working for this executable's code.
bool askedByExecutable(const void* returnAddress) {
    const std::uintptr_t caller = reinterpret_cast<std::uintptr_t>(returnAddress) - 1;
    if (inExecutable(caller)) return true;
    if (!cxxLibrary().contains(caller)) return false;
    CallerSearch search;
    _Unwind_Backtrace(&visitFrame, &search);
    return search.fromExecutable;
}

// ---- blocks ----

constexpr std::size_t kDefaultAlignment = alignof(std::max_align_t);

struct BlockHeader {
    std::size_t size;
    std::uint32_t own;
    std::uint32_t check;
};
static_assert(sizeof(BlockHeader) <= kDefaultAlignment, "the header fits one alignment unit");

std::uint32_t checkOf(const BlockHeader& h) {
    return 0x5eedA110u ^ static_cast<std::uint32_t>(h.size) ^ (h.own * 0x9E3779B9u);
}

// The header is one alignment unit (at least the default), so the block stays aligned as asked.
std::size_t headerSize(std::size_t align) {
    return align < kDefaultAlignment ? kDefaultAlignment : align;
}

void poison(void* p, std::size_t n) {
#if defined(FXALLOC_ASAN)
    __asan_poison_memory_region(p, n);
#else
    (void)p;
    (void)n;
#endif
}

void unpoison(void* p, std::size_t n) {
#if defined(FXALLOC_ASAN)
    __asan_unpoison_memory_region(p, n);
#else
    (void)p;
    (void)n;
#endif
}

void* countedAllocate(std::size_t size, std::size_t align, const void* returnAddress) noexcept {
    const std::size_t header = headerSize(align);
    if (size > static_cast<std::size_t>(-1) - header) return nullptr;
    void* block = nullptr;
    if (header == kDefaultAlignment) {
        block = std::malloc(header + size);
    } else if (posix_memalign(&block, header, header + size) != 0) {
        block = nullptr;
    }
    if (block == nullptr) return nullptr;
    BlockHeader h{size, askedByExecutable(returnAddress) ? 1u : 0u, 0u};
    h.check = checkOf(h);
    std::memcpy(block, &h, sizeof h);
    poison(block, header);
    gProcess.add(size);
    if (h.own != 0) gOwn.add(size);
    ++tThread;
    return static_cast<unsigned char*>(block) + header;
}

void countedFree(void* p, std::size_t align) noexcept {
    if (p == nullptr) return;
    const std::size_t header = headerSize(align);
    unsigned char* block = static_cast<unsigned char*>(p) - header;
    unpoison(block, header);
    BlockHeader h;
    std::memcpy(&h, block, sizeof h);
    if (h.check != checkOf(h)) {
        std::fputs(
            "operator delete: the header in front of the block is damaged (written below "
            "the block, or the block did not come from operator new)\n",
            stderr);
        std::abort();
    }
    gProcess.remove(h.size);
    if (h.own != 0) gOwn.remove(h.size);
    std::free(block);
}

void* allocateOrThrow(std::size_t size, std::size_t align, const void* returnAddress) {
    for (;;) {
        if (void* p = countedAllocate(size, align, returnAddress)) return p;
        std::new_handler handler = std::get_new_handler();
        if (handler == nullptr) throw std::bad_alloc();
        handler();
    }
}

std::size_t alignOf(std::align_val_t alignment) {
    return static_cast<std::size_t>(alignment);
}

}  // namespace

namespace fxalloc {
HeapFigures ownHeap() {
    return gOwn.figures();
}
HeapFigures processHeap() {
    return gProcess.figures();
}
std::uint64_t threadAllocations() {
    return tThread;
}
}  // namespace fxalloc

// Each form reads its own return address: the code that called operator new.
#define FXALLOC_CALLER __builtin_return_address(0)

void* operator new(std::size_t size) {
    return allocateOrThrow(size, kDefaultAlignment, FXALLOC_CALLER);
}
void* operator new[](std::size_t size) {
    return allocateOrThrow(size, kDefaultAlignment, FXALLOC_CALLER);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return countedAllocate(size, kDefaultAlignment, FXALLOC_CALLER);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return countedAllocate(size, kDefaultAlignment, FXALLOC_CALLER);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
    return allocateOrThrow(size, alignOf(alignment), FXALLOC_CALLER);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return allocateOrThrow(size, alignOf(alignment), FXALLOC_CALLER);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return countedAllocate(size, alignOf(alignment), FXALLOC_CALLER);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return countedAllocate(size, alignOf(alignment), FXALLOC_CALLER);
}

void operator delete(void* p) noexcept {
    countedFree(p, kDefaultAlignment);
}
void operator delete[](void* p) noexcept {
    countedFree(p, kDefaultAlignment);
}
void operator delete(void* p, std::size_t) noexcept {
    countedFree(p, kDefaultAlignment);
}
void operator delete[](void* p, std::size_t) noexcept {
    countedFree(p, kDefaultAlignment);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    countedFree(p, kDefaultAlignment);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    countedFree(p, kDefaultAlignment);
}
void operator delete(void* p, std::align_val_t alignment) noexcept {
    countedFree(p, alignOf(alignment));
}
void operator delete[](void* p, std::align_val_t alignment) noexcept {
    countedFree(p, alignOf(alignment));
}
void operator delete(void* p, std::size_t, std::align_val_t alignment) noexcept {
    countedFree(p, alignOf(alignment));
}
void operator delete[](void* p, std::size_t, std::align_val_t alignment) noexcept {
    countedFree(p, alignOf(alignment));
}
void operator delete(void* p, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    countedFree(p, alignOf(alignment));
}
void operator delete[](void* p, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    countedFree(p, alignOf(alignment));
}
