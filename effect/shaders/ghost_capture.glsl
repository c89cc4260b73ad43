#version 410 core
//#include common

// Records the performer of the current input into one history layer:
// red = luminance of the de-spilled straight colour, green = subject matte.

in vec2 vUV;
out vec4 fragColor;

uniform sampler2D uIn;
uniform vec2 uMaxUV;
uniform int uMatte;
uniform float uThr;
uniform float uSoft;

void main() {
    vec4 c = texture(uIn, vUV * uMaxUV);
    float m = matteOf(c, uMatte, uThr, uSoft);
    vec3 rgb = despill(unpremul(c).rgb, uMatte);
    fragColor = vec4(luma(rgb), m, 0.0, 1.0);
}
