// The filter's drawing, in OBS's graphics thread with OBS's OpenGL context current: the
// source drawn into the module's input, the module's frame, its picture drawn into OBS's
// target. Every GL call of the filter's own is made inside a GL state snapshot
// (obs/GlStateSnapshot.h), so that OBS finds its GL as it left it.
#include <cstdint>
#include <string>

#include "obs/Filter.h"
#include "obs/GlStateSnapshot.h"
#include "obs/ObsGl.h"

namespace vyrobs {

namespace {

// True when the filter can draw through the module here: OBS runs its OpenGL renderer with
// OpenGL 4.1 or later. Otherwise logs why, once, and the filter passes its input through.
bool glUsable(Filter& f) {
    Drawing& d = f.drawing;
    if (d.glRefused) return false;
    if (d.work.started()) return true;
    d.glRefused = true;
    std::string error;
    if (!d.work.loadGl(obsGlProc, error)) {
        blog(LOG_WARNING,
             "[vyrfx-ffgl] %s: OBS's OpenGL lacks functions the filter needs (%s); it shows its "
             "input unchanged",
             logName(f), error.c_str());
        return false;
    }
    const fxhost::HostGl& gl = d.work.gl();
    const std::string problem = obsGlProblem(gl);
    if (!problem.empty()) {
        blog(LOG_WARNING, "[vyrfx-ffgl] %s: %s, so this filter shows its input unchanged",
             logName(f), problem.c_str());
        return false;
    }
    GlStateSnapshot saved;
    saved.capture(gl);
    const bool made = d.work.start(error);
    saved.restore(gl);
    if (!made) {
        blog(LOG_WARNING,
             "[vyrfx-ffgl] %s: cannot prepare its GL work (%s); it shows its "
             "input unchanged",
             logName(f), error.c_str());
        return false;
    }
    d.inputRender = gs_texrender_create(GS_RGBA_UNORM, GS_ZS_NONE);
    d.outputRender = gs_texrender_create(GS_RGBA, GS_ZS_NONE);
    d.glRefused = false;
    return true;
}

// The module's input and output at the source's size, and the instance (made at the first
// frame, told of every later size). Called inside a GL state snapshot. False when the
// textures cannot be made, or when the module refuses an instance (logged, and not asked
// again: the filter passes its input through from then on).
bool prepareSize(Filter& f, std::uint32_t width, std::uint32_t height) {
    Drawing& d = f.drawing;
    using Sizing = fxhost::ModuleGlWork::Sizing;
    switch (d.work.setSizes(width, height, width, height)) {
        case Sizing::Instantiated:
            f.mailbox.markAllChanged();
            break;
        case Sizing::Resized:
        case Sizing::Unchanged:
            break;
        case Sizing::NoTextures:
            d.width = d.height = 0;
            return false;
        case Sizing::Refused:
            blog(LOG_ERROR, "[vyrfx-ffgl] %s: the module '%s' refused a GL instance: %s",
                 logName(f), f.type.module.path.c_str(), d.work.instanceError().c_str());
            d.instanceRefused = true;
            d.width = d.height = 0;
            return false;
    }
    d.width = width;
    d.height = height;
    return true;
}

// The tempo running after the presses of a tap, x2 or /2 becomes the typed tempo: the dialog
// shows it, and it is saved with the collection. Only on such a press; allocates.
void showTempo(Filter& f) {
    const double bpm = f.drawing.tempo.bpm();
    f.drawing.typedBpm = bpm;
    f.mailbox.setBpm(bpm);
    obs_data_t* data = obs_data_create();
    obs_data_set_double(data, f.type.plan.bpmKey.c_str(), bpm);
    obs_source_update(f.source, data);
    obs_data_release(data);
}

// The beat of the frame at `frameTime`: the typed tempo when it changed, then the tempo
// presses since the last frame, at their times, on the same clock as the frames.
fxhost::BeatInfo beatFor(Filter& f, std::uint64_t frameTime) {
    Drawing& d = f.drawing;
    const fxhost::PendingValues& taken = d.work.taken();
    const double now = static_cast<double>(frameTime) / 1e9;
    if (taken.bpm != d.typedBpm) {
        d.typedBpm = taken.bpm;
        d.tempo.setBpm(taken.bpm, now);
    }
    bool changed = false;
    for (std::size_t i = 0; i < taken.tempoPressCount; ++i) {
        const fxhost::TimedTempoPress& p = taken.tempoPresses[i];
        switch (p.press) {
            case fxhost::TempoPress::Tap:
                changed = d.tempo.tap(p.seconds) || changed;
                break;
            case fxhost::TempoPress::Double:
                changed = d.tempo.doubleTempo(p.seconds) || changed;
                break;
            case fxhost::TempoPress::Halve:
                changed = d.tempo.halveTempo(p.seconds) || changed;
                break;
            case fxhost::TempoPress::Downbeat:
                d.tempo.downbeat(p.seconds);
                break;
        }
    }
    if (changed) showTempo(f);
    return d.tempo.frame(now);
}

// One frame of the module: OBS's picture of the target in `inputTexture` (top row first) in,
// the module's picture into the output texrender. Every GL state OBS relies on is put back.
// False when OBS cannot begin the output texrender (logged) or the module refuses the frame
// (logged at the first of a run of refused frames; again only after a frame was drawn).
bool runModule(Filter& f, GLuint inputTexture, std::uint64_t frameTime) {
    Drawing& d = f.drawing;
    gs_texrender_reset(d.outputRender);
    if (!gs_texrender_begin(d.outputRender, d.width, d.height)) {
        blog(LOG_ERROR, "[vyrfx-ffgl] %s: OBS cannot draw into the filter's output texture",
             logName(f));
        return false;
    }
    const fxhost::HostGl& gl = d.work.gl();
    GlStateSnapshot saved;
    saved.capture(gl);

    d.work.sendValues(f.mailbox);
    if (!d.firstFrameTime) d.firstFrameTime = frameTime;
    const double seconds = static_cast<double>(frameTime - *d.firstFrameTime) / 1e9;
    const fxhost::BeatInfo beat = beatFor(f, frameTime);
    const bool drawn = d.work.runFrame(inputTexture, true, seconds, beat);
    if (drawn) {
        d.work.drawOutput(saved.drawFramebuffer());
        d.refusalLogged = false;
    } else if (!d.refusalLogged) {
        blog(LOG_ERROR,
             "[vyrfx-ffgl] %s: the module refused a frame; the filter shows its input "
             "unchanged until the module draws again",
             logName(f));
        d.refusalLogged = true;
    }
    saved.restore(gl);
    gs_texrender_end(d.outputRender);
    return drawn;
}

// The filter's target drawn into the input texrender, as OBS's own filters draw it, with its
// sRGB bytes as they are (no decoding to linear light): the module takes 8-bit pictures as a
// host that uploads them gives them.
gs_texture_t* renderInput(Filter& f, obs_source_t* target, obs_source_t* parent) {
    Drawing& d = f.drawing;
    gs_texrender_reset(d.inputRender);
    gs_blend_state_push();
    gs_blend_function(GS_BLEND_ONE, GS_BLEND_ZERO);
    const bool previousLinear = gs_set_linear_srgb(false);
    const bool previousSrgb = gs_framebuffer_srgb_enabled();
    gs_enable_framebuffer_srgb(false);
    bool drawn = false;
    if (gs_texrender_begin(d.inputRender, d.width, d.height)) {
        const uint32_t flags = obs_source_get_output_flags(target);
        const bool customDraw = (flags & OBS_SOURCE_CUSTOM_DRAW) != 0;
        const bool async = (flags & OBS_SOURCE_ASYNC) != 0;
        vec4 clear;
        vec4_zero(&clear);
        gs_clear(GS_CLEAR_COLOR, &clear, 0.0f, 0);
        gs_ortho(0.0f, static_cast<float>(d.width), 0.0f, static_cast<float>(d.height), -100.0f,
                 100.0f);
        if (target == parent && !customDraw && !async) {
            obs_source_default_render(target);
        } else {
            obs_source_video_render(target);
        }
        gs_texrender_end(d.inputRender);
        drawn = true;
    }
    gs_enable_framebuffer_srgb(previousSrgb);
    gs_set_linear_srgb(previousLinear);
    gs_blend_state_pop();
    return drawn ? gs_texrender_get_texture(d.inputRender) : nullptr;
}

// The module's picture drawn with OBS's default effect, as OBS draws a source's texture: decoded
// and encoded again where OBS blends in linear light, as it is elsewhere.
void drawOutput(const Drawing& d) {
    gs_texture_t* texture = gs_texrender_get_texture(d.outputRender);
    gs_effect_t* effect = obs_get_base_effect(OBS_EFFECT_DEFAULT);
    const bool previous = gs_framebuffer_srgb_enabled();
    const bool linear = gs_get_linear_srgb();
    gs_enable_framebuffer_srgb(linear);
    gs_eparam_t* image = gs_effect_get_param_by_name(effect, "image");
    if (linear) {
        gs_effect_set_texture_srgb(image, texture);
    } else {
        gs_effect_set_texture(image, texture);
    }
    while (gs_effect_loop(effect, "Draw")) gs_draw_sprite(texture, 0, d.width, d.height);
    gs_enable_framebuffer_srgb(previous);
}

// Once per OBS frame the module draws; a filter drawn again in the same frame (its source in
// two scenes, or in the preview and the program) shows that frame's picture again.
}  // namespace

void videoRender(void* data, gs_effect_t*) {
    Filter& f = *static_cast<Filter*>(data);
    Drawing& d = f.drawing;
    obs_source_t* target = obs_filter_get_target(f.source);
    obs_source_t* parent = obs_filter_get_parent(f.source);
    const std::uint32_t width = target != nullptr ? obs_source_get_base_width(target) : 0;
    const std::uint32_t height = target != nullptr ? obs_source_get_base_height(target) : 0;
    if (target == nullptr || parent == nullptr || width == 0 || height == 0 || d.instanceRefused ||
        !glUsable(f)) {
        obs_source_skip_video_filter(f.source);
        return;
    }
    const std::uint64_t frameTime = obs_get_video_frame_time();
    const bool sameFrame =
        d.haveOutput && frameTime == d.lastFrameTime && width == d.width && height == d.height;
    if (!sameFrame) {
        d.haveOutput = false;
        // Only a new size or a missing instance makes GL calls (textures, an instance); a
        // failed sizing zeroes d.width, so the next frame tries again.
        bool sized = true;
        if (!d.work.hasInstance() || width != d.width || height != d.height) {
            GlStateSnapshot saved;
            saved.capture(d.work.gl());
            sized = prepareSize(f, width, height);
            saved.restore(d.work.gl());
        }
        gs_texture_t* input = sized ? renderInput(f, target, parent) : nullptr;
        if (input == nullptr) {
            obs_source_skip_video_filter(f.source);
            return;
        }
        const GLuint inputName = *static_cast<const GLuint*>(gs_texture_get_obj(input));
        if (!runModule(f, inputName, frameTime)) {
            obs_source_skip_video_filter(f.source);
            return;
        }
        d.haveOutput = true;
        d.lastFrameTime = frameTime;
    }
    drawOutput(d);
}

void releaseGl(Filter& f) {
    Drawing& d = f.drawing;
    d.work.release();
    gs_texrender_destroy(d.inputRender);
    gs_texrender_destroy(d.outputRender);
    d.inputRender = nullptr;
    d.outputRender = nullptr;
}

}  // namespace vyrobs
