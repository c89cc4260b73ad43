// The OBS plug-in "vyrfx-ffgl": at load it searches the FFGL module folders, by the same rules
// as the GStreamer plug-in, and registers one video filter per FFGL 2 effect module it can run
// (README, "Live in OBS Studio").
#include <obs-module.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <system_error>

#include "host/ModuleSearch.h"
#include "obs/EffectFilter.h"

#ifndef VYRFX_OBS_MODULE_DIR_FROM_PLUGIN_DIR
#error "VYRFX_OBS_MODULE_DIR_FROM_PLUGIN_DIR names the default module folder from the plug-in's"
#endif

OBS_DECLARE_MODULE()

namespace {

std::string canonical(const std::string& path) {
    std::error_code error;
    const std::filesystem::path resolved = std::filesystem::canonical(path, error);
    return error ? path : resolved.string();
}

}  // namespace

extern "C" const char* obs_module_description(void) {
    return "FFGL 2 effect modules as video filters";
}

extern "C" bool obs_module_load(void) {
    // The default folder lies beside the plug-in's own folder, wherever the tree is installed
    // (or built: the build tree has the same layout).
    const char* pluginFile = obs_get_module_binary_path(obs_current_module());
    const std::string defaultFolder = fxhost::defaultModuleFolder(
        pluginFile != nullptr ? pluginFile : "", VYRFX_OBS_MODULE_DIR_FROM_PLUGIN_DIR);
    const std::vector<std::string> searched = fxhost::searchFolders(
        std::getenv(fxhost::kPathVariable), std::getenv(fxhost::kSystemPathVariable),
        defaultFolder);
    std::set<std::string> seenFiles;
    std::map<std::string, std::string> filters;  // source id -> module path
    for (const std::string& folder : searched) {
        for (const std::string& path : fxhost::moduleFiles(folder)) {
            if (!seenFiles.insert(canonical(path)).second) continue;
            auto type = std::make_unique<vyrobs::FilterType>();
            std::string reason;
            if (!fxhost::loadEffectModule(path, type->module, reason)) {
                blog(LOG_WARNING, "[vyrfx-ffgl] skipping FFGL module '%s': %s", path.c_str(),
                     reason.c_str());
                continue;
            }
            type->id = vyrobs::sourceIdFor(type->module.description);
            const auto earlier = filters.find(type->id);
            if (type->id.empty() || earlier != filters.end()) {
                blog(LOG_WARNING, "[vyrfx-ffgl] skipping FFGL module '%s': %s", path.c_str(),
                     type->id.empty()
                         ? ("its name \"" + type->module.description.name + "\" gives no filter id")
                               .c_str()
                         : ("filter " + type->id + " already runs '" + earlier->second + "'")
                               .c_str());
                type->module.host->unload();
                continue;
            }
            type->plan = vyrobs::planSettings(type->module.description);
            blog(LOG_INFO, "[vyrfx-ffgl] filter \"%s\" (%s) runs FFGL module '%s'",
                 type->module.description.name.c_str(), type->id.c_str(), path.c_str());
            filters.emplace(type->id, path);
            vyrobs::registerFilter(std::move(type));
        }
    }
    if (filters.empty()) {
        std::string list;
        for (const std::string& folder : searched) list += (list.empty() ? "" : ":") + folder;
        blog(LOG_WARNING, "[vyrfx-ffgl] no FFGL 2 effect module found in %s", list.c_str());
    }
    return true;
}
