// The build-time embedding of GLSL files reproduces a file byte for byte, whatever it holds.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace fxgltest {
extern const char* const kEmbedTrickyShader;
}

namespace {

TEST(EmbedShaders, EmbeddedTextEqualsTheFileByteForByte) {
    std::ifstream file(VYRFX_EMBED_FIXTURE, std::ios::binary);
    ASSERT_TRUE(file.good()) << VYRFX_EMBED_FIXTURE;
    const std::string expected((std::istreambuf_iterator<char>(file)),
                               std::istreambuf_iterator<char>());
    ASSERT_GT(expected.size(), 8000u);
    EXPECT_EQ(std::string(fxgltest::kEmbedTrickyShader), expected);
}

}  // namespace
