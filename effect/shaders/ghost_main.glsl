#version 410 core
//#include common

// Composite: background, up to eight tinted echoes from the history (oldest first), the
// styled performer with its beat flash, then the mix with the untouched input.

in vec2 vUV;
out vec4 fragColor;

uniform sampler2D uIn;
uniform sampler2DArray uHist;
uniform vec2 uMaxUV;
uniform int uStyle;
uniform int uMatte;
uniform float uThr;
uniform float uSoft;
uniform int uEchoes;
uniform float uLayer[8];      // history layer for echo 1..N
uniform float uEchoAlpha[8];
uniform vec2 uOffset;         // per-echo offset (uv)
uniform vec3 uFill;
uniform vec3 uShadow;
uniform vec3 uGhost;
uniform float uDetail;
uniform int uBg;
uniform vec3 uBgColor;
uniform float uMix;
uniform float uTime;
uniform float uFlash;

// Two-tone ramp from `dark` to `light` by luminance; `detail` 0 gives flat `light`.
vec3 duotone(float L, vec3 dark, vec3 light, float detail) {
    float t = smoothstep(0.12, 0.62, L);
    return mix(light, mix(dark, light, t), detail);
}

// Premultiplied colour of echo slot k (1..8) with history luminance L and alpha a.
vec4 ghostColor(int k, float L, float a) {
    float fk = float(k);
    vec3 c;
    if (uStyle == 0 || uStyle == 1 || uStyle == 3) {
        // photographic negative: white body, dark details
        c = mix(vec3(0.15), vec3(0.98), smoothstep(0.15, 0.85, 1.0 - L)) * uGhost;
    } else if (uStyle == 2) {
        c = (k % 2 == 1) ? vec3(0.95, 0.12, 0.10) : vec3(0.05, 0.85, 0.55);
        c *= 0.55 + 0.6 * L;
    } else if (uStyle == 4) {
        c = hsv2rgb(vec3(fract(0.83 + fk * 0.11), 0.85, 1.0)) * (0.6 + 0.6 * L);
    } else if (uStyle == 5) {
        c = hsv2rgb(vec3(fract(fk * 0.13 + uTime * 0.1), 0.9, 1.0));
    } else if (uStyle == 6) {
        c = vec3(0.05) + uShadow * 0.15;
    } else if (uStyle == 7) {
        c = vec3(0.6, 0.9, 1.0) * (1.0 - L) * 1.2;
    } else if (uStyle == 8) {
        c = uGhost * (0.5 + 0.6 * L);
    } else {
        c = vec3(1.0 - L) * uGhost;
    }
    return vec4(clamp(c, 0.0, 1.0) * a, a);
}

void main() {
    vec2 uv = vUV;
    vec4 src = texture(uIn, uv * uMaxUV);
    float m = matteOf(src, uMatte, uThr, uSoft);
    vec3 rgb = despill(unpremul(src).rgb, uMatte);
    float L = luma(rgb);

    vec4 bg;
    if (uBg == 0) {
        bg = vec4(0.902, 0.886, 0.851, 1.0);  // cream
    } else if (uBg == 1) {
        bg = vec4(0.0, 0.0, 0.0, 1.0);
    } else if (uBg == 2) {
        bg = vec4(1.0, 1.0, 1.0, 1.0);
    } else if (uBg == 3) {
        bg = vec4(src.rgb * (1.0 - m), src.a * (1.0 - m));  // original background around the subject
    } else if (uBg == 4) {
        bg = vec4(0.0);
    } else {
        bg = vec4(uBgColor, 1.0);
    }

    vec4 o = bg;

    // echoes, oldest first (drawn behind); the loop starts at the echo count, so slots
    // beyond it are never visited
    for (int k = min(uEchoes, 8); k >= 1; --k) {
        vec2 guv = uv - uOffset * float(k);
        if (guv.x < 0.0 || guv.y < 0.0 || guv.x > 1.0 || guv.y > 1.0) {
            continue;
        }
        vec2 h = texture(uHist, vec3(guv.x, guv.y, uLayer[k - 1])).rg;
        float a = h.g * uEchoAlpha[k - 1];
        if (a <= 0.001) {
            continue;
        }
        vec4 g = ghostColor(k, h.r, a);
        o = g + o * (1.0 - g.a);
    }

    vec3 pc;
    if (uStyle == 0 || uStyle == 1 || uStyle == 8 || uStyle == 9) {
        pc = duotone(L, uShadow, uFill, uDetail);
    } else if (uStyle == 7) {
        pc = vec3(0.85, 1.0, 1.0) * (1.0 - L) + vec3(0.1, 0.4, 0.6) * L;
    } else {
        pc = rgb;
    }
    pc = mix(pc, vec3(1.0), uFlash);

    vec4 p = vec4(pc * m, m);
    o = p + o * (1.0 - m);

    o = vec4(min(o.r, o.a), min(o.g, o.a), min(o.b, o.a), o.a);

    fragColor = mix(src, o, uMix);
}
