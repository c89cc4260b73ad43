// The GL filter's work for each element: what GStreamer calls in the GL thread (start, caps,
// each frame, stop) and in the streaming thread (each buffer's times and music, flushes,
// seeks, the message of each beat).
#include <gst/gl/gl.h>
#include <gst/video/video.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "gst/Element.h"
#include "gst/FrameStep.h"

#define GST_CAT_DEFAULT ffglgst::ffglDebug

namespace ffglgst {

namespace {

const char* apiName(GstGLAPI api) {
    if (api & (GST_GL_API_OPENGL | GST_GL_API_OPENGL3)) return "OpenGL";
    if (api & (GST_GL_API_GLES1 | GST_GL_API_GLES2)) return "OpenGL ES";
    return "an unknown GL API";
}

// One frame of the input rate, in seconds; 0 for a variable rate.
double frameSeconds(GstGLFilter* filter) {
    const gint rateN = GST_VIDEO_INFO_FPS_N(&filter->in_info);
    const gint rateD = GST_VIDEO_INFO_FPS_D(&filter->in_info);
    return rateN > 0 && rateD > 0 ? static_cast<double>(rateD) / rateN : 0.0;
}

// The error of a module that refuses its GL instance, with the reason it gave.
void postInstanceRefused(GstGLBaseFilter* base) {
    GST_ELEMENT_ERROR(
        base, LIBRARY, INIT,
        ("FFGL module '%s' refused a GL instance: %s", classDataOf(base).module->path.c_str(),
         stateOf(base).work.instanceError().c_str()),
        (nullptr));
}

void* procFromCurrentContext(const char* name) {
    GstGLContext* context = gst_gl_context_get_current();
    return context != nullptr ? gst_gl_context_get_proc_address(context, name) : nullptr;
}

// ---- GL thread ---------------------------------------------------------------------------

// The element's own part of the GL start: a context the module can draw in, the GL table, the
// picture conversions. False, with the error posted, when one is missing.
gboolean startOwnGlWork(GstGLBaseFilter* base) {
    ElementState& s = stateOf(base);
    const ElementClassData& data = classDataOf(base);
    GstGLContext* context = base->context;
    const GstGLAPI api = gst_gl_context_get_gl_api(context);
    gint major = 0, minor = 0;
    gst_gl_context_get_gl_version(context, &major, &minor);
    const bool desktop = (api & (GST_GL_API_OPENGL | GST_GL_API_OPENGL3)) != 0;
    if (!desktop || !fxhost::runsFfglModules(major, minor)) {
        GST_ELEMENT_ERROR(base, LIBRARY, INIT,
                          ("%s needs OpenGL 4.1 or later, but GStreamer's GL context is %s %d.%d",
                           data.module->elementName.c_str(), apiName(api), major, minor),
                          ("FFGL 2 modules draw with desktop OpenGL 4.1; choose a driver and GL "
                           "API that offer it (for example GST_GL_API=opengl3)"));
        return FALSE;
    }
    std::string error;
    if (!s.work.loadGl(procFromCurrentContext, error) || !s.work.start(error)) {
        GST_ELEMENT_ERROR(
            base, LIBRARY, INIT,
            ("%s cannot prepare its GL work: %s", data.module->elementName.c_str(), error.c_str()),
            (nullptr));
        return FALSE;
    }
    return TRUE;
}

// The parent's start first and its stop last (glStop), as a derived class is built on its
// base and taken down before it. What the parent started is stopped again when our part fails:
// GStreamer calls gl_stop only after a start that succeeded.
gboolean glStart(GstGLBaseFilter* base) {
    if (!GST_GL_BASE_FILTER_CLASS(parentClass())->gl_start(base)) return FALSE;
    if (startOwnGlWork(base)) return TRUE;
    GST_GL_BASE_FILTER_CLASS(parentClass())->gl_stop(base);
    return FALSE;
}

void glStop(GstGLBaseFilter* base) {
    ElementState& s = stateOf(base);
    s.work.release();
    // The next run starts its tempo afresh, as its instance.
    s.tempo = fxhost::LiveTempo();
    s.beatCount = 0;
    GST_GL_BASE_FILTER_CLASS(parentClass())->gl_stop(base);
}

gboolean glSetCaps(GstGLBaseFilter* base, GstCaps* incaps, GstCaps* outcaps) {
    if (!GST_GL_BASE_FILTER_CLASS(parentClass())->gl_set_caps(base, incaps, outcaps)) return FALSE;
    GstGLFilter* filter = GST_GL_FILTER(base);
    ElementState& s = stateOf(base);
    const ElementClassData& data = classDataOf(base);
    const auto inWidth = static_cast<std::uint32_t>(GST_VIDEO_INFO_WIDTH(&filter->in_info));
    const auto inHeight = static_cast<std::uint32_t>(GST_VIDEO_INFO_HEIGHT(&filter->in_info));
    const auto outWidth = static_cast<std::uint32_t>(GST_VIDEO_INFO_WIDTH(&filter->out_info));
    const auto outHeight = static_cast<std::uint32_t>(GST_VIDEO_INFO_HEIGHT(&filter->out_info));

    switch (s.work.setSizes(inWidth, inHeight, outWidth, outHeight)) {
        case fxhost::ModuleGlWork::Sizing::NoTextures:
            GST_ELEMENT_ERROR(
                base, RESOURCE, NO_SPACE_LEFT,
                ("%s cannot make its %ux%u input and %ux%u output textures",
                 data.module->elementName.c_str(), inWidth, inHeight, outWidth, outHeight),
                (nullptr));
            return FALSE;
        case fxhost::ModuleGlWork::Sizing::Refused:
            postInstanceRefused(base);
            return FALSE;
        case fxhost::ModuleGlWork::Sizing::Instantiated:
            GST_INFO_OBJECT(base, "instance of %s at %ux%u", data.module->path.c_str(), outWidth,
                            outHeight);
            s.mailbox.markAllChanged();
            return TRUE;
        case fxhost::ModuleGlWork::Sizing::Resized:
            GST_INFO_OBJECT(base, "output resized to %ux%u", outWidth, outHeight);
            return TRUE;
        case fxhost::ModuleGlWork::Sizing::Unchanged:
            return TRUE;
    }
    return TRUE;
}

// Before the element's first frame: the process-wide step (see FrameStep.h).
void settleStep(GstGLFilter* filter, ElementState& s) {
    s.stepSettled = true;
    const double frame = frameSeconds(filter);
    const ClockMode mode = s.clock.load();
    const bool wantStep =
        mode == ClockMode::FrameStep || (mode == ClockMode::Auto && s.upstreamLive == 0);
    const double wanted = wantStep ? frame : 0.0;
    const double step = settleFixedStep(wanted);
    GST_INFO_OBJECT(filter, "module clock: %s (this element asked for %g s, live upstream %d)",
                    step > 0.0 ? "fixed step" : "monotonic", wanted, s.upstreamLive.load());
    if (wantStep && frame > 0.0 && std::fabs(step - std::min(frame, 0.1)) > 1e-12) {
        GST_ELEMENT_WARNING(
            filter, LIBRARY, SETTINGS,
            ("The effect clock of this process already runs %s; this element's %d/%d frames "
             "will not step it by one frame each",
             step > 0.0 ? "with a fixed step set by another element or FXVYR_FIXED_DT"
                        : "on the monotonic clock",
             GST_VIDEO_INFO_FPS_N(&filter->in_info), GST_VIDEO_INFO_FPS_D(&filter->in_info)),
            ("process step %g s, this element's frame %g s", step, frame));
    }
}

// The beat of the frame shown from running time `seconds` for one frame: the one at the
// frame's middle, so that a beat falls on the frame nearest to it. The typed tempo and the
// presses are taken at that time too (a press counts from the next frame), then the music's
// grid while an audio pad is there; when the pad has gone, the typed tempo applies again (0:
// the last tempo keeps running). A frame without a time has no beat, and a typed tempo waits
// for the next frame with one.
fxhost::BeatInfo frameBeat(GstGLFilter* filter, ElementState& s, bool hasTime, double seconds) {
    if (!hasTime) return fxhost::BeatInfo{};
    const double beatSeconds = seconds + 0.5 * frameSeconds(filter);
    s.lastBeatSeconds = beatSeconds;
    fxhost::takeTempo(s.tempo, s.work.taken(), s.frameAudio.present ? &s.frameAudio.grid : nullptr,
                      beatSeconds);
    const fxhost::BeatInfo beat = s.tempo.clock.frame(beatSeconds);
    if (beat.crossed) ++s.beatCount;
    return beat;
}

gboolean drawFromModule(GstGLFilter* filter, GstGLMemory*, gpointer data) {
    static_cast<const ElementState*>(data)->work.drawOutput(gst_gl_framebuffer_get_id(filter->fbo));
    return TRUE;
}

gboolean filterTexture(GstGLFilter* filter, GstGLMemory* input, GstGLMemory* output) {
    ElementState& s = stateOf(filter);
    if (!s.work.hasInstance()) {
        GST_ELEMENT_ERROR(filter, LIBRARY, FAILED, ("the FFGL module has no instance"), (nullptr));
        return FALSE;
    }
    if (s.flushed.exchange(false)) {
        // After a flushing seek the output is a fresh start at the new position: a fresh
        // instance (FFGL has no reset), the values as they were set.
        if (!s.work.startAfresh()) {
            postInstanceRefused(GST_GL_BASE_FILTER(filter));
            return FALSE;
        }
        GST_INFO_OBJECT(filter, "flushed: a fresh instance of %s",
                        classDataOf(filter).module->path.c_str());
        s.mailbox.markAllChanged();
        s.tempo = fxhost::LiveTempo();
        s.beatCount = 0;
    }
    s.work.sendValues(s.mailbox);
    if (!s.stepSettled) settleStep(filter, s);
    const bool hasTime = GST_CLOCK_TIME_IS_VALID(s.runningTime);
    const double seconds = hasTime ? static_cast<double>(s.runningTime) / GST_SECOND : 0.0;
    const fxhost::BeatInfo beat = frameBeat(filter, s, hasTime, seconds);
    s.shownBeat = beat;
    if (!s.work.runFrame(gst_gl_memory_get_texture_id(input), hasTime, seconds, beat)) {
        GST_ELEMENT_ERROR(
            filter, LIBRARY, FAILED,
            ("FFGL module '%s' refused a frame", classDataOf(filter).module->path.c_str()),
            (nullptr));
        return FALSE;
    }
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
    if (s.upstreamLive < 0) {
        s.upstreamLive = upstreamIsLive(GST_BASE_TRANSFORM_SINK_PAD(trans)) ? 1 : 0;
    }
    const bool hasTime = GST_CLOCK_TIME_IS_VALID(s.runningTime);
    s.frameAudio =
        audioForFrame(GST_ELEMENT(trans), s.audio, hasTime,
                      hasTime ? static_cast<double>(s.runningTime) / GST_SECOND : 0.0,
                      0.5 * frameSeconds(GST_GL_FILTER(trans)), s.upstreamLive.load() == 1);
}

gboolean sinkEvent(GstBaseTransform* trans, GstEvent* event) {
    ElementState& s = stateOf(trans);
    if (GST_EVENT_TYPE(event) == GST_EVENT_FLUSH_STOP) s.flushed = true;
    audioSeesVideoEvent(s.audio, event);
    return GST_BASE_TRANSFORM_CLASS(parentClass())->sink_event(trans, event);
}

gboolean srcEvent(GstBaseTransform* trans, GstEvent* event) {
    if (GST_EVENT_TYPE(event) != GST_EVENT_SEEK) {
        return GST_BASE_TRANSFORM_CLASS(parentClass())->src_event(trans, event);
    }
    AudioSide& audio = stateOf(trans).audio;
    const std::uint32_t seqnum = gst_event_get_seqnum(event);
    GstSeekFlags flags = GST_SEEK_FLAG_NONE;
    gst_event_parse_seek(event, nullptr, nullptr, &flags, nullptr, nullptr, nullptr, nullptr);
    forwardSeekToAudio(GST_ELEMENT(trans), audio, event);
    const gboolean sought = GST_BASE_TRANSFORM_CLASS(parentClass())->src_event(trans, event);
    if (!sought && (flags & GST_SEEK_FLAG_FLUSH) != 0) audioSeesVideoRefuse(audio, seqnum);
    return sought;
}

// The message of a beat the frame crossed, as GStreamer's analysis elements post theirs: from
// the streaming thread, once the frame is drawn, with no lock held.
void postBeat(GstBaseTransform* trans, GstBuffer* input, const fxhost::BeatInfo& beat,
              std::uint64_t number) {
    const double at = std::max(0.0, beat.beatSeconds);
    const auto runningTime = static_cast<GstClockTime>(std::llround(at * GST_SECOND));
    const guint64 position =
        gst_segment_position_from_running_time(&trans->segment, GST_FORMAT_TIME, runningTime);
    const GstClockTime streamTime =
        gst_segment_to_stream_time(&trans->segment, GST_FORMAT_TIME, position);
    const auto inBar = static_cast<guint>(std::floor(beat.barPhase * 4.0f)) % 4u + 1u;
    GstStructure* structure = gst_structure_new(
        "beat", "bpm", G_TYPE_DOUBLE, static_cast<double>(beat.bpm), "beat", G_TYPE_UINT64,
        static_cast<guint64>(number), "beat-in-bar", G_TYPE_UINT, inBar, "running-time",
        G_TYPE_UINT64, static_cast<guint64>(runningTime), "stream-time", G_TYPE_UINT64,
        static_cast<guint64>(streamTime), "timestamp", G_TYPE_UINT64,
        static_cast<guint64>(GST_BUFFER_PTS(input)), nullptr);
    gst_element_post_message(GST_ELEMENT(trans),
                             gst_message_new_element(GST_OBJECT(trans), structure));
}

GstFlowReturn transform(GstBaseTransform* trans, GstBuffer* input, GstBuffer* output) {
    const GstFlowReturn result =
        GST_BASE_TRANSFORM_CLASS(parentClass())->transform(trans, input, output);
    ElementState& s = stateOf(trans);  // the GL thread is done with the frame
    if (result == GST_FLOW_OK && s.shownBeat.crossed)
        postBeat(trans, input, s.shownBeat, s.beatCount);
    s.shownBeat = fxhost::BeatInfo{};
    return result;
}

}  // namespace

void installFrameFunctions(gpointer klass) {
    GST_BASE_TRANSFORM_CLASS(klass)->before_transform = beforeTransform;
    GST_BASE_TRANSFORM_CLASS(klass)->sink_event = sinkEvent;
    GST_BASE_TRANSFORM_CLASS(klass)->src_event = srcEvent;
    GST_BASE_TRANSFORM_CLASS(klass)->transform = transform;
    GstGLBaseFilterClass* baseClass = GST_GL_BASE_FILTER_CLASS(klass);
    baseClass->gl_start = glStart;
    baseClass->gl_stop = glStop;
    baseClass->gl_set_caps = glSetCaps;
    GST_GL_FILTER_CLASS(klass)->filter_texture = filterTexture;
}

}  // namespace ffglgst
