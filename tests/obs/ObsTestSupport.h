// Support for the OBS filter tests: OBS's core started in this process with its OpenGL
// renderer on a private Xvfb, our plug-in loaded from the build (with the module folders the
// tests choose), a source of the test's own pictures, off-screen renders read back, and counts
// of the live GL objects in OBS's context.
#pragma once

#include <gtest/gtest.h>
#include <obs.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Image.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/GlObjectCensus.h"

namespace obstest {

// The filter the plug-in registers for the Vyr FX Wisptrail module: the id OBS offers for new
// filters (the settings' version 2), and the plain id of filters saved before the settings had
// a version.
constexpr const char* kFilterId = "ffgl_vyr_fx_wisptrail_v2";
constexpr const char* kUnversionedFilterId = "ffgl_vyr_fx_wisptrail";

// Set in a child process's environment: the plug-in also finds "Copy" (the test support's
// copy-only stand-in module, filter "ffgl_copy_v2"), which stops the process when it is
// deinitialised while an instance of it lives.
constexpr const char* kWithCopyModule = "VYRFX_OBS_TEST_WITH_COPY";

// Starts, once per process, the private Xvfb, OBS's core (video at 30 frames a second on the
// OpenGL renderer, a 320x240 canvas; audio at 48 kHz stereo, with no device) and the plug-in,
// whose module search sees the built module and two that it must skip. A failure names the
// reason: these tests never skip.
::testing::AssertionResult requireObs();

// Starts OBS (requireObs) and gives its canvas `fpsNum / fpsDen` frames a second at
// `width` x `height`, put out in NV12 (converted on the GPU, full range) as a user's OBS puts
// its frames out for an encoder; before any source of the test is made.
::testing::AssertionResult useCanvas(std::uint32_t fpsNum, std::uint32_t fpsDen,
                                     std::uint32_t width, std::uint32_t height);

// For a test that has shut OBS's core down itself (in a child process): removes what the
// process made (the module folder, the private Xvfb) and ends the process with `code`, without
// the test environment's tear-down, which would shut OBS down again.
[[noreturn]] void exitAfterShutdown(int code);

// OBS's own plug-ins that the tests use (its image, colour, media and text sources, its video
// filters), loaded from the system's OBS once per process; a failure names the plug-in.
::testing::AssertionResult requireObsPlugins();

// The OpenGL version of OBS's context (major, minor).
std::pair<int, int> openGlVersion();

// Returns once OBS's video thread has begun `count` more frames (and so ticked every source).
void letFramesPass(int count);

// Every line OBS logged so far.
std::vector<std::string> logLines();

// An OBS source that shows the picture it was last given (straight RGBA, top row first).
class PictureSource {
  public:
    PictureSource(int width, int height);
    ~PictureSource();
    PictureSource(const PictureSource&) = delete;
    PictureSource& operator=(const PictureSource&) = delete;

    obs_source_t* get() const { return source_; }
    void show(const render::Image& picture);
    // Changes the source's size (the next show() gives a picture of that size).
    void resize(int width, int height);

  private:
    obs_source_t* source_ = nullptr;
};

// `count` frames of the demo figure (moving, with its alpha matte) at 30 frames a second.
std::vector<render::Image> demoFrames(int count, int width, int height);

// Draws `source` (with its filters) off screen at its size, in the next OBS frame after the
// previous call's, and reads the picture back (straight RGBA, top row first).
render::Image renderFrame(obs_source_t* source);

// The frames `source` shows through its filters, one OBS frame each, for the pictures of
// `input`; `before(f)` runs before frame f is shown (a press, a change of settings).
std::vector<render::Image> run(PictureSource& source, const std::vector<render::Image>& input,
                               const std::function<void(int)>& before);
// ... pressing the button `button` of `filter` before frame `pressAt` (-1: never).
std::vector<render::Image> run(PictureSource& source, const std::vector<render::Image>& input,
                               obs_source_t* filter, int pressAt = -1,
                               const char* button = "Freeze Echo");

// Reads the GL state OBS finds right after drawing a source, into the same off-screen target
// each time.
class GlStateProbe {
  public:
    GlStateProbe() = default;
    ~GlStateProbe();
    GlStateProbe(const GlStateProbe&) = delete;
    GlStateProbe& operator=(const GlStateProbe&) = delete;

    // Shows `picture` on `source`, draws the source in the next OBS frame and reads the state
    // by glGet (the texture on unit 0, which the last draw binds, left out).
    std::vector<std::int64_t> after(PictureSource& source, const render::Image& picture);
    // The name of the state at `index` in that list.
    static std::string name(std::size_t index);

  private:
    gs_texrender_t* target_ = nullptr;
};

// The filter `id` on `source` with `settings`; released by the caller with removeFilter.
obs_source_t* addFilter(obs_source_t* source, const char* id, obs_data_t* settings);
void removeFilter(obs_source_t* source, obs_source_t* filter);

// Presses the button `key` of `filter`'s properties, as a user's click does.
void pressButton(obs_source_t* filter, const char* key);

// What OBS 29's properties dialog stores when a person types `typed` into the spin box of the
// number property `prop` (float or int, with or without a slider) that shows `current`, and
// leaves it: the spin box rounds to its decimals and keeps within the range, and the slider
// beside it, whose positions are whole steps from the minimum, moves to the nearest position
// and, when that is another than before, sends its own value back to the spin box (OBS's
// properties-view.cpp, AddFloat and AddInt, and double-slider.cpp).
double typedIntoDialog(obs_property_t* prop, double current, double typed);

// The live GL objects of each kind in OBS's context (after OBS has destroyed what it was asked
// to destroy).
fxtest::GlObjectCounts countGlObjects();

using fxtest::ProcessResult;
using fxtest::runProcess;

// For a test that needs an OBS of its own (OBS starts once a process): true in the child process
// runThisTestInChild() started with `marker`.
bool inChild(const char* marker);
// Runs the current test again, alone, in a child process of this test program, with
// `marker`=1 and `environment` ("NAME=value") added: what the child printed and how it ended.
ProcessResult runThisTestInChild(const char* marker, std::vector<std::string> environment = {});

// The frames wisptrail-render makes of `input` at 30 frames a second with the built module and
// `arguments` (its --set, --freeze-at ...). Fails the test (and returns none) when it cannot.
std::vector<render::Image> renderedByTheTool(const std::vector<render::Image>& input,
                                             const std::vector<std::string>& arguments);

// The largest difference of one channel between two pictures of the same size (256 when the
// sizes differ).
int largestDifference(const render::Image& a, const render::Image& b);

}  // namespace obstest
