/*
 * Counts the live GL objects of each kind by asking every name, from 1 up to 255 past a freshly
 * made one, whether it names an object of that kind. Equality and printing let a test compare the
 * census taken before some work with the one taken after, and show both when they differ.
 */
#include "tests/support/GlObjectCensus.h"

#include "host/HostGl.h"

namespace fxtest {

bool GlObjectCounts::operator==(const GlObjectCounts& o) const {
    return textures == o.textures && framebuffers == o.framebuffers &&
           renderbuffers == o.renderbuffers && buffers == o.buffers &&
           vertexArrays == o.vertexArrays && programs == o.programs && shaders == o.shaders;
}

std::ostream& operator<<(std::ostream& out, const GlObjectCounts& c) {
    return out << c.textures << " textures, " << c.framebuffers << " framebuffers, "
               << c.renderbuffers << " renderbuffers, " << c.buffers << " buffers, "
               << c.vertexArrays << " vertex arrays, " << c.programs << " programs, " << c.shaders
               << " shaders";
}

GlObjectCounts countGlObjects(const std::function<void*(const char*)>& proc) {
    using IsFn = GLboolean(APIENTRY*)(GLuint);
    using GenFn = void(APIENTRY*)(GLsizei, GLuint*);
    using DeleteFn = void(APIENTRY*)(GLsizei, const GLuint*);
    // One name is made and deleted straight away, so the census leaves no object behind. The name
    // also bounds the probe: with fresh 40, names 1 to 295 are asked about, so live names above
    // the new one are counted too.
    auto count = [&](const char* is, const char* gen, const char* del) {
        auto isFn = reinterpret_cast<IsFn>(proc(is));
        auto genFn = reinterpret_cast<GenFn>(proc(gen));
        auto delFn = reinterpret_cast<DeleteFn>(proc(del));
        GLuint fresh = 0;
        genFn(1, &fresh);
        delFn(1, &fresh);
        int live = 0;
        // Each name answering GL_TRUE adds one; the deleted fresh name is among those probed.
        for (GLuint n = 1; n < fresh + 256; ++n) live += isFn(n) == GL_TRUE;
        return live;
    };
    GlObjectCounts counts;
    counts.textures = count("glIsTexture", "glGenTextures", "glDeleteTextures");
    counts.framebuffers = count("glIsFramebuffer", "glGenFramebuffers", "glDeleteFramebuffers");
    counts.renderbuffers = count("glIsRenderbuffer", "glGenRenderbuffers", "glDeleteRenderbuffers");
    counts.buffers = count("glIsBuffer", "glGenBuffers", "glDeleteBuffers");
    counts.vertexArrays = count("glIsVertexArray", "glGenVertexArrays", "glDeleteVertexArrays");
    using CreateFn = GLuint(APIENTRY*)();
    using DeleteOneFn = void(APIENTRY*)(GLuint);
    // Programs and shaders come from glCreateProgram/glCreateShader, not a gen call, and share one
    // name space in GL. So one created-and-deleted program bounds a single loop that counts both
    // kinds.
    const GLuint fresh = reinterpret_cast<CreateFn>(proc("glCreateProgram"))();
    reinterpret_cast<DeleteOneFn>(proc("glDeleteProgram"))(fresh);
    auto isProgram = reinterpret_cast<IsFn>(proc("glIsProgram"));
    auto isShader = reinterpret_cast<IsFn>(proc("glIsShader"));
    for (GLuint n = 1; n < fresh + 256; ++n) {
        counts.programs += isProgram(n) == GL_TRUE;
        counts.shaders += isShader(n) == GL_TRUE;
    }
    return counts;
}

}  // namespace fxtest
