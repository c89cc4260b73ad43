// The uniform values of the two echo passes and how they reach a program: every uniform is
// looked up by name through the program's cached locations and set in declaration order; a
// uniform the compiled program does not have (location -1) is skipped.
#pragma once

#include <cstddef>
#include <cstdint>

#include "effect/EchoSchedule.h"
#include "gl/ShaderProgram.h"

namespace fx {

// The "ghost_capture" and "ghost_main" fragment texts and the vertex text of "ghost_main",
// embedded at build time.
extern const char* const kGhostCaptureShader;
extern const char* const kGhostMainShader;
extern const char* const kGhostMainVertShader;

}  // namespace fx

namespace echo {

struct CaptureUniforms {
    float maxUV[2] = {1.0f, 1.0f};
    std::int32_t matte = 0;
    float threshold = 0.35f;
    float softness = 0.08f;
};

struct CompositeUniforms {
    float maxUV[2] = {1.0f, 1.0f};
    std::int32_t style = 0;
    std::int32_t matte = 0;
    float threshold = 0.35f;
    float softness = 0.08f;
    std::int32_t echoes = 1;
    float layer[kEchoSlots] = {};
    float alpha[kEchoSlots] = {};
    float offset[2] = {0.0f, 0.0f};
    float fill[3] = {0.878f, 0.086f, 0.118f};
    float shadow[3] = {0.12f, 0.62f, 0.58f};
    float ghost[3] = {1.0f, 1.0f, 1.0f};
    float detail = 0.55f;
    std::int32_t background = 0;
    float backgroundColor[3] = {0.9f, 0.88f, 0.85f};
    float mix = 1.0f;
    float time = 0.0f;
    float flash = 0.0f;
};

// One program an instance builds: its name in messages, its fragment text and its vertex text
// (null: the default vertex shader), as handed to fx::ShaderProgram::build.
struct ProgramSource {
    const char* name;
    const char* fragment;
    const char* vertex;
};

// The programs an instance builds at GL instantiation, in build order: 0 the capture program
// ("ghost_capture"), 1 the composite program ("ghost_main"). Everything that needs the texts
// the module compiles enumerates them here.
constexpr std::size_t kProgramCount = 2;
// Program `index` (< kProgramCount).
ProgramSource programSource(std::size_t index);

// Texture units of the passes: the input on 0 in both, the history array on 1 in the composite.
constexpr std::int32_t kInputUnit = 0;
constexpr std::int32_t kHistoryUnit = 1;

// Sets the uniforms of "ghost_capture" on `program`, which must be current.
void setCaptureUniforms(fx::ShaderProgram& program, const CaptureUniforms& u);
// Sets the uniforms of "ghost_main" on `program`, which must be current.
void setCompositeUniforms(fx::ShaderProgram& program, const CompositeUniforms& u);

}  // namespace echo
