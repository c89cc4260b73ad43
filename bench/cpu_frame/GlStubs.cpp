/*
 * Supplies a GL that does no work. Every entry point of the module's table gets a generated stub
 * that counts the call, records its name while tracing, and answers zero. A short override list
 * replaces the entries whose answers the module checks (object creation, compile and link status,
 * framebuffer status, uniform locations) and the uniform setters, which are counted apart.
 * stubGlProc resolves a name through the overrides first, then the generated stubs. The GL 1.1
 * functions at the end have C linkage, so the module's direct calls land here too. All counters
 * and the trace are process-wide globals that the accessors and start/stopGlTrace read.
 */
#include "GlStubs.h"

#include <cstring>

#include "gl/GlApi.h"
#include "gl/GlEntryPoints.h"

// The stubs take the full GL parameter lists but read few of them.
#pragma GCC diagnostic ignored "-Wunused-parameter"

namespace bench {
namespace {

using fx::GLcharT;
using fx::GLintptrT;
using fx::GLsizeiptrT;
using fx::GLsyncT;
using fx::GLuint64T;

// Counters only grow, so callers take differences across a stretch; gCalls counts every stub, and
// each other counter only the calls its accessor names.
std::uint64_t gCalls = 0;
std::uint64_t gUniformLookups = 0;
std::uint64_t gUniformSets = 0;
std::uint64_t gStateQueries = 0;
std::uint64_t gDraws = 0;
// Shared by every object kind (shaders, programs, textures, buffers, framebuffers); starting at 1
// keeps 0, GL's "no object", out of the answers.
GLuint gNextName = 1;
// Each lookup returns the next value, so locations are distinct and never -1 and every uniform
// looks present; a repeated name gets a new location.
GLint gNextLocation = 0;
// Default viewport until setStubViewport; only glGetIntegerv(GL_VIEWPORT) reads it.
GLint gViewport[4] = {0, 0, 1920, 1080};

// Names of the calls of a traced stretch, in order (fixed storage: tracing allocates nothing).
constexpr std::size_t kTraceCapacity = 4096;
// Holds pointers to the string literals passed to note, which have static storage, so no copy is
// made.
const char* gTrace[kTraceCapacity];
std::size_t gTraceLength = 0;
bool gTracing = false;

// Every stub calls this; once the trace holds kTraceCapacity names, further calls are still
// counted but no longer recorded.
inline void note(const char* name) {
    ++gCalls;
    if (gTracing && gTraceLength < kTraceCapacity) gTrace[gTraceLength++] = name;
}

// Default stub answer: T() is 0 for numbers and enums and null for pointers; the void
// specialization serves stubs with no result.
template <typename T>
T zeroOf() {
    return T();
}
template <>
void zeroOf<void>() {}

// With a null array nothing is written and gNextName does not advance.
void generateNames(GLsizei n, GLuint* names) {
    for (GLsizei i = 0; names != nullptr && i < n; ++i) names[i] = gNextName++;
}

// Default stubs: count and answer zero.
#define VYRFX_BENCH_STUB(ret, name, params) \
    ret APIENTRY stub_##name params {       \
        note(#name);                        \
        return zeroOf<ret>();               \
    }
// Expands the stub macro once per entry point of the module's table, giving a stub_<name> for
// each.
VYRFX_GL_ENTRY_POINTS(VYRFX_BENCH_STUB)
#undef VYRFX_BENCH_STUB

// Entries whose answers matter to the caller.
GLuint APIENTRY answerCreateObject(GLenum) {
    // Serves glCreateShader only, as kOverrides shows; the shader type is ignored.
    note("glCreateShader");
    return gNextName++;
}
GLuint APIENTRY answerCreateProgram() {
    note("glCreateProgram");
    return gNextName++;
}
void APIENTRY answerObjectiv(GLuint, GLenum pname, GLint* params) {
    // Serves both glGetShaderiv and glGetProgramiv, so the trace folds them under one name;
    // GL_INFO_LOG_LENGTH reads 0 and any other query GL_TRUE, so compile and link status read as
    // success.
    note("glGet(Shader|Program)iv");
    if (params != nullptr) *params = (pname == GL_INFO_LOG_LENGTH) ? 0 : GL_TRUE;
}
void APIENTRY answerGenNames(GLsizei n, GLuint* names) {
    note("glGen(VertexArrays|Framebuffers|Buffers)");
    generateNames(n, names);
}
GLenum APIENTRY answerFramebufferStatus(GLenum) {
    note("glCheckFramebufferStatus");
    return GL_FRAMEBUFFER_COMPLETE;
}
GLint APIENTRY answerUniformLocation(GLuint, const char*) {
    note("glGetUniformLocation");
    ++gUniformLookups;
    return gNextLocation++;
}
void APIENTRY countUniform1f(GLint, GLfloat) {
    note("glUniform1f");
    ++gUniformSets;
}
void APIENTRY countUniform2f(GLint, GLfloat, GLfloat) {
    note("glUniform2f");
    ++gUniformSets;
}
void APIENTRY countUniform3f(GLint, GLfloat, GLfloat, GLfloat) {
    note("glUniform3f");
    ++gUniformSets;
}
void APIENTRY countUniform4f(GLint, GLfloat, GLfloat, GLfloat, GLfloat) {
    note("glUniform4f");
    ++gUniformSets;
}
void APIENTRY countUniform1i(GLint, GLint) {
    note("glUniform1i");
    ++gUniformSets;
}
void APIENTRY countUniform1fv(GLint, GLsizei, const GLfloat*) {
    note("glUniform1fv");
    ++gUniformSets;
}

struct Override {
    const char* name;
    void* address;
};

// Searched before the generated stubs, so these entries win over the default stub of the same
// name.
const Override kOverrides[] = {
    {"glCreateShader", reinterpret_cast<void*>(&answerCreateObject)},
    {"glCreateProgram", reinterpret_cast<void*>(&answerCreateProgram)},
    {"glGetShaderiv", reinterpret_cast<void*>(&answerObjectiv)},
    {"glGetProgramiv", reinterpret_cast<void*>(&answerObjectiv)},
    {"glGenVertexArrays", reinterpret_cast<void*>(&answerGenNames)},
    {"glGenFramebuffers", reinterpret_cast<void*>(&answerGenNames)},
    {"glGenBuffers", reinterpret_cast<void*>(&answerGenNames)},
    {"glCheckFramebufferStatus", reinterpret_cast<void*>(&answerFramebufferStatus)},
    {"glGetUniformLocation", reinterpret_cast<void*>(&answerUniformLocation)},
    {"glUniform1f", reinterpret_cast<void*>(&countUniform1f)},
    {"glUniform2f", reinterpret_cast<void*>(&countUniform2f)},
    {"glUniform3f", reinterpret_cast<void*>(&countUniform3f)},
    {"glUniform4f", reinterpret_cast<void*>(&countUniform4f)},
    {"glUniform1i", reinterpret_cast<void*>(&countUniform1i)},
    {"glUniform1fv", reinterpret_cast<void*>(&countUniform1fv)},
};

}  // namespace

void* stubGlProc(const char* name) {
    if (name == nullptr) return nullptr;
    for (const Override& entry : kOverrides) {
        if (std::strcmp(entry.name, name) == 0) return entry.address;
    }
#define VYRFX_BENCH_STUB_LOOKUP(ret, entryName, params) \
    if (std::strcmp(#entryName, name) == 0) return reinterpret_cast<void*>(&stub_##entryName);
    // Fallback: compares the name with each entry point of the table; a name it lacks gets null.
    VYRFX_GL_ENTRY_POINTS(VYRFX_BENCH_STUB_LOOKUP)
#undef VYRFX_BENCH_STUB_LOOKUP
    return nullptr;
}

std::uint64_t stubGlCallCount() {
    return gCalls;
}
std::uint64_t stubUniformLookupCount() {
    return gUniformLookups;
}
std::uint64_t stubUniformSetCount() {
    return gUniformSets;
}
std::uint64_t stubStateQueryCount() {
    return gStateQueries;
}
std::uint64_t stubDrawCount() {
    return gDraws;
}

void startGlTrace() {
    gTraceLength = 0;
    gTracing = true;
}

// The returned array is the shared buffer, which the next startGlTrace overwrites.
std::size_t stopGlTrace(const char* const** names) {
    gTracing = false;
    if (names != nullptr) *names = gTrace;
    return gTraceLength;
}

void setStubViewport(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) {
    gViewport[0] = x;
    gViewport[1] = y;
    gViewport[2] = width;
    gViewport[3] = height;
}

}  // namespace bench

// The GL 1.1 functions that the module calls directly (not through its table). Defining them in
// the benchmark executable binds the module's calls here instead of the system GL library, so
// no driver code runs while a frame is timed.
extern "C" {

void APIENTRY glBindTexture(GLenum target, GLuint texture) {
    bench::note("glBindTexture");
}
void APIENTRY glBlendFunc(GLenum sfactor, GLenum dfactor) {
    bench::note("glBlendFunc");
}
void APIENTRY glDeleteTextures(GLsizei n, const GLuint* textures) {
    bench::note("glDeleteTextures");
}
void APIENTRY glDisable(GLenum cap) {
    bench::note("glDisable");
}
void APIENTRY glEnable(GLenum cap) {
    bench::note("glEnable");
}
// Only this function adds to gDraws and only glGetIntegerv adds to gStateQueries, so those two
// counters cover these direct calls alone.
void APIENTRY glDrawArrays(GLenum mode, GLint first, GLsizei count) {
    bench::note("glDrawArrays");
    ++bench::gDraws;
}
void APIENTRY glGenTextures(GLsizei n, GLuint* textures) {
    bench::note("glGenTextures");
    bench::generateNames(n, textures);
}
// GL_VIEWPORT writes four values from gViewport; any other query writes a single 0 to data[0].
void APIENTRY glGetIntegerv(GLenum pname, GLint* data) {
    bench::note("glGetIntegerv");
    ++bench::gStateQueries;
    if (data == nullptr) return;
    if (pname == GL_VIEWPORT) {
        std::memcpy(data, bench::gViewport, sizeof bench::gViewport);
    } else {
        *data = 0;
    }
}
void APIENTRY glTexParameteri(GLenum target, GLenum pname, GLint param) {
    bench::note("glTexParameteri");
}
void APIENTRY glViewport(GLint x, GLint y, GLsizei width, GLsizei height) {
    bench::note("glViewport");
}

}  // extern "C"
