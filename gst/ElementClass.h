// The GL filter element that runs one FFGL 2 effect module. Each module found at plug-in load
// gets an element type of its own (a subclass of GstGLFilter), whose properties come from the
// module's parameter table.
#pragma once

#include <gst/gst.h>

#include <memory>
#include <string>

#include "gst/PropertyPlan.h"

namespace ffglgst {

// The plug-in's debug category, "ffgl" (made in Plugin.cpp).
GST_DEBUG_CATEGORY_EXTERN(ffglDebug);

// Registers the element type for `module` (kept, loaded, for the life of the process) and the
// element `module->elementName` with `plugin`. False with `reason` when GStreamer refuses it.
bool registerEffectElement(GstPlugin* plugin, std::unique_ptr<LoadedModule> module,
                           std::string& reason);

}  // namespace ffglgst
