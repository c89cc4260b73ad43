#version 410 core
// One triangle that covers the whole viewport, drawn with three vertices and no attributes:
// vertex 0, 1, 2 -> uv (0,0), (2,0), (0,2); clip (-1,-1), (3,-1), (-1,3).
out vec2 vUV;

void main() {
    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    vUV = p;
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
