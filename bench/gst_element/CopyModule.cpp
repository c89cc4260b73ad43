// "Copy": an FFGL 2 effect module that draws its input into the host's framebuffer and does
// nothing else. Through the ffgl element (ffgl-copy) it measures what the element itself costs
// around a module, against GStreamer's own pass-through GL filter.
#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdint>
#include <new>

#include "bench/common/CopyShaders.h"
#include "host/FfglAbi.h"  // the records' layout, which a module shares with every host

namespace {

using fxhost::FfMixed;
using fxhost::ffPointer;
using fxhost::FfProcessOpenGL;
using fxhost::FfTexture;
using fxhost::ffUInt;
using fxhost::FfViewport;

// Per-instance state that the host gets back as the instance handle: the linked copy program, an
// empty vertex array for the three-vertex draw, the uMaxUV location and the viewport the host gave
// last.
struct Instance {
    GLuint program = 0;
    GLuint vertexArray = 0;
    GLint maxUV = -1;
    FfViewport viewport{};
};

fxhost::FfPluginInfo gInfo = {2, 1, {'C', 'O', 'P', 'Y'}, {'C', 'o', 'p', 'y'}, 0};
fxhost::FfPluginExtendedInfo gExtended = {
    1, 0, "Draws its input unchanged", "Vyr FX benchmarks", 0, nullptr};
// The failure code packed into a pointer-shaped result; this is what instantiate returns when it
// refuses.
const FfMixed kRefused =
    ffPointer(reinterpret_cast<void*>(static_cast<std::uintptr_t>(fxhost::kFfFail)));

// The compile status is not read here; a shader that failed to compile makes the link in
// instantiate fail, and that link status is checked.
GLuint shader(GLenum type, const char* text) {
    const GLuint s = glCreateShader(type);
    glShaderSource(s, 1, &text, nullptr);
    glCompileShader(s);
    return s;
}

FfMixed instantiate(const FfViewport* viewport) {
    // nothrow new turns an allocation failure into a refusal instead of an exception crossing the
    // C entry point.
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
    // Deleting the shaders after linking only flags them; GL frees them together with the program.
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    GLint linked = 0;
    glGetProgramiv(instance->program, GL_LINK_STATUS, &linked);
    // On a failed link the program and the instance are freed and the host gets the failure code.
    if (linked == 0) {
        glDeleteProgram(instance->program);
        delete instance;
        return kRefused;
    }
    instance->maxUV = glGetUniformLocation(instance->program, "uMaxUV");
    glGenVertexArrays(1, &instance->vertexArray);
    return ffPointer(instance);
}

std::uint32_t process(Instance* instance, const FfProcessOpenGL* frame) {
    if (instance == nullptr || frame == nullptr || frame->numInputTextures < 1 ||
        frame->inputTextures[0] == nullptr) {
        return fxhost::kFfFail;
    }
    const FfTexture& in = *frame->inputTextures[0];
    glBindFramebuffer(GL_FRAMEBUFFER, frame->hostFbo);
    // Uses the viewport stored at instantiation or by the later viewport update, not one taken
    // from the frame.
    glViewport(static_cast<GLint>(instance->viewport.x), static_cast<GLint>(instance->viewport.y),
               static_cast<GLsizei>(instance->viewport.width),
               static_cast<GLsizei>(instance->viewport.height));
    glUseProgram(instance->program);
    // The picture can fill only part of its texture: 1920 wide in a 2048-wide texture gives maxU =
    // 0.9375, which tells the shader where the picture ends.
    glUniform2f(instance->maxUV,
                static_cast<float>(in.width) / static_cast<float>(in.hardwareWidth),
                static_cast<float>(in.height) / static_cast<float>(in.hardwareHeight));
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, in.handle);
    glBindVertexArray(instance->vertexArray);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    // Bindings go back to zero after the draw so that the host's state does not keep pointing at
    // this module's objects.
    glBindVertexArray(0);
    glBindTexture(GL_TEXTURE_2D, 0);
    glUseProgram(0);
    return 0;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) FfMixed plugMain(std::uint32_t code,
                                                                   FfMixed input,
                                                                   void* instanceId) {
    // May be null; each case below that dereferences it checks for null first.
    auto* instance = static_cast<Instance*>(instanceId);
    switch (code) {
        case 0:
            return ffPointer(&gInfo);
        case 13:
            return ffPointer(&gExtended);
        case 2:
        case 34:
        case 4:  // no parameters
        case 20:
        case 21:
        case 22:
        case 38:
        case 39:
            return ffUInt(0);
        case 10:  // one input exactly
            // Answers 1 only for input values 10 and 11, and 0 for any other value.
            return ffUInt(input.uintValue == 10 || input.uintValue == 11 ? 1u : 0u);
        case 18:
            return instantiate(static_cast<const FfViewport*>(input.pointerValue));
        case 19:
            // A null handle is answered with success and nothing is freed.
            if (instance != nullptr) {
                glDeleteProgram(instance->program);
                glDeleteVertexArrays(1, &instance->vertexArray);
                delete instance;
            }
            return ffUInt(0);
        case 23:
            if (instance == nullptr || input.pointerValue == nullptr)
                return ffUInt(fxhost::kFfFail);
            // The new viewport is copied and used by every later process call.
            instance->viewport = *static_cast<const FfViewport*>(input.pointerValue);
            return ffUInt(0);
        case 17:
            return ffUInt(
                process(instance, static_cast<const FfProcessOpenGL*>(input.pointerValue)));
        // Any code not listed above gets the failure code.
        default:
            return ffUInt(fxhost::kFfFail);
    }
}
