/*
 * Compiles the vertex and then the fragment text and links them. Each shader is deleted once
 * linking has run, so the program alone keeps them. Any failure deletes everything made so far and
 * puts the driver's log, at most 4095 characters, into `error`.
 */
#include "host/ShaderPrograms.h"

#include <vector>

namespace fxhost {

namespace {

// Returns 0 on failure; the log buffer is zeroed and offered one byte short, so it stays
// terminated.
GLuint compile(const HostGl& gl, GLenum type, const char* source, std::string& error) {
    const GLuint shader = gl.glCreateShader(type);
    gl.glShaderSource(shader, 1, &source, nullptr);
    gl.glCompileShader(shader);
    GLint ok = 0;
    gl.glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok == 0) {
        std::vector<char> log(4096, '\0');
        gl.glGetShaderInfoLog(shader, static_cast<GLsizei>(log.size() - 1), nullptr, log.data());
        error = std::string(type == GL_VERTEX_SHADER ? "vertex" : "fragment") +
                " shader did not compile: " + log.data();
        gl.glDeleteShader(shader);
        return 0;
    }
    return shader;
}

}  // namespace

GLuint buildProgram(const HostGl& gl, const char* vertex, const char* fragment,
                    std::string& error) {
    const GLuint vertexShader = compile(gl, GL_VERTEX_SHADER, vertex, error);
    if (vertexShader == 0) return 0;
    const GLuint fragmentShader = compile(gl, GL_FRAGMENT_SHADER, fragment, error);
    if (fragmentShader == 0) {
        gl.glDeleteShader(vertexShader);
        return 0;
    }
    const GLuint program = gl.glCreateProgram();
    gl.glAttachShader(program, vertexShader);
    gl.glAttachShader(program, fragmentShader);
    gl.glLinkProgram(program);
    // Deleting attached shaders only marks them: GL frees them with the program, and at once when
    // linking fails and the program is deleted.
    gl.glDeleteShader(vertexShader);
    gl.glDeleteShader(fragmentShader);
    GLint ok = 0;
    gl.glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (ok == 0) {
        std::vector<char> log(4096, '\0');
        gl.glGetProgramInfoLog(program, static_cast<GLsizei>(log.size() - 1), nullptr, log.data());
        error = std::string("program did not link: ") + log.data();
        gl.glDeleteProgram(program);
        return 0;
    }
    return program;
}

}  // namespace fxhost
