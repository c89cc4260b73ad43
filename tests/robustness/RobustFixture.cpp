#include "tests/robustness/RobustFixture.h"

#include <cstdlib>

#include "host/HeadlessGl.h"

namespace rbtest {

void RobustGlTest::SetUp() {
    // Every frame one 60th of a second, so that runs compare pixel for pixel. Read once per
    // process, at the first accepted frame; a value given from outside wins.
#if defined(_WIN32)
    if (std::getenv("FXVYR_FIXED_DT") == nullptr) _putenv("FXVYR_FIXED_DT=0.016666666666666666");
#else
    setenv("FXVYR_FIXED_DT", "0.016666666666666666", 0);
#endif
    fxtest::GlTest::SetUp();
    if (HasFatalFailure()) return;
    rb::GlTracker::install();
    surfaces_ = new rb::HostSurfaces(gl());
}

void RobustGlTest::TearDown() {
    rb::GlTracker::uninstall();
    delete surfaces_;
    surfaces_ = nullptr;
}

void RobustGlTest::expectNoModuleObjectsLeft() const {
    const rb::GlLiveObjects& live = rb::GlTracker::live();
    EXPECT_TRUE(live.framebuffers.empty()) << live.framebuffers.size() << " framebuffers live";
    EXPECT_TRUE(live.programs.empty()) << live.programs.size() << " programs live";
    EXPECT_TRUE(live.shaders.empty()) << live.shaders.size() << " shaders live";
    EXPECT_TRUE(live.vertexArrays.empty()) << live.vertexArrays.size() << " vertex arrays live";
    EXPECT_EQ(rb::GlTracker::strayDeletes(), 0) << "a GL name was deleted that was not live";
    EXPECT_EQ(rb::GlTracker::deadFramebufferBinds(), 0) << "a deleted framebuffer was bound again";

    // The GL's own view of every name the module gave back, and of the textures it attached.
    using IsFn = GLboolean(APIENTRY*)(GLuint);
    auto isShader = reinterpret_cast<IsFn>(fxhost::HeadlessGl::procAddress("glIsShader"));
    ASSERT_NE(isShader, nullptr);
    const rb::GlPendingNames& pending = rb::GlTracker::pending();
    int alive = 0;
    for (GLuint n : pending.framebuffers) alive += gl().glIsFramebuffer(n) ? 1 : 0;
    for (GLuint n : pending.programs) alive += gl().glIsProgram(n) ? 1 : 0;
    for (GLuint n : pending.shaders) alive += isShader(n) ? 1 : 0;
    for (GLuint n : pending.vertexArrays) alive += gl().glIsVertexArray(n) ? 1 : 0;
    for (GLuint n : pending.textures) alive += gl().glIsTexture(n) ? 1 : 0;
    EXPECT_EQ(alive, 0) << "GL objects made by the module still exist";
}

std::size_t differingBytes(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    if (a.size() != b.size()) return a.size() > b.size() ? a.size() : b.size();
    std::size_t count = 0;
    for (std::size_t i = 0; i < a.size(); ++i) count += a[i] != b[i] ? 1u : 0u;
    return count;
}

}  // namespace rbtest
