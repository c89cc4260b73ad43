#version 410 core
//#include common

// Composite: background, up to eight tinted echoes from the history (oldest first), the
// styled performer with its beat flash, then the mix with the untouched input. What is the
// same for every pixel of the frame (the look, the key, the background, the echo slots) comes
// worked out from the vertex stage, so each pixel only selects.

in vec2 vUV;
flat in vec3 vSlotColour[8];
flat in ivec4 vMode;
flat in vec2 vGhostLine;
flat in vec4 vBg;
flat in vec2 vKeyEdge;
flat in ivec4 vKeyMode;
out vec4 fragColor;

// The look, the key, the echo count, the ghost tint, the background and the time reach this
// stage through the vertex stage's flat values.
uniform sampler2D uIn;
uniform sampler2DArray uHist;
uniform vec2 uMaxUV;
uniform float uLayer[8];      // history layer for echo 1..N
uniform float uEchoAlpha[8];
uniform vec2 uOffset;         // per-echo offset (uv)
uniform vec3 uFill;
uniform vec3 uShadow;
uniform float uDetail;
uniform float uMix;
uniform float uFlash;

// Two-tone ramp from `dark` to `light` by luminance; `detail` 0 gives flat `light`.
vec3 duotone(float L, vec3 dark, vec3 light, float detail) {
    float t = smoothstep(0.12, 0.62, L);
    precise vec3 ramp = dark + t * (light - dark);
    precise vec3 detailed = light + detail * (ramp - light);
    return detailed;
}

// Premultiplied colour of an echo with history luminance L, colour factor `factor` and alpha a.
vec4 ghostColor(float L, vec3 factor, float a) {
    // photographic negative: white body, dark details
    float negative = mix(0.15, 0.98, smoothstep(0.15, 0.85, 1.0 - L));
    float ramp = vMode.y == 1 ? negative : vGhostLine.x + vGhostLine.y * L;
    return vec4(clamp(ramp * factor, 0.0, 1.0) * a, a);
}

// matteOf and despill of the frame's key mode, as selects.
float keyedMatte(vec4 c) {
    float x = vKeyMode.x == 1 ? c.g - max(c.r, c.b) : (vKeyMode.x == 2 ? c.b - max(c.r, c.g) : luma(c.rgb));
    float s = smoothstep(vKeyEdge.x, vKeyEdge.y, x);
    float m = vKeyMode.z == 1 ? (vKeyMode.y == 1 ? 1.0 - s : s) : 1.0;
    return vKeyMode.w == 1 ? 1.0 : m * c.a;
}

vec3 keyedColour(vec4 c) {
    vec3 rgb = c.rgb;
    rgb.g = vKeyMode.x == 1 ? min(c.g, max(c.r, c.b)) : rgb.g;
    rgb.b = vKeyMode.x == 2 ? min(c.b, max(c.r, c.g)) : rgb.b;
    return rgb;
}

void main() {
    vec2 uv = vUV;
    vec4 src = texture(uIn, uv * uMaxUV);
    vec4 straight = unpremul(src);
    float m = keyedMatte(straight);
    vec3 rgb = keyedColour(straight);
    float L = luma(rgb);

    // original background around the subject
    vec4 o = vMode.w == 1 ? vec4(src.rgb * (1.0 - m), src.a * (1.0 - m)) : vBg;

    // echoes, oldest first (drawn behind); the loop runs exactly the echo count, and a slot
    // outside the picture or too faint to show keeps what lies behind it
    int k = vMode.x;
    if (k >= 1) {
        do {
            vec2 guv = uv - uOffset * float(k);
            bool outside = guv.x < 0.0 || guv.y < 0.0 || guv.x > 1.0 || guv.y > 1.0;
            vec2 h = texture(uHist, vec3(guv.x, guv.y, uLayer[k - 1])).rg;
            float a = h.g * uEchoAlpha[k - 1];
            vec4 g = ghostColor(h.r, vSlotColour[k - 1], a);
            vec4 over = g + o * (1.0 - g.a);
            o = (outside || a <= 0.001) ? o : over;
            --k;
        } while (k >= 1);
    }

    vec3 duo = duotone(L, uShadow, uFill, uDetail);
    vec3 xray = vec3(0.85, 1.0, 1.0) * (1.0 - L) + vec3(0.1, 0.4, 0.6) * L;
    vec3 pc = vMode.z == 1 ? duo : (vMode.z == 2 ? xray : rgb);
    pc = mix(pc, vec3(1.0), uFlash);

    vec4 p = vec4(pc * m, m);
    o = p + o * (1.0 - m);

    o = vec4(min(o.r, o.a), min(o.g, o.a), min(o.b, o.a), o.a);

    fragColor = mix(src, o, uMix);
}
