// One linked GL program (vertex + fragment) built from GLSL text held in the module, with the
// common shader library spliced in at "//#include common" and a uniform-location cache.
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

    std::uint32_t program = 0;
    std::unordered_map<std::string, std::int32_t> uniformCache;
    std::string log;
};

// The default vertex shader: one full-screen triangle from gl_VertexID, writing vUV.
extern const char* const kDefaultVertexShader;
// The common shader library text.
extern const char* const kCommonShaderLibrary;

}  // namespace fx
