#version 410 core
//#include common

// Vertex stage of the composite: the full-screen triangle of the default vertex stage, and
// everything that is the same for every pixel of a frame (the look's echo colours, the
// background, the subject key), worked out once per vertex from the uniforms and handed to
// the fragment stage unchanged (flat). The fragment stage then picks with a few selects
// instead of branching on the look, the key and the background for every pixel.

out vec2 vUV;
flat out vec3 vSlotColour[8];  // echo slot k at k - 1: the factor of its ghost colour
flat out ivec4 vMode;          // echo count, ghost ramp (1: negative), performer (1: duotone, 2: X-ray), original background
flat out vec2 vGhostLine;      // ghost ramp a + b * L of the other looks
flat out vec4 vBg;             // background colour of every choice but the original background
flat out vec2 vKeyEdge;        // key ramp from .x to .y
flat out ivec4 vKeyMode;       // key input (0 luma, 1 green excess, 2 blue excess), inverted, ramped, whole picture

uniform int uStyle;
uniform int uMatte;
uniform float uThr;
uniform float uSoft;
uniform int uEchoes;
uniform vec3 uShadow;
uniform vec3 uGhost;
uniform int uBg;
uniform vec3 uBgColor;
uniform float uTime;

void main() {
    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    vUV = p;
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);

    // Echo colour: ramp(L) * factor, where the ramp is the negative ramp of the Red Pop looks
    // or a + b * L, and the factor may depend on the slot.
    vec3 factor = uGhost;
    vec2 line = vec2(1.0, -1.0);
    int ramp = 0;
    if (uStyle == 0 || uStyle == 1 || uStyle == 3) {
        ramp = 1;
    } else if (uStyle == 2) {
        line = vec2(0.55, 0.6);
    } else if (uStyle == 4) {
        line = vec2(0.6, 0.6);
    } else if (uStyle == 5) {
        line = vec2(1.0, 0.0);
    } else if (uStyle == 6) {
        factor = vec3(0.05) + uShadow * 0.15;
        line = vec2(1.0, 0.0);
    } else if (uStyle == 7) {
        factor = vec3(0.6, 0.9, 1.0) * 1.2;
    } else if (uStyle == 8) {
        line = vec2(0.5, 0.6);
    }
    for (int k = 1; k <= 8; ++k) {
        float fk = float(k);
        vec3 c = factor;
        if (uStyle == 2) {
            c = (k % 2 == 1) ? vec3(0.95, 0.12, 0.10) : vec3(0.05, 0.85, 0.55);
        } else if (uStyle == 4) {
            c = hsv2rgb(vec3(fract(0.83 + fk * 0.11), 0.85, 1.0));
        } else if (uStyle == 5) {
            c = hsv2rgb(vec3(fract(fk * 0.13 + uTime * 0.1), 0.9, 1.0));
        }
        vSlotColour[k - 1] = c;
    }
    vGhostLine = line;

    int performer = 0;
    if (uStyle == 0 || uStyle == 1 || uStyle == 8 || uStyle == 9) {
        performer = 1;
    } else if (uStyle == 7) {
        performer = 2;
    }

    vec4 bg = vec4(uBgColor, 1.0);
    if (uBg == 0) {
        bg = vec4(0.902, 0.886, 0.851, 1.0);  // cream
    } else if (uBg == 1) {
        bg = vec4(0.0, 0.0, 0.0, 1.0);
    } else if (uBg == 2) {
        bg = vec4(1.0, 1.0, 1.0, 1.0);
    } else if (uBg == 4) {
        bg = vec4(0.0);
    }
    vBg = bg;
    vMode = ivec4(min(uEchoes, 8), ramp, performer, uBg == 3 ? 1 : 0);

    // The subject key of matteOf as one ramp: its input, whether it is inverted, whether the
    // mode ramps at all, and the whole picture.
    int keyInput = uMatte == 3 ? 1 : (uMatte == 4 ? 2 : 0);
    int inverted = (uMatte == 2 || uMatte == 3 || uMatte == 4) ? 1 : 0;
    int ramped = (uMatte >= 1 && uMatte <= 4) ? 1 : 0;
    vKeyMode = ivec4(keyInput, inverted, ramped, uMatte == 5 ? 1 : 0);
    vKeyEdge = vec2((uMatte == 1 || uMatte == 2) ? uThr - uSoft : uThr, uThr + uSoft + 1e-4);
}
