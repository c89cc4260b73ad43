// The build-time embedding of GLSL files reproduces a file byte for byte, whatever it holds.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace fxgltest {
extern const char* const kEmbedTrickyShader;
}

namespace {

TEST(EmbedShaders, EmbeddedTextEqualsTheFileByteForByte) {
    std::FILE* file = std::fopen(VYRFX_EMBED_FIXTURE, "rb");
    ASSERT_NE(file, nullptr) << VYRFX_EMBED_FIXTURE;
    std::string expected;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof(buffer), file)) > 0;) {
        expected.append(buffer, n);
    }
    std::fclose(file);
    ASSERT_GT(expected.size(), 8000u);
    EXPECT_EQ(std::string(fxgltest::kEmbedTrickyShader), expected);
}

}  // namespace
