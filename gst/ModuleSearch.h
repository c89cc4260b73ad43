// Finding FFGL effect modules: the folders to search, the module files in a folder, and
// loading one module to learn whether it can become an element. Plain C++ over our host
// library (no GStreamer); the plug-in's registration calls these at load.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/PluginHost.h"

namespace ffglgst {

// Colon-separated folders searched first.
constexpr const char* kPathVariable = "FFGL_PLUGIN_PATH";
// Colon-separated folders searched after those; when set (even empty) it replaces the
// default folder, the folder of the built Vyr FX Wisptrail module.
constexpr const char* kSystemPathVariable = "FFGL_PLUGIN_SYSTEM_PATH";

// The folders to search, in order: the entries of `pathValue`, then those of `systemPathValue`
// when it is not null, else `defaultFolder`. Empty entries and repeats are dropped.
std::vector<std::string> searchFolders(const char* pathValue, const char* systemPathValue,
                                       const std::string& defaultFolder);

// The regular files (or links to them) named "*.so" in `folder`, sorted by name; empty when
// the folder is missing or unreadable. Sub-folders are not searched.
std::vector<std::string> moduleFiles(const std::string& folder);

// A module that loaded and answered as an FFGL 2 effect with one input. `host` stays loaded and
// initialised for as long as the object lives; it is never unloaded by the plug-in.
struct LoadedModule {
    std::string path;
    std::unique_ptr<fxhost::PluginHost> host;
    fxhost::PluginDescription description;
    std::string elementName;
};

// Loads `path` through plugMain (information, initialise, capabilities, parameter table) and
// checks that it is an FFGL 2 effect taking one input, whose name gives an element name and
// whose table gives properties. False with a one-line `reason` otherwise; nothing stays loaded
// then.
bool loadEffectModule(const std::string& path, LoadedModule& out, std::string& reason);

}  // namespace ffglgst
