// Loading modules by path: the errors a host reports instead of crashing, and the exports
// of the real module.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "host/PluginHost.h"
#include "tests/support/GlTestSupport.h"
#include "tests/support/TempDir.h"

namespace {

struct BadModuleCase {
    const char* label;
    std::string path;
    const char* expectedWords;  // part of the error text
};

TEST(ModuleLoading, BadPathsGiveClearErrorsAndLeaveNothingLoaded) {
    // A text file named like a module, in a folder of the test's own.
    const fxtest::TempDir folder("loading");
    ASSERT_FALSE(folder.path().empty());
    const std::string textFile = folder.path() + "/not_a_library.so";
    std::ofstream(textFile) << "this is text, not a library\n";
    const BadModuleCase cases[] = {
        {"missing file", ::testing::TempDir() + "no_such_module_here.so", "not found"},
        {"empty path", "", "not found"},
        {"a directory", ::testing::TempDir(), "not a module"},
        {"a text file", textFile, "cannot load module"},
        {"a library without plugMain", VYRFX_NOT_A_PLUGIN_PATH, "no plugMain"},
    };
    for (const BadModuleCase& c : cases) {
        SCOPED_TRACE(c.label);
        fxhost::PluginHost host;
        EXPECT_FALSE(host.load(c.path));
        EXPECT_FALSE(host.loaded());
        EXPECT_NE(host.error().find(c.expectedWords), std::string::npos) << host.error();
        // Every call on a host without a module answers FF_FAIL instead of crashing.
        EXPECT_EQ(host.callValue(fxhost::kGetNumParameters, 0), fxhost::kFfFail);
        EXPECT_EQ(host.info(), nullptr);
        fxhost::PluginDescription description;
        EXPECT_FALSE(host.describe(description));
        fxhost::PluginInstance instance;
        EXPECT_FALSE(instance.instantiate(host, {0, 0, 16, 16}));
        EXPECT_FALSE(instance.error().empty());
        host.unload();
    }
}

TEST(ModuleLoading, RealModuleExportsBothFunctionsAndReloads) {
    fxhost::PluginHost host;
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(host.load(fxtest::modulePath())) << host.error();
        EXPECT_TRUE(host.hasSetLogCallback());
        fxhost::PluginDescription description;
        ASSERT_TRUE(host.describe(description)) << host.error();
        EXPECT_EQ(description.name, "Vyr FX Wisptrail");
        host.unload();
        EXPECT_FALSE(host.loaded());
    }
}

}  // namespace
