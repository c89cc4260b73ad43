/*
 * Compiles a vertex stage and a fragment stage and links them into one program object, which the
 * instance holds until release. build first drops any earlier program and expands the
 * common-library marker in both texts. It then compiles vertex before fragment and links them. On
 * any failure it writes the collected info log as a diagnostic and leaves program_ at 0. Stage
 * objects never outlive build: they are deleted after linking, on failure, or on exception.
 * uniformLocation caches each answer, including -1, until release clears the cache.
 */
#include "gl/ShaderProgram.h"

#include <cassert>
#include <cstring>

#include "base/Diagnostics.h"
#include "gl/GlEntryPoints.h"

namespace fx {

namespace {

constexpr char kIncludeMarker[] = "//#include common";
// sizeof counts the terminating null, so the 18-byte array gives the 17 characters that are
// replaced.
constexpr std::size_t kIncludeMarkerLength = sizeof(kIncludeMarker) - 1;  // 17

// Info logs are fetched into a cleared buffer of this size, at most one byte less.
constexpr GLsizei kInfoLogBufferSize = 4096;

const char* displayName(const char* name) {
    return name != nullptr ? name : "?";
}

// Appends the info log of a shader or a program, read with `getInfoLog`, to `log`.
void appendInfoLog(decltype(GlEntryPoints::glGetShaderInfoLog) getInfoLog, GLuint object,
                   std::string& log) {
    char buffer[kInfoLogBufferSize];
    std::memset(buffer, 0, sizeof(buffer));
    // The buffer is zeroed and bufSize is one below its size, so the last byte stays zero and the
    // append always finds a terminator.
    getInfoLog(object, kInfoLogBufferSize - 1, nullptr, buffer);
    log += buffer;
}

}  // namespace

std::string ShaderProgram::expandCommonInclude(const std::string& source) {
    std::string text = source;
    const std::size_t at = text.find(kIncludeMarker);
    // Only the first marker is replaced. Any later one stays in the text, where its leading //
    // makes it a GLSL comment.
    if (at != std::string::npos) text.replace(at, kIncludeMarkerLength, kCommonShaderLibrary);
    return text;
}

StageTexts ShaderProgram::stageTexts(const char* fragmentSource, const char* vertexSource) {
    StageTexts texts;
    texts.vertex =
        expandCommonInclude(vertexSource != nullptr ? vertexSource : kDefaultVertexShader);
    // A missing fragment text compiles as an empty one and fails like any broken stage.
    texts.fragment = expandCommonInclude(fragmentSource != nullptr ? fragmentSource : "");
    return texts;
}

std::uint32_t ShaderProgram::compileStage(GLenum stageType, const std::string& source,
                                          std::string& log) {
    const GLuint shader = gl.glCreateShader(stageType);
    try {
        const GLcharT* text = source.c_str();
        gl.glShaderSource(shader, 1, &text, nullptr);
        gl.glCompileShader(shader);

        GLint status = 0;
        gl.glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
        // On success the shader object passes to the caller, which must delete it.
        if (status != 0) return shader;

        appendInfoLog(gl.glGetShaderInfoLog, shader, log);
    } catch (...) {
        // The shader object is this call's until it returns it.
        gl.glDeleteShader(shader);
        throw;
    }
    gl.glDeleteShader(shader);
    return 0;
}

ShaderProgram::~ShaderProgram() {
    assert(program_ == 0 && "ShaderProgram destroyed while it holds a program: release() it first");
}

bool ShaderProgram::build(const char* fragmentSource, const char* name, const char* vertexSource) {
    // Dropping the old program first means a failed build leaves no program at all, not the
    // previous one.
    release();
    log_.clear();

    const StageTexts texts = stageTexts(fragmentSource, vertexSource);

    const std::uint32_t vertexShader = compileStage(GL_VERTEX_SHADER, texts.vertex, log_);
    if (vertexShader == 0) {
        writeDiagnostic("[VyrFX] shader %s failed:\n%s\n", displayName(name), log_.c_str());
        return false;
    }
    std::uint32_t fragmentShader = 0;
    try {
        fragmentShader = compileStage(GL_FRAGMENT_SHADER, texts.fragment, log_);
    } catch (...) {
        // The caller gets the exception, not the vertex stage: it is released here.
        gl.glDeleteShader(vertexShader);
        throw;
    }
    if (fragmentShader == 0) {
        gl.glDeleteShader(vertexShader);
        writeDiagnostic("[VyrFX] shader %s failed:\n%s\n", displayName(name), log_.c_str());
        return false;
    }

    program_ = gl.glCreateProgram();
    gl.glAttachShader(program_, vertexShader);
    gl.glAttachShader(program_, fragmentShader);
    // Output 0 is tied to fragColor before linking, because this binding takes effect only at the
    // next link.
    gl.glBindFragDataLocation(program_, 0, "fragColor");
    gl.glLinkProgram(program_);
    // The stages are detached and deleted before the link status is read, since a linked program
    // no longer needs them.
    gl.glDetachShader(program_, vertexShader);
    gl.glDetachShader(program_, fragmentShader);
    gl.glDeleteShader(vertexShader);
    gl.glDeleteShader(fragmentShader);

    GLint status = 0;
    gl.glGetProgramiv(program_, GL_LINK_STATUS, &status);
    if (status != 0) return true;

    appendInfoLog(gl.glGetProgramInfoLog, program_, log_);
    writeDiagnostic("[VyrFX] link %s failed:\n%s\n", displayName(name), log_.c_str());
    // Zeroing program_ keeps the destructor's assertion satisfied after a failed link.
    gl.glDeleteProgram(program_);
    program_ = 0;
    return false;
}

void ShaderProgram::release() {
    if (program_ != 0) gl.glDeleteProgram(program_);
    program_ = 0;
    uniformCache_.clear();
}

void ShaderProgram::use() const {
    gl.glUseProgram(program_);
}

std::int32_t ShaderProgram::uniformLocation(const char* name) {
    if (name == nullptr) return -1;
    const auto found = uniformCache_.find(name);
    if (found != uniformCache_.end()) return found->second;
    // Without a program, the name gets -1 with no GL call, and that -1 stays cached until release.
    const std::int32_t location = program_ != 0 ? gl.glGetUniformLocation(program_, name) : -1;
    uniformCache_.emplace(name, location);
    return location;
}

}  // namespace fx
