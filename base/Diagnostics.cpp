#include "base/Diagnostics.h"

#include <atomic>
#include <cstdio>

namespace fx {

namespace {
// Written by SetLogCallback, read by nobody inside the module. Hosts may set it from any
// thread while instances run on others: one atomic pointer, no lock.
std::atomic<HostLogFunction> gHostLogFunction{nullptr};
}  // namespace

// The format comes from the module's own fixed messages, never from outside. The result of the
// write is deliberately ignored: a failed write changes nothing for the caller.
void writeDiagnostic(const char* format, const char* first, const char* second) {
    if (format == nullptr) return;
#if defined(__GNUC__) || defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#endif
    (void)std::fprintf(stderr, format, first != nullptr ? first : "",
                       second != nullptr ? second : "");
#if defined(__GNUC__) || defined(__clang__)
#pragma GCC diagnostic pop
#endif
}

HostLogFunction hostLogFunction() {
    return gHostLogFunction.load(std::memory_order_acquire);
}

void setHostLogFunction(HostLogFunction fn) {
    gHostLogFunction.store(fn, std::memory_order_release);
}

}  // namespace fx
