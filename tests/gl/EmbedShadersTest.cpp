// The build-time embedding of GLSL files reproduces a file byte for byte, whatever it holds.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace fxgltest {
extern const char* const kEmbedTrickyShader;
extern const char* const kEmbedLargeShader;
}  // namespace fxgltest

namespace {

std::string readFile(const char* path) {
    std::string text;
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return text;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof(buffer), file)) > 0;) {
        text.append(buffer, n);
    }
    std::fclose(file);
    return text;
}

TEST(EmbedShaders, EmbeddedTextEqualsTheFileByteForByte) {
    struct Case {
        const char* path;
        const char* embedded;
        std::size_t atLeast;
    };
    const Case cases[] = {
        {VYRFX_EMBED_FIXTURE, fxgltest::kEmbedTrickyShader, 8000},        // several literal chunks
        {VYRFX_EMBED_LARGE_FIXTURE, fxgltest::kEmbedLargeShader, 70000},  // a byte array
    };
    for (const Case& c : cases) {
        const std::string expected = readFile(c.path);
        ASSERT_GT(expected.size(), c.atLeast) << c.path;
        EXPECT_EQ(std::string(c.embedded), expected) << c.path;
    }
}

}  // namespace
