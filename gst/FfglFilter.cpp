/*
 * Builds one GStreamer GL filter type per FFGL module and runs the module inside it.
 * registerEffectElement hands the loaded module to the type as class data. classInit installs the
 * vfuncs, the bpm and clock properties, one property per planned module parameter, and an action
 * signal for each event. Each element keeps an ElementState. Property setters on any thread write
 * its values under `lock`, and the streaming thread records the running time and upstream liveness
 * in beforeTransform. The GL thread then runs glStart, glSetCaps and filterTexture in that order:
 * load GL, make the textures and the instance, then per frame send pending values, convert the
 * input, run the module and convert its picture back.
 */
#include "gst/FfglFilter.h"

#include <gst/gl/gl.h>
#include <gst/video/video.h>

#include <cmath>
#include <mutex>
#include <vector>

#include "gst/FrameStep.h"
#include "gst/PropertyPlan.h"
#include "host/ColourText.h"
#include "host/Frames.h"
#include "host/HostFrameStep.h"
#include "host/PictureConverter.h"

// The element's debug category. GST_CAT_DEFAULT makes the GST_INFO_OBJECT calls below log to it.
GST_DEBUG_CATEGORY(ffglgst::ffglDebug);
#define GST_CAT_DEFAULT ffglgst::ffglDebug

namespace ffglgst {

namespace {

// These values are also the ones registered in clockModeType and stored by the clock property.
enum class ClockMode : int { Auto = 0, FrameStep = 1, Monotonic = 2 };

// GObject property ids must not be zero. Module properties follow the element's own two, so plan p
// is installed as id 3 + p.
enum : guint { kPropBpm = 1, kPropClock = 2, kFirstModuleProperty = 3 };

// Upper bound of the bpm param spec; 0 is the lower bound and the default.
constexpr double kMaxBpm = 999.0;

// What the element class knows about its module; made once per module, kept for the process.
struct ElementClassData {
    // `plans` is filled once in classInit; each plan's position fixes its property id, and event
    // plans are referenced by their signal closures.
    std::unique_ptr<LoadedModule> module;
    std::vector<PropertyPlan> plans;
};

struct ElementState;

}  // namespace

}  // namespace ffglgst

// Instance struct; `parent` must come first so that GObject casts work. `state` is created in
// instanceInit and deleted in finalize.
struct GstFfglFilter {
    GstGLFilter parent;
    ffglgst::ElementState* state;
};

// Class struct; `data` is the ElementClassData passed as class_data at registration.
struct GstFfglFilterClass {
    GstGLFilterClass parentClass;
    const ffglgst::ElementClassData* data;
};

namespace ffglgst {

namespace {

// Set in classInit; used to chain gl_stop, gl_set_caps and finalize to the GL filter base.
GstGLFilterClass* parentClass = nullptr;

GstFfglFilter* asFilter(gpointer instance) {
    return static_cast<GstFfglFilter*>(instance);
}

// Reads the class data through the instance's class, so every element of one module type shares
// it.
const ElementClassData& classDataOf(gpointer instance) {
    return *reinterpret_cast<GstFfglFilterClass*>(G_OBJECT_GET_CLASS(instance))->data;
}

// Per element. Property values live here first: they are set from any thread and reach the
// module in the GL thread before the next frame (the module takes no locks of its own).
struct ElementState {
    // Sizes every per-parameter vector by the number of parameters. Defaults are taken first from
    // the module's description and then from the plans: a Float plan's default replaces the
    // module's, and an Option plan stores optionValues[defaultOption]. Events keep 0 because they
    // carry no value.
    explicit ElementState(const ElementClassData& classData) : data(classData) {
        const fxhost::PluginDescription& d = classData.module->description;
        const std::size_t count = d.parameters.size();
        values.resize(count, 0.0f);
        texts.resize(count);
        dirty.assign(count, 0);
        eventHeld.assign(count, 0);
        eventPending.assign(count, 0);
        // Reserving room for every parameter up front lets raiseEvent run per frame without
        // growing the step.
        step.reserveEvents(count);
        for (const fxhost::ParameterInfo& p : d.parameters) {
            if (p.isText()) {
                texts[p.index] = p.defaultText;
            } else if (p.type != fxhost::kTypeEvent) {
                values[p.index] = p.defaultValue;
            }
        }
        for (const PropertyPlan& plan : classData.plans) {
            if (plan.kind == PropertyKind::Float) values[plan.index] = plan.defaultValue;
            if (plan.kind == PropertyKind::Option) {
                values[plan.index] =
                    plan.optionValues[static_cast<std::size_t>(plan.defaultOption)];
            }
        }
    }

    const ElementClassData& data;

    // Shared between threads, under `lock`.
    std::mutex lock;
    std::vector<float> values;         // by parameter index
    std::vector<std::string> texts;    // by parameter index (text parameters)
    std::vector<unsigned char> dirty;  // set, not yet sent to the module
    // Lets sendPendingValues skip the scan of `dirty` when nothing was set since the last frame.
    bool anyDirty = false;
    std::vector<unsigned char> eventHeld;     // an event property's last value
    std::vector<unsigned char> eventPending;  // fired, not yet sent
    // 0 sends no beat information, as the bpm property's blurb states.
    double bpm = 0.0;
    ClockMode clock = ClockMode::Auto;

    // Written in the streaming thread just before it hands the frame to the GL thread.
    GstClockTime runningTime = GST_CLOCK_TIME_NONE;
    // Set once, to 1 or 0, by the latency query in beforeTransform.
    int upstreamLive = -1;  // -1: not asked yet

    // GL thread only.
    fxhost::HostGl gl;
    fxhost::PictureConverter converter;
    fxhost::HostTexture moduleInput;  // the input, bottom row first, premultiplied
    GLuint moduleInputFramebuffer = 0;
    fxhost::HostFramebuffer moduleOutput;  // what the module draws
    fxhost::PluginInstance instance;
    fxhost::HostFrameStep step;  // the host's side of each frame, events pressed for the next
    // settleStep runs once per element, on its first frame.
    bool stepSettled = false;

    // Used after a new instance is made, so every value reaches it on the next frame. Events are
    // skipped because they fire on a press and are not held values.
    void markAllDirty() {
        std::lock_guard<std::mutex> guard(lock);
        for (const fxhost::ParameterInfo& p : data.module->description.parameters) {
            if (p.type != fxhost::kTypeEvent) dirty[p.index] = 1;
        }
        anyDirty = true;
    }

    // The caller must hold `lock`.
    void setValue(std::uint32_t index, float value) {
        values[index] = value;
        dirty[index] = 1;
        anyDirty = true;
    }
};

ElementState& stateOf(gpointer instance) {
    return *asFilter(instance)->state;
}

// Used only in the version error message. The desktop bits are tested first, so a mask that has
// both kinds reports OpenGL.
const char* apiName(GstGLAPI api) {
    if (api & (GST_GL_API_OPENGL | GST_GL_API_OPENGL3)) return "OpenGL";
    if (api & (GST_GL_API_GLES1 | GST_GL_API_GLES2)) return "OpenGL ES";
    return "an unknown GL API";
}

// Loader for HostGl::load. It returns null when no GStreamer GL context is current on the calling
// thread.
void* procFromCurrentContext(const char* name) {
    GstGLContext* context = gst_gl_context_get_current();
    return context != nullptr ? gst_gl_context_get_proc_address(context, name) : nullptr;
}

// ---- GL thread ---------------------------------------------------------------------------

void releaseGl(ElementState& s) {
    // The instance is always dropped. GL objects are deleted only when the GL table loaded, since
    // a failed glStart may have left no functions to call.
    s.instance.deinstantiate();
    if (!s.gl.loaded()) return;
    if (s.moduleInputFramebuffer != 0) s.gl.glDeleteFramebuffers(1, &s.moduleInputFramebuffer);
    s.moduleInputFramebuffer = 0;
    s.moduleInput.release(s.gl);
    s.moduleOutput.release(s.gl);
    s.converter.release();
}

gboolean glStart(GstGLBaseFilter* base) {
    ElementState& s = stateOf(base);
    const ElementClassData& data = classDataOf(base);
    GstGLContext* context = base->context;
    const GstGLAPI api = gst_gl_context_get_gl_api(context);
    gint major = 0, minor = 0;
    gst_gl_context_get_gl_version(context, &major, &minor);
    const bool desktop = (api & (GST_GL_API_OPENGL | GST_GL_API_OPENGL3)) != 0;
    if (!desktop || major < 4 || (major == 4 && minor < 1)) {
        GST_ELEMENT_ERROR(base, LIBRARY, INIT,
                          ("%s needs OpenGL 4.1 or later, but GStreamer's GL context is %s %d.%d",
                           data.module->elementName.c_str(), apiName(api), major, minor),
                          ("FFGL 2 modules draw with desktop OpenGL 4.1; choose a driver and GL "
                           "API that offer it (for example GST_GL_API=opengl3)"));
        return FALSE;
    }
    std::string error;
    // The converter is created only after the table loads. On either failure it is released so
    // that glStart leaves no GL objects behind.
    if (!s.gl.load(procFromCurrentContext, error) || !s.converter.create(s.gl, error)) {
        GST_ELEMENT_ERROR(
            base, LIBRARY, INIT,
            ("%s cannot prepare its GL work: %s", data.module->elementName.c_str(), error.c_str()),
            (nullptr));
        s.converter.release();
        return FALSE;
    }
    return TRUE;
}

void glStop(GstGLBaseFilter* base) {
    releaseGl(stateOf(base));
    // Own objects are deleted first, while the parent still keeps the context usable.
    GST_GL_BASE_FILTER_CLASS(parentClass)->gl_stop(base);
}

// Keeps the texture when its size is unchanged. Otherwise the old framebuffer is deleted, the
// texture is made again, and a framebuffer is attached to it for the ToModule conversion to draw
// into. Returns false when the texture cannot be made or the framebuffer is incomplete.
bool makeModuleInput(ElementState& s, std::uint32_t width, std::uint32_t height) {
    if (s.moduleInput.name != 0 && s.moduleInput.width == width && s.moduleInput.height == height) {
        return true;
    }
    const fxhost::HostGl& gl = s.gl;
    if (s.moduleInputFramebuffer != 0) gl.glDeleteFramebuffers(1, &s.moduleInputFramebuffer);
    s.moduleInputFramebuffer = 0;
    if (!s.moduleInput.create(gl, fxhost::PixelFormat::Rgba8, width, height, nullptr)) return false;
    gl.glGenFramebuffers(1, &s.moduleInputFramebuffer);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, s.moduleInputFramebuffer);
    gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                              s.moduleInput.name, 0);
    const bool complete = gl.glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    // Restores framebuffer 0 so the caller's GL state is left unchanged.
    gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return complete;
}

gboolean glSetCaps(GstGLBaseFilter* base, GstCaps* incaps, GstCaps* outcaps) {
    // The parent fills in_info and out_info, which the sizes below are read from.
    if (!GST_GL_BASE_FILTER_CLASS(parentClass)->gl_set_caps(base, incaps, outcaps)) return FALSE;
    GstGLFilter* filter = GST_GL_FILTER(base);
    ElementState& s = stateOf(base);
    const ElementClassData& data = classDataOf(base);
    const auto inWidth = static_cast<std::uint32_t>(GST_VIDEO_INFO_WIDTH(&filter->in_info));
    const auto inHeight = static_cast<std::uint32_t>(GST_VIDEO_INFO_HEIGHT(&filter->in_info));
    const auto outWidth = static_cast<std::uint32_t>(GST_VIDEO_INFO_WIDTH(&filter->out_info));
    const auto outHeight = static_cast<std::uint32_t>(GST_VIDEO_INFO_HEIGHT(&filter->out_info));

    // The output is remade only on a size change; the input makes the same check inside
    // makeModuleInput.
    const bool outputChanged =
        s.moduleOutput.width != outWidth || s.moduleOutput.height != outHeight;
    if (!makeModuleInput(s, inWidth, inHeight) ||
        (outputChanged && !s.moduleOutput.create(s.gl, outWidth, outHeight))) {
        GST_ELEMENT_ERROR(
            base, RESOURCE, NO_SPACE_LEFT,
            ("%s cannot make its %ux%u input and %ux%u output textures",
             data.module->elementName.c_str(), inWidth, inHeight, outWidth, outHeight),
            (nullptr));
        return FALSE;
    }
    const fxhost::FfViewport viewport{0, 0, outWidth, outHeight};
    // The first instance is made with its output framebuffer bound and the viewport set to the
    // output size. After that, every value is marked dirty so the fresh instance receives all of
    // them on its first frame.
    if (!s.instance.valid()) {
        s.gl.glBindFramebuffer(GL_FRAMEBUFFER, s.moduleOutput.framebuffer);
        s.gl.glViewport(0, 0, static_cast<GLsizei>(outWidth), static_cast<GLsizei>(outHeight));
        const bool made = s.instance.instantiate(*data.module->host, viewport);
        s.gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
        if (!made) {
            GST_ELEMENT_ERROR(base, LIBRARY, INIT,
                              ("FFGL module '%s' refused a GL instance: %s",
                               data.module->path.c_str(), s.instance.error().c_str()),
                              (nullptr));
            return FALSE;
        }
        GST_INFO_OBJECT(base, "instance of %s at %ux%u", data.module->path.c_str(), outWidth,
                        outHeight);
        s.markAllDirty();
    } else if (outputChanged) {
        GST_INFO_OBJECT(base, "output resized to %ux%u", outWidth, outHeight);
        s.instance.resize(viewport);
    }
    return TRUE;
}

// Sends what was set since the last frame, and the events fired, to the module.
void sendPendingValues(ElementState& s, double& bpm) {
    const std::vector<fxhost::ParameterInfo>& parameters = s.data.module->description.parameters;
    std::lock_guard<std::mutex> guard(s.lock);
    if (s.anyDirty) {
        for (const fxhost::ParameterInfo& p : parameters) {
            if (s.dirty[p.index] == 0) continue;
            s.dirty[p.index] = 0;
            if (p.isText()) {
                s.instance.setText(p.index, s.texts[p.index].c_str());
            } else {
                s.instance.setFloat(p.index, s.values[p.index]);
            }
        }
        s.anyDirty = false;
    }
    for (const fxhost::ParameterInfo& p : parameters) {
        if (s.eventPending[p.index] == 0) continue;
        s.eventPending[p.index] = 0;
        s.step.raiseEvent(p.index);
    }
    bpm = s.bpm;
}

// Before the element's first frame: the process-wide step (see FrameStep.h).
void settleStep(GstGLFilter* filter, ElementState& s) {
    s.stepSettled = true;
    const gint rateN = GST_VIDEO_INFO_FPS_N(&filter->in_info);
    const gint rateD = GST_VIDEO_INFO_FPS_D(&filter->in_info);
    const double frame = rateN > 0 && rateD > 0 ? static_cast<double>(rateD) / rateN : 0.0;
    ClockMode mode;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        mode = s.clock;
    }
    // `mode` was copied under the lock; settleFixedStep then decides the step once for the whole
    // process.
    const bool wantStep =
        mode == ClockMode::FrameStep || (mode == ClockMode::Auto && s.upstreamLive == 0);
    const double wanted = wantStep ? frame : 0.0;
    const double step = settleFixedStep(wanted);
    GST_INFO_OBJECT(filter, "module clock: %s (this element asked for %g s, live upstream %d)",
                    step > 0.0 ? "fixed step" : "monotonic", wanted, s.upstreamLive);
    // Warns when this element wanted one step per frame but the process step differs from its
    // frame time capped at 0.1 s. A 25 fps stream expects 0.04 s, so a step of 1/30 s set by
    // another element warns; a 5 fps stream expects 0.1 s rather than 0.2 s.
    if (wantStep && frame > 0.0 && std::fabs(step - std::min(frame, 0.1)) > 1e-12) {
        GST_ELEMENT_WARNING(
            filter, LIBRARY, SETTINGS,
            ("The effect clock of this process already runs %s; this element's %d/%d frames "
             "will not step it by one frame each",
             step > 0.0 ? "with a fixed step set by another element or FXVYR_FIXED_DT"
                        : "on the monotonic clock",
             rateN, rateD),
            ("process step %g s, this element's frame %g s", step, frame));
    }
}

// Callback of gst_gl_filter_render_to_target. `data` is the ElementState, and the module's picture
// is converted into GStreamer's output framebuffer.
gboolean drawFromModule(GstGLFilter* filter, GstGLMemory*, gpointer data) {
    ElementState& s = *static_cast<ElementState*>(data);
    s.converter.draw(fxhost::PictureConversion::FromModule, s.moduleOutput.colour,
                     gst_gl_framebuffer_get_id(filter->fbo), static_cast<int>(s.moduleOutput.width),
                     static_cast<int>(s.moduleOutput.height));
    return TRUE;
}

// The order matters: values and events are sent before the step is settled and the frame is run,
// so a change made before this frame already applies to it.
gboolean filterTexture(GstGLFilter* filter, GstGLMemory* input, GstGLMemory* output) {
    ElementState& s = stateOf(filter);
    if (!s.instance.valid()) {
        GST_ELEMENT_ERROR(filter, LIBRARY, FAILED, ("the FFGL module has no instance"), (nullptr));
        return FALSE;
    }
    double bpm = 0.0;
    sendPendingValues(s, bpm);
    if (!s.stepSettled) settleStep(filter, s);

    const fxhost::HostGl& gl = s.gl;
    // The ToModule conversion writes GStreamer's input into moduleInput through its framebuffer,
    // at the input size.
    s.converter.draw(fxhost::PictureConversion::ToModule, gst_gl_memory_get_texture_id(input),
                     s.moduleInputFramebuffer, static_cast<int>(s.moduleInput.width),
                     static_cast<int>(s.moduleInput.height));
    // The conversion leaves blending, scissor and depth test off, as the module expects at a
    // frame's start; the frame step unbinds any pixel buffer GStreamer's upload left bound.
    fxhost::HostFrame frame;
    frame.hasTime = GST_CLOCK_TIME_IS_VALID(s.runningTime);
    // Running time is in nanoseconds: 1500000000 ns becomes 1.5 s.
    frame.seconds = frame.hasTime ? static_cast<double>(s.runningTime) / GST_SECOND : 0.0;
    frame.bpm = bpm;
    frame.input = {s.moduleInput.width, s.moduleInput.height, s.moduleInput.hardwareWidth,
                   s.moduleInput.hardwareHeight, s.moduleInput.name};
    frame.target = {s.moduleOutput.framebuffer, s.moduleOutput.width, s.moduleOutput.height};
    const bool drawn = s.step.run(gl, s.instance, frame);
    // Unbound so that GStreamer's render_to_target and any later work start from framebuffer 0.
    gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (!drawn) {
        GST_ELEMENT_ERROR(
            filter, LIBRARY, FAILED,
            ("FFGL module '%s' refused a frame", classDataOf(filter).module->path.c_str()),
            (nullptr));
        return FALSE;
    }
    // On success the output frame comes from the module's picture, not from `input`.
    return gst_gl_filter_render_to_target(filter, input, output, drawFromModule, &s);
}

// ---- streaming thread -------------------------------------------------------------------

void beforeTransform(GstBaseTransform* trans, GstBuffer* buffer) {
    ElementState& s = stateOf(trans);
    const GstClockTime pts = GST_BUFFER_PTS(buffer);
    const GstClockTime streamTime =
        gst_segment_to_stream_time(&trans->segment, GST_FORMAT_TIME, pts);
    if (GST_CLOCK_TIME_IS_VALID(streamTime)) {
        gst_object_sync_values(GST_OBJECT(trans), streamTime);
    }
    s.runningTime = gst_segment_to_running_time(&trans->segment, GST_FORMAT_TIME, pts);
    // Asked once per element. A failed peer query leaves `live` false, so upstream counts as not
    // live.
    if (s.upstreamLive < 0) {
        GstQuery* query = gst_query_new_latency();
        gboolean live = FALSE;
        if (gst_pad_peer_query(GST_BASE_TRANSFORM_SINK_PAD(trans), query)) {
            gst_query_parse_latency(query, &live, nullptr, nullptr);
        }
        gst_query_unref(query);
        s.upstreamLive = live ? 1 : 0;
    }
}

// ---- properties and signals (any thread) ---------------------------------------------------

GType clockModeType() {
    static GType type = 0;
    if (g_once_init_enter(&type)) {
        static const GEnumValue values[] = {
            {static_cast<gint>(ClockMode::Auto),
             "Fixed step of one frame when upstream is not live, else monotonic", "auto"},
            {static_cast<gint>(ClockMode::FrameStep), "Fixed step of one frame of the input rate",
             "frame-step"},
            {static_cast<gint>(ClockMode::Monotonic), "The module's monotonic clock", "monotonic"},
            {0, nullptr, nullptr}};
        g_once_init_leave(&type, g_enum_register_static("GstFfglClock", values));
    }
    return type;
}

// Returns null for ids outside the element's own range, and the caller then warns.
const PropertyPlan* planOf(gpointer object, guint id) {
    const ElementClassData& data = classDataOf(object);
    if (id < kFirstModuleProperty || id - kFirstModuleProperty >= data.plans.size()) return nullptr;
    return &data.plans[id - kFirstModuleProperty];
}

void fireEvent(ElementState& s, std::uint32_t index) {
    std::lock_guard<std::mutex> guard(s.lock);
    // Only marks the event; sendPendingValues raises it before the next frame.
    s.eventPending[index] = 1;
}

void setProperty(GObject* object, guint id, const GValue* value, GParamSpec* pspec) {
    ElementState& s = stateOf(object);
    if (id == kPropBpm) {
        std::lock_guard<std::mutex> guard(s.lock);
        s.bpm = g_value_get_double(value);
        return;
    }
    if (id == kPropClock) {
        std::lock_guard<std::mutex> guard(s.lock);
        s.clock = static_cast<ClockMode>(g_value_get_enum(value));
        return;
    }
    const PropertyPlan* plan = planOf(object, id);
    if (plan == nullptr) {
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
        return;
    }
    const std::uint32_t i = plan->index;
    // Every branch takes `lock` only after the GValue has been read and checked, so a rejected
    // value never takes the lock.
    switch (plan->kind) {
        case PropertyKind::Float: {
            std::lock_guard<std::mutex> guard(s.lock);
            s.setValue(i, g_value_get_float(value));
            break;
        }
        case PropertyKind::Option: {
            const gint option = g_value_get_enum(value);
            // An out-of-range position is dropped silently, leaving the stored value as it was.
            if (option < 0 || static_cast<std::size_t>(option) >= plan->optionValues.size()) break;
            std::lock_guard<std::mutex> guard(s.lock);
            s.setValue(i, plan->optionValues[static_cast<std::size_t>(option)]);
            break;
        }
        case PropertyKind::Colour: {
            const gchar* text = g_value_get_string(value);
            float rgb[3];
            if (text == nullptr || !fxhost::parseColour(text, rgb)) {
                g_warning("%s: \"%s\" is no colour; give it as %s", plan->name.c_str(),
                          text != nullptr ? text : "(null)", fxhost::kColourForms);
                break;
            }
            std::lock_guard<std::mutex> guard(s.lock);
            // A colour occupies three consecutive parameter indices, so red, green and blue are i,
            // i+1 and i+2.
            for (std::uint32_t c = 0; c < 3; ++c) s.setValue(i + c, rgb[c]);
            break;
        }
        case PropertyKind::Bool: {
            std::lock_guard<std::mutex> guard(s.lock);
            s.setValue(i, g_value_get_boolean(value) ? 1.0f : 0.0f);
            break;
        }
        case PropertyKind::Event: {
            const bool high = g_value_get_boolean(value) != FALSE;
            std::lock_guard<std::mutex> guard(s.lock);
            // Fires only on a rising edge: false to true fires, true to true does not, and setting
            // false makes the next true fire again.
            if (high && s.eventHeld[i] == 0) s.eventPending[i] = 1;
            s.eventHeld[i] = high ? 1 : 0;
            break;
        }
        case PropertyKind::Text: {
            const gchar* text = g_value_get_string(value);
            std::lock_guard<std::mutex> guard(s.lock);
            s.texts[i] = text != nullptr ? text : "";
            s.dirty[i] = 1;
            s.anyDirty = true;
            break;
        }
    }
}

void getProperty(GObject* object, guint id, GValue* value, GParamSpec* pspec) {
    ElementState& s = stateOf(object);
    // One lock covers the whole read, so a colour's three components come from the same moment.
    std::lock_guard<std::mutex> guard(s.lock);
    if (id == kPropBpm) {
        g_value_set_double(value, s.bpm);
        return;
    }
    if (id == kPropClock) {
        g_value_set_enum(value, static_cast<gint>(s.clock));
        return;
    }
    const PropertyPlan* plan = planOf(object, id);
    if (plan == nullptr) {
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
        return;
    }
    const std::uint32_t i = plan->index;
    switch (plan->kind) {
        case PropertyKind::Float:
            g_value_set_float(value, s.values[i]);
            break;
        case PropertyKind::Option:
            // Maps the stored float back to the enum position whose option value is nearest.
            g_value_set_enum(value, nearestOption(plan->optionValues, s.values[i]));
            break;
        case PropertyKind::Colour:
            g_value_set_string(
                value, fxhost::colourText(s.values[i], s.values[i + 1], s.values[i + 2]).c_str());
            break;
        case PropertyKind::Bool:
            g_value_set_boolean(value, s.values[i] > 0.5f);
            break;
        case PropertyKind::Event:
            g_value_set_boolean(value, s.eventHeld[i] != 0);
            break;
        case PropertyKind::Text:
            g_value_set_string(value, s.texts[i].c_str());
            break;
    }
}

// The class closure of an event's action signal; `plan` is the event's PropertyPlan.
void onEventSignal(gpointer instance, gpointer plan) {
    fireEvent(stateOf(instance), static_cast<const PropertyPlan*>(plan)->index);
}

// Makes one enum type per element and property, or reuses one of the same name. Position e in
// `options` becomes enum value e, and the extra zeroed entry from g_new0 ends the array. The
// strings are interned because GLib keeps the pointers for the life of the type.
GType optionEnumType(const std::string& elementName, const PropertyPlan& plan) {
    const std::string typeName = "GstFfglOption-" + elementName + "-" + plan.name;
    if (GType existing = g_type_from_name(typeName.c_str())) return existing;
    auto* values = g_new0(GEnumValue, plan.options.size() + 1);
    for (std::size_t e = 0; e < plan.options.size(); ++e) {
        values[e].value = static_cast<gint>(e);
        values[e].value_name = g_intern_string(plan.options[e].c_str());
        values[e].value_nick = values[e].value_name;
    }
    return g_enum_register_static(g_intern_string(typeName.c_str()), values);
}

GParamSpec* propertySpec(const std::string& elementName, const PropertyPlan& plan) {
    // Every module property is controllable and may change while playing; beforeTransform's sync
    // applies the controlled values.
    const auto flags = static_cast<GParamFlags>(G_PARAM_READWRITE | GST_PARAM_CONTROLLABLE |
                                                GST_PARAM_MUTABLE_PLAYING);
    const char* name = plan.name.c_str();
    const char* nick = plan.label.c_str();
    const std::string blurb = plan.blurb();
    switch (plan.kind) {
        case PropertyKind::Float:
            return g_param_spec_float(name, nick, blurb.c_str(), plan.minimum, plan.maximum,
                                      plan.defaultValue, flags);
        case PropertyKind::Option:
            return g_param_spec_enum(name, nick, blurb.c_str(), optionEnumType(elementName, plan),
                                     plan.defaultOption, flags);
        case PropertyKind::Colour:
        // A colour is given as text and parsed in setProperty, so it shares the string spec with
        // text.
        case PropertyKind::Text:
            return g_param_spec_string(name, nick, blurb.c_str(), plan.defaultText.c_str(), flags);
        case PropertyKind::Bool:
            return g_param_spec_boolean(name, nick, blurb.c_str(), plan.defaultValue > 0.5f, flags);
        case PropertyKind::Event:
            return g_param_spec_boolean(name, nick, blurb.c_str(), FALSE, flags);
    }
    return nullptr;
}

// Names the element class has before the module's: its ancestors' properties and signals, and
// its own.
std::vector<std::string> reservedNames(GObjectClass* klass) {
    std::vector<std::string> names = {"bpm", "clock"};
    guint count = 0;
    GParamSpec** specs = g_object_class_list_properties(klass, &count);
    for (guint i = 0; i < count; ++i) names.emplace_back(specs[i]->name);
    g_free(specs);
    for (GType type = G_TYPE_FROM_CLASS(klass); type != 0; type = g_type_parent(type)) {
        guint signalCount = 0;
        guint* ids = g_signal_list_ids(type, &signalCount);
        for (guint i = 0; i < signalCount; ++i) names.emplace_back(g_signal_name(ids[i]));
        g_free(ids);
    }
    return names;
}

void finalize(GObject* object) {
    // The state is deleted before chaining up, and the pointer cleared with it.
    delete asFilter(object)->state;
    asFilter(object)->state = nullptr;
    G_OBJECT_CLASS(parentClass)->finalize(object);
}

void instanceInit(GTypeInstance* instance, gpointer klass) {
    // `klass` is the class of the type being made, so the state is sized for that module's
    // parameters.
    const ElementClassData& data = *static_cast<GstFfglFilterClass*>(klass)->data;
    asFilter(instance)->state = new ElementState(data);
}

void classInit(gpointer klass, gpointer classData) {
    auto* data = static_cast<ElementClassData*>(classData);
    auto* own = static_cast<GstFfglFilterClass*>(klass);
    own->data = data;
    // Module types derive directly from the GL filter, so the parent class peeked here is the one
    // each chain-up uses.
    parentClass = static_cast<GstGLFilterClass*>(g_type_class_peek_parent(klass));

    GObjectClass* objectClass = G_OBJECT_CLASS(klass);
    objectClass->set_property = setProperty;
    objectClass->get_property = getProperty;
    objectClass->finalize = finalize;
    GST_BASE_TRANSFORM_CLASS(klass)->before_transform = beforeTransform;
    GstGLBaseFilterClass* baseClass = GST_GL_BASE_FILTER_CLASS(klass);
    baseClass->gl_start = glStart;
    baseClass->gl_stop = glStop;
    baseClass->gl_set_caps = glSetCaps;
    GST_GL_FILTER_CLASS(klass)->filter_texture = filterTexture;
    gst_gl_filter_add_rgba_pad_templates(GST_GL_FILTER_CLASS(klass));

    const fxhost::PluginDescription& d = data->module->description;
    GstElementClass* elementClass = GST_ELEMENT_CLASS(klass);
    const std::string description =
        d.description.empty() ? "FFGL effect module " + d.name : d.description;
    gst_element_class_set_metadata(elementClass, d.name.c_str(), "Filter/Effect/Video",
                                   description.c_str(),
                                   d.about.empty() ? "unknown" : d.about.c_str());
    gst_element_class_add_metadata(elementClass, "ffgl-module", data->module->path.c_str());

    const auto ownFlags =
        static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS |
                                 GST_PARAM_CONTROLLABLE | GST_PARAM_MUTABLE_PLAYING);
    g_object_class_install_property(
        objectClass, kPropBpm,
        g_param_spec_double("bpm", "BPM",
                            "Tempo sent to the module with the bar phase of the running time "
                            "(4 beats a bar); 0 sends no beat information",
                            0.0, kMaxBpm, 0.0, ownFlags));
    g_object_class_install_property(
        objectClass, kPropClock,
        g_param_spec_enum("clock", "Clock",
                          "How the module's clock steps: auto is one frame of the input rate "
                          "per frame when upstream is not live (frame-exact offline), else the "
                          "module's monotonic clock. Decided once per process, by the first "
                          "element to run a frame",
                          clockModeType(), static_cast<gint>(ClockMode::Auto), ownFlags));

    // Plans are made after the element's own properties are installed, so those names are among
    // the reserved ones. Each event signal's closure keeps a pointer into `plans`, which is not
    // resized after this loop and lives as long as the class data.
    data->plans = planProperties(d, reservedNames(objectClass));
    for (std::size_t p = 0; p < data->plans.size(); ++p) {
        const PropertyPlan& plan = data->plans[p];
        g_object_class_install_property(objectClass, kFirstModuleProperty + static_cast<guint>(p),
                                        propertySpec(data->module->elementName, plan));
        if (plan.kind == PropertyKind::Event) {
            GClosure* closure = g_cclosure_new(G_CALLBACK(onEventSignal),
                                               const_cast<PropertyPlan*>(&plan), nullptr);
            g_signal_newv(plan.name.c_str(), G_TYPE_FROM_CLASS(klass),
                          static_cast<GSignalFlags>(G_SIGNAL_RUN_LAST | G_SIGNAL_ACTION), closure,
                          nullptr, nullptr, nullptr, G_TYPE_NONE, 0, nullptr);
        }
    }
}

}  // namespace

// Registers the element for one loaded module. The GType name is "GstFfgl-" followed by
// elementName without its first five characters, so "abcdeXyz" gives "GstFfgl-Xyz".
bool registerEffectElement(GstPlugin* plugin, std::unique_ptr<LoadedModule> module,
                           std::string& reason) {
    const std::string typeName = "GstFfgl-" + module->elementName.substr(5);
    GType type = g_type_from_name(typeName.c_str());
    if (type == 0) {
        // The class data owns the module from here on; classInit reads it through class_data.
        auto* data = new ElementClassData();  // kept for the process, like the type itself
        data->module = std::move(module);
        GTypeInfo info{};
        info.class_size = sizeof(GstFfglFilterClass);
        info.class_init = classInit;
        info.class_data = data;
        info.instance_size = sizeof(GstFfglFilter);
        info.instance_init = instanceInit;
        type = g_type_register_static(GST_TYPE_GL_FILTER, typeName.c_str(), &info,
                                      static_cast<GTypeFlags>(0));
        if (type == 0) {
            reason = "GLib refused the type " + typeName;
            return false;
        }
        // GST_RANK_NONE keeps the element out of automatic plugging, so it is used only when
        // named.
        if (!gst_element_register(plugin, data->module->elementName.c_str(), GST_RANK_NONE, type)) {
            reason = "GStreamer refused the element " + data->module->elementName;
            return false;
        }
        return true;
    }
    // The type runs the module loaded when it was made; this copy is not needed either way.
    module->host->unload();
    if (!gst_element_register(plugin, module->elementName.c_str(), GST_RANK_NONE, type)) {
        reason = "GStreamer refused the element " + module->elementName;
        return false;
    }
    return true;
}

}  // namespace ffglgst
