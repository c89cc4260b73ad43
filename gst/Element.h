// What the element's files share, private to the plug-in:
//   ElementClass.cpp       the element class (details, properties, signals, made from the
//                          module's table), its instances' life and its registration;
//   ElementProperties.cpp  the properties and action signals at run time (any thread);
//   ElementFrames.cpp      the GL filter's work: the GL thread and the streaming thread;
//   ElementAudio.cpp       the audio pad and the pacing between the music and the frames.
#pragma once

#include <gst/gl/gl.h>

#include <atomic>
#include <memory>
#include <vector>

#include "gst/ElementAudio.h"
#include "gst/ElementClass.h"
#include "gst/FrameStep.h"
#include "gst/PropertyPlan.h"
#include "host/ModuleGlWork.h"
#include "host/ParameterMailbox.h"
#include "host/TempoClock.h"

namespace ffglgst {

// What the element class knows about its module; made once per module, kept for the process.
struct ElementClassData {
    std::unique_ptr<LoadedModule> module;
    std::vector<PropertyPlan> plans;
};

// Each element's state, made with the element and deleted with it (no GL: the GL work is
// released by the GL stop before).
struct ElementState {
    explicit ElementState(const ElementClassData& classData)
        : mailbox(classData.module->description.parameters,
                  startingValues(classData.module->description, classData.plans)),
          work(*classData.module->host, classData.module->description) {}

    // Property values: set from any thread, taken by the GL thread before each frame.
    fxhost::ParameterMailbox mailbox;
    // The "clock" property: set from any thread, read by the GL thread before the first frame.
    std::atomic<ClockMode> clock{ClockMode::Auto};

    // The audio pad and the beat of its music.
    AudioSide audio;

    // Written in the streaming thread just before it hands the frame to the GL thread.
    GstClockTime runningTime = GST_CLOCK_TIME_NONE;
    FrameAudio frameAudio;
    std::atomic<int> upstreamLive{-1};  // -1: not asked yet in this run
    // Set by a flush (the streaming thread), taken by the GL thread before its next frame.
    std::atomic<bool> flushed{false};

    // GL thread only.
    fxhost::ModuleGlWork work;
    bool stepSettled = false;
    // The beat sent with each frame: the typed tempo ("bpm"), the tempo presses and the music
    // of the audio pad, on the running time. Started afresh with a fresh instance.
    fxhost::LiveTempo tempo;
    // The beat the last frame crossed, for the streaming thread's message once the frame is
    // drawn; counted from 1 since the tempo started (again after a flush).
    fxhost::BeatInfo shownBeat;
    std::uint64_t beatCount = 0;
    // The running time of the last frame's beat (its middle): a tempo press in a pipeline that
    // is not live counts from there. Written by the GL thread, read by any.
    std::atomic<double> lastBeatSeconds{0.0};
};

// Property ids: the element's own, then one per PropertyPlan in plan order.
enum : guint { kPropBpm = 1, kPropClock = 2, kFirstModuleProperty = 3 };

// Install their functions in the element class being initialised: the property accessors
// (ElementProperties.cpp); the GL-thread functions and the streaming-thread hooks
// (ElementFrames.cpp).
void installPropertyFunctions(GObjectClass* klass);
void installFrameFunctions(gpointer klass);

// The class closure of an event's action signal; `plan` is the event's PropertyPlan.
void onEventSignal(gpointer instance, gpointer plan);
// The class closure of a tempo control's action signal; `press` is its fxhost::TempoPress.
void onTempoSignal(gpointer instance, gpointer press);

}  // namespace ffglgst

struct GstFfglFilter {
    GstGLFilter parent;
    ffglgst::ElementState* state;
};

struct GstFfglFilterClass {
    GstGLFilterClass parentClass;
    const ffglgst::ElementClassData* data;
};

namespace ffglgst {

inline ElementState& stateOf(gpointer instance) {
    return *static_cast<GstFfglFilter*>(instance)->state;
}

inline const ElementClassData& classDataOf(gpointer instance) {
    return *reinterpret_cast<GstFfglFilterClass*>(G_OBJECT_GET_CLASS(instance))->data;
}

// Whether the upstream of `pad` (a sink pad) is live: its latency query says so. False when it
// does not answer (yet).
inline bool upstreamIsLive(GstPad* pad) {
    GstQuery* query = gst_query_new_latency();
    gboolean live = FALSE;
    if (gst_pad_peer_query(pad, query)) gst_query_parse_latency(query, &live, nullptr, nullptr);
    gst_query_unref(query);
    return live != FALSE;
}

// The parent class of every element class here, for chaining up.
inline GstGLFilterClass* parentClass() {
    return static_cast<GstGLFilterClass*>(g_type_class_peek(GST_TYPE_GL_FILTER));
}

}  // namespace ffglgst
