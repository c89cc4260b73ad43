// Finding FFGL effect modules: the folders to search, the module files in a folder, and
// loading one module to learn whether a host can run it as a one-input effect. Plain C++ over
// the host library; the GStreamer plug-in and the OBS plug-in both call these at load, so that
// both find the same modules by the same rules.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/PluginHost.h"

namespace fxhost {

// Colon-separated folders searched first.
constexpr const char* kPathVariable = "FFGL_PLUGIN_PATH";
// Colon-separated folders searched after those; when set (even empty) it replaces the
// default folder, where the installation puts the Vyr FX Wisptrail module (see
// defaultModuleFolder).
constexpr const char* kSystemPathVariable = "FFGL_PLUGIN_SYSTEM_PATH";

// The folders to search, in order: the entries of `pathValue`, then those of `systemPathValue`
// when it is not null, else `defaultFolder`. Empty entries and repeats are dropped.
std::vector<std::string> searchFolders(const char* pathValue, const char* systemPathValue,
                                       const std::string& defaultFolder);

// The default folder of a plug-in loaded from `pluginFile`: `fromPluginFolder`, the path from the
// plug-in's folder to the module folder of the same installation (as the build worked it out;
// an absolute path is taken as it is), resolved against the folder that holds `pluginFile` and
// normalised ("/usr/lib/x/gstreamer-1.0/libgstffgl.so" with "../ffgl" gives "/usr/lib/x/ffgl").
// Empty when `pluginFile` is empty (a plug-in that knows no file of its own).
std::string defaultModuleFolder(const std::string& pluginFile, const std::string& fromPluginFolder);

// The regular files (or links to them) named "*.so" in `folder`, sorted by name; empty when
// the folder is missing or unreadable. Sub-folders are not searched.
std::vector<std::string> moduleFiles(const std::string& folder);

// A module that loaded and answered as an FFGL 2 effect with one input. `host` stays loaded and
// initialised for as long as the object lives; the plug-ins never unload it.
struct EffectModule {
    std::string path;
    std::unique_ptr<PluginHost> host;
    PluginDescription description;
};

// Why the module's table cannot be shown as settings (a range or default that is no number, a
// minimum above the maximum, an option without elements); empty when it can.
std::string tableProblem(const PluginDescription& module);

// Loads `path` through plugMain (information, initialise, capabilities, parameter table) and
// checks that it is an FFGL 2 effect taking one input, whose table a host can show. False with
// a one-line `reason` otherwise; nothing stays loaded then.
bool loadEffectModule(const std::string& path, EffectModule& out, std::string& reason);

// What a plug-in does with the module files its search finds (registerModules). Each step is
// called on the loading thread, in the order found, and reports failure in one line of text.
struct ModuleRegistrar {
    // Loads the module at `path` and gives the name the plug-in registers it under, which is
    // never empty. False with a one-line `reason` when it cannot be run or gives no name;
    // nothing stays loaded then.
    std::function<bool(const std::string& path, std::string& name, std::string& reason)> load;
    // Unloads the module just loaded, whose `name` the module at `earlierPath` took; returns
    // the one-line reason.
    std::function<std::string(const std::string& name, const std::string& earlierPath)> passOver;
    // Registers the module just loaded from `path` under `name`; false with a one-line `reason`
    // when refused.
    std::function<bool(const std::string& path, const std::string& name, std::string& reason)> keep;
    // Tells the user that the module file at `path` is skipped, and why.
    std::function<void(const std::string& path, const std::string& reason)> skipped;
};

// Offers every module file of `folders` (searchFolders, in their order; within one folder by
// name) to `registrar`, each file once: a file reached again through another folder or a link
// (the same canonical path) is not loaded again. A module whose name a module found earlier
// took is passed over, so the first one found wins. Returns the number registered.
std::size_t registerModules(const std::vector<std::string>& folders,
                            const ModuleRegistrar& registrar);

// The folders joined by ':', as a warning that nothing was found names them.
std::string folderList(const std::vector<std::string>& folders);

}  // namespace fxhost
