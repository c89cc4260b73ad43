// In-process host for the robustness harness: drives the module through plugMain exactly as a
// host does, with host-side surfaces (input textures, output framebuffers) made with the host's
// own GL table, and a check of the GL state the module leaves after each frame.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/FfglAbi.h"
#include "host/HostGl.h"

namespace rb {

using UInt32 = std::uint32_t;

// The module's entry in this process, answering as its exported plugMain answers (the module's
// own dispatch, linked in): the one way the harness reaches the module.
fxhost::FfMixed call(UInt32 code, fxhost::FfMixed input, void* instance = nullptr);

// Float bits in a mixed value, as they cross the interface, and back.
fxhost::FfMixed mixedF(float value);
float floatOf(fxhost::FfMixed value);
// A failed InstantiateGL answers the pointer value 0xFFFFFFFF (or, wrongly, null).
bool isFailedInstance(fxhost::FfMixed answer);

// Instantiates a GL instance with the given viewport; null when the module refuses.
void* instantiate(UInt32 width, UInt32 height);
// De-instantiates; true when the module answered FF_SUCCESS.
bool deinstantiate(void* instance);
UInt32 setFloat(void* instance, UInt32 index, float value);
UInt32 setText(void* instance, UInt32 index, const char* text);
float getFloat(void* instance, UInt32 index);
UInt32 resize(void* instance, UInt32 width, UInt32 height);
UInt32 setBeat(void* instance, float bpm, float barPhase);
UInt32 setTime(void* instance, double seconds);
UInt32 parameterCount();

// A host framebuffer with one RGBA8 colour texture.
struct Target {
    GLuint framebuffer = 0;
    GLuint texture = 0;
    int width = 0;
    int height = 0;
};

// An input texture: `width` x `height` pixels inside a texture of the hardware size.
struct Input {
    GLuint texture = 0;
    UInt32 width = 0;
    UInt32 height = 0;
    UInt32 hardwareWidth = 0;
    UInt32 hardwareHeight = 0;
};

class HostSurfaces {
  public:
    explicit HostSurfaces(const fxhost::HostGl& gl) : gl_(gl) {}

    Target makeTarget(int width, int height) const;
    // RGBA8 texture of hardware size, its picture filled from `seed` (a deterministic pattern
    // with a bright blob at (cx, cy) in 0..1 so that keys find a performer).
    Input makeInput(UInt32 width, UInt32 height, UInt32 hardwareWidth, UInt32 hardwareHeight,
                    std::uint32_t seed, float cx = 0.5f, float cy = 0.5f) const;
    void release(Target& target) const;
    void release(Input& input) const;

    // One ProcessOpenGL call into `target` (bound as the host left it, viewport set to the
    // target's size beforehand). Returns the module's answer.
    UInt32 process(void* instance, const Input& input, const Target& target) const;
    // The same, with the state check: empty when the GL state after the frame is the baseline
    // (host framebuffer bound, blending off with add and ONE/ZERO, no program, no vertex array,
    // no array buffer, unit 0 selected, no texture on units 0 and 1, viewport as before).
    std::string processChecked(void* instance, const Input& input, const Target& target,
                               UInt32* answer = nullptr) const;
    std::string baselineMismatch(GLuint hostFramebuffer, const GLint viewport[4]) const;

    std::vector<std::uint8_t> readPixels(const Target& target) const;

    const fxhost::HostGl& gl() const { return gl_; }

  private:
    const fxhost::HostGl& gl_;
};

// Resident set size of this process in bytes (0 where unknown).
std::size_t residentBytes();

}  // namespace rb
