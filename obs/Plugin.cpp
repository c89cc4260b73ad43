// The OBS plug-in "vyrfx-ffgl": at load it searches the FFGL module folders, by the same rules
// as the GStreamer plug-in, and registers one video filter per FFGL 2 effect module it can run
// (README, "Live in OBS Studio").
#include <obs-module.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "host/ModuleSearch.h"
#include "obs/EffectFilter.h"
#include "obs/ObsGl.h"

#ifndef VYRFX_OBS_MODULE_DIR_FROM_PLUGIN_DIR
#error "VYRFX_OBS_MODULE_DIR_FROM_PLUGIN_DIR names the default module folder from the plug-in's"
#endif

OBS_DECLARE_MODULE()

extern "C" const char* obs_module_description(void) {
    return "FFGL 2 effect modules as video filters";
}

extern "C" bool obs_module_load(void) {
    // The default folder lies beside the plug-in's own folder, wherever the tree is installed
    // (or built: the build tree has the same layout).
    const char* pluginFile = obs_get_module_binary_path(obs_current_module());
    const std::string defaultFolder = fxhost::defaultModuleFolder(
        pluginFile != nullptr ? pluginFile : "", VYRFX_OBS_MODULE_DIR_FROM_PLUGIN_DIR);
    const std::vector<std::string> searched =
        fxhost::searchFolders(std::getenv(fxhost::kPathVariable),
                              std::getenv(fxhost::kSystemPathVariable), defaultFolder);
    std::unique_ptr<vyrobs::FilterType> type;  // the one just loaded
    fxhost::ModuleRegistrar registrar;
    registrar.load = [&](const std::string& path, std::string& name, std::string& reason) {
        type = std::make_unique<vyrobs::FilterType>();
        if (!fxhost::loadEffectModule(path, type->module, reason)) return false;
        type->id = vyrobs::sourceIdFor(type->module.description);
        if (type->id.empty()) {
            reason = "its name \"" + type->module.description.name + "\" gives no filter id";
            type->module.host->unload();
            return false;
        }
        name = type->id;
        return true;
    };
    registrar.passOver = [&](const std::string& name, const std::string& earlierPath) {
        type->module.host->unload();
        return "filter " + name + " already runs '" + earlierPath + "'";
    };
    registrar.keep = [&](const std::string& path, const std::string&, std::string&) {
        type->plan =
            vyrobs::planSettings(type->module.description, vyrobs::readDisplays(type->module));
        blog(LOG_INFO, "[vyrfx-ffgl] filter \"%s\" (%s) runs FFGL module '%s'",
             type->module.description.name.c_str(), type->id.c_str(), path.c_str());
        vyrobs::registerFilter(std::move(type));
        return true;
    };
    registrar.skipped = [](const std::string& path, const std::string& reason) {
        blog(LOG_WARNING, "[vyrfx-ffgl] skipping FFGL module '%s': %s", path.c_str(),
             reason.c_str());
    };
    if (fxhost::registerModules(searched, registrar) == 0) {
        blog(LOG_WARNING, "[vyrfx-ffgl] no FFGL 2 effect module found in %s",
             fxhost::folderList(searched).c_str());
    }
    return true;
}
