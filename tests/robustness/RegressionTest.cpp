// Plain regression tests: each input that once broke the module, replayed through plugMain.
#include <gtest/gtest.h>

#include "tests/robustness/RobustFixture.h"

namespace rbtest {
namespace {

class Regression : public RobustGlTest {};

// Placeholder so the suite exists before the first finding; replaced by real cases.
TEST_F(Regression, QueriesWithoutInstanceAfterDeinitialise) {
    EXPECT_EQ(rb::call(rb::kDeinitialise, rb::mixedU(0)).UIntValue, rb::kSuccess);
    EXPECT_EQ(rb::parameterCount(), static_cast<rb::UInt32>(kParamCount));
    EXPECT_EQ(rb::call(rb::kDeinitialise, rb::mixedU(0)).UIntValue, rb::kSuccess);
    EXPECT_EQ(rb::call(rb::kDeinitialise, rb::mixedU(0)).UIntValue, rb::kSuccess);
}

}  // namespace
}  // namespace rbtest
