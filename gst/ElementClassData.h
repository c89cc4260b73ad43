// What the element's two halves share: FfglFilter.cpp (each element: its GL-thread work, its
// streaming-thread hook, its properties and signals at run time) and ElementClass.cpp (the
// element class: its properties, signals and details, made from the module's table, and its
// registration). Private to the plug-in.
#pragma once

#include <gst/gl/gl.h>

#include <memory>
#include <vector>

#include "gst/PropertyPlan.h"

namespace ffglgst {

// What the element class knows about its module; made once per module, kept for the process.
struct ElementClassData {
    std::unique_ptr<LoadedModule> module;
    std::vector<PropertyPlan> plans;
};

struct ElementState;

// Property ids: the element's own, then one per PropertyPlan in plan order.
enum : guint { kPropBpm = 1, kPropClock = 2, kFirstModuleProperty = 3 };

// Installs each element's functions (FfglFilter.cpp) in the class being initialised: the
// property accessors, finalize, the streaming-thread hook and the GL-thread functions.
void installElementFunctions(gpointer klass);

// GType's instance_init of the element: makes the element's state.
void initElementInstance(GTypeInstance* instance, gpointer klass);

// The class closure of an event's action signal; `plan` is the event's PropertyPlan.
void onEventSignal(gpointer instance, gpointer plan);

}  // namespace ffglgst

struct GstFfglFilter {
    GstGLFilter parent;
    ffglgst::ElementState* state;
};

struct GstFfglFilterClass {
    GstGLFilterClass parentClass;
    const ffglgst::ElementClassData* data;
};
