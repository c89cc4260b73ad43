// The filter's life: made, destroyed, and registered with OBS.
#include "obs/EffectFilter.h"

namespace vyrobs {

void holdType(FilterType& type) {
    type.holders.fetch_add(1, std::memory_order_relaxed);
}

void releaseType(FilterType& type) {
    if (type.holders.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    type.module.host->unload();
    delete &type;
}

namespace {

const char* filterName(void* typeData) {
    return static_cast<FilterType*>(typeData)->module.description.name.c_str();
}

// Any thread that makes a source. No GL: the filter's GL objects are made at its first frame.
void* create(obs_data_t* settings, obs_source_t* source) {
    auto* type = static_cast<FilterType*>(obs_source_get_type_data(source));
    holdType(*type);
    auto* f = new Filter(source, *type, valuesOf(*type, settings));
    readBeatSettings(*f, settings);
    registerHotkeys(*f, settings);
    return f;
}

// Enters OBS's graphics context for the filter's GL objects and its module instance; takes the
// audio callback off the beat source before the follower goes (with the filter). The module
// stays loaded until this filter has let go of it.
void destroy(void* data) {
    auto* f = static_cast<Filter*>(data);
    FilterType& type = f->type;
    unregisterHotkeys(*f);
    obs_enter_graphics();
    releaseGl(*f);
    obs_leave_graphics();
    delete f;
    releaseType(type);
}

void save(void* data, obs_data_t* settings) {
    saveHotkeys(*static_cast<Filter*>(data), settings);
}

// OBS's graphics thread, once a frame, whether the filter draws or not.
void tick(void* data, float) {
    Filter& f = *static_cast<Filter*>(data);
    nameHotkeys(f);
    f.beat.tick();
    refreshDialog(f);
    startAfreshAfterGap(f);
}

void freeType(void* typeData) {
    releaseType(*static_cast<FilterType*>(typeData));
}

}  // namespace

void registerFilter(std::unique_ptr<FilterType> type) {
    FilterType& held = *type.release();
    obs_source_info info = {};
    info.id = held.id.c_str();
    info.type = OBS_SOURCE_TYPE_FILTER;
    // Drawn as OBS's own sRGB-aware filters are drawn.
    info.output_flags = OBS_SOURCE_VIDEO | OBS_SOURCE_SRGB;
    info.get_name = filterName;
    info.create = create;
    info.destroy = destroy;
    info.update = update;
    info.get_defaults2 = setDefaults;
    info.get_properties2 = properties;
    info.video_render = videoRender;
    info.video_tick = tick;
    info.video_get_color_space = colorSpace;
    info.save = save;
    info.type_data = &held;
    info.free_type_data = freeType;

    // The current settings, and those of collections saved before they had a version: the
    // same filter, kept out of OBS's list of filters to add.
    info.version = kSettingsVersion;
    holdType(held);
    obs_register_source(&info);
    info.version = 0;
    info.output_flags |= OBS_SOURCE_CAP_OBSOLETE;
    holdType(held);
    obs_register_source(&info);
}

}  // namespace vyrobs
