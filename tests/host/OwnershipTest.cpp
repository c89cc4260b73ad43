// The host's owners of GL objects, of a GL context, of a loaded library and of a module
// instance: none can be copied (a copy would free what it holds twice); those kept in
// containers or returned by value move, and a move hands the object over and leaves the source
// empty; one destroyed while it still holds its object stops a debug build, and a release
// build's destructor frees nothing.
#include <gtest/gtest.h>

#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "host/Frames.h"
#include "host/HeadlessGl.h"
#include "host/ModuleLibrary.h"
#include "host/PictureConverter.h"
#include "host/PluginHost.h"
#include "tests/support/GlTestSupport.h"

namespace {

template <typename Owner>
constexpr bool kNotCopied =
    !std::is_copy_constructible_v<Owner> && !std::is_copy_assignable_v<Owner>;
template <typename Owner>
constexpr bool kMovesOnly = kNotCopied<Owner>&& std::is_nothrow_move_constructible_v<Owner>&&
    std::is_nothrow_move_assignable_v<Owner>;
template <typename Owner>
constexpr bool kStaysPut =
    kNotCopied<Owner> && !std::is_move_constructible_v<Owner> && !std::is_move_assignable_v<Owner>;

static_assert(kMovesOnly<fxhost::HostTexture>, "HostTexture: copy deleted, move kept");
static_assert(kMovesOnly<fxhost::HostFramebuffer>, "HostFramebuffer: copy deleted, move kept");
static_assert(kMovesOnly<fxhost::PluginInstance>, "PluginInstance: copy deleted, move kept");
static_assert(kStaysPut<fxhost::PictureConverter>, "PictureConverter: neither copied nor moved");
static_assert(kStaysPut<fxhost::HeadlessGl>, "HeadlessGl: neither copied nor moved");
static_assert(kStaysPut<fxhost::PluginHost>, "PluginHost: neither copied nor moved");
static_assert(kStaysPut<fxhost::ModuleLibrary>, "ModuleLibrary: neither copied nor moved");

class HostOwnershipTest : public fxtest::GlTest {};

// Framebuffers kept in a growing vector move with every reallocation: each must still own its
// own objects afterwards, and the moved-from ones nothing.
TEST_F(HostOwnershipTest, MovesHandOverTheGlObjectsAndLeaveTheSourceEmpty) {
    std::vector<fxhost::HostFramebuffer> targets;
    std::vector<GLuint> names;
    for (std::uint32_t i = 1; i <= 5; ++i) {
        targets.push_back(fxtest::makeFramebuffer(static_cast<int>(i), 2));
        names.push_back(targets.back().framebuffer());
    }
    for (std::size_t i = 0; i < targets.size(); ++i) {
        EXPECT_EQ(targets[i].framebuffer(), names[i]);
        EXPECT_EQ(targets[i].width(), i + 1);
        EXPECT_EQ(gl().glIsFramebuffer(targets[i].framebuffer()), GL_TRUE);
    }

    fxhost::HostTexture texture;
    const std::vector<std::uint8_t> pixel = {1, 2, 3, 4};
    ASSERT_TRUE(texture.create(gl(), fxhost::PixelFormat::Rgba8, 1, 1, pixel.data()));
    const GLuint name = texture.name();
    fxhost::HostTexture moved(std::move(texture));
    EXPECT_EQ(moved.name(), name);
    EXPECT_EQ(texture.name(), 0u);  // NOLINT(bugprone-use-after-move): empty by contract
    EXPECT_EQ(texture.width(), 0u);
    texture = std::move(moved);
    EXPECT_EQ(texture.name(), name);
    EXPECT_EQ(moved.name(), 0u);  // NOLINT(bugprone-use-after-move)

    texture.release(gl());
    for (fxhost::HostFramebuffer& target : targets) target.release(gl());
    for (const GLuint framebuffer : names) EXPECT_EQ(gl().glIsFramebuffer(framebuffer), GL_FALSE);
}

TEST_F(HostOwnershipTest, AnOwnerDestroyedBeforeReleaseStopsADebugBuildAndFreesNothing) {
    testing::FLAGS_gtest_death_test_style = "threadsafe";

    std::optional<fxhost::HostFramebuffer> target(fxtest::makeFramebuffer(4, 4));
    const GLuint framebuffer = target->framebuffer();
    const GLuint colour = target->colour();
    EXPECT_DEBUG_DEATH(target.reset(), "HostFramebuffer destroyed while it holds GL objects");
    EXPECT_EQ(gl().glIsFramebuffer(framebuffer), GL_TRUE);
    EXPECT_EQ(gl().glIsTexture(colour), GL_TRUE);

    std::optional<fxhost::PictureConverter> converter(std::in_place);
    std::string error;
    ASSERT_TRUE(converter->create(gl(), error)) << error;
    EXPECT_DEBUG_DEATH(converter.reset(), "PictureConverter destroyed while it holds GL objects");

    // A debug build still owns both here; a release build let them go without deleting.
    if (target) {
        target->release(gl());
    } else {
        gl().glDeleteFramebuffers(1, &framebuffer);
        gl().glDeleteTextures(1, &colour);
    }
    if (converter) converter->release();
}

}  // namespace
