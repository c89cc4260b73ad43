// Shared test support: the test binary's headless GL context, pixel helpers on it, and the
// path of the built plug-in module.
//
// GL tests derive their fixture from fxtest::GlTest (or call fxtest::requireGl() in SetUp).
// When no headless context can be made, every such test FAILS with the reason; none skips.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/Frames.h"
#include "host/HeadlessGl.h"
#include "host/HostGl.h"

namespace fxtest {

// The binary's shared context: made current on first use and kept until the test program
// ends (a global test environment releases it). Null when it cannot be made; then `error`
// (when given) says why.
fxhost::HeadlessGl* sharedGl(std::string* error = nullptr);

// Adds a fatal failure naming the reason when there is no context; true when there is one.
// Use as: ASSERT_TRUE(fxtest::requireGl());
::testing::AssertionResult requireGl();

// The host's GL table of the shared context. Only valid after requireGl() succeeded.
const fxhost::HostGl& hostGl();

// Fixture for GL tests: SetUp fails the test when the context cannot be made and makes the
// shared context current otherwise.
class GlTest : public ::testing::Test {
  protected:
    void SetUp() override;
    const fxhost::HostGl& gl() const { return hostGl(); }
};

// Textures from pixels (bottom row first, 4 components per pixel, width*height*4 values).
// The caller deletes them with deleteTexture(). 0 on a bad size.
GLuint makeTextureRgba8(int width, int height, const std::vector<std::uint8_t>& pixels);
GLuint makeTextureRgba32F(int width, int height, const std::vector<float>& pixels);
void deleteTexture(GLuint texture);

// A framebuffer with one colour texture, cleared to transparent black; release() it.
fxhost::HostFramebuffer makeFramebuffer(int width, int height,
                                        fxhost::PixelFormat format = fxhost::PixelFormat::Rgba8);

// Reads a whole framebuffer (0 = none bound: use a real one) back, bottom row first.
std::vector<std::uint8_t> readRgba8(GLuint framebuffer, int width, int height);
std::vector<float> readRgba32F(GLuint framebuffer, int width, int height);

// For binaries whose capture cadence assumes the fixed 1/60 s frame step that CTest sets
// (FXVYR_FIXED_DT=0.016666667): a failure saying how to run them when the step is not set.
// Use as: ASSERT_TRUE(fxtest::requireSixtiethStep());
::testing::AssertionResult requireSixtiethStep();

// The built plug-in module (VyrFXWisptrail). The environment variable VYRFX_MODULE_PATH,
// when set, names another file to load instead.
std::string modulePath();

}  // namespace fxtest
