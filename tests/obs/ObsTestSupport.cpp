/*
 * Sets up a headless libobs for tests and drives it frame by frame. requireObs starts OBS once per
 * process on a private Xvfb with OpenGL, loads the plug-in under test and registers a picture
 * source fed from in-memory images. PictureSource, renderFrame and GlStateProbe push pictures
 * through a source and its filters and read back the pixels or the GL state, each waiting for a
 * fresh OBS frame time through the shared lastSeen. Other helpers compare against the command-line
 * tool, mimic dialog input, count GL objects and run a test again in a child process. A global
 * environment shuts OBS down and deletes the per-process folders.
 */
#include "tests/obs/ObsTestSupport.h"

#include <EGL/egl.h>
#include <GL/gl.h>
#include <X11/Xlib.h>
#include <obs-module.h>
#include <obs-nix-platform.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#include "DemoClip.h"
#include "Sources.h"
#include "tests/support/PrivateXvfb.h"
#include "tests/support/TempDir.h"

namespace obstest {

namespace {

// Guards logged, because libobs may log from any of its threads.
std::mutex logLock;
std::vector<std::string> logged;

// Collects every OBS message so tests can inspect them through logLines. A message longer than the
// buffer is cut to 4095 characters. Warnings and more severe levels, whose numbers are lower in
// libobs, are also echoed to stderr.
void logHandler(int level, const char* format, va_list args, void*) {
    char line[4096];
    std::vsnprintf(line, sizeof line, format, args);
    std::lock_guard<std::mutex> guard(logLock);
    logged.emplace_back(std::to_string(level) + " " + line);
    if (level <= LOG_WARNING) std::fprintf(stderr, "obs: %s\n", line);
}

// ---- the test's picture source -------------------------------------------------------------

struct PictureData {
    // The libobs source this data belongs to.
    obs_source_t* source = nullptr;
    // Created lazily by PictureSource::show under the graphics lock; null until the first picture
    // arrives.
    gs_texture_t* texture = nullptr;
    // The size OBS is told. It comes from the creation settings or from resize, not from the
    // texture, so the two may differ.
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

const char* pictureName(void*) {
    return "Test pictures";
}

// Reads the size from the "width" and "height" settings that PictureSource's constructor writes.
void* pictureCreate(obs_data_t* settings, obs_source_t* source) {
    auto* d = new PictureData;
    d->source = source;
    d->width = static_cast<std::uint32_t>(obs_data_get_int(settings, "width"));
    d->height = static_cast<std::uint32_t>(obs_data_get_int(settings, "height"));
    return d;
}

// The texture may only be freed inside the graphics context, so the lock is taken even when the
// texture is still null.
void pictureDestroy(void* data) {
    auto* d = static_cast<PictureData*>(data);
    obs_enter_graphics();
    gs_texture_destroy(d->texture);
    obs_leave_graphics();
    delete d;
}

std::uint32_t pictureWidth(void* data) {
    return static_cast<PictureData*>(data)->width;
}

std::uint32_t pictureHeight(void* data) {
    return static_cast<PictureData*>(data)->height;
}

// Draws nothing until a picture has been shown. The sRGB framebuffer is switched off so the bytes
// reach the target unconverted, and its previous state is restored afterwards.
void pictureRender(void* data, gs_effect_t*) {
    auto* d = static_cast<PictureData*>(data);
    if (d->texture == nullptr) return;
    gs_effect_t* effect = obs_get_base_effect(OBS_EFFECT_DEFAULT);
    const bool previous = gs_framebuffer_srgb_enabled();
    gs_enable_framebuffer_srgb(false);
    gs_effect_set_texture(gs_effect_get_param_by_name(effect, "image"), d->texture);
    while (gs_effect_loop(effect, "Draw")) gs_draw_sprite(d->texture, 0, 0, 0);
    gs_enable_framebuffer_srgb(previous);
}

// CUSTOM_DRAW makes OBS leave the drawing to pictureRender, which picks the default effect itself.
// The id must match the one PictureSource passes to obs_source_create_private.
void registerPictureSource() {
    obs_source_info info = {};
    info.id = "vyrfx_test_pictures";
    info.type = OBS_SOURCE_TYPE_INPUT;
    info.output_flags = OBS_SOURCE_VIDEO | OBS_SOURCE_CUSTOM_DRAW;
    info.get_name = pictureName;
    info.create = pictureCreate;
    info.destroy = pictureDestroy;
    info.get_width = pictureWidth;
    info.get_height = pictureHeight;
    info.video_render = pictureRender;
    obs_register_source(&info);
}

// ---- OBS itself ---------------------------------------------------------------------------

struct Core {
    // Set by the first requireObs so that start runs only once per process, even if it failed.
    bool attempted = false;
    // Empty on success. Otherwise it holds start's message, so every later test fails with the
    // same reason.
    std::string error;
    std::string moduleDir;
};

// A function-local static, built on first use and shared by all helpers and the global
// environment.
Core& core() {
    static Core state;
    return state;
}

// Where OBS's plug-ins keep their configuration: beside the module folder, the test's own.
std::string configDirOf(const Core& c) {
    return c.moduleDir + "-config";
}

// Removes the process's module and configuration folders and stops its private Xvfb.
void removeProcessFiles(const Core& c) {
    if (!c.moduleDir.empty()) {
        std::filesystem::remove_all(c.moduleDir);
        std::filesystem::remove_all(configDirOf(c));
    }
    fxtest::stopPrivateXvfb();
}

class ObsEnvironment : public ::testing::Environment {
  public:
    // OBS is shut down only if start succeeded. The process folders and Xvfb are removed in every
    // case, including a failed start.
    void TearDown() override {
        Core& c = core();
        if (c.attempted && c.error.empty()) {
            // What the tests released is destroyed before OBS is (see countGlObjects).
            letFramesPass(2);
            obs_wait_for_destroy_queue();
            obs_shutdown();
        }
        removeProcessFiles(c);
    }
};

// Registered during static initialisation, so gtest calls TearDown once after all tests. gtest
// takes ownership of the environment object.
[[maybe_unused]] ::testing::Environment* const registeredEnvironment =
    ::testing::AddGlobalTestEnvironment(new ObsEnvironment);

// The module folder the plug-in searches: the built module, a library without plugMain and a
// module with two inputs (and "Copy" when the environment asks for it).
std::string makeModuleFolder() {
    namespace fs = std::filesystem;
    // The process id in the name keeps processes that run at the same time apart. Removing first
    // clears anything left by an earlier process that had the same id.
    const fs::path dir =
        fs::path(testing::TempDir()) / ("vyrfx-obs-modules-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::create_symlink(VYRFX_OBS_TEST_MODULE_PATH, dir / "VyrFXWisptrail.so");
    fs::create_symlink(VYRFX_OBS_NOT_A_PLUGIN_PATH, dir / "not-a-plugin.so");
    fs::create_symlink(VYRFX_OBS_TWO_INPUTS_PATH, dir / "two-inputs.so");
    // A test in a child process of its own may ask for the copy-only module beside them.
    if (std::getenv(kWithCopyModule) != nullptr) {
        fs::create_symlink(VYRFX_OBS_COPY_MODULE_PATH, dir / "Copy.so");
    }
    return dir.string();
}

// Base and output sizes are equal, so OBS never scales the canvas. start asks for RGBA output;
// useCanvas asks for NV12.
obs_video_info videoInfo(std::uint32_t fpsNum, std::uint32_t fpsDen, std::uint32_t width,
                         std::uint32_t height, video_format format = VIDEO_FORMAT_RGBA) {
    obs_video_info video = {};
    video.graphics_module = "libobs-opengl";
    video.fps_num = fpsNum;
    video.fps_den = fpsDen;
    video.base_width = video.output_width = width;
    video.base_height = video.output_height = height;
    video.output_format = format;
    video.colorspace = VIDEO_CS_SRGB;
    video.range = VIDEO_RANGE_FULL;
    video.scale_type = OBS_SCALE_BICUBIC;
    video.gpu_conversion = true;
    return video;
}

int resetVideo(obs_video_info& video) {
    return obs_reset_video(&video);
}

std::string start(Core& c) {
    // The module steps its clock by one frame of 30 per second, as wisptrail-render --fps 30
    // makes it step, so that both draw the same frames.
    char step[32];
    // %.17g prints enough digits for the value to read back as the same double.
    std::snprintf(step, sizeof step, "%.17g", 1.0 / 30.0);
    setenv("FXVYR_FIXED_DT", step, 1);
    c.moduleDir = makeModuleFolder();
    // The variables are set before the plug-in is opened below, so they are already in the
    // environment when it loads.
    setenv("FFGL_PLUGIN_PATH", c.moduleDir.c_str(), 1);
    setenv("FFGL_PLUGIN_SYSTEM_PATH", "", 1);

    std::string error;
    if (!fxtest::startPrivateXvfb(error)) return error;
    // The display is opened and given to OBS before obs_reset_video, which creates the OpenGL
    // context on it.
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return "cannot open the private Xvfb display";
    base_set_log_handler(logHandler, nullptr);
    // OBS's plug-ins keep their configuration in the test's own folder.
    const std::string configDir = configDirOf(c);
    std::filesystem::create_directories(configDir);
    // Any earlier failure returns its message at once, and the later steps are not tried.
    if (!obs_startup("en-US", configDir.c_str(), nullptr)) return "obs_startup failed";
    obs_set_nix_platform(OBS_NIX_PLATFORM_X11_EGL);
    obs_set_nix_platform_display(display);
    // OBS's audio as a user's OBS mixes it (sources that play music need it); no device.
    obs_audio_info audio = {};
    audio.samples_per_sec = 48000;
    audio.speakers = SPEAKERS_STEREO;
    if (!obs_reset_audio(&audio)) return "OBS cannot start its audio (obs_reset_audio failed)";
    // A 320x240 canvas at 30 fps. Tests that need another size or rate call useCanvas.
    obs_video_info video = videoInfo(30, 1, 320, 240);
    const int reset = resetVideo(video);
    if (reset != OBS_VIDEO_SUCCESS) {
        return "OBS cannot start its OpenGL video on the private Xvfb (obs_reset_video answered " +
               std::to_string(reset) + ")";
    }
    obs_module_t* plugin = nullptr;
    const int opened = obs_open_module(&plugin, VYRFX_OBS_PLUGIN_PATH, VYRFX_OBS_PLUGIN_DATA_DIR);
    if (opened != MODULE_SUCCESS) {
        return "OBS cannot open the plug-in " VYRFX_OBS_PLUGIN_PATH " (answer " +
               std::to_string(opened) + ")";
    }
    if (!obs_init_module(plugin)) return "the plug-in's obs_module_load failed";
    // Registered after the plug-in has loaded, so the picture source exists before any test
    // creates one.
    registerPictureSource();
    return {};
}

// The filter draws once per OBS frame time: a source drawn twice with the same frame time shows
// its last picture again. OBS's video thread moves the frame time on its own clock, and it may
// move while a source is being drawn, so the filter may have seen the time read before a draw or
// a later one. `lastSeen` is the time read after the last draw: waiting until the frame time has
// passed it guarantees a frame time the filter has not seen, however late or early OBS runs.
std::uint64_t lastSeen = 0;

// Polls every 2 ms. It returns only once OBS has moved its frame time past the last draw.
void waitForNextFrame() {
    while (obs_get_video_frame_time() <= lastSeen) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Records the frame time after a draw, so the next waitForNextFrame waits for a newer one.
void drawn() {
    lastSeen = obs_get_video_frame_time();
}

}  // namespace

// Counts changes of the frame time rather than elapsed time. For example, count 2 returns after
// two distinct updates, however long OBS takes.
void letFramesPass(int count) {
    std::uint64_t previous = obs_get_video_frame_time();
    for (int i = 0; i < count; ++i) {
        std::uint64_t now = previous;
        while (now == previous) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            now = obs_get_video_frame_time();
        }
        previous = now;
    }
}

::testing::AssertionResult requireObs() {
    Core& c = core();
    if (!c.attempted) {
        c.attempted = true;
        c.error = start(c);
    }
    if (!c.error.empty()) {
        return ::testing::AssertionFailure()
               << "these tests need OBS's OpenGL renderer on a private Xvfb display and cannot "
                  "have it: "
               << c.error << " (they fail rather than skip)";
    }
    return ::testing::AssertionSuccess();
}

bool inChild(const char* marker) {
    return std::getenv(marker) != nullptr;
}

// Runs this same executable again, filtered to the current test and with marker=1 added, so
// inChild(marker) is true in the child. environment is taken by value, so adding the marker leaves
// the caller's list unchanged.
ProcessResult runThisTestInChild(const char* marker, std::vector<std::string> environment) {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    environment.push_back(std::string(marker) + "=1");
    return runProcess(
        {std::filesystem::read_symlink("/proc/self/exe").string(),
         std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name()},
        environment);
}

// std::_Exit runs no destructors and no atexit handlers, so the global TearDown never runs. That
// is why the streams are flushed and the folders and Xvfb removed here by hand. OBS itself is not
// shut down.
void exitAfterShutdown(int code) {
    std::fflush(stdout);
    std::fflush(stderr);
    removeProcessFiles(core());
    std::_Exit(code);
}

::testing::AssertionResult useCanvas(std::uint32_t fpsNum, std::uint32_t fpsDen,
                                     std::uint32_t width, std::uint32_t height) {
    const ::testing::AssertionResult obs = requireObs();
    if (!obs) return obs;
    // Each call resets the video again with NV12 output, replacing the canvas set up by start.
    obs_video_info video = videoInfo(fpsNum, fpsDen, width, height, VIDEO_FORMAT_NV12);
    const int reset = resetVideo(video);
    if (reset != OBS_VIDEO_SUCCESS) {
        return ::testing::AssertionFailure()
               << "OBS cannot change its canvas (obs_reset_video answered " << reset << ")";
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult requireObsPlugins() {
    const ::testing::AssertionResult obs = requireObs();
    if (!obs) return obs;
    // The static lambda runs once per process. It stops at the first plug-in that fails, and that
    // error is returned on every later call.
    static std::string error = [] {
        for (const char* name : {"image-source", "obs-ffmpeg", "text-freetype2", "obs-filters"}) {
            const std::string binary =
                std::string(VYRFX_SYSTEM_OBS_PLUGIN_DIR) + "/" + name + ".so";
            const std::string data = std::string(VYRFX_SYSTEM_OBS_PLUGIN_DATA_DIR) + "/" + name;
            obs_module_t* plugin = nullptr;
            const int opened = obs_open_module(&plugin, binary.c_str(), data.c_str());
            if (opened != MODULE_SUCCESS) {
                return "OBS cannot open its plug-in " + binary + " (answer " +
                       std::to_string(opened) + "; bash scripts/install-deps.sh installs it)";
            }
            if (!obs_init_module(plugin)) return "OBS's plug-in " + binary + " did not load";
        }
        return std::string();
    }();
    if (error.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << error;
}

// Must be called after requireObs succeeds. glGetIntegerv is looked up through EGL inside OBS's
// graphics context, so it answers for OBS's own context.
std::pair<int, int> openGlVersion() {
    using GetFn = void (*)(GLenum, GLint*);
    GLint major = 0, minor = 0;
    obs_enter_graphics();
    auto getIntegerv = reinterpret_cast<GetFn>(eglGetProcAddress("glGetIntegerv"));
    getIntegerv(0x821B, &major);  // GL_MAJOR_VERSION
    getIntegerv(0x821C, &minor);  // GL_MINOR_VERSION
    obs_leave_graphics();
    return {major, minor};
}

std::vector<std::string> logLines() {
    std::lock_guard<std::mutex> guard(logLock);
    return logged;
}

// A private source: it belongs to no scene and is only drawn when a helper renders it. The
// settings carry the size that pictureCreate reads.
PictureSource::PictureSource(int width, int height) {
    obs_data_t* settings = obs_data_create();
    obs_data_set_int(settings, "width", width);
    obs_data_set_int(settings, "height", height);
    source_ = obs_source_create_private("vyrfx_test_pictures", "pictures", settings);
    obs_data_release(settings);
}

PictureSource::~PictureSource() {
    obs_source_release(source_);
    // Waiting on the destroy queue means the destruction the release queued, including
    // pictureDestroy, has finished before the next test.
    obs_wait_for_destroy_queue();
}

// A texture of another size is destroyed and made again. One of the same size is refilled in
// place, with a row pitch of four bytes per RGBA pixel. The size OBS reports stays whatever width
// and height say.
void PictureSource::show(const render::Image& picture) {
    auto* d = static_cast<PictureData*>(obs_obj_get_data(source_));
    obs_enter_graphics();
    const auto w = static_cast<std::uint32_t>(picture.width);
    const auto h = static_cast<std::uint32_t>(picture.height);
    if (d->texture != nullptr &&
        (gs_texture_get_width(d->texture) != w || gs_texture_get_height(d->texture) != h)) {
        gs_texture_destroy(d->texture);
        d->texture = nullptr;
    }
    if (d->texture == nullptr) {
        const std::uint8_t* rows = picture.rgba.data();
        // GS_DYNAMIC allows the later gs_texture_set_image updates.
        d->texture = gs_texture_create(w, h, GS_RGBA, 1, &rows, GS_DYNAMIC);
    } else {
        gs_texture_set_image(d->texture, picture.rgba.data(), w * 4u, false);
    }
    obs_leave_graphics();
}

void PictureSource::resize(int width, int height) {
    // Directly: OBS applies a video source's update only at its next tick.
    auto* d = static_cast<PictureData*>(obs_obj_get_data(source_));
    d->width = static_cast<std::uint32_t>(width);
    d->height = static_cast<std::uint32_t>(height);
}

// Frame f is drawn at f/30 seconds to match the 30 fps clock; for example, frame 45 is drawn at
// 1.5 s.
std::vector<render::Image> demoFrames(int count, int width, int height) {
    std::vector<render::Image> frames(static_cast<std::size_t>(count));
    for (int f = 0; f < count; ++f) {
        render::drawDemoFrame(f / 30.0, width, height, render::DemoScreen::Transparent,
                              frames[static_cast<std::size_t>(f)]);
    }
    return frames;
}

// Calls before(f) ahead of each frame so a test can change settings at an exact frame. Each output
// comes from renderFrame, which waits for a new frame time.
std::vector<render::Image> run(PictureSource& source, const std::vector<render::Image>& input,
                               const std::function<void(int)>& before) {
    std::vector<render::Image> out;
    for (std::size_t f = 0; f < input.size(); ++f) {
        before(static_cast<int>(f));
        source.show(input[f]);
        out.push_back(renderFrame(source.get()));
    }
    return out;
}

std::vector<render::Image> run(PictureSource& source, const std::vector<render::Image>& input,
                               obs_source_t* filter, int pressAt, const char* button) {
    // Only the frame whose index equals pressAt triggers the button. With a pressAt outside the
    // range, no button is pressed at all.
    return run(source, input, [&](int f) {
        if (f == pressAt) pressButton(filter, button);
    });
}

// Returns the source and its filter chain as OBS would draw them at a fresh frame time. The image
// has the size the source reports at that moment.
render::Image renderFrame(obs_source_t* source) {
    waitForNextFrame();
    const std::uint32_t w = obs_source_get_width(source);
    const std::uint32_t h = obs_source_get_height(source);
    render::Image out;
    out.resize(static_cast<int>(w), static_cast<int>(h));
    obs_enter_graphics();
    gs_texrender_t* target = gs_texrender_create(GS_RGBA, GS_ZS_NONE);
    gs_stagesurf_t* stage = gs_stagesurface_create(w, h, GS_RGBA);
    if (gs_texrender_begin(target, w, h)) {
        vec4 clear;
        vec4_zero(&clear);
        // Clears to all zeros, transparent black, so pixels the source leaves untouched read back
        // as zero.
        gs_clear(GS_CLEAR_COLOR, &clear, 0.0f, 0);
        gs_ortho(0.0f, static_cast<float>(w), 0.0f, static_cast<float>(h), -100.0f, 100.0f);
        gs_blend_state_push();
        // With ONE/ZERO the source's pixels replace the target's instead of blending with the
        // cleared background.
        gs_blend_function(GS_BLEND_ONE, GS_BLEND_ZERO);
        obs_source_video_render(source);
        gs_blend_state_pop();
        gs_texrender_end(target);
        gs_stage_texture(stage, gs_texrender_get_texture(target));
        std::uint8_t* data = nullptr;
        std::uint32_t lineSize = 0;
        if (gs_stagesurface_map(stage, &data, &lineSize)) {
            // Copies row by row because the staging surface's lineSize may be wider than w*4
            // bytes. Only the first w*4 bytes of each row are image data.
            for (std::uint32_t y = 0; y < h; ++y) {
                std::copy(data + y * lineSize, data + y * lineSize + w * 4u,
                          out.rgba.begin() + static_cast<std::ptrdiff_t>(y * w * 4u));
            }
            gs_stagesurface_unmap(stage);
        }
    }
    gs_stagesurface_destroy(stage);
    gs_texrender_destroy(target);
    obs_leave_graphics();
    drawn();
    return out;
}

namespace {

// One GL query. count is how many values it adds to GlStateProbe's vector, and isEnabled selects
// glIsEnabled instead of a get call.
struct StateQuery {
    GLenum name;
    int count;  // values
    int unit;   // texture unit to select first, -1 none
    bool isEnabled;
    const char* label;
};

// The order here fixes the layout of GlStateProbe::after's vector, and name walks the same list.
// The fixed part gives 34 values. The loop adds 23 entries: two for unit 0, because its 2D binding
// is not queried, and three for each of units 1 to 7, one value each. That makes 57 values in all.
std::vector<StateQuery> stateQueries() {
    std::vector<StateQuery> q = {
        {0x8CA6, 1, -1, false, "GL_DRAW_FRAMEBUFFER_BINDING"},
        {0x8CAA, 1, -1, false, "GL_READ_FRAMEBUFFER_BINDING"},
        {GL_VIEWPORT, 4, -1, false, "GL_VIEWPORT"},
        {0x8B8D, 1, -1, false, "GL_CURRENT_PROGRAM"},
        {0x85B5, 1, -1, false, "GL_VERTEX_ARRAY_BINDING"},
        {0x8894, 1, -1, false, "GL_ARRAY_BUFFER_BINDING"},
        {0x8895, 1, -1, false, "GL_ELEMENT_ARRAY_BUFFER_BINDING"},
        {0x88EF, 1, -1, false, "GL_PIXEL_UNPACK_BUFFER_BINDING"},
        {0x88ED, 1, -1, false, "GL_PIXEL_PACK_BUFFER_BINDING"},
        {0x84E0, 1, -1, false, "GL_ACTIVE_TEXTURE"},
        {GL_BLEND, 1, -1, true, "GL_BLEND"},
        {0x80C9, 1, -1, false, "GL_BLEND_SRC_RGB"},
        {0x80C8, 1, -1, false, "GL_BLEND_DST_RGB"},
        {0x80CB, 1, -1, false, "GL_BLEND_SRC_ALPHA"},
        {0x80CA, 1, -1, false, "GL_BLEND_DST_ALPHA"},
        {0x8009, 1, -1, false, "GL_BLEND_EQUATION_RGB"},
        {0x883D, 1, -1, false, "GL_BLEND_EQUATION_ALPHA"},
        {GL_CULL_FACE, 1, -1, true, "GL_CULL_FACE"},
        {GL_CULL_FACE_MODE, 1, -1, false, "GL_CULL_FACE_MODE"},
        {GL_FRONT_FACE, 1, -1, false, "GL_FRONT_FACE"},
        {GL_SCISSOR_TEST, 1, -1, true, "GL_SCISSOR_TEST"},
        {GL_DEPTH_TEST, 1, -1, true, "GL_DEPTH_TEST"},
        {GL_DEPTH_WRITEMASK, 1, -1, false, "GL_DEPTH_WRITEMASK"},
        {GL_STENCIL_TEST, 1, -1, true, "GL_STENCIL_TEST"},
        {0x8DB9, 1, -1, true, "GL_FRAMEBUFFER_SRGB"},
        {GL_COLOR_WRITEMASK, 4, -1, false, "GL_COLOR_WRITEMASK"},
        {GL_UNPACK_ALIGNMENT, 1, -1, false, "GL_UNPACK_ALIGNMENT"},
        {GL_PACK_ALIGNMENT, 1, -1, false, "GL_PACK_ALIGNMENT"},
    };
    for (int unit = 0; unit < 8; ++unit) {
        if (unit > 0) q.push_back({GL_TEXTURE_BINDING_2D, 1, unit, false, "GL_TEXTURE_BINDING_2D"});
        q.push_back({0x8C1D, 1, unit, false, "GL_TEXTURE_BINDING_2D_ARRAY"});
        q.push_back({0x8919, 1, unit, false, "GL_SAMPLER_BINDING"});
    }
    return q;
}

}  // namespace

// target_ is created lazily by after and freed here under the graphics lock. gs_texrender_destroy
// is called even if it was never created.
GlStateProbe::~GlStateProbe() {
    obs_enter_graphics();
    gs_texrender_destroy(target_);
    obs_leave_graphics();
}

// Draws the source with the picture and reads GL state before ending the texrender. State the
// filter leaves behind is seen while the probe's framebuffer is still bound.
std::vector<std::int64_t> GlStateProbe::after(PictureSource& source, const render::Image& picture) {
    source.show(picture);
    waitForNextFrame();
    const std::uint32_t w = obs_source_get_width(source.get());
    const std::uint32_t h = obs_source_get_height(source.get());
    using GetFn = void (*)(GLenum, GLint*);
    using IsEnabledFn = GLboolean (*)(GLenum);
    using ActiveFn = void (*)(GLenum);
    std::vector<std::int64_t> state;
    obs_enter_graphics();
    auto getIntegerv = reinterpret_cast<GetFn>(eglGetProcAddress("glGetIntegerv"));
    auto isEnabled = reinterpret_cast<IsEnabledFn>(eglGetProcAddress("glIsEnabled"));
    auto activeTexture = reinterpret_cast<ActiveFn>(eglGetProcAddress("glActiveTexture"));
    // One texrender is kept and reset for every call instead of making a new one each time.
    if (target_ == nullptr) target_ = gs_texrender_create(GS_RGBA, GS_ZS_NONE);
    gs_texrender_t* target = target_;
    gs_texrender_reset(target);
    if (gs_texrender_begin(target, w, h)) {
        gs_ortho(0.0f, static_cast<float>(w), 0.0f, static_cast<float>(h), -100.0f, 100.0f);
        obs_source_video_render(source.get());
        // The active texture unit is saved once. Each per-unit query switches unit and then
        // switches back, so later queries and OBS see the original unit.
        GLint active = 0;
        getIntegerv(0x84E0, &active);
        for (const StateQuery& q : stateQueries()) {
            if (q.unit >= 0) activeTexture(static_cast<GLenum>(0x84C0 + q.unit));
            GLint values[4] = {0, 0, 0, 0};
            if (q.isEnabled) {
                values[0] = isEnabled(q.name);
            } else if (q.name == GL_COLOR_WRITEMASK || q.name == GL_DEPTH_WRITEMASK) {
                GLboolean b[4] = {0, 0, 0, 0};
                glGetBooleanv(q.name, b);
                for (int i = 0; i < 4; ++i) values[i] = b[i];
            } else {
                getIntegerv(q.name, values);
            }
            for (int i = 0; i < q.count; ++i) state.push_back(values[i]);
            if (q.unit >= 0) activeTexture(static_cast<GLenum>(active));
        }
        gs_texrender_end(target);
    }
    obs_leave_graphics();
    drawn();
    return state;
}

// Maps a vector index back to its query by adding up counts. For example, index 2 skips the two
// framebuffer bindings, which have count 1 each, and lands on the first of the viewport's four
// values: "GL_VIEWPORT[0]". An index past the last value gives "?".
std::string GlStateProbe::name(std::size_t index) {
    std::size_t at = 0;
    for (const StateQuery& q : stateQueries()) {
        if (index < at + static_cast<std::size_t>(q.count)) {
            std::string name = q.label;
            if (q.count > 1) name += "[" + std::to_string(index - at) + "]";
            if (q.unit >= 0) name += " on unit " + std::to_string(q.unit);
            return name;
        }
        at += static_cast<std::size_t>(q.count);
    }
    return "?";
}

// Returns null when the filter cannot be created, and then nothing is added. The caller owns the
// returned reference and gives it back through removeFilter.
obs_source_t* addFilter(obs_source_t* source, const char* id, obs_data_t* settings) {
    obs_source_t* filter = obs_source_create_private(id, "effect", settings);
    if (filter != nullptr) obs_source_filter_add(source, filter);
    return filter;
}

void removeFilter(obs_source_t* source, obs_source_t* filter) {
    obs_source_filter_remove(source, filter);
    obs_source_release(filter);
    // Waits until any destruction the release queued has finished, as the PictureSource destructor
    // does.
    obs_wait_for_destroy_queue();
}

// Builds the filter's property list afresh for each press. A key that is not in the list does
// nothing.
void pressButton(obs_source_t* filter, const char* key) {
    obs_properties_t* props = obs_source_properties(filter);
    obs_property_t* button = obs_properties_get(props, key);
    if (button != nullptr) obs_property_button_clicked(button, filter);
    obs_properties_destroy(props);
}

namespace {

// A QDoubleSpinBox's value: rounded to its decimals.
double roundedTo(double value, int decimals) {
    const double scale = std::pow(10.0, decimals);
    return std::round(value * scale) / scale;
}

}  // namespace

// Returns what the properties dialog would store if typed were entered while current is shown.
// Ints are rounded and clamped to the range. Floats are rounded to the spin box's decimals and
// clamped, then snapped to a slider position when the slider would move.
double typedIntoDialog(obs_property_t* prop, double current, double typed) {
    if (obs_property_get_type(prop) == OBS_PROPERTY_INT) {
        // A QSpinBox takes whole numbers in its range; its QSlider holds the same numbers.
        const double minimum = obs_property_int_min(prop), maximum = obs_property_int_max(prop);
        return std::clamp(std::round(typed), minimum, maximum);
    }
    const double minimum = obs_property_float_min(prop), maximum = obs_property_float_max(prop);
    const double step = obs_property_float_step(prop);
    // QDoubleSpinBox shows two decimals unless the step asks for more (at most eight).
    int decimals = 2;
    if (step < 1.0) {
        // Example: step 0.001 gives log10(1000)=3, plus 0.99 is 3.99, truncated to 3 decimals.
        // Step 0.1 gives 1.99, so 1, and the floor of 2 decimals applies.
        decimals = std::max(decimals, std::min(static_cast<int>(std::log10(1.0 / step) + 0.99), 8));
    }
    const auto spinBox = [&](double value) {
        return std::clamp(roundedTo(value, decimals), roundedTo(minimum, decimals),
                          roundedTo(maximum, decimals));
    };
    double value = spinBox(typed);
    if (obs_property_float_type(prop) == OBS_NUMBER_SLIDER) {
        // DoubleSlider: whole positions 0 .. (max - min) / step; the spin box's value moves the
        // slider to the nearest, and a slider that moved sets the spin box to its own value.
        const long positions = static_cast<long>((maximum - minimum) / step);
        const auto positionOf = [&](double v) {
            return std::clamp(std::lround((v - minimum) / step), 0L, positions);
        };
        const long position = positionOf(value);
        if (position != positionOf(current)) {
            value = spinBox((minimum / step + static_cast<double>(position)) * step);
        }
    }
    return value;
}

fxtest::GlObjectCounts countGlObjects() {
    // OBS's video thread holds a reference to every source while it ticks them: a source
    // released meanwhile is destroyed when that tick ends. Two frames later it is queued for
    // destruction at the latest.
    letFramesPass(2);
    obs_wait_for_destroy_queue();
    // Counting runs inside OBS's graphics context, so the EGL lookups and queries apply to the
    // context OBS draws with.
    obs_enter_graphics();
    const fxtest::GlObjectCounts counts = fxtest::countGlObjects(
        [](const char* name) { return reinterpret_cast<void*>(eglGetProcAddress(name)); });
    obs_leave_graphics();
    return counts;
}

std::vector<render::Image> renderedByTheTool(const std::vector<render::Image>& input,
                                             const std::vector<std::string>& arguments) {
    fxtest::TempDir dir("obs-tool");
    // Inputs are written as in/0000.png onwards. Outputs are read back from out/0001.png onwards,
    // that is, file f+1 for input f.
    const std::string in = dir.path() + "/in", out = dir.path() + "/out";
    std::filesystem::create_directories(in);
    std::filesystem::create_directories(out);
    std::string error;
    for (std::size_t f = 0; f < input.size(); ++f) {
        if (!render::writePng(render::formatPattern(in + "/%04d.png", static_cast<int>(f)),
                              input[f], error)) {
            ADD_FAILURE() << error;
            return {};
        }
    }
    // --fps 30 matches the fixed step start gives the module through FXVYR_FIXED_DT, so both paths
    // draw the same frames.
    std::vector<std::string> argv = {WISPTRAIL_RENDER_PATH,
                                     in + "/%04d.png",
                                     "--fps",
                                     "30",
                                     "-o",
                                     out + "/%04d.png",
                                     "-q",
                                     "--module",
                                     VYRFX_OBS_TEST_MODULE_PATH};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const ProcessResult rendered = runProcess(argv);
    // Any failure is reported with ADD_FAILURE and an empty vector is returned, so comparisons
    // against it fail too.
    if (rendered.exitCode != 0) {
        ADD_FAILURE() << rendered.output;
        return {};
    }
    std::vector<render::Image> frames(input.size());
    for (std::size_t f = 0; f < input.size(); ++f) {
        if (!render::readPng(render::formatPattern(out + "/%04d.png", static_cast<int>(f) + 1),
                             frames[f], error)) {
            ADD_FAILURE() << error;
            return {};
        }
    }
    return frames;
}

int largestDifference(const render::Image& a, const render::Image& b) {
    // Returns 256 for images that differ in size. That is one more than any byte difference can
    // reach, since 255 is the largest.
    if (a.width != b.width || a.height != b.height || a.rgba.size() != b.rgba.size()) return 256;
    int largest = 0;
    for (std::size_t i = 0; i < a.rgba.size(); ++i) {
        largest = std::max(largest, std::abs(int(a.rgba[i]) - int(b.rgba[i])));
    }
    return largest;
}

}  // namespace obstest
