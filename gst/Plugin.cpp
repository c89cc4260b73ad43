// The GStreamer plug-in "ffgl": at load it searches the FFGL module folders and registers one
// GL filter element per FFGL 2 effect module it can run (docs/GSTREAMER.md).
#include <gst/gst.h>

#include <memory>
#include <string>

#include "gst/ElementClass.h"
#include "gst/FrameStep.h"
#include "host/ModuleSearch.h"

#ifndef VYRFX_GST_MODULE_DIR_FROM_PLUGIN_DIR
#error \
    "VYRFX_GST_MODULE_DIR_FROM_PLUGIN_DIR is the path from the plug-in's folder to the module folder"
#endif
#ifndef VYRFX_GST_VERSION
#define VYRFX_GST_VERSION "1.0.0"
#endif

GST_DEBUG_CATEGORY(ffglgst::ffglDebug);
#define GST_CAT_DEFAULT ffglgst::ffglDebug

namespace {

gboolean pluginInit(GstPlugin* plugin) {
    GST_DEBUG_CATEGORY_INIT(ffglgst::ffglDebug, "ffgl", 0, "FFGL effect modules");
    ffglgst::reserveFixedStepVariable();

    // The default folder lies beside the plug-in's own folder, wherever the tree is installed
    // (or built: the build tree has the same layout).
    const gchar* pluginFile = gst_plugin_get_filename(plugin);
    const std::string defaultFolder = fxhost::defaultModuleFolder(
        pluginFile != nullptr ? pluginFile : "", VYRFX_GST_MODULE_DIR_FROM_PLUGIN_DIR);

    // The registry scans again when these variables, the folders they name or the default
    // folder change (a module added, removed or rebuilt).
    const gchar* variables[] = {fxhost::kPathVariable, fxhost::kSystemPathVariable, nullptr};
    const gchar* folders[] = {defaultFolder.c_str(), nullptr};
    const gchar* suffixes[] = {".so", nullptr};
    gst_plugin_add_dependency(plugin, variables, defaultFolder.empty() ? nullptr : folders,
                              suffixes, GST_PLUGIN_DEPENDENCY_FLAG_FILE_NAME_IS_SUFFIX);

    const std::vector<std::string> searched = fxhost::searchFolders(
        g_getenv(fxhost::kPathVariable), g_getenv(fxhost::kSystemPathVariable), defaultFolder);
    std::unique_ptr<ffglgst::LoadedModule> module;  // the one just loaded
    fxhost::ModuleRegistrar registrar;
    registrar.load = [&](const std::string& path, std::string& name, std::string& reason) {
        module = std::make_unique<ffglgst::LoadedModule>();
        if (!ffglgst::loadEffectModule(path, *module, reason)) return false;
        name = module->elementName;
        return true;
    };
    registrar.passOver = [&](const std::string& name, const std::string& earlierPath) {
        module->host->unload();
        return "element " + name + " already runs '" + earlierPath + "', found first";
    };
    registrar.keep = [&](const std::string& path, const std::string& name, std::string& reason) {
        if (!ffglgst::registerEffectElement(plugin, std::move(module), reason)) return false;
        GST_INFO("element %s runs FFGL module %s", name.c_str(), path.c_str());
        return true;
    };
    registrar.skipped = [](const std::string& path, const std::string& reason) {
        g_warning("skipping FFGL module '%s': %s", path.c_str(), reason.c_str());
    };
    if (fxhost::registerModules(searched, registrar) == 0) {
        GST_WARNING("no FFGL 2 effect module found in %s", fxhost::folderList(searched).c_str());
    }
    return TRUE;
}

}  // namespace

// The plug-in links aubio (GPL-3.0-or-later) through the beat follower: as a whole it is
// distributed under the GPL (docs/GSTREAMER.md, "Licence").
GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, ffgl,
                  "FFGL 2 effect modules as GL filter elements", pluginInit, VYRFX_GST_VERSION,
                  "GPL", "Vyr FX Wisptrail", "Vyr FX")
