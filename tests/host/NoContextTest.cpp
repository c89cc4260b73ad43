// A host that asks for its first GL instance with no GL context current gets FF_FAIL, and
// the module then refuses every later GL instance in the process, even with a good context.
// Its own executable: the refusal lasts for the life of the process.
#include <gtest/gtest.h>

#include "host/HeadlessGl.h"
#include "host/PluginHost.h"
#include "tests/support/GlTestSupport.h"

namespace {

TEST(NoCurrentContext, FirstInstantiationFailsAndEveryLaterOneToo) {
    fxhost::PluginHost host;
    ASSERT_TRUE(host.load(fxtest::modulePath())) << host.error();
    fxhost::PluginDescription description;
    ASSERT_TRUE(host.describe(description)) << host.error();

    fxhost::PluginInstance first;
    EXPECT_FALSE(first.instantiate(host, {0, 0, 64, 48}));
    EXPECT_FALSE(first.valid());

    fxhost::HeadlessGl context;
    ASSERT_TRUE(context.create()) << context.error();
    for (int attempt = 0; attempt < 3; ++attempt) {
        fxhost::PluginInstance later;
        EXPECT_FALSE(later.instantiate(host, {0, 0, 64, 48})) << "attempt " << attempt;
        later.deinstantiate();
    }
    // The module still answers its queries.
    EXPECT_EQ(host.callValue(fxhost::kGetNumParameters, 0), 26u);
    context.release();
    host.unload();
}

}  // namespace
