// One stand-in FFGL module for the tests and the benchmarks, built once per way of answering
// plugMain (FAKE_KIND; tests/support/fake_module.cmake names the kinds):
//
//   0 refusing        "Fake Refusing": an effect with one input and one parameter that refuses
//                     every GL instance (hosts must report it, not crash)
//   1 source          answers as a source, not an effect
//   2 two_inputs      an effect that needs two inputs
//   3 ffgl1           FFGL 1.5, not FFGL 2
//   4 no_info         answers no plug-in information
//   5 reversed_range  a standard parameter whose range runs from 1 down to 0
//   6 empty_option    an option parameter without elements
//   7 copy            "Copy": an effect without parameters that draws its input into the
//                     host's framebuffer and does nothing else (what a host costs around a
//                     module); the only kind that uses GL. A strict module: it stops the
//                     process (abort) when it is deinitialised while an instance of it lives,
//                     as a module unloaded under a live instance would crash
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "host/FfglAbi.h"  // the records' layout, which a module shares with every host

#ifndef FAKE_KIND
#error "FAKE_KIND selects the fake module"
#endif

#define FAKE_COPY (FAKE_KIND == 7)

#if FAKE_COPY
#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>

#include "bench/common/CopyShaders.h"
#endif

namespace {

using fxhost::FfMixed;
using fxhost::ffPointer;
using fxhost::ffUInt;

const FfMixed kRefused =
    ffPointer(reinterpret_cast<void*>(static_cast<std::uintptr_t>(fxhost::kFfFail)));

#if FAKE_COPY
fxhost::FfPluginInfo gInfo = {2, 1, {'C', 'O', 'P', 'Y'}, {'C', 'o', 'p', 'y'}, 0};
fxhost::FfPluginExtendedInfo gExtended = {
    1, 0, "Draws its input unchanged", "Vyr FX benchmarks", 0, nullptr};
constexpr std::uint32_t kParameterCount = 0;
#else
fxhost::FfPluginInfo gInfo = {FAKE_KIND == 3 ? 1u : 2u,
                              FAKE_KIND == 3 ? 5u : 1u,
                              {'F', 'A', 'K', static_cast<char>('0' + FAKE_KIND)},
                              {'F', 'a', 'k', 'e', ' ', 'R', 'e', 'f', 'u', 's', 'i', 'n', 'g'},
                              FAKE_KIND == 1 ? 1u : 0u};
fxhost::FfPluginExtendedInfo gExtended = {1,       0, "A fake effect for the hosts' tests",
                                          "tests", 0, nullptr};
constexpr std::uint32_t kParameterCount = 1;
char gParameterName[] = "Amount";
#endif

std::uint32_t bits(float f) {
    std::uint32_t b = 0;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

#if FAKE_COPY
using fxhost::FfProcessOpenGL;
using fxhost::FfTexture;
using fxhost::FfViewport;

int gLiveInstances = 0;  // instantiated and not deinstantiated

struct Instance {
    GLuint program = 0;
    GLuint vertexArray = 0;
    GLint maxUV = -1;
    FfViewport viewport{};
};

GLuint shader(GLenum type, const char* text) {
    const GLuint s = glCreateShader(type);
    glShaderSource(s, 1, &text, nullptr);
    glCompileShader(s);
    return s;
}

FfMixed instantiate(const FfViewport* viewport) {
    auto* instance = new (std::nothrow) Instance();
    if (instance == nullptr || viewport == nullptr) {
        delete instance;
        return kRefused;
    }
    instance->viewport = *viewport;
    const GLuint vertex = shader(GL_VERTEX_SHADER, bench::kFullscreenVertex);
    const GLuint fragment = shader(GL_FRAGMENT_SHADER, bench::kCopyFragment);
    instance->program = glCreateProgram();
    glAttachShader(instance->program, vertex);
    glAttachShader(instance->program, fragment);
    glLinkProgram(instance->program);
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    GLint linked = 0;
    glGetProgramiv(instance->program, GL_LINK_STATUS, &linked);
    if (linked == 0) {
        glDeleteProgram(instance->program);
        delete instance;
        return kRefused;
    }
    instance->maxUV = glGetUniformLocation(instance->program, "uMaxUV");
    glGenVertexArrays(1, &instance->vertexArray);
    ++gLiveInstances;
    return ffPointer(instance);
}

void deinstantiate(Instance* instance) {
    if (instance == nullptr) return;
    glDeleteProgram(instance->program);
    glDeleteVertexArrays(1, &instance->vertexArray);
    delete instance;
    --gLiveInstances;
}

std::uint32_t process(Instance* instance, const FfProcessOpenGL* frame) {
    if (instance == nullptr || frame == nullptr || frame->numInputTextures < 1 ||
        frame->inputTextures[0] == nullptr) {
        return fxhost::kFfFail;
    }
    const FfTexture& in = *frame->inputTextures[0];
    glBindFramebuffer(GL_FRAMEBUFFER, frame->hostFbo);
    glViewport(static_cast<GLint>(instance->viewport.x), static_cast<GLint>(instance->viewport.y),
               static_cast<GLsizei>(instance->viewport.width),
               static_cast<GLsizei>(instance->viewport.height));
    glUseProgram(instance->program);
    glUniform2f(instance->maxUV,
                static_cast<float>(in.width) / static_cast<float>(in.hardwareWidth),
                static_cast<float>(in.height) / static_cast<float>(in.hardwareHeight));
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, in.handle);
    glBindVertexArray(instance->vertexArray);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glBindVertexArray(0);
    glBindTexture(GL_TEXTURE_2D, 0);
    glUseProgram(0);
    return 0;
}
#endif

// The parameter queries (codes 4, 5, 15, 6, 41, 31): one "Amount", or none for Copy.
FfMixed parameterAnswer(std::uint32_t code, FfMixed input) {
#if FAKE_COPY
    (void)bits;
    (void)input;
    return code == 4 ? ffUInt(kParameterCount) : ffUInt(fxhost::kFfFail);
#else
    switch (code) {
        case 4:
            return ffUInt(kParameterCount);
        case 5:
            return input.uintValue == 0 ? ffPointer(gParameterName) : ffPointer(nullptr);
        case 15:
            return ffUInt(FAKE_KIND == 6 ? 11u : 10u);
        case 6:
            return ffUInt(bits(0.5f));
        case 41: {
            auto* query = static_cast<fxhost::FfGetRange*>(input.pointerValue);
            query->range.min = FAKE_KIND == 5 ? 1.0f : 0.0f;
            query->range.max = FAKE_KIND == 5 ? 0.0f : 1.0f;
            return ffUInt(0);
        }
        case 31:
            return ffUInt(0);
        default:
            return ffUInt(fxhost::kFfFail);
    }
#endif
}

}  // namespace

extern "C" __attribute__((visibility("default"))) FfMixed plugMain(std::uint32_t code,
                                                                   FfMixed input,
                                                                   void* instanceId) {
    switch (code) {
        case 0:
            return FAKE_KIND == 4 ? ffUInt(fxhost::kFfFail) : ffPointer(&gInfo);
        case 13:
            return ffPointer(&gExtended);
        case 2:
#if FAKE_COPY
            if (gLiveInstances > 0) {
                std::fprintf(stderr, "Copy: deinitialised with %d instance(s) alive\n",
                             gLiveInstances);
                std::abort();
            }
#endif
            return ffUInt(0);
        case 34:
            return ffUInt(0);
        case 10:  // capabilities: minimum and maximum input frames
            if (input.uintValue == 10 || input.uintValue == 11) {
                return ffUInt(FAKE_KIND == 2 ? 2u : 1u);
            }
            return ffUInt(0);
        case 4:
        case 5:
        case 15:
        case 6:
        case 41:
        case 31:
            return parameterAnswer(code, input);
#if FAKE_COPY
        case 20:  // time, beat, host information: accepted, not used
        case 21:
        case 22:
        case 38:
        case 39:
            return ffUInt(0);
        case 18:
            return instantiate(static_cast<const FfViewport*>(input.pointerValue));
        case 19:
            deinstantiate(static_cast<Instance*>(instanceId));
            return ffUInt(0);
        case 23: {
            auto* instance = static_cast<Instance*>(instanceId);
            if (instance == nullptr || input.pointerValue == nullptr) {
                return ffUInt(fxhost::kFfFail);
            }
            instance->viewport = *static_cast<const FfViewport*>(input.pointerValue);
            return ffUInt(0);
        }
        case 17:
            return ffUInt(process(static_cast<Instance*>(instanceId),
                                  static_cast<const FfProcessOpenGL*>(input.pointerValue)));
#else
        case 18:  // InstantiateGL: refused
            (void)instanceId;
            return kRefused;
#endif
        default:
            return ffUInt(fxhost::kFfFail);
    }
}
