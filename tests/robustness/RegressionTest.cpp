// Plain regression tests: each input that once broke the module, replayed through plugMain.
#include <gtest/gtest.h>

#include "tests/robustness/RobustFixture.h"

namespace rbtest {
namespace {

class Regression : public RobustGlTest {};

// A host that de-initialises more than once, and queries again afterwards: the prototype is
// rebuilt on demand and every de-initialisation answers success.
TEST_F(Regression, QueriesWithoutInstanceAfterDeinitialise) {
    EXPECT_EQ(rb::call(fxhost::kDeinitialise, fxhost::ffUInt(0)).uintValue, fxhost::kFfSuccess);
    EXPECT_EQ(rb::parameterCount(), static_cast<std::uint32_t>(kParamCount));
    EXPECT_EQ(rb::call(fxhost::kDeinitialise, fxhost::ffUInt(0)).uintValue, fxhost::kFfSuccess);
    EXPECT_EQ(rb::call(fxhost::kDeinitialise, fxhost::ffUInt(0)).uintValue, fxhost::kFfSuccess);
}

}  // namespace
}  // namespace rbtest

namespace rbtest {
namespace {

// A viewport of 2^31 pixels or more reads as a negative output size. Whatever the host sends,
// the history stays within its 1280-texel cap: no multi-gigabyte texture is ever asked for.
TEST_F(Regression, ViewportBeyondSignedRangeKeepsHistoryWithinCap) {
    rb::Input input = host().makeInput(32, 32, 32, 32, 4u);
    rb::Target target = host().makeTarget(32, 32);
    void* instance = rb::instantiate(32, 32);
    ASSERT_NE(instance, nullptr);
    const std::uint32_t sizes[][2] = {{0xFFFFFFF6u, 0xFFFFFFFFu}, {0xFFFFFFFFu, 0xFFFFFFF6u},
                                      {0x80000000u, 0xFFFFFFFBu}, {0xFFFFFFFFu, 600u},
                                      {0x80000000u, 0x80000000u}, {0x7FFFFFFFu, 1u}};
    for (const auto& size : sizes) {
        ASSERT_EQ(rb::resize(instance, size[0], size[1]), fxhost::kFfSuccess);
        EXPECT_EQ(host().process(instance, input, target), fxhost::kFfSuccess);
        while (gl().glGetError() != GL_NO_ERROR) {
        }
        EXPECT_LE(rb::GlTracker::largestTexImage3DWidth(), 1280)
            << "viewport " << size[0] << " x " << size[1];
        EXPECT_LE(rb::GlTracker::largestTexImage3DHeight(), 1280)
            << "viewport " << size[0] << " x " << size[1];
    }
    EXPECT_TRUE(rb::deinstantiate(instance));
    host().release(input);
    host().release(target);
    expectNoModuleObjectsLeft();
}

}  // namespace
}  // namespace rbtest
