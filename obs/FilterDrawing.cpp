// The filter's drawing, in OBS's graphics thread with OBS's OpenGL context current, as OBS
// draws its own sRGB-aware filters, with its pictures in the form OBS keeps them (premultiplied
// alpha, sRGB-encoded 8-bit), which is the form an FFGL module takes and gives them, rows apart:
//   1. OBS draws the filter's target into the input texrender, as for its own filters;
//   2. OBS draws that, rows flipped and bytes as they are, into the module's input texture;
//   3. the module draws its frame into the output texture (an OBS texture);
//   4. OBS draws that, rows flipped, into its target, as it draws a filter's texture.
// Every GL call of the filter's own (the module's frame, the instance) is made inside a GL
// state snapshot (obs/GlStateSnapshot.h), so that OBS finds its GL as it left it.
#include <cstdint>
#include <string>

#include "obs/Filter.h"
#include "obs/GlStateSnapshot.h"
#include "obs/ObsGl.h"

namespace vyrobs {

namespace {

GLuint glName(gs_texture_t* texture) {
    return *static_cast<const GLuint*>(gs_texture_get_obj(texture));
}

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
    d.inputRender = gs_texrender_create(GS_RGBA, GS_ZS_NONE);
    d.moduleInputRender = gs_texrender_create(GS_RGBA_UNORM, GS_ZS_NONE);
    d.glRefused = false;
    return true;
}

// The module's output texture at the source's size, and the instance (made at the first frame,
// told of every later size). False when the texture cannot be made, or when the module refuses
// an instance (logged, and not asked again: the filter passes its input through from then on).
bool prepareSize(Filter& f, std::uint32_t width, std::uint32_t height) {
    Drawing& d = f.drawing;
    if (d.moduleOutput == nullptr || gs_texture_get_width(d.moduleOutput) != width ||
        gs_texture_get_height(d.moduleOutput) != height) {
        gs_texture_destroy(d.moduleOutput);
        d.moduleOutput = gs_texture_create(width, height, GS_RGBA, 1, nullptr, GS_RENDER_TARGET);
    }
    d.width = d.height = 0;
    if (d.moduleOutput == nullptr) return false;
    using Sizing = fxhost::ModuleGlWork::Sizing;
    GlStateSnapshot saved;
    saved.capture(d.work.gl());
    const Sizing sizing = d.work.setSizes(width, height, width, height, glName(d.moduleOutput));
    saved.restore(d.work.gl());
    switch (sizing) {
        case Sizing::Instantiated:
            f.mailbox.markAllChanged();
            break;
        case Sizing::Resized:
        case Sizing::Unchanged:
            break;
        case Sizing::NoTextures:
            return false;
        case Sizing::Refused:
            blog(LOG_ERROR, "[vyrfx-ffgl] %s: the module '%s' refused a GL instance: %s",
                 logName(f), f.type.module.path.c_str(), d.work.instanceError().c_str());
            d.instanceRefused = true;
            return false;
    }
    d.width = width;
    d.height = height;
    return true;
}

// The tempo running after the presses of a tap, x2 or /2 with no beat source becomes the typed
// tempo: the dialog shows it, and it is saved with the collection. Only on such a press;
// allocates.
void showTempo(Filter& f) {
    const double bpm = f.drawing.tempo.clock.bpm();
    f.drawing.tempo.typedBpm = bpm;
    f.mailbox.setBpm(bpm);
    obs_data_t* data = obs_data_create();
    obs_data_set_double(data, f.type.plan.bpmKey.c_str(), bpm);
    obs_source_update(f.source, data);
    obs_data_release(data);
}

// The beat of the frame at `frameTime`: the one at the frame's middle (so that a beat falls on
// the frame nearest to it) plus the audio/video offset, on OBS's clock, which is also the clock
// of the presses and of the beat source's audio. Which tempo runs is the live hosts' rule
// (fxhost::takeTempo): the typed tempo and the presses, and while a beat source is chosen its
// music's beat once found. No allocation (a press shown excepted).
fxhost::BeatInfo beatFor(Filter& f, std::uint64_t frameTime) {
    Drawing& d = f.drawing;
    const video_t* video = obs_get_video();
    const std::uint64_t frame = video != nullptr ? video_output_get_frame_time(video) : 0;
    const double seconds = static_cast<double>(frameTime + frame / 2) / 1e9 +
                           f.offsetSeconds.load(std::memory_order_relaxed);
    fxhost::BeatGrid grid;
    const bool music = f.beat.music(grid);
    if (fxhost::takeTempo(d.tempo, d.work.taken(), music ? &grid : nullptr, seconds)) showTempo(f);
    const fxhost::BeatInfo beat = d.tempo.clock.frame(seconds);
    f.runningBpm.store(d.tempo.clock.bpm(), std::memory_order_relaxed);
    return beat;
}

// One frame of the module: its input in `inputTexture`, its picture into the output texture.
// Every GL state OBS relies on is put back. False when the module refuses the frame (logged at
// the first of a run of refused frames; again only after a frame was drawn).
bool runModule(Filter& f, GLuint inputTexture, std::uint64_t frameTime) {
    Drawing& d = f.drawing;
    const fxhost::HostGl& gl = d.work.gl();
    GlStateSnapshot saved;
    saved.capture(gl);
    d.work.sendValues(f.mailbox);
    if (!d.firstFrameTime) d.firstFrameTime = frameTime;
    const double seconds = static_cast<double>(frameTime - *d.firstFrameTime) / 1e9;
    const fxhost::BeatInfo beat = beatFor(f, frameTime);
    const bool drawn = d.work.runFrame(inputTexture, true, seconds, beat);
    saved.restore(gl);
    if (drawn) {
        d.refusalLogged = false;
    } else if (!d.refusalLogged) {
        blog(LOG_ERROR,
             "[vyrfx-ffgl] %s: the module refused a frame; the filter shows its input "
             "unchanged until the module draws again",
             logName(f));
        d.refusalLogged = true;
    }
    return drawn;
}

// A fresh instance for the frames after a gap (inside OBS's graphics context): the values are
// sent again, and the module's clock starts again at its first frame.
void replaceAfterGap(Filter& f) {
    Drawing& d = f.drawing;
    GlStateSnapshot saved;
    saved.capture(d.work.gl());
    const bool made = d.work.startAfresh();
    saved.restore(d.work.gl());
    d.freshSinceGap = true;
    d.firstFrameTime.reset();
    if (made) {
        f.mailbox.markAllChanged();
        return;
    }
    blog(LOG_ERROR, "[vyrfx-ffgl] %s: the module '%s' refused a fresh GL instance: %s", logName(f),
         f.type.module.path.c_str(), d.work.instanceError().c_str());
    d.instanceRefused = true;
    d.width = d.height = 0;
}

bool gapBefore(const Drawing& d, std::uint64_t frameTime) {
    return d.work.hasInstance() && !d.freshSinceGap && d.lastFrameTime != 0 &&
           frameTime > d.lastFrameTime && frameTime - d.lastFrameTime > kGapForFreshStart;
}

// Step 1: the filter's target drawn into the input texrender as OBS draws it for its own
// sRGB-aware filters (obs_source_process_filter_begin_with_color_space): into a texture of sRGB
// format in the sRGB colour space, so that a source that draws in linear light (OBS's image and
// text sources) is encoded there again and one that copies its bytes (a media source) keeps
// them, blended onto nothing as OBS blends, so that the picture has premultiplied alpha.
gs_texture_t* renderInput(Filter& f, obs_source_t* target, obs_source_t* parent) {
    Drawing& d = f.drawing;
    gs_texrender_reset(d.inputRender);
    gs_blend_state_push();
    gs_blend_function_separate(GS_BLEND_SRCALPHA, GS_BLEND_INVSRCALPHA, GS_BLEND_ONE,
                               GS_BLEND_INVSRCALPHA);
    bool drawn = false;
    if (gs_texrender_begin_with_color_space(d.inputRender, d.width, d.height, GS_CS_SRGB)) {
        const uint32_t flags = obs_source_get_output_flags(parent);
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
    gs_blend_state_pop();
    return drawn ? gs_texrender_get_texture(d.inputRender) : nullptr;
}

// Step 2: the input texrender's picture, rows flipped and its bytes as they are (sampled without
// decoding, written without encoding, not blended), as the module's input.
gs_texture_t* moduleInput(Drawing& d, gs_texture_t* input) {
    gs_texrender_reset(d.moduleInputRender);
    if (!gs_texrender_begin(d.moduleInputRender, d.width, d.height)) return nullptr;
    gs_effect_t* effect = obs_get_base_effect(OBS_EFFECT_DEFAULT);
    gs_blend_state_push();
    gs_enable_blending(false);
    const bool previous = gs_framebuffer_srgb_enabled();
    gs_enable_framebuffer_srgb(false);
    gs_ortho(0.0f, static_cast<float>(d.width), 0.0f, static_cast<float>(d.height), -100.0f,
             100.0f);
    gs_effect_set_texture(gs_effect_get_param_by_name(effect, "image"), input);
    while (gs_effect_loop(effect, "Draw")) gs_draw_sprite(input, GS_FLIP_V, d.width, d.height);
    gs_enable_framebuffer_srgb(previous);
    gs_blend_state_pop();
    gs_texrender_end(d.moduleInputRender);
    return gs_texrender_get_texture(d.moduleInputRender);
}

// Step 4: the module's picture drawn as OBS draws an sRGB-aware filter's texture
// (obs_source_process_filter_end, with the premultiplied blending of OBS's own filters): decoded
// to linear light, blended, encoded again into OBS's target; rows flipped back.
void drawOutput(const Drawing& d) {
    gs_effect_t* effect = obs_get_base_effect(OBS_EFFECT_DEFAULT);
    const bool previousLinear = gs_set_linear_srgb(true);
    const bool previous = gs_framebuffer_srgb_enabled();
    gs_enable_framebuffer_srgb(true);
    gs_blend_state_push();
    gs_blend_function(GS_BLEND_ONE, GS_BLEND_INVSRCALPHA);
    gs_effect_set_texture_srgb(gs_effect_get_param_by_name(effect, "image"), d.moduleOutput);
    while (gs_effect_loop(effect, "Draw")) {
        gs_draw_sprite(d.moduleOutput, GS_FLIP_V, d.width, d.height);
    }
    gs_blend_state_pop();
    gs_enable_framebuffer_srgb(previous);
    gs_set_linear_srgb(previousLinear);
}

}  // namespace

// Once per OBS frame the module draws; a filter drawn again in the same frame (its source in
// two scenes, or in the preview and the program) shows that frame's picture again.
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
        // After a gap that the ticks have not seen (their frame times come with the frames).
        if (gapBefore(d, frameTime)) replaceAfterGap(f);
        if (d.instanceRefused) {
            obs_source_skip_video_filter(f.source);
            return;
        }
        // Only a new size or a missing instance makes GL calls of the filter's own (an
        // instance); a failed sizing zeroes d.width, so the next frame tries again.
        const bool sized = (d.work.hasInstance() && width == d.width && height == d.height) ||
                           prepareSize(f, width, height);
        gs_texture_t* input = sized ? renderInput(f, target, parent) : nullptr;
        gs_texture_t* forModule = input != nullptr ? moduleInput(d, input) : nullptr;
        if (forModule == nullptr || !runModule(f, glName(forModule), frameTime)) {
            obs_source_skip_video_filter(f.source);
            return;
        }
        d.haveOutput = true;
        d.lastFrameTime = frameTime;
        d.freshSinceGap = false;
    }
    drawOutput(d);
}

void startAfreshAfterGap(Filter& f) {
    Drawing& d = f.drawing;
    if (!gapBefore(d, obs_get_video_frame_time())) return;
    obs_enter_graphics();
    replaceAfterGap(f);
    obs_leave_graphics();
}

enum gs_color_space colorSpace(void*, std::size_t, const enum gs_color_space*) {
    return GS_CS_SRGB;
}

void releaseGl(Filter& f) {
    Drawing& d = f.drawing;
    d.work.release();
    gs_texrender_destroy(d.inputRender);
    gs_texrender_destroy(d.moduleInputRender);
    gs_texture_destroy(d.moduleOutput);
    d.inputRender = d.moduleInputRender = nullptr;
    d.moduleOutput = nullptr;
}

}  // namespace vyrobs
