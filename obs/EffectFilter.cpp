#include "obs/EffectFilter.h"

#include <EGL/egl.h>
#include <obs-module.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/ModuleGlWork.h"
#include "host/ParameterMailbox.h"
#include "obs/GlStateSnapshot.h"

namespace vyrobs {

namespace {

// One filter on one source. OBS calls the functions below on the threads their section
// names; the mailbox is the one thing they share across threads.
struct Filter {
    Filter(obs_source_t* s, const FilterType& t, fxhost::ParameterValues start)
        : source(s),
          type(t),
          mailbox(t.module.description.parameters, std::move(start)),
          work(*t.module.host, t.module.description) {}

    obs_source_t* source;
    const FilterType& type;

    // Parameter values and the tempo from the threads that change the settings or press the
    // buttons to the graphics thread, which takes what changed under the mailbox's lock and
    // calls the module after releasing it.
    fxhost::ParameterMailbox mailbox;

    // Graphics thread only.
    fxhost::ModuleGlWork work;
    bool glRefused = false;  // logged once; the filter passes its input through
    bool instanceRefused = false;
    bool refusalLogged = false;  // a run of refused frames is logged at its first frame only
    gs_texrender_t* inputRender = nullptr;
    gs_texrender_t* outputRender = nullptr;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool haveOutput = false;
    std::uint64_t lastFrameTime = 0;
    std::optional<std::uint64_t> firstFrameTime;  // OBS's time of the filter's first frame
};

const char* logName(const Filter& f) {
    return f.type.module.description.name.c_str();
}

// ---- the threads that make, change and remove the filter ------------------------------------
// OBS's user-interface thread, or whichever thread a script or a scene-collection load makes
// or changes the source on. Nothing here touches GL, except destroy(), which enters OBS's
// graphics context for it.

const char* filterName(void* typeData) {
    return static_cast<FilterType*>(typeData)->module.description.name.c_str();
}

void setDefaults(void* typeData, obs_data_t* settings) {
    const SettingsPlan& plan = static_cast<FilterType*>(typeData)->plan;
    for (const Setting& s : plan.settings) {
        const char* key = s.key.c_str();
        switch (s.kind) {
            case SettingKind::Float:
                obs_data_set_default_double(settings, key, s.defaultValue);
                break;
            case SettingKind::Option:
                obs_data_set_default_string(
                    settings, key, s.options[static_cast<std::size_t>(s.defaultOption)].c_str());
                break;
            case SettingKind::Colour:
                obs_data_set_default_int(settings, key, static_cast<long long>(s.defaultColour));
                break;
            case SettingKind::Bool:
                obs_data_set_default_bool(settings, key, s.defaultValue > 0.5);
                break;
            case SettingKind::Text:
                obs_data_set_default_string(settings, key, s.defaultText.c_str());
                break;
            case SettingKind::Event:
                break;
        }
    }
    obs_data_set_default_double(settings, plan.bpmKey.c_str(), kDefaultBpm);
}

// Reads every setting into `into` (by parameter index, with the tempo), clamps what a
// hand-edited collection may hold out of range and writes the clamped value back, so that the
// collection is saved with it. Calls OBS with no lock held; allocates.
void readSettings(const SettingsPlan& plan, obs_data_t* settings, fxhost::ParameterValues& into) {
    for (const Setting& s : plan.settings) {
        const char* key = s.key.c_str();
        switch (s.kind) {
            case SettingKind::Float: {
                const double stored = obs_data_get_double(settings, key);
                const double value = clampedValue(s, stored);
                if (value != stored) obs_data_set_double(settings, key, value);
                into.values[s.index] = static_cast<float>(value);
                break;
            }
            case SettingKind::Option: {
                const std::string stored = obs_data_get_string(settings, key);
                const auto chosen = static_cast<std::size_t>(optionNamed(s, stored));
                if (s.options[chosen] != stored) {
                    obs_data_set_string(settings, key, s.options[chosen].c_str());
                }
                into.values[s.index] = s.optionValues[chosen];
                break;
            }
            case SettingKind::Colour:
                colourChannels(static_cast<std::uint32_t>(obs_data_get_int(settings, key)),
                               &into.values[s.index]);
                break;
            case SettingKind::Bool:
                into.values[s.index] = obs_data_get_bool(settings, key) ? 1.0f : 0.0f;
                break;
            case SettingKind::Text:
                into.texts[s.index] = obs_data_get_string(settings, key);
                break;
            case SettingKind::Event:
                break;
        }
    }
    const double storedBpm = obs_data_get_double(settings, plan.bpmKey.c_str());
    into.bpm = clampedBpm(storedBpm);
    if (into.bpm != storedBpm) obs_data_set_double(settings, plan.bpmKey.c_str(), into.bpm);
}

// The values every setting gives (module defaults where a setting is missing); allocates.
fxhost::ParameterValues valuesOf(const FilterType& type, obs_data_t* settings) {
    fxhost::ParameterValues values = fxhost::moduleDefaults(type.module.description.parameters);
    readSettings(type.plan, settings, values);
    return values;
}

// The settings changed: every value goes to the graphics thread at once. Everything is read
// and allocated before the mailbox's lock, which is held only to swap the values in; the
// texts they replace are freed after it.
void update(void* data, obs_data_t* settings) {
    Filter& f = *static_cast<Filter*>(data);
    fxhost::ParameterValues values = valuesOf(f.type, settings);
    f.mailbox.setAll(values);
}

void* create(obs_data_t* settings, obs_source_t* source) {
    const auto* type = static_cast<const FilterType*>(obs_source_get_type_data(source));
    return new Filter(source, *type, valuesOf(*type, settings));
}

// Inside OBS's graphics context.
void releaseGl(Filter& f) {
    f.work.release();
    gs_texrender_destroy(f.inputRender);
    gs_texrender_destroy(f.outputRender);
    f.inputRender = nullptr;
    f.outputRender = nullptr;
}

void destroy(void* data) {
    auto* f = static_cast<Filter*>(data);
    obs_enter_graphics();
    releaseGl(*f);
    obs_leave_graphics();
    delete f;
}

// A button press (OBS's user-interface thread): fires the event at the filter's next frame.
bool fireEvent(obs_properties_t*, obs_property_t* property, void* data) {
    if (data == nullptr) return false;
    Filter& f = *static_cast<Filter*>(data);
    const std::string key = obs_property_name(property);
    for (const Setting& s : f.type.plan.settings) {
        if (s.kind == SettingKind::Event && s.key == key) f.mailbox.fireEvent(s.index);
    }
    return false;
}

obs_properties_t* properties(void* data, void* typeData) {
    const SettingsPlan& plan = static_cast<FilterType*>(typeData)->plan;
    obs_properties_t* props = obs_properties_create();
    std::vector<std::pair<std::string, obs_properties_t*>> groups;
    for (const std::string& name : plan.groups) {
        obs_properties_t* group = obs_properties_create();
        obs_properties_add_group(props, ("group: " + name).c_str(), name.c_str(), OBS_GROUP_NORMAL,
                                 group);
        groups.emplace_back(name, group);
    }
    for (const Setting& s : plan.settings) {
        obs_properties_t* into = props;
        for (const auto& g : groups) {
            if (g.first == s.group) into = g.second;
        }
        const char* key = s.key.c_str();
        switch (s.kind) {
            case SettingKind::Float:
                obs_properties_add_float_slider(into, key, key, s.minimum, s.maximum, s.step);
                break;
            case SettingKind::Option: {
                obs_property_t* list = obs_properties_add_list(into, key, key, OBS_COMBO_TYPE_LIST,
                                                               OBS_COMBO_FORMAT_STRING);
                for (const std::string& option : s.options) {
                    obs_property_list_add_string(list, option.c_str(), option.c_str());
                }
                break;
            }
            case SettingKind::Colour:
                obs_properties_add_color(into, key, key);
                break;
            case SettingKind::Bool:
                obs_properties_add_bool(into, key, key);
                break;
            case SettingKind::Event:
                obs_properties_add_button(into, key, key, fireEvent);
                break;
            case SettingKind::Text:
                obs_properties_add_text(into, key, key, OBS_TEXT_DEFAULT);
                break;
        }
    }
    obs_property_t* bpm = obs_properties_add_float_slider(props, plan.bpmKey.c_str(), "BPM", 0.0,
                                                          fxhost::kMaxBpm, 0.1);
    obs_property_set_long_description(
        bpm,
        "The tempo the module's beat follows, counted from the filter's first frame on "
        "OBS's clock; 0 leaves the module on its own tempo");
    (void)data;
    return props;
}

void freeType(void* typeData) {
    auto* type = static_cast<FilterType*>(typeData);
    type->module.host->unload();
    delete type;
}

// ---- graphics thread -----------------------------------------------------------------
// OBS's graphics thread, with OBS's OpenGL context current: the filter's GL work, each call
// inside a GL state snapshot (obs/GlStateSnapshot.h) so that OBS finds its GL as it left it.

void* procAddress(const char* name) {
    return reinterpret_cast<void*>(eglGetProcAddress(name));
}

// True when the filter can draw through the module here: OBS runs its OpenGL renderer with
// OpenGL 4.1 or later. Otherwise logs why, once, and the filter passes its input through.
bool glUsable(Filter& f) {
    if (f.glRefused) return false;
    if (f.work.started()) return true;
    f.glRefused = true;
    if (gs_get_device_type() != GS_DEVICE_OPENGL) {
        blog(LOG_WARNING,
             "[vyrfx-ffgl] %s: OBS is drawing with a renderer other than OpenGL; FFGL modules "
             "draw with OpenGL 4.1, so this filter shows its input unchanged",
             logName(f));
        return false;
    }
    std::string error;
    if (!f.work.loadGl(procAddress, error)) {
        blog(LOG_WARNING,
             "[vyrfx-ffgl] %s: OBS's OpenGL lacks functions the filter needs (%s); it shows its "
             "input unchanged",
             logName(f), error.c_str());
        return false;
    }
    const fxhost::HostGl& gl = f.work.gl();
    GLint major = 0, minor = 0;
    gl.glGetIntegerv(GL_MAJOR_VERSION, &major);
    gl.glGetIntegerv(GL_MINOR_VERSION, &minor);
    if (!fxhost::runsFfglModules(major, minor)) {
        blog(LOG_WARNING,
             "[vyrfx-ffgl] %s: OBS's OpenGL context is version %d.%d; FFGL modules need 4.1 or "
             "later, so this filter shows its input unchanged",
             logName(f), major, minor);
        return false;
    }
    GlStateSnapshot saved;
    saved.capture(gl);
    const bool made = f.work.start(error);
    saved.restore(gl);
    if (!made) {
        blog(LOG_WARNING,
             "[vyrfx-ffgl] %s: cannot prepare its GL work (%s); it shows its "
             "input unchanged",
             logName(f), error.c_str());
        return false;
    }
    f.inputRender = gs_texrender_create(GS_RGBA_UNORM, GS_ZS_NONE);
    f.outputRender = gs_texrender_create(GS_RGBA, GS_ZS_NONE);
    f.glRefused = false;
    return true;
}

// The module's input and output at the source's size, and the instance (made at the first
// frame, told of every later size). Called inside a GL state snapshot. False when the
// textures cannot be made, or when the module refuses an instance (logged, and not asked
// again: the filter passes its input through from then on).
bool prepareSize(Filter& f, std::uint32_t width, std::uint32_t height) {
    using Sizing = fxhost::ModuleGlWork::Sizing;
    switch (f.work.setSizes(width, height, width, height)) {
        case Sizing::Instantiated:
            f.mailbox.markAllChanged();
            break;
        case Sizing::Resized:
        case Sizing::Unchanged:
            break;
        case Sizing::NoTextures:
            f.width = f.height = 0;
            return false;
        case Sizing::Refused:
            blog(LOG_ERROR, "[vyrfx-ffgl] %s: the module '%s' refused a GL instance: %s",
                 logName(f), f.type.module.path.c_str(), f.work.instanceError().c_str());
            f.instanceRefused = true;
            f.width = f.height = 0;
            return false;
    }
    f.width = width;
    f.height = height;
    return true;
}

// One frame of the module: OBS's picture of the target in `inputTexture` (top row first) in,
// the module's picture into the output texrender. Every GL state OBS relies on is put back.
// False when OBS cannot begin the output texrender (logged) or the module refuses the frame
// (logged at the first of a run of refused frames; again only after a frame was drawn).
bool runModule(Filter& f, GLuint inputTexture, std::uint64_t frameTime) {
    gs_texrender_reset(f.outputRender);
    if (!gs_texrender_begin(f.outputRender, f.width, f.height)) {
        blog(LOG_ERROR, "[vyrfx-ffgl] %s: OBS cannot draw into the filter's output texture",
             logName(f));
        return false;
    }
    const fxhost::HostGl& gl = f.work.gl();
    GlStateSnapshot saved;
    saved.capture(gl);

    f.work.sendValues(f.mailbox);
    if (!f.firstFrameTime) f.firstFrameTime = frameTime;
    const double seconds = static_cast<double>(frameTime - *f.firstFrameTime) / 1e9;
    const bool drawn = f.work.runFrame(inputTexture, true, seconds);
    if (drawn) {
        f.work.drawOutput(saved.drawFramebuffer());
        f.refusalLogged = false;
    } else if (!f.refusalLogged) {
        blog(LOG_ERROR,
             "[vyrfx-ffgl] %s: the module refused a frame; the filter shows its input "
             "unchanged until the module draws again",
             logName(f));
        f.refusalLogged = true;
    }
    saved.restore(gl);
    gs_texrender_end(f.outputRender);
    return drawn;
}

// The filter's target drawn into the input texrender, as OBS's own filters draw it, with its
// sRGB bytes as they are (no decoding to linear light): the module takes 8-bit pictures as a
// host that uploads them gives them.
gs_texture_t* renderInput(Filter& f, obs_source_t* target, obs_source_t* parent) {
    gs_texrender_reset(f.inputRender);
    gs_blend_state_push();
    gs_blend_function(GS_BLEND_ONE, GS_BLEND_ZERO);
    const bool previousLinear = gs_set_linear_srgb(false);
    const bool previousSrgb = gs_framebuffer_srgb_enabled();
    gs_enable_framebuffer_srgb(false);
    bool drawn = false;
    if (gs_texrender_begin(f.inputRender, f.width, f.height)) {
        const uint32_t flags = obs_source_get_output_flags(target);
        const bool customDraw = (flags & OBS_SOURCE_CUSTOM_DRAW) != 0;
        const bool async = (flags & OBS_SOURCE_ASYNC) != 0;
        vec4 clear;
        vec4_zero(&clear);
        gs_clear(GS_CLEAR_COLOR, &clear, 0.0f, 0);
        gs_ortho(0.0f, static_cast<float>(f.width), 0.0f, static_cast<float>(f.height), -100.0f,
                 100.0f);
        if (target == parent && !customDraw && !async) {
            obs_source_default_render(target);
        } else {
            obs_source_video_render(target);
        }
        gs_texrender_end(f.inputRender);
        drawn = true;
    }
    gs_enable_framebuffer_srgb(previousSrgb);
    gs_set_linear_srgb(previousLinear);
    gs_blend_state_pop();
    return drawn ? gs_texrender_get_texture(f.inputRender) : nullptr;
}

// The module's picture drawn with OBS's default effect, as OBS draws a source's texture: decoded
// and encoded again where OBS blends in linear light, as it is elsewhere.
void drawOutput(Filter& f) {
    gs_texture_t* texture = gs_texrender_get_texture(f.outputRender);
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
    while (gs_effect_loop(effect, "Draw")) gs_draw_sprite(texture, 0, f.width, f.height);
    gs_enable_framebuffer_srgb(previous);
}

// Once per OBS frame the module draws; a filter drawn again in the same frame (its source in
// two scenes, or in the preview and the program) shows that frame's picture again.
void videoRender(void* data, gs_effect_t*) {
    Filter& f = *static_cast<Filter*>(data);
    obs_source_t* target = obs_filter_get_target(f.source);
    obs_source_t* parent = obs_filter_get_parent(f.source);
    const std::uint32_t width = target != nullptr ? obs_source_get_base_width(target) : 0;
    const std::uint32_t height = target != nullptr ? obs_source_get_base_height(target) : 0;
    if (target == nullptr || parent == nullptr || width == 0 || height == 0 || f.instanceRefused ||
        !glUsable(f)) {
        obs_source_skip_video_filter(f.source);
        return;
    }
    const std::uint64_t frameTime = obs_get_video_frame_time();
    const bool sameFrame =
        f.haveOutput && frameTime == f.lastFrameTime && width == f.width && height == f.height;
    if (!sameFrame) {
        f.haveOutput = false;
        // Only a new size or a missing instance makes GL calls (textures, an instance); a
        // failed sizing zeroes f.width, so the next frame tries again.
        bool sized = true;
        if (!f.work.hasInstance() || width != f.width || height != f.height) {
            GlStateSnapshot saved;
            saved.capture(f.work.gl());
            sized = prepareSize(f, width, height);
            saved.restore(f.work.gl());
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
        f.haveOutput = true;
        f.lastFrameTime = frameTime;
    }
    drawOutput(f);
}

}  // namespace

void registerFilter(std::unique_ptr<FilterType> type) {
    obs_source_info info = {};
    info.id = type->id.c_str();
    info.type = OBS_SOURCE_TYPE_FILTER;
    info.output_flags = OBS_SOURCE_VIDEO;
    info.get_name = filterName;
    info.create = create;
    info.destroy = destroy;
    info.update = update;
    info.get_defaults2 = setDefaults;
    info.get_properties2 = properties;
    info.video_render = videoRender;
    info.type_data = type.release();
    info.free_type_data = freeType;
    obs_register_source(&info);
}

}  // namespace vyrobs
