// The copy draw that costs are measured against: one full-screen triangle, one texture sample
// per pixel. The benchmark host's reference draw and the "Copy" FFGL module draw with these same
// texts, so "the element around a module that only copies" and "the host's copy" are one draw.
#pragma once

namespace bench {

// One full-screen triangle writing vUV, like the module's default vertex stage.
inline constexpr const char* kFullscreenVertex = R"(#version 410 core
out vec2 vUV;
void main() {
    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    vUV = p;
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)";

// The input picture, scaled by uMaxUV to the part of its texture that holds the picture.
inline constexpr const char* kCopyFragment = R"(#version 410 core
in vec2 vUV;
out vec4 fragColor;
uniform sampler2D uIn;
uniform vec2 uMaxUV;
void main() {
    fragColor = texture(uIn, vUV * uMaxUV);
}
)";

}  // namespace bench
