// No-op OpenGL for timing the module's own CPU work: every entry point of the module's GL table
// and every GL 1.1 function the module calls directly is replaced by a stub that only counts
// its calls and gives the answers a healthy driver would (objects created, shaders compiled,
// framebuffers complete, uniforms present).
#pragma once

#include <cstddef>
#include <cstdint>

namespace bench {

// The resolver to hand to fx::setGlProcResolverForTesting: the stub for every name, or null
// for a name that the module's table does not have.
void* stubGlProc(const char* name);

// Records the names of the GL calls that follow, in order, until stopGlTrace(), which hands out
// the list (valid until the next startGlTrace) and its length.
void startGlTrace();
std::size_t stopGlTrace(const char* const** names);

// GL calls made so far (table entries and GL 1.1 functions together).
std::uint64_t stubGlCallCount();
// glGetUniformLocation calls made so far.
std::uint64_t stubUniformLookupCount();
// Uniform setter calls (glUniform*) made so far.
std::uint64_t stubUniformSetCount();
// glGetIntegerv calls made so far (state queries that a driver must answer synchronously).
std::uint64_t stubStateQueryCount();
// Draw calls (glDrawArrays) made so far.
std::uint64_t stubDrawCount();

// The viewport that the stubbed glGetIntegerv(GL_VIEWPORT) reports, as a host would have set it.
void setStubViewport(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height);

}  // namespace bench
