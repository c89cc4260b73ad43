/*
 * Stands between the module's GL loader and GL by handing the loader a resolver. install supplies
 * trackingResolver, which returns wrappers around the real functions for a chosen set of names.
 * installStubs supplies stubResolver, whose functions do nothing and need no context. Both share
 * one State singleton: the wrappers record framebuffer, vertex array, program and shader names as
 * they are made and deleted, count deletes of unknown names and binds of unknown framebuffers,
 * note the largest 3D texture size asked for, and apply whatever faults the test has set. The
 * getters read that state.
 */
#include "harness/GlTracker.h"

#include <cstring>
#include <iterator>
#include <new>
#include <type_traits>

#include "gl/GlEntryPoints.h"
#include "gl/GlTestSeams.h"

#ifndef GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT
#define GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT 0x8CD6
#endif
#ifndef GL_FRAMEBUFFER_COMPLETE
#define GL_FRAMEBUFFER_COMPLETE 0x8CD5
#endif
#ifndef GL_INFO_LOG_LENGTH
#define GL_INFO_LOG_LENGTH 0x8B84
#endif

namespace rb {
namespace {

using fx::GLcharT;
using fx::GLintptrT;
using fx::GLsizeiptrT;
using fx::GLsyncT;
using fx::GLuint64T;

// live holds names created and not yet deleted. pending holds deleted names, plus attached
// textures, that the GL may still report as existing, until a later check finds them gone.
// nextStubName feeds every stub creator.
struct State {
    GlFaults faults;
    GlLiveObjects live;
    GlPendingNames pending;
    long resolveCalls = 0;
    long strayDeletes = 0;
    long deadBinds = 0;
    GLsizei largestWidth = 0;
    GLsizei largestHeight = 0;
    GLuint nextStubName = 1;
};

// A function-local static, made on first use and shared by every wrapper, stub and getter.
State& state() {
    static State s;
    return s;
}

// The real functions behind the wrappers, resolved when the loader asks for them.
fx::GlEntryPoints real;
using IsNameFn = GLboolean(APIENTRY*)(GLuint);
// Filled on the first successful real resolution. While one is null, dropGone keeps every pending
// name of that kind, and the dead-bind check relies on the live set alone.
IsNameFn realIsFramebuffer = nullptr;
IsNameFn realIsProgram = nullptr;
IsNameFn realIsShader = nullptr;
IsNameFn realIsVertexArray = nullptr;

// Drops the pending names the GL no longer knows.
void dropGone(std::set<GLuint>& names, IsNameFn isName) {
    // erase returns the following iterator, so the loop advances either way without touching an
    // erased element.
    for (auto it = names.begin(); it != names.end();) {
        it = isName != nullptr && !isName(*it) ? names.erase(it) : std::next(it);
    }
}

// Runs over every kind after any delete, so a name stays pending only while its GL object still
// exists; textures use glIsTexture directly rather than a resolved pointer.
void dropGonePending() {
    GlPendingNames& p = state().pending;
    dropGone(p.framebuffers, realIsFramebuffer);
    dropGone(p.programs, realIsProgram);
    dropGone(p.shaders, realIsShader);
    dropGone(p.vertexArrays, realIsVertexArray);
    dropGone(p.textures, &glIsTexture);
}

void addNames(std::set<GLuint>& live, GLsizei n, const GLuint* names) {
    if (n <= 0 || names == nullptr) return;
    for (GLsizei i = 0; i < n; ++i) live.insert(names[i]);
}

// Moves deleted names from live to pending (called after the real delete), then looks again
// at everything pending.
void removeNames(std::set<GLuint>& live, std::set<GLuint>& pending, GLsizei n,
                 const GLuint* names) {
    // Name 0 is skipped. A nonzero name not in live counts as a stray delete: deleting name 5
    // twice moves it to pending the first time, and the second delete counts as stray.
    if (n <= 0 || names == nullptr) return;
    for (GLsizei i = 0; i < n; ++i) {
        if (names[i] == 0) continue;
        if (live.erase(names[i]) == 0) {
            ++state().strayDeletes;
        } else {
            pending.insert(names[i]);
        }
    }
    dropGonePending();
}

void removeName(std::set<GLuint>& live, std::set<GLuint>& pending, GLuint name) {
    removeNames(live, pending, 1, &name);
}

// kNotLinking compiles but has no main, so only linking fails; kNotCompiling already fails to
// compile.
const char* const kNotCompiling = "#version 410 core\nthis is not a shader;\n";
const char* const kNotLinking =
    "#version 410 core\nout vec4 fragColour;\nvoid notMain() { fragColour = vec4(1.0); }\n";

// ---- tracking wrappers (real GL underneath) ----

void APIENTRY wrapGenFramebuffers(GLsizei n, GLuint* names) {
    // The real call runs first so that names holds the generated values to record.
    real.glGenFramebuffers(n, names);
    addNames(state().live.framebuffers, n, names);
}
void APIENTRY wrapDeleteFramebuffers(GLsizei n, const GLuint* names) {
    real.glDeleteFramebuffers(n, names);
    removeNames(state().live.framebuffers, state().pending.framebuffers, n, names);
}
void APIENTRY wrapBindFramebuffer(GLenum target, GLuint name) {
    // A bind is counted as dead only when the name is neither tracked live nor known to the GL; 0,
    // the default framebuffer, never counts. It is counted before the real bind runs.
    if (name != 0 && state().live.framebuffers.count(name) == 0 &&
        (realIsFramebuffer == nullptr || !realIsFramebuffer(name))) {
        ++state().deadBinds;
    }
    real.glBindFramebuffer(target, name);
}
void APIENTRY wrapGenVertexArrays(GLsizei n, GLuint* names) {
    real.glGenVertexArrays(n, names);
    addNames(state().live.vertexArrays, n, names);
}
void APIENTRY wrapDeleteVertexArrays(GLsizei n, const GLuint* names) {
    real.glDeleteVertexArrays(n, names);
    removeNames(state().live.vertexArrays, state().pending.vertexArrays, n, names);
}
GLuint APIENTRY wrapCreateProgram() {
    GLuint name = real.glCreateProgram();
    if (name != 0) state().live.programs.insert(name);
    return name;
}
void APIENTRY wrapDeleteProgram(GLuint name) {
    real.glDeleteProgram(name);
    removeName(state().live.programs, state().pending.programs, name);
}
GLuint APIENTRY wrapCreateShader(GLenum type) {
    GLuint name = real.glCreateShader(type);
    if (name != 0) state().live.shaders.insert(name);
    return name;
}
void APIENTRY wrapDeleteShader(GLuint name) {
    real.glDeleteShader(name);
    removeName(state().live.shaders, state().pending.shaders, name);
}
void APIENTRY wrapShaderSource(GLuint shader, GLsizei count, const fx::GLcharT* const* text,
                               const GLint* length) {
    GlFaults& f = state().faults;
    GLint type = 0;
    // Uses real.glGetShaderiv, which trackingResolver captures separately; only fragment shaders
    // are counted.
    real.glGetShaderiv(shader, 0x8B4F /* GL_SHADER_TYPE */, &type);
    if (type == GL_FRAGMENT_SHADER) {
        // fragmentsSeen counts up from zero over every fragment source set since the faults were
        // last reset: with breakFragment 2, the third fragment source takes the fault.
        const int number = f.fragmentsSeen++;
        if (number == f.breakFragment) {
            // The fault either throws before any source is set or swaps in a source that fails to
            // link or to compile; the module's own text is then discarded.
            if (f.breakByThrow) throw std::bad_alloc();
            const char* replacement = f.breakByLink ? kNotLinking : kNotCompiling;
            real.glShaderSource(shader, 1, &replacement, nullptr);
            return;
        }
    }
    real.glShaderSource(shader, count, text, length);
}
void APIENTRY wrapFramebufferTextureLayer(GLenum target, GLenum attachment, GLuint texture,
                                          GLint level, GLint layer) {
    // An attached texture joins the pending textures, so the check below drops it once the GL no
    // longer knows it.
    real.glFramebufferTextureLayer(target, attachment, texture, level, layer);
    if (texture != 0) {
        state().pending.textures.insert(texture);
        dropGonePending();
    }
}
GLenum APIENTRY wrapCheckFramebufferStatus(GLenum target) {
    // The real query still runs; the fault only replaces its answer.
    GLenum status = real.glCheckFramebufferStatus(target);
    if (state().faults.incompleteFramebuffer) return GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT;
    return status;
}
void APIENTRY wrapTexImage3D(GLenum target, GLint level, GLint internalformat, GLsizei width,
                             GLsizei height, GLsizei depth, GLint border, GLenum format,
                             GLenum type, const void* pixels) {
    // The size is recorded before the fault alters it, so the largest figures are what the module
    // asked for.
    if (width > state().largestWidth) state().largestWidth = width;
    if (height > state().largestHeight) state().largestHeight = height;
    // One past the maximum texture size makes the real upload exceed the limit.
    if (state().faults.oversizeTexImage3D) {
        GLint maxSize = 0;
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
        width = maxSize + 1;
    }
    real.glTexImage3D(target, level, internalformat, width, height, depth, border, format, type,
                      pixels);
}

template <typename Fn>
void* asAddress(Fn fn) {
    return reinterpret_cast<void*>(fn);
}

// An injected unresolvedName makes exactly that one name resolve to null; every other name
// resolves normally.
void* trackingResolver(const char* name) {
    State& s = state();
    ++s.resolveCalls;
    if (!s.faults.unresolvedName.empty() && s.faults.unresolvedName == name) return nullptr;
    void* address = fx::resolveGlProc(name);
    if (address == nullptr) return nullptr;
    // The four existence queries are resolved once, on the first name the platform resolves.
    if (realIsFramebuffer == nullptr) {
        realIsFramebuffer = reinterpret_cast<IsNameFn>(fx::resolveGlProc("glIsFramebuffer"));
        realIsProgram = reinterpret_cast<IsNameFn>(fx::resolveGlProc("glIsProgram"));
        realIsShader = reinterpret_cast<IsNameFn>(fx::resolveGlProc("glIsShader"));
        realIsVertexArray = reinterpret_cast<IsNameFn>(fx::resolveGlProc("glIsVertexArray"));
    }
// For each wrapped name the real address is kept in real and the caller gets the wrapper's
// address, so the module's calls pass through the wrapper.
#define RB_WRAP(entry, wrapper)                                       \
    if (std::strcmp(name, #entry) == 0) {                             \
        real.entry = reinterpret_cast<decltype(real.entry)>(address); \
        return asAddress(&wrapper);                                   \
    }
    RB_WRAP(glGenFramebuffers, wrapGenFramebuffers)
    RB_WRAP(glDeleteFramebuffers, wrapDeleteFramebuffers)
    RB_WRAP(glBindFramebuffer, wrapBindFramebuffer)
    RB_WRAP(glGenVertexArrays, wrapGenVertexArrays)
    RB_WRAP(glDeleteVertexArrays, wrapDeleteVertexArrays)
    RB_WRAP(glCreateProgram, wrapCreateProgram)
    RB_WRAP(glDeleteProgram, wrapDeleteProgram)
    RB_WRAP(glCreateShader, wrapCreateShader)
    RB_WRAP(glDeleteShader, wrapDeleteShader)
    RB_WRAP(glShaderSource, wrapShaderSource)
    RB_WRAP(glFramebufferTextureLayer, wrapFramebufferTextureLayer)
    RB_WRAP(glCheckFramebufferStatus, wrapCheckFramebufferStatus)
    RB_WRAP(glTexImage3D, wrapTexImage3D)
#undef RB_WRAP
    if (std::strcmp(name, "glGetShaderiv") == 0) {
        real.glGetShaderiv = reinterpret_cast<decltype(real.glGetShaderiv)>(address);
    }
    return address;
}

// ---- no-op stubs (no GL context) ----

template <typename T>
T zeroOf() {
    // Value-initialises the return (0 or null) and returns nothing for void.
    if constexpr (!std::is_void_v<T>) return T{};
}

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#endif
#define RB_STUB(ret, entry, params)    \
    ret APIENTRY stub_##entry params { \
        return zeroOf<ret>();          \
    }
// Generates a zero-returning stub_ function for each listed entry point.
VYRFX_GL_ENTRY_POINTS(RB_STUB)
#undef RB_STUB

GLuint APIENTRY stubCreate() {
    // Names count up from 1 on a counter shared by every stub creator; clear never resets it.
    return state().nextStubName++;
}
GLuint APIENTRY stubCreateShader(GLenum) {
    return state().nextStubName++;
}
void APIENTRY stubGenNames(GLsizei n, GLuint* names) {
    for (GLsizei i = 0; names != nullptr && i < n; ++i) names[i] = state().nextStubName++;
}
void APIENTRY stubGetShaderiv(GLuint, GLenum pname, GLint* value) {
    // Every other query reads 1, so compile and link status checks pass, and the info log length
    // is 0.
    if (value != nullptr) *value = pname == GL_INFO_LOG_LENGTH ? 0 : 1;
}
void APIENTRY stubGetInfoLog(GLuint, GLsizei size, GLsizei* length, fx::GLcharT* log) {
    if (length != nullptr) *length = 0;
    if (log != nullptr && size > 0) log[0] = '\0';
}
GLint APIENTRY stubUniformLocation(GLuint, const fx::GLcharT* name) {
    // Derives a location from the second character (0 for a one-character name); null or empty
    // names get -1.
    return name != nullptr && name[0] != '\0' ? static_cast<GLint>(name[1] % 16) : -1;
}
void APIENTRY stubTexImage3D(GLenum, GLint, GLint, GLsizei width, GLsizei height, GLsizei, GLint,
                             GLenum, GLenum, const void*) {
    if (width > state().largestWidth) state().largestWidth = width;
    if (height > state().largestHeight) state().largestHeight = height;
}
GLenum APIENTRY stubCheckFramebufferStatus(GLenum) {
    return state().faults.incompleteFramebuffer ? GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT
                                                : GL_FRAMEBUFFER_COMPLETE;
}
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

void* stubResolver(const char* name) {
    State& s = state();
    ++s.resolveCalls;
    if (!s.faults.unresolvedName.empty() && s.faults.unresolvedName == name) return nullptr;
    // These specific stubs are checked before the generated ones below; a name in neither set
    // resolves to null.
    if (std::strcmp(name, "glCreateProgram") == 0) return asAddress(&stubCreate);
    if (std::strcmp(name, "glCreateShader") == 0) return asAddress(&stubCreateShader);
    if (std::strcmp(name, "glGenFramebuffers") == 0 ||
        std::strcmp(name, "glGenVertexArrays") == 0 || std::strcmp(name, "glGenBuffers") == 0) {
        return asAddress(&stubGenNames);
    }
    if (std::strcmp(name, "glGetShaderiv") == 0 || std::strcmp(name, "glGetProgramiv") == 0) {
        return asAddress(&stubGetShaderiv);
    }
    if (std::strcmp(name, "glGetShaderInfoLog") == 0 ||
        std::strcmp(name, "glGetProgramInfoLog") == 0) {
        return asAddress(&stubGetInfoLog);
    }
    if (std::strcmp(name, "glGetUniformLocation") == 0) return asAddress(&stubUniformLocation);
    if (std::strcmp(name, "glTexImage3D") == 0) return asAddress(&stubTexImage3D);
    if (std::strcmp(name, "glCheckFramebufferStatus") == 0) {
        return asAddress(&stubCheckFramebufferStatus);
    }
#define RB_STUB_ADDRESS(ret, entry, params) \
    if (std::strcmp(name, #entry) == 0) return asAddress(&stub_##entry);
    VYRFX_GL_ENTRY_POINTS(RB_STUB_ADDRESS)
#undef RB_STUB_ADDRESS
    return nullptr;
}

}  // namespace

// Clears the records and faults and resets the GL load state before setting the tracking resolver.
void GlTracker::install() {
    clear();
    state().faults = GlFaults{};
    fx::resetGlLoadStateForTesting();
    fx::setGlProcResolverForTesting(&trackingResolver);
}

void GlTracker::installStubs() {
    clear();
    state().faults = GlFaults{};
    fx::resetGlLoadStateForTesting();
    fx::setGlProcResolverForTesting(&stubResolver);
}

// Faults are reset but the records are kept, so counts stay readable after the test ends.
void GlTracker::uninstall() {
    fx::setGlProcResolverForTesting(nullptr);
    fx::resetGlLoadStateForTesting();
    state().faults = GlFaults{};
}

GlFaults& GlTracker::faults() {
    return state().faults;
}
const GlLiveObjects& GlTracker::live() {
    return state().live;
}
const GlPendingNames& GlTracker::pending() {
    return state().pending;
}
long GlTracker::resolveCalls() {
    return state().resolveCalls;
}
long GlTracker::strayDeletes() {
    return state().strayDeletes;
}
long GlTracker::deadFramebufferBinds() {
    return state().deadBinds;
}
GLsizei GlTracker::largestTexImage3DWidth() {
    return state().largestWidth;
}
GLsizei GlTracker::largestTexImage3DHeight() {
    return state().largestHeight;
}

// Leaves faults and nextStubName untouched.
void GlTracker::clear() {
    State& s = state();
    s.live = GlLiveObjects{};
    s.pending = GlPendingNames{};
    s.resolveCalls = 0;
    s.strayDeletes = 0;
    s.deadBinds = 0;
    s.largestWidth = 0;
    s.largestHeight = 0;
}

}  // namespace rb
