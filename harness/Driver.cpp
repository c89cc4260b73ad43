/*
 * Drives the linked-in module through its own dispatch as a host would, and makes the host-side GL
 * surfaces it draws with. Each wrapper packs its arguments into the record the interface expects,
 * passes a pointer to it through call, and returns the module's raw answer, so callers judge
 * success themselves. HostSurfaces keeps only a reference to the host's GL table. makeTarget and
 * makeInput create the objects that process draws through and release deletes. processChecked
 * follows a frame with baselineMismatch, which reports as text each piece of GL state the module
 * left different from the expected baseline.
 */
#include "harness/Driver.h"

#include <cstdio>
#include <cstring>

#include "module/ModuleRegistration.h"

#if defined(__linux__)
#include <unistd.h>
#endif

namespace rb {

using namespace fxhost;

// The host's and the module's mixed values are distinct types, so every crossing copies bytes
// instead of casting; the static_assert keeps that copy whole in both directions.
FfMixed call(UInt32 code, FfMixed input, void* instance) {
    // The host's mixed value and the module's are the same 8 bytes.
    static_assert(sizeof(FfMixed) == sizeof(FFMixed), "one mixed value on both sides");
    FFMixed in;
    std::memcpy(&in, &input, sizeof in);
    const FFMixed answer = fx::moduleMain(code, in, instance);
    FfMixed out;
    std::memcpy(&out, &answer, sizeof out);
    return out;
}

// Stores the float's bit pattern in the unsigned member; floatOf reverses it, so
// floatOf(mixedF(0.25f)) is exactly 0.25f.
FfMixed mixedF(float value) {
    UInt32 bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return ffUInt(bits);
}

float floatOf(FfMixed value) {
    float f = 0.0f;
    std::memcpy(&f, &value.uintValue, sizeof f);
    return f;
}

// Either marker counts as a refusal, so instantiate returns null for both.
bool isFailedInstance(FfMixed answer) {
    return answer.pointerValue == nullptr || answer.uintValue == kFfFail;
}

void* instantiate(UInt32 width, UInt32 height) {
    FfViewport viewport{0, 0, width, height};
    FfMixed answer = call(kInstantiateGL, ffPointer(&viewport));
    return isFailedInstance(answer) ? nullptr : answer.pointerValue;
}

bool deinstantiate(void* instance) {
    return call(kDeInstantiateGL, ffUInt(0), instance).uintValue == kFfSuccess;
}

// Both setters send one index/value record: setFloat carries float bits, setText the text's
// pointer.
UInt32 setFloat(void* instance, UInt32 index, float value) {
    FfSetParameter record{index, mixedF(value)};
    return call(kSetParameter, ffPointer(&record), instance).uintValue;
}

UInt32 setText(void* instance, UInt32 index, const char* text) {
    FfSetParameter record{index, ffPointer(text)};
    return call(kSetParameter, ffPointer(&record), instance).uintValue;
}

float getFloat(void* instance, UInt32 index) {
    return floatOf(call(kGetParameter, ffUInt(index), instance));
}

UInt32 resize(void* instance, UInt32 width, UInt32 height) {
    FfViewport viewport{0, 0, width, height};
    return call(kResize, ffPointer(&viewport), instance).uintValue;
}

UInt32 setBeat(void* instance, float bpm, float barPhase) {
    FfSetBeatInfo record{bpm, barPhase};
    return call(kSetBeatInfo, ffPointer(&record), instance).uintValue;
}

// The time goes by pointer to a double, not as bits inside the mixed value.
UInt32 setTime(void* instance, double seconds) {
    return call(kSetTime, ffPointer(&seconds), instance).uintValue;
}

// A query with no instance: call's default passes null.
UInt32 parameterCount() {
    return call(kGetNumParameters, ffUInt(0)).uintValue;
}

// Allocates storage with no data, attaches it as colour 0 and clears it to transparent black, so a
// frame that writes nothing reads back as zeros; the new framebuffer is still bound on return.
Target HostSurfaces::makeTarget(int width, int height) const {
    Target t;
    t.width = width;
    t.height = height;
    gl_.glGenTextures(1, &t.texture);
    gl_.glBindTexture(GL_TEXTURE_2D, t.texture);
    gl_.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     nullptr);
    gl_.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl_.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gl_.glBindTexture(GL_TEXTURE_2D, 0);
    gl_.glGenFramebuffers(1, &t.framebuffer);
    gl_.glBindFramebuffer(GL_FRAMEBUFFER, t.framebuffer);
    gl_.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.texture, 0);
    gl_.glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    gl_.glClear(GL_COLOR_BUFFER_BIT);
    return t;
}

Input HostSurfaces::makeInput(UInt32 width, UInt32 height, UInt32 hardwareWidth,
                              UInt32 hardwareHeight, std::uint32_t seed, float cx, float cy) const {
    Input in;
    in.width = width;
    in.height = height;
    in.hardwareWidth = hardwareWidth;
    in.hardwareHeight = hardwareHeight;
    // The picture fills the whole hardware-size texture, but coordinates are normalised by the
    // content size, so pixels past width or height get fx or fy above 1.
    const UInt32 texWidth = hardwareWidth > width ? hardwareWidth : width;
    const UInt32 texHeight = hardwareHeight > height ? hardwareHeight : height;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(texWidth) * texHeight * 4u);
    // The seed is scrambled once; then each pixel advances a linear congruential step and keeps
    // the top five bits as noise in 0..31, so one seed always gives one picture.
    std::uint32_t state = seed * 2654435761u + 1u;
    for (UInt32 y = 0; y < texHeight; ++y) {
        for (UInt32 x = 0; x < texWidth; ++x) {
            const float fx = (static_cast<float>(x) + 0.5f) / static_cast<float>(width);
            const float fy = (static_cast<float>(y) + 0.5f) / static_cast<float>(height);
            const float dx = fx - cx;
            const float dy = fy - cy;
            // A circle of radius 0.2 in content units around (cx, cy): with width 64 and cx 0.5,
            // column 31 gives fx 0.492, well inside.
            const bool inside = dx * dx + dy * dy < 0.04f;
            state = state * 1664525u + 1013904223u;
            std::uint8_t* p = &pixels[(static_cast<std::size_t>(y) * texWidth + x) * 4u];
            const std::uint8_t noise = static_cast<std::uint8_t>(state >> 27);
            // The base values leave room for noise up to 31, so no channel wraps: the blob's
            // channels top out at 231, 211, 191. Outside it, columns 0, 7, 14 and so on get alpha
            // 0.
            if (inside) {
                p[0] = static_cast<std::uint8_t>(200 + noise);
                p[1] = static_cast<std::uint8_t>(180 + noise);
                p[2] = static_cast<std::uint8_t>(160 + noise);
                p[3] = 255;
            } else {
                p[0] = static_cast<std::uint8_t>(20 + noise);
                p[1] = static_cast<std::uint8_t>(140 + noise);
                p[2] = static_cast<std::uint8_t>(30 + noise);
                p[3] = static_cast<std::uint8_t>(x % 7 == 0 ? 0 : 255);
            }
        }
    }
    gl_.glGenTextures(1, &in.texture);
    gl_.glBindTexture(GL_TEXTURE_2D, in.texture);
    gl_.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl_.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(texWidth),
                     static_cast<GLsizei>(texHeight), 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    gl_.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl_.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl_.glBindTexture(GL_TEXTURE_2D, 0);
    return in;
}

// Deletes only names that were made, then zeroes the struct, so a second release does nothing.
void HostSurfaces::release(Target& target) const {
    if (target.framebuffer != 0) gl_.glDeleteFramebuffers(1, &target.framebuffer);
    if (target.texture != 0) gl_.glDeleteTextures(1, &target.texture);
    target = Target{};
}

void HostSurfaces::release(Input& input) const {
    if (input.texture != 0) gl_.glDeleteTextures(1, &input.texture);
    input = Input{};
}

// The host binds the target and sets the viewport before the call. The input goes as a one-element
// texture list carrying both its content and hardware sizes.
UInt32 HostSurfaces::process(void* instance, const Input& input, const Target& target) const {
    gl_.glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
    gl_.glViewport(0, 0, target.width, target.height);
    FfTexture texture{input.width, input.height, input.hardwareWidth, input.hardwareHeight,
                      input.texture};
    FfTexture* list[1] = {&texture};
    FfProcessOpenGL record{1, list, target.framebuffer};
    return call(kProcessOpenGL, ffPointer(&record), instance).uintValue;
}

// answer may be null when only the state report is wanted; the expected viewport is the target's
// full size, as process set it.
std::string HostSurfaces::processChecked(void* instance, const Input& input, const Target& target,
                                         UInt32* answer) const {
    const UInt32 result = process(instance, input, target);
    if (answer != nullptr) *answer = result;
    const GLint viewport[4] = {0, 0, target.width, target.height};
    return baselineMismatch(target.framebuffer, viewport);
}

// Builds one "what is X, expected Y; " clause per difference; the result is empty when everything
// matches.
std::string HostSurfaces::baselineMismatch(GLuint hostFramebuffer, const GLint viewport[4]) const {
    std::string out;
    auto expect = [&](const char* what, GLint got, GLint want) {
        if (got != want) {
            char line[160];
            std::snprintf(line, sizeof line, "%s is %d, expected %d; ", what, got, want);
            out += line;
        }
    };
    GLint value = -1;
    // After the frame the host framebuffer must be bound for both drawing and reading.
    gl_.glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &value);
    expect("draw framebuffer", value, static_cast<GLint>(hostFramebuffer));
    gl_.glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &value);
    expect("read framebuffer", value, static_cast<GLint>(hostFramebuffer));
    expect("blend enabled", gl_.glIsEnabled(GL_BLEND) ? 1 : 0, 0);
    gl_.glGetIntegerv(GL_BLEND_EQUATION_RGB, &value);
    expect("blend equation", value, GL_FUNC_ADD);
    gl_.glGetIntegerv(GL_BLEND_SRC_RGB, &value);
    expect("blend source", value, GL_ONE);
    gl_.glGetIntegerv(GL_BLEND_DST_RGB, &value);
    expect("blend destination", value, GL_ZERO);
    gl_.glGetIntegerv(GL_CURRENT_PROGRAM, &value);
    expect("program", value, 0);
    gl_.glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &value);
    expect("vertex array", value, 0);
    gl_.glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &value);
    expect("array buffer", value, 0);
    gl_.glGetIntegerv(GL_ACTIVE_TEXTURE, &value);
    expect("active texture unit", value, GL_TEXTURE0);
    // Counts down so that the last glActiveTexture leaves unit 0 selected, the baseline checked
    // just above; counting up would leave unit 1 active for the next frame.
    for (GLint unit = 1; unit >= 0; --unit) {
        gl_.glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
        gl_.glGetIntegerv(GL_TEXTURE_BINDING_2D, &value);
        expect(unit == 0 ? "unit 0 2D texture" : "unit 1 2D texture", value, 0);
        gl_.glGetIntegerv(GL_TEXTURE_BINDING_2D_ARRAY, &value);
        expect(unit == 0 ? "unit 0 array texture" : "unit 1 array texture", value, 0);
    }
    GLint got[4] = {-1, -1, -1, -1};
    gl_.glGetIntegerv(GL_VIEWPORT, got);
    for (int i = 0; i < 4; ++i) expect("viewport", got[i], viewport[i]);
    // Read last, so it also catches an error raised by the queries above; glGetError returns one
    // flag and clears it.
    const GLenum error = gl_.glGetError();
    if (error != GL_NO_ERROR) {
        char line[64];
        std::snprintf(line, sizeof line, "GL error 0x%04X; ", error);
        out += line;
    }
    return out;
}

std::vector<std::uint8_t> HostSurfaces::readPixels(const Target& target) const {
    // With pack alignment 1, RGBA bytes come back as exactly width*height*4, rows from the bottom
    // up as GL reads them.
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(target.width) * target.height * 4u);
    gl_.glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
    gl_.glPixelStorei(GL_PACK_ALIGNMENT, 1);
    gl_.glReadPixels(0, 0, target.width, target.height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

// statm's second field counts resident pages, so it is multiplied by the page size; any read
// failure, and every platform other than Linux, gives 0.
std::size_t residentBytes() {
#if defined(__linux__)
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (f == nullptr) return 0;
    unsigned long size = 0, resident = 0;
    const int read = std::fscanf(f, "%lu %lu", &size, &resident);
    std::fclose(f);
    if (read != 2) return 0;
    return static_cast<std::size_t>(resident) * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
#else
    return 0;
#endif
}

}  // namespace rb
