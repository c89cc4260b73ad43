// Counting and fault-injecting GL entry points for the robustness harness. Installed through
// the loader's test seam before the first instantiation, the tracker hands the module wrappers
// for every call that creates or deletes a GL object, so every object the module makes is
// accounted for, and it can make chosen calls fail on request. A second mode hands the module
// no-op stubs for running the whole host interface without any GL context.
#pragma once

#include <cstddef>
#include <set>
#include <string>

#include "gl/GlApi.h"

namespace rb {

// Faults the tracker injects while installed. All off by default.
struct GlFaults {
    // glCheckFramebufferStatus answers GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT.
    bool incompleteFramebuffer = false;
    // glTexImage3D is asked for a width one beyond GL_MAX_TEXTURE_SIZE (a real GL failure).
    bool oversizeTexImage3D = false;
    // The fragment shader source with this number (0 = the first the module hands in after
    // the fault was armed) is replaced: by a text that does not compile, or with
    // `breakByLink` by one that compiles but cannot link. With `breakByThrow` the call throws
    // std::bad_alloc instead, as an allocation failure in the middle of a build would, after
    // the build's vertex stage and the fragment shader object exist. -1: none.
    int breakFragment = -1;
    bool breakByLink = false;
    bool breakByThrow = false;
    // Fragment sources seen since the fault was last armed (set to 0 when arming).
    int fragmentsSeen = 0;
    // The resolver answers null for this entry-point name (empty: none).
    std::string unresolvedName;
};

// Live GL objects the module created through the table, by kind.
struct GlLiveObjects {
    std::set<GLuint> framebuffers;
    std::set<GLuint> programs;
    std::set<GLuint> shaders;
    std::set<GLuint> vertexArrays;

    std::size_t total() const {
        return framebuffers.size() + programs.size() + shaders.size() + vertexArrays.size();
    }
};

// Names the module gave back that the GL still knew when the tracker last looked (a deleted
// shader lives on while attached to a program, a deleted program while in use), and the
// textures the module attached to its framebuffers (textures come from the GL 1.1
// glGenTextures, which does not go through the table). A name is dropped as soon as the GL no
// longer knows it, at the module's next delete or attach call; so these hold only what is
// pending, however long the module runs, and are empty once everything is gone.
struct GlPendingNames {
    std::set<GLuint> framebuffers;
    std::set<GLuint> programs;
    std::set<GLuint> shaders;
    std::set<GLuint> vertexArrays;
    std::set<GLuint> textures;
};

class GlTracker {
  public:
    // Resets the module's loader and makes it resolve through the tracking wrappers (real GL
    // underneath). The next instantiation loads the table again.
    static void install();
    // Resets the loader and makes it resolve through no-op stubs: no GL context is needed,
    // shaders "compile", framebuffers are complete, nothing is drawn.
    static void installStubs();
    // Back to the real resolver; the loader is reset so the next instantiation loads again.
    static void uninstall();

    static GlFaults& faults();
    static const GlLiveObjects& live();
    static const GlPendingNames& pending();
    // Times the loader asked the resolver for a name since install.
    static long resolveCalls();
    // Deletions of a name that was not live (double release or a foreign name); 0 when sound.
    static long strayDeletes();
    // Binds of a framebuffer name that is neither live among the module's nor a framebuffer
    // the GL knows (for example one the module deleted before); 0 when sound.
    static long deadFramebufferBinds();
    // The largest width and height the module asked glTexImage3D for since install.
    static GLsizei largestTexImage3DWidth();
    static GLsizei largestTexImage3DHeight();
    // Zeroes the counters and forgets every name (between independent scenarios).
    static void clear();
};

}  // namespace rb
