/*
 * Keeps one headless GL context for the whole test binary in a function-local static. It is
 * created on the first sharedGl() call and released by a registered global test environment after
 * the last test. The texture, framebuffer and read-back helpers all go through hostGl() on that
 * context, so a test must first pass requireGl() or GlTest::SetUp. The remaining helpers read
 * environment variables for the frame step and the module path.
 */
#include "tests/support/GlTestSupport.h"

#include <cstdlib>
#include <memory>

namespace fxtest {

namespace {

struct SharedState {
    fxhost::HeadlessGl context;
    // Makes creation run once: after a failure the saved error is reported on every later call
    // without another attempt.
    bool attempted = false;
    std::string error;
};

SharedState& shared() {
    static SharedState state;
    return state;
}

// Releases the shared context once every test has run, while the GL driver is still intact.
class GlEnvironment : public ::testing::Environment {
  public:
    void TearDown() override {
        SharedState& state = shared();
        if (state.context.valid()) {
            // Made current first, so the release deletes its objects in this context.
            state.context.makeCurrent();
            state.context.release();
        }
    }
};

// Built during static initialisation, so the environment is registered before any test runs; gtest
// owns the environment object.
[[maybe_unused]] ::testing::Environment* const registeredEnvironment =
    ::testing::AddGlobalTestEnvironment(new GlEnvironment);

}  // namespace

fxhost::HeadlessGl* sharedGl(std::string* error) {
    SharedState& state = shared();
    if (!state.attempted) {
        state.attempted = true;
        if (!state.context.create(4, 1)) state.error = state.context.error();
    }
    if (!state.context.valid()) {
        if (error != nullptr) *error = state.error;
        return nullptr;
    }
    // Made current on every call, so a test that switched to another context gets the shared one
    // back.
    if (!state.context.makeCurrent()) {
        if (error != nullptr) *error = state.context.error();
        return nullptr;
    }
    return &state.context;
}

::testing::AssertionResult requireGl() {
    std::string error;
    if (sharedGl(&error) == nullptr) {
        return ::testing::AssertionFailure()
               << "this GL test needs a headless OpenGL 4.1 core context and cannot make one: "
               << error << " (GL tests fail rather than skip)";
    }
    return ::testing::AssertionSuccess();
}

// Does not create or check the context; it only reads the table of the context sharedGl made.
const fxhost::HostGl& hostGl() {
    return shared().context.gl();
}

void GlTest::SetUp() {
    ASSERT_TRUE(requireGl());
}

GLuint makeTextureRgba8(int width, int height, const std::vector<std::uint8_t>& pixels) {
    // Four values per pixel: a 2x3 texture needs exactly 24. Any other count adds a non-fatal
    // failure and returns 0.
    if (width <= 0 || height <= 0 ||
        pixels.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4) {
        ADD_FAILURE() << "makeTextureRgba8: " << pixels.size() << " values for " << width << "x"
                      << height;
        return 0;
    }
    fxhost::HostTexture texture;
    // A failed create returns 0 without adding a failure here.
    if (!texture.create(hostGl(), fxhost::PixelFormat::Rgba8, static_cast<std::uint32_t>(width),
                        static_cast<std::uint32_t>(height), pixels.data())) {
        return 0;
    }
    return texture.detach();  // the caller deletes it with deleteTexture()
}

GLuint makeTextureRgba32F(int width, int height, const std::vector<float>& pixels) {
    if (width <= 0 || height <= 0 ||
        pixels.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4) {
        ADD_FAILURE() << "makeTextureRgba32F: " << pixels.size() << " values for " << width << "x"
                      << height;
        return 0;
    }
    fxhost::HostTexture texture;
    if (!texture.create(hostGl(), fxhost::PixelFormat::Rgba32F, static_cast<std::uint32_t>(width),
                        static_cast<std::uint32_t>(height), pixels.data())) {
        return 0;
    }
    return texture.detach();  // the caller deletes it with deleteTexture()
}

void deleteTexture(GLuint texture) {
    if (texture != 0) hostGl().glDeleteTextures(1, &texture);
}

// The framebuffer is returned even when creation failed; the failure is non-fatal, so the test
// goes on and sees it.
fxhost::HostFramebuffer makeFramebuffer(int width, int height, fxhost::PixelFormat format) {
    fxhost::HostFramebuffer target;
    if (width <= 0 || height <= 0 ||
        !target.create(hostGl(), static_cast<std::uint32_t>(width),
                       static_cast<std::uint32_t>(height), format)) {
        ADD_FAILURE() << "makeFramebuffer: cannot make a " << width << "x" << height
                      << " framebuffer";
    }
    return target;
}

std::vector<std::uint8_t> readRgba8(GLuint framebuffer, int width, int height) {
    std::vector<std::uint8_t> pixels;
    fxhost::readPixelsRgba8(hostGl(), framebuffer, 0, 0, width, height, pixels);
    return pixels;
}

std::vector<float> readRgba32F(GLuint framebuffer, int width, int height) {
    std::vector<float> pixels;
    fxhost::readPixelsRgba32F(hostGl(), framebuffer, 0, 0, width, height, pixels);
    return pixels;
}

::testing::AssertionResult requireSixtiethStep() {
    const char* fixed = std::getenv("FXVYR_FIXED_DT");
    // An exact string match: "0.0166667" or "1/60" are refused.
    if (fixed != nullptr && std::string(fixed) == "0.016666667") {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "run through CTest, or set FXVYR_FIXED_DT=0.016666667";
}

std::string modulePath() {
    const char* overridePath = std::getenv("VYRFX_MODULE_PATH");
    // An empty value counts as unset, and the path compiled in as VYRFX_TEST_MODULE_PATH is used.
    if (overridePath != nullptr && overridePath[0] != '\0') return overridePath;
    return VYRFX_TEST_MODULE_PATH;
}

}  // namespace fxtest
