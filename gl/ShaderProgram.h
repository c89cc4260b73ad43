// One linked GL program (vertex + fragment) built from GLSL text held in the module, with the
// common shader library spliced in at "//#include common" and a uniform-location cache.
//
// Owner of one GL program: not copyable (a copy would delete the program twice), not movable
// (each lives as a member of its effect). Every call except the accessors and the static text
// helpers needs the owning instance's GL context current on the calling thread. The owner calls
// release() with that context current before the object is destroyed; the destructor makes no GL
// call and, in a debug build, stops the process when a program is still held.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "gl/GlApi.h"

namespace fx {

// The two texts one program is compiled from.
struct StageTexts {
    std::string vertex;
    std::string fragment;
};

class ShaderProgram {
  public:
    ShaderProgram() = default;
    ~ShaderProgram();
    ShaderProgram(const ShaderProgram&) = delete;
    ShaderProgram& operator=(const ShaderProgram&) = delete;

    // Builds from `fragmentSource` (required), `vertexSource` (null: the default vertex shader).
    // `name` is used only in failure messages (null prints "?"). True when the program linked.
    bool build(const char* fragmentSource, const char* name, const char* vertexSource = nullptr);
    // Deletes the program if any and empties the uniform cache; the log is kept.
    void release();
    // Makes `program` current, also when it is 0.
    void use() const;
    // Location of a uniform by name, cached (−1 included) until the next release() or build().
    std::int32_t uniformLocation(const char* name);

    // Copy of `source` with the first "//#include common" replaced by the library text.
    static std::string expandCommonInclude(const std::string& source);
    // Exactly the texts build() compiles for these arguments (null fragment: an empty text;
    // null vertex: the default vertex shader), each with the library spliced in.
    static StageTexts stageTexts(const char* fragmentSource, const char* vertexSource = nullptr);
    // Compiles one stage; 0 on failure with the info log appended to `log`.
    static std::uint32_t compileStage(GLenum stageType, const std::string& source,
                                      std::string& log);

    // The linked program's GL name; 0 when there is none.
    std::uint32_t program() const { return program_; }
    // Uniform name to location, as last asked of GL (-1 included).
    const std::unordered_map<std::string, std::int32_t>& uniformCache() const {
        return uniformCache_;
    }
    // The info log of the step that failed in the last build; empty after a successful one.
    const std::string& log() const { return log_; }

  private:
    std::uint32_t program_ = 0;
    std::unordered_map<std::string, std::int32_t> uniformCache_;
    std::string log_;
};

// The default vertex shader: one full-screen triangle from gl_VertexID, writing vUV.
extern const char* const kDefaultVertexShader;
// The common shader library text.
extern const char* const kCommonShaderLibrary;

}  // namespace fx
