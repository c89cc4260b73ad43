/*
 * Tests fx::ShaderProgram in two ways. One test checks the text splice of the common-library
 * marker without GL. The others use a live context to check failed and successful builds, null
 * inputs, truncated logs and the uniform-location cache. The fixture replaces the table's shader
 * creation, program creation and uniform lookup entries with wrappers that record each created
 * name and count lookups. Tests can then prove that no GL object outlives a build and that cached
 * lookups skip GL. GlLayerTest's TearDown puts the real entries back.
 */
#include <string>
#include <vector>

#include "gl/GlEntryPoints.h"
#include "gl/ShaderProgram.h"
#include "tests/gl/GlLayerTest.h"

namespace {

using fx::ShaderProgram;
using fxgltest::GlLayerTest;

// This is the marker text expandCommonInclude replaces; the splice cases are built around it.
const std::string kMarker = "//#include common";

// ---- the include splice (no GL) ----

struct SpliceCase {
    const char* name;
    std::string source;
    std::string expected;
};

TEST(ShaderInclude, ReplacesOnlyTheFirstMarkerAndKeepsTheRestOfItsLine) {
    const std::string lib = fx::kCommonShaderLibrary;
    // "twice" shows that only the first marker is replaced. "tail kept" shows that text after the
    // marker on its line, and the \r\n, survive. A marker one character short is left alone. A
    // marker followed by "s" still matches, and the "s" stays after the library.
    const SpliceCase cases[] = {
        {"no marker", "#version 410 core\nvoid main() {}\n", "#version 410 core\nvoid main() {}\n"},
        {"empty", "", ""},
        {"marker line", "#version 410 core\n" + kMarker + "\nvoid main() {}\n",
         "#version 410 core\n" + lib + "\nvoid main() {}\n"},
        {"twice", "A\n" + kMarker + "\nB\n" + kMarker + "\n",
         "A\n" + lib + "\nB\n" + kMarker + "\n"},
        {"tail kept", "x " + kMarker + " tail\r\nnext", "x " + lib + " tail\r\nnext"},
        {"at start, no line end", kMarker, lib},
        {"incomplete marker", "//#include commo\n", "//#include commo\n"},
        {"marker prefix of longer word", kMarker + "s\n", lib + "s\n"},
    };
    // The case name is streamed into each failure, so a mismatch identifies its case.
    for (const SpliceCase& c : cases) {
        EXPECT_EQ(ShaderProgram::expandCommonInclude(c.source), c.expected) << c.name;
    }
}

// ---- recording wrappers around the creation and deletion entry points ----

std::vector<GLuint> gCreatedShaders;
std::vector<GLuint> gCreatedPrograms;
int gUniformQueries = 0;
// These are globals because the wrappers are plain APIENTRY function pointers that cannot capture
// state. SetUp fills them before any wrapper can run.
decltype(fx::gl.glCreateShader) gRealCreateShader = nullptr;
decltype(fx::gl.glCreateProgram) gRealCreateProgram = nullptr;
decltype(fx::gl.glGetUniformLocation) gRealGetUniformLocation = nullptr;

GLuint APIENTRY recordingCreateShader(GLenum type) {
    // The wrapper forwards first, then records whatever name came back, including 0 if creation
    // failed.
    const GLuint name = gRealCreateShader(type);
    gCreatedShaders.push_back(name);
    return name;
}
GLuint APIENTRY recordingCreateProgram() {
    const GLuint name = gRealCreateProgram();
    gCreatedPrograms.push_back(name);
    return name;
}
GLint APIENTRY countingGetUniformLocation(GLuint program, const char* name) {
    ++gUniformQueries;
    return gRealGetUniformLocation(program, name);
}

class ShaderProgramTest : public GlLayerTest {
  protected:
    // The base SetUp may fail fatally, and then the table must not be wrapped.
    void SetUp() override {
        GlLayerTest::SetUp();
        if (HasFatalFailure()) return;
        // The recorders are globals that outlive each fixture, so they are emptied per test.
        gCreatedShaders.clear();
        gCreatedPrograms.clear();
        gUniformQueries = 0;
        // The real entries are saved before the replacement; reversing the order would make each
        // wrapper call itself.
        gRealCreateShader = fx::gl.glCreateShader;
        gRealCreateProgram = fx::gl.glCreateProgram;
        gRealGetUniformLocation = fx::gl.glGetUniformLocation;
        fx::gl.glCreateShader = recordingCreateShader;
        fx::gl.glCreateProgram = recordingCreateProgram;
        fx::gl.glGetUniformLocation = countingGetUniformLocation;
    }
    // No shader object survives a build, and no program object survives a failed one.
    void expectNoLeftoverObjects() {
        // A deleted name no longer reports as a shader, so GL_FALSE means the build deleted its
        // stage.
        for (GLuint shader : gCreatedShaders) {
            EXPECT_EQ(fxgltest::extraGl().glIsShader(shader), GL_FALSE) << "shader " << shader;
        }
        for (GLuint program : gCreatedPrograms) {
            EXPECT_EQ(fxgltest::extraGl().glIsProgram(program), GL_FALSE) << "program " << program;
        }
    }
};

const char* const kGoodFragment =
    "#version 410 core\n"
    "//#include common\n"
    "in vec2 vUV;\n"
    "uniform float uGain;\n"
    "uniform vec3 uTint;\n"
    "out vec4 fragColor;\n"
    "void main() { fragColor = vec4(uTint * luma(vec3(vUV, 0.0)) * uGain, 1.0); }\n";

// Overlapping matches are counted because each search resumes one past the last match; "aaa"
// contains "aa" twice.
int countOf(const std::string& text, const std::string& part) {
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++n;
    }
    return n;
}

struct FailureCase {
    const char* what;
    const char* fragment;
    // The null fields mean the following. A null `vertex` requests the default vertex shader.
    // `shadersCompiled` is the number of glCreateShader calls expected. `programCreated` is
    // whether glCreateProgram is reached.
    const char* vertex;  // null: the default vertex shader
    const char* name;
    const char* expectedPrefix;
    std::size_t shadersCompiled;
    bool programCreated;
};

TEST_F(ShaderProgramTest, FailedBuildsWriteOneMessageAndLeaveNothingBehind) {
    // A vertex failure is expected to create one shader and no program. Fragment failures create
    // two shaders. Only link failures create a program. A null name is printed as "?".
    const FailureCase cases[] = {
        {"vertex stage", kGoodFragment, "#version 410 core\nvoid main() { gl_Position = nope; }\n",
         "ghost_capture", "[VyrFX] shader ghost_capture failed:\n", 1, false},
        {"fragment stage", "#version 410 core\nout vec4 fragColor;\nvoid main() { broken }\n",
         nullptr, "ghost_main", "[VyrFX] shader ghost_main failed:\n", 2, false},
        {"fragment stage, no name", "#version 410 core\nvoid main() { x = 1; }\n", nullptr, nullptr,
         "[VyrFX] shader ? failed:\n", 2, false},
        {"link",
         "#version 410 core\nout vec4 fragColor;\nfloat missing(float x);\n"
         "void main() { fragColor = vec4(missing(1.0)); }\n",
         nullptr, "ghost_main", "[VyrFX] link ghost_main failed:\n", 2, true},
        {"link, no name",
         "#version 410 core\nin vec3 vUV;\nout vec4 fragColor;\n"
         "void main() { fragColor = vec4(vUV, 1.0); }\n",
         nullptr, nullptr, "[VyrFX] link ? failed:\n", 2, true},
    };
    // A working program to make current, so that program.use() switching the current program to 0
    // is observable.
    ShaderProgram other;
    ASSERT_TRUE(other.build(kGoodFragment, "other"));
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.what);
        gCreatedShaders.clear();
        gCreatedPrograms.clear();
        ShaderProgram program;
        ASSERT_TRUE(program.build(kGoodFragment, "previous"));  // a failed rebuild drops it
        const GLuint previous = program.program();
        // The recorders are emptied again so that only the failing build's objects are counted.
        gCreatedShaders.clear();
        gCreatedPrograms.clear();

        testing::internal::CaptureStderr();
        const bool built = program.build(c.fragment, c.name, c.vertex);
        const std::string err = testing::internal::GetCapturedStderr();

        EXPECT_FALSE(built);
        EXPECT_EQ(program.program(), 0u);
        EXPECT_FALSE(program.log().empty());
        // rfind at position 0 tests for a prefix, so the message must begin with it.
        EXPECT_EQ(err.rfind(c.expectedPrefix, 0), 0u) << err;
        EXPECT_EQ(countOf(err, "[VyrFX]"), 1) << err;
        // The whole of stderr must be exactly the prefix, the stored log and one newline, with
        // nothing else printed.
        EXPECT_EQ(err, std::string(c.expectedPrefix) + program.log() + "\n");
        EXPECT_EQ(gCreatedShaders.size(), c.shadersCompiled);
        EXPECT_EQ(gCreatedPrograms.size(), c.programCreated ? 1u : 0u);
        // The previous program is deleted even though the replacement failed.
        EXPECT_EQ(fxgltest::extraGl().glIsProgram(previous), GL_FALSE);
        expectNoLeftoverObjects();

        // Nothing usable is left: no program current, every uniform at -1 without a GL query.
        other.use();
        // This guard ensures the next check sees a real change to 0 rather than a context that had
        // no program anyway.
        ASSERT_NE(fxgltest::getInteger(GL_CURRENT_PROGRAM), 0);
        program.use();
        EXPECT_EQ(fxgltest::getInteger(GL_CURRENT_PROGRAM), 0);
        // The counter is taken before the lookup, so an unchanged count proves the -1 came without
        // a GL query.
        const int queries = gUniformQueries;
        EXPECT_EQ(program.uniformLocation("uGain"), -1);
        EXPECT_EQ(gUniformQueries, queries);
        program.release();
    }
    // `other` is still current; it is unbound first so its deletion on release is not deferred.
    fx::gl.glUseProgram(0);
    other.release();
}

TEST_F(ShaderProgramTest, SuccessfulBuildIsSilentUsesTheDefaultVertexShaderAndFreesItsStages) {
    ShaderProgram program;
    testing::internal::CaptureStderr();
    const bool built = program.build(kGoodFragment, "ghost_main");
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(built) << program.log();
    EXPECT_NE(program.program(), 0u);
    EXPECT_TRUE(program.log().empty());
    EXPECT_EQ(err, "");
    ASSERT_EQ(gCreatedShaders.size(), 2u);
    // Both stage objects were created and are already deleted once the program links.
    for (GLuint shader : gCreatedShaders) EXPECT_EQ(fxgltest::extraGl().glIsShader(shader), 0);
    EXPECT_EQ(fxgltest::extraGl().glIsProgram(program.program()), GL_TRUE);

    program.use();
    EXPECT_EQ(fxgltest::getInteger(GL_CURRENT_PROGRAM), static_cast<GLint>(program.program()));

    // A rebuild replaces the program; the old one is gone and the log of a failure is emptied.
    const GLuint first = program.program();
    fx::gl.glUseProgram(0);  // a current program would only be flagged for deletion
    testing::internal::CaptureStderr();
    // A syntax error; the captured stderr is thrown away because only the log and the deletion of
    // `first` are checked.
    EXPECT_FALSE(program.build("#version 410 core\nvoid main() { ) }\n", "x"));
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(program.log().empty());
    EXPECT_EQ(fxgltest::extraGl().glIsProgram(first), GL_FALSE);
    EXPECT_TRUE(program.build(kGoodFragment, "x"));
    EXPECT_TRUE(program.log().empty());

    // A second marker stays as a comment and the text still compiles.
    const std::string twice = std::string(kGoodFragment) + kMarker + "\n";
    EXPECT_TRUE(program.build(twice.c_str(), "twice")) << program.log();
    program.release();
    EXPECT_EQ(program.program(), 0u);
    // After release, use() leaves no program current.
    program.use();
    EXPECT_EQ(fxgltest::getInteger(GL_CURRENT_PROGRAM), 0);
}

// Callers never pass null texts; if one does, the build fails like any broken one.
TEST_F(ShaderProgramTest, NullFragmentTextOrUniformNameFailsWithoutCrashing) {
    ShaderProgram program;
    testing::internal::CaptureStderr();
    // A null fragment text must produce exactly one message and leave no object behind.
    EXPECT_FALSE(program.build(nullptr, "ghost_main"));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(program.program(), 0u);
    EXPECT_EQ(countOf(err, "[VyrFX]"), 1) << err;
    expectNoLeftoverObjects();

    ASSERT_TRUE(program.build(kGoodFragment, "x"));
    // A null uniform name returns -1 without a GL query and is not entered in the cache.
    EXPECT_EQ(program.uniformLocation(nullptr), -1);
    EXPECT_TRUE(program.uniformCache().empty());
    EXPECT_EQ(gUniformQueries, 0);
    program.release();
}

TEST_F(ShaderProgramTest, LongInfoLogIsCutAtTheBuffer) {
    // An undeclared identifier far longer than the log buffer: the driver's log quotes it.
    const std::string longName(6000, 'q');
    const std::string source =
        "#version 410 core\nout vec4 fragColor;\nvoid main() { fragColor = "
        "vec4(" +
        longName + "); }\n";
    ShaderProgram program;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(program.build(source.c_str(), "long"));
    const std::string err = testing::internal::GetCapturedStderr();
    // The stored log is exactly 4094 bytes, far shorter than the quoted 6000-character name, so
    // the log is cut rather than sized to the driver's text.
    EXPECT_EQ(program.log().size(), 4094u) << "log of " << program.log().size() << " bytes";
    EXPECT_EQ(countOf(err, "[VyrFX]"), 1);
    expectNoLeftoverObjects();
}

TEST_F(ShaderProgramTest, UniformLocationsAreCachedMissesIncludedUntilReleaseOrBuild) {
    ShaderProgram program;
    ASSERT_TRUE(program.build(kGoodFragment, "cache"));
    EXPECT_TRUE(program.uniformCache().empty());

    // The first lookup of each name queries GL once.
    const GLint gain = program.uniformLocation("uGain");
    EXPECT_GE(gain, 0);
    EXPECT_EQ(gain, gRealGetUniformLocation(program.program(), "uGain"));
    EXPECT_EQ(program.uniformLocation("uMissing"), -1);
    EXPECT_GE(program.uniformLocation("uTint"), 0);
    // Three distinct names give three queries, including the miss for uMissing.
    EXPECT_EQ(gUniformQueries, 3);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(program.uniformLocation("uGain"), gain);
        EXPECT_EQ(program.uniformLocation("uMissing"), -1);
    }
    EXPECT_EQ(gUniformQueries, 3) << "a cached name was asked of GL again";
    // The cache holds all three names, the miss as -1.
    EXPECT_EQ(program.uniformCache().size(), 3u);

    // Without a program: -1, cached, no GL query.
    program.release();
    // Release empties the cache; a lookup without a program then caches -1 without querying GL.
    EXPECT_TRUE(program.uniformCache().empty());
    EXPECT_EQ(program.uniformLocation("uGain"), -1);
    EXPECT_EQ(gUniformQueries, 3);
    ASSERT_EQ(program.uniformCache().count("uGain"), 1u);
    EXPECT_EQ(program.uniformCache().at("uGain"), -1);

    // The next build starts with an empty cache and asks again.
    ASSERT_TRUE(program.build(kGoodFragment, "cache"));
    EXPECT_TRUE(program.uniformCache().empty());
    EXPECT_GE(program.uniformLocation("uGain"), 0);
    EXPECT_EQ(gUniformQueries, 4);
    program.release();
}

}  // namespace
