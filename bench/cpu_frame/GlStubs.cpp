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

std::uint64_t gCalls = 0;
std::uint64_t gUniformLookups = 0;
std::uint64_t gUniformSets = 0;
std::uint64_t gStateQueries = 0;
std::uint64_t gDraws = 0;
GLuint gNextName = 1;
GLint gNextLocation = 0;
GLint gViewport[4] = {0, 0, 1920, 1080};

template <typename T>
T zeroOf() {
    return T();
}
template <>
void zeroOf<void>() {}

void generateNames(GLsizei n, GLuint* names) {
    for (GLsizei i = 0; names != nullptr && i < n; ++i) names[i] = gNextName++;
}

// Default stubs: count and answer zero.
#define VYRFX_BENCH_STUB(ret, name, params) \
    ret APIENTRY stub_##name params {       \
        ++gCalls;                           \
        return zeroOf<ret>();               \
    }
VYRFX_GL_ENTRY_POINTS(VYRFX_BENCH_STUB)
#undef VYRFX_BENCH_STUB

// Entries whose answers matter to the caller.
GLuint APIENTRY answerCreateObject(GLenum) {
    ++gCalls;
    return gNextName++;
}
GLuint APIENTRY answerCreateProgram() {
    ++gCalls;
    return gNextName++;
}
void APIENTRY answerObjectiv(GLuint, GLenum pname, GLint* params) {
    ++gCalls;
    if (params != nullptr) *params = (pname == GL_INFO_LOG_LENGTH) ? 0 : GL_TRUE;
}
void APIENTRY answerGenNames(GLsizei n, GLuint* names) {
    ++gCalls;
    generateNames(n, names);
}
GLenum APIENTRY answerFramebufferStatus(GLenum) {
    ++gCalls;
    return GL_FRAMEBUFFER_COMPLETE;
}
GLint APIENTRY answerUniformLocation(GLuint, const char*) {
    ++gCalls;
    ++gUniformLookups;
    return gNextLocation++;
}
void APIENTRY countUniform1f(GLint, GLfloat) {
    ++gCalls;
    ++gUniformSets;
}
void APIENTRY countUniform2f(GLint, GLfloat, GLfloat) {
    ++gCalls;
    ++gUniformSets;
}
void APIENTRY countUniform3f(GLint, GLfloat, GLfloat, GLfloat) {
    ++gCalls;
    ++gUniformSets;
}
void APIENTRY countUniform4f(GLint, GLfloat, GLfloat, GLfloat, GLfloat) {
    ++gCalls;
    ++gUniformSets;
}
void APIENTRY countUniform1i(GLint, GLint) {
    ++gCalls;
    ++gUniformSets;
}
void APIENTRY countUniform1fv(GLint, GLsizei, const GLfloat*) {
    ++gCalls;
    ++gUniformSets;
}

struct Override {
    const char* name;
    void* address;
};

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
    ++bench::gCalls;
}
void APIENTRY glBlendFunc(GLenum sfactor, GLenum dfactor) {
    ++bench::gCalls;
}
void APIENTRY glDeleteTextures(GLsizei n, const GLuint* textures) {
    ++bench::gCalls;
}
void APIENTRY glDisable(GLenum cap) {
    ++bench::gCalls;
}
void APIENTRY glEnable(GLenum cap) {
    ++bench::gCalls;
}
void APIENTRY glDrawArrays(GLenum mode, GLint first, GLsizei count) {
    ++bench::gCalls;
    ++bench::gDraws;
}
void APIENTRY glGenTextures(GLsizei n, GLuint* textures) {
    ++bench::gCalls;
    bench::generateNames(n, textures);
}
void APIENTRY glGetIntegerv(GLenum pname, GLint* data) {
    ++bench::gCalls;
    ++bench::gStateQueries;
    if (data == nullptr) return;
    if (pname == GL_VIEWPORT) {
        std::memcpy(data, bench::gViewport, sizeof bench::gViewport);
    } else {
        *data = 0;
    }
}
void APIENTRY glTexParameteri(GLenum target, GLenum pname, GLint param) {
    ++bench::gCalls;
}
void APIENTRY glViewport(GLint x, GLint y, GLsizei width, GLsizei height) {
    ++bench::gCalls;
}

}  // extern "C"
