// Where the live hosts look for FFGL modules: the folders the variables name, then the plug-in's
// default folder, found from its own file; and which files of a folder are modules.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/ModuleSearch.h"
#include "tests/support/TempDir.h"

namespace {

TEST(ModuleSearch, FoldersComeFromTheVariablesThenTheDefault) {
    struct Case {
        const char* path;
        const char* system;
        std::vector<std::string> folders;
    };
    const Case cases[] = {
        {nullptr, nullptr, {"/built"}},
        {"/a:/b", nullptr, {"/a", "/b", "/built"}},
        {"/a::/b:/a:", nullptr, {"/a", "/b", "/built"}},
        {"/a", "", {"/a"}},
        {"", "/s1:/s2", {"/s1", "/s2"}},
        {"/s2", "/s1:/s2", {"/s2", "/s1"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fxhost::searchFolders(c.path, c.system, "/built"), c.folders)
            << (c.path ? c.path : "(unset)") << " / " << (c.system ? c.system : "(unset)");
    }
}

TEST(ModuleSearch, DefaultFolderLiesBesideThePluginsOwnFolder) {
    struct Case {
        const char* pluginFile;
        const char* fromPluginFolder;
        const char* folder;
    };
    const Case cases[] = {
        {"/usr/lib/x86_64-linux-gnu/gstreamer-1.0/libgstffgl.so", "../ffgl",
         "/usr/lib/x86_64-linux-gnu/ffgl"},
        // Under DESTDIR or another prefix the same relation holds.
        {"/tmp/stage/opt/vj/lib/gstreamer-1.0/libgstffgl.so", "../ffgl",
         "/tmp/stage/opt/vj/lib/ffgl"},
        {"/usr/lib/gstreamer-1.0/libgstffgl.so", "../x86_64-linux-gnu/ffgl/",
         "/usr/lib/x86_64-linux-gnu/ffgl"},
        {"/usr/lib/gstreamer-1.0/libgstffgl.so", "./ffgl", "/usr/lib/gstreamer-1.0/ffgl"},
        {"/usr/lib/gstreamer-1.0/libgstffgl.so", "/opt/ffgl", "/opt/ffgl"},
        {"plugins/libgstffgl.so", "../ffgl", "ffgl"},
        {"libgstffgl.so", "../ffgl", "../ffgl"},
        {"", "../ffgl", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fxhost::defaultModuleFolder(c.pluginFile, c.fromPluginFolder), c.folder)
            << c.pluginFile << " + " << c.fromPluginFolder;
    }
}

TEST(ModuleSearch, ModuleFilesAreTheSortedSoFilesOfOneFolder) {
    namespace fs = std::filesystem;
    const fxtest::TempDir folder("search");
    ASSERT_FALSE(folder.path().empty());
    const fs::path dir = folder.path();
    fs::create_directories(dir / "sub.so");
    for (const char* name : {"b.so", "a.so", "notes.txt", "c.so.1"}) std::ofstream(dir / name);
    std::ofstream(dir / "sub.so" / "inner.so");
    const std::vector<std::string> want = {(dir / "a.so").string(), (dir / "b.so").string()};
    EXPECT_EQ(fxhost::moduleFiles(dir.string()), want);
    EXPECT_TRUE(fxhost::moduleFiles((dir / "missing").string()).empty());
}

// Each module file is offered once, however the search reaches it: through its folder, a link
// to that folder, a link to the file in another folder, or its folder named again with a
// trailing slash. Another file under a name already taken is passed over with the reason, so
// the first found wins. (A "module" here is a file holding its name; the registrar reads it.)
TEST(ModuleSearch, EachFileIsOfferedOnceAndTheFirstOfANameWins) {
    namespace fs = std::filesystem;
    const fxtest::TempDir folder("register");
    ASSERT_FALSE(folder.path().empty());
    const fs::path dir = folder.path();
    for (const char* sub : {"modules", "other", "later"}) fs::create_directories(dir / sub);
    std::ofstream(dir / "modules" / "a.so") << "Alpha";
    std::ofstream(dir / "modules" / "b.so") << "Beta";
    std::ofstream(dir / "later" / "a-copy.so") << "Alpha";  // another file, a name taken
    fs::create_directory_symlink(dir / "modules", dir / "linked");
    fs::create_symlink(dir / "modules" / "b.so", dir / "other" / "b-alias.so");

    std::vector<std::string> loaded, kept, skipped;
    fxhost::ModuleRegistrar registrar;
    registrar.load = [&](const std::string& path, std::string& name, std::string&) {
        loaded.push_back(path);
        std::ifstream(path) >> name;
        return true;
    };
    registrar.passOver = [](const std::string& name, const std::string& earlierPath) {
        return name + " already runs " + earlierPath;
    };
    registrar.keep = [&](const std::string& path, const std::string&, std::string&) {
        kept.push_back(path);
        return true;
    };
    registrar.skipped = [&](const std::string& path, const std::string& reason) {
        skipped.push_back(path + ": " + reason);
    };
    const std::vector<std::string> folders = {
        (dir / "modules").string(), (dir / "linked").string(), (dir / "other").string(),
        (dir / "modules").string() + "/", (dir / "later").string()};
    EXPECT_EQ(fxhost::registerModules(folders, registrar), 2u);

    const std::string a = (dir / "modules" / "a.so").string();
    const std::string b = (dir / "modules" / "b.so").string();
    const std::string copy = (dir / "later" / "a-copy.so").string();
    EXPECT_EQ(loaded, (std::vector<std::string>{a, b, copy}));
    EXPECT_EQ(kept, (std::vector<std::string>{a, b}));
    EXPECT_EQ(skipped, (std::vector<std::string>{copy + ": Alpha already runs " + a}));
}

}  // namespace
