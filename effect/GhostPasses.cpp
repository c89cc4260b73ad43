/*
 * Holds the two programs' source table and writes each pass's uniform struct to a current program
 * through small setters that skip names the program lacks. Samplers receive texture unit numbers,
 * and render binds the textures to those same units.
 */
#include "effect/GhostPasses.h"

#include "gl/GlEntryPoints.h"

namespace echo {

namespace {

// Location -1 means the linked program has no such active uniform, so the value is dropped rather
// than sent.
void set1i(fx::ShaderProgram& p, const char* name, std::int32_t v) {
    const std::int32_t location = p.uniformLocation(name);
    if (location >= 0) fx::gl.glUniform1i(location, v);
}

void set1f(fx::ShaderProgram& p, const char* name, float v) {
    const std::int32_t location = p.uniformLocation(name);
    if (location >= 0) fx::gl.glUniform1f(location, v);
}

void set2f(fx::ShaderProgram& p, const char* name, const float (&v)[2]) {
    const std::int32_t location = p.uniformLocation(name);
    if (location >= 0) fx::gl.glUniform2f(location, v[0], v[1]);
}

void set3f(fx::ShaderProgram& p, const char* name, const float (&v)[3]) {
    const std::int32_t location = p.uniformLocation(name);
    if (location >= 0) fx::gl.glUniform3f(location, v[0], v[1], v[2]);
}

// The array reference fixes the length at eight, so every slot goes up in one call whatever the
// echo count.
void set1fv(fx::ShaderProgram& p, const char* name, const float (&v)[kEchoSlots]) {
    const std::int32_t location = p.uniformLocation(name);
    if (location >= 0) fx::gl.glUniform1fv(location, kEchoSlots, v);
}

}  // namespace

// The index must be below kProgramCount; the table is rebuilt on each call and the entry returned
// by value.
ProgramSource programSource(std::size_t index) {
    const ProgramSource sources[kProgramCount] = {
        {"ghost_capture", fx::kGhostCaptureShader, nullptr},
        {"ghost_main", fx::kGhostMainShader, fx::kGhostMainVertShader},
    };
    return sources[index];
}

void setCaptureUniforms(fx::ShaderProgram& program, const CaptureUniforms& u) {
    // A sampler uniform takes the unit number; the caller binds the texture itself to unit 0.
    set1i(program, "uIn", kInputUnit);
    set2f(program, "uMaxUV", u.maxUV);
    set1i(program, "uMatte", u.matte);
    set1f(program, "uThr", u.threshold);
    set1f(program, "uSoft", u.softness);
}

void setCompositeUniforms(fx::ShaderProgram& program, const CompositeUniforms& u) {
    set1i(program, "uIn", kInputUnit);
    set1i(program, "uHist", kHistoryUnit);
    set2f(program, "uMaxUV", u.maxUV);
    set1i(program, "uStyle", u.style);
    set1i(program, "uMatte", u.matte);
    set1f(program, "uThr", u.threshold);
    set1f(program, "uSoft", u.softness);
    set1i(program, "uEchoes", u.echoes);
    // Layer indices travel as floats, one entry per echo slot beside the matching alpha.
    set1fv(program, "uLayer", u.layer);
    set1fv(program, "uEchoAlpha", u.alpha);
    set2f(program, "uOffset", u.offset);
    set3f(program, "uFill", u.fill);
    set3f(program, "uShadow", u.shadow);
    set3f(program, "uGhost", u.ghost);
    set1f(program, "uDetail", u.detail);
    set1i(program, "uBg", u.background);
    set3f(program, "uBgColor", u.backgroundColor);
    set1f(program, "uMix", u.mix);
    set1f(program, "uTime", u.time);
    set1f(program, "uFlash", u.flash);
}

}  // namespace echo
