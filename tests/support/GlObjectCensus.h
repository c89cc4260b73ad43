// How many GL objects of each kind are alive in the current context, for the tests that check
// that a host's element or filter deletes what it made. Every name up to a fresh one of each
// kind is asked about, so the census needs the context current on the calling thread and
// counts the objects of every user of the context alike: compare two censuses, not a number.
#pragma once

#include <functional>
#include <ostream>

namespace fxtest {

struct GlObjectCounts {
    int textures = 0, framebuffers = 0, renderbuffers = 0, buffers = 0, vertexArrays = 0,
        programs = 0, shaders = 0;
    bool operator==(const GlObjectCounts& o) const;
};
std::ostream& operator<<(std::ostream& out, const GlObjectCounts& c);

// The live objects of the context current on this thread; `proc` resolves a GL function of
// that context by name.
GlObjectCounts countGlObjects(const std::function<void*(const char*)>& proc);

}  // namespace fxtest
