// Support for the element tests: a private GStreamer setup (registry in the build folder, the
// plug-in from the build, no FFGL or clock variables from the caller's environment), a private
// Xvfb display for GStreamer's GL, pipelines whose frames come back to the test, and child
// processes (gst-inspect-1.0, gst-launch-1.0, wisptrail-render) run with their output kept.
#pragma once

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

namespace gsttest {

// Sets the environment for this process and its children and initialises GStreamer. Safe to
// call more than once.
void initGstreamer();

// Starts the private Xvfb once per process (DISPLAY then names it) and makes sure GStreamer can
// make a GL context on it. A failure names the reason: these tests never skip.
::testing::AssertionResult requireDisplayAndGl();

// Fixture for tests that run pipelines.
class GlPipelineTest : public ::testing::Test {
  protected:
    void SetUp() override;
};

// One picture, top row first, straight RGBA8 (as GStreamer's RGBA is).
struct Frame {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;

    const std::uint8_t* pixel(int x, int y) const {
        return &rgba[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                      static_cast<std::size_t>(x)) *
                     4u];
    }
};

// The frames of a still grey picture through the element with "Beat Flash" on on which the
// performer flashes: brighter than the frame before by far more than a fading flash changes.
std::vector<int> flashFrames(const std::vector<Frame>& frames);

// An element message's structure, kept after the message is gone.
using Structure = std::shared_ptr<const GstStructure>;

// A pipeline from gst-launch syntax whose appsink named "out" (caps RGBA in system memory)
// hands every frame back, and which keeps the element messages posted on its bus. Owns the
// pipeline.
class Pipeline {
  public:
    explicit Pipeline(const std::string& description);
    ~Pipeline();
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;

    // Null (with error()) when the description does not parse.
    GstElement* get() const { return pipeline_; }
    GstElement* element(const char* name) const;  // a new reference is NOT taken
    const std::string& error() const { return error_; }
    // The warning messages posted on the bus while runToEnd() waited.
    const std::vector<std::string>& warnings() const { return warnings_; }

    // Every wait below ends at an error message or the end of the stream as soon as it is
    // posted (false, with error() naming it), and otherwise after a hang guard far beyond any
    // real wait: a pipeline that fails never leaves a test waiting.

    // Plays to the end of the stream. False with error() naming the first error message.
    bool runToEnd();
    // Sets the state and waits for it; false with error() on failure.
    bool setState(GstState state);
    // Waits until `count` frames have come in; false with error().
    bool waitForFrames(std::size_t count);
    // Waits until `done()` (asked at least every 100 ms, from this thread) says true; false
    // with error() naming `what` when the wait ends otherwise.
    bool waitUntil(const std::function<bool()>& done, const std::string& what);

    // The frames so far (copied under the lock).
    std::vector<Frame> frames() const;
    std::size_t frameCount() const;
    // The element messages of structure `name` posted so far, in order.
    std::vector<Structure> elementMessages(const char* name) const;

  private:
    static GstFlowReturn onSample(GstElement* sink, gpointer self);
    static GstBusSyncReply onMessage(GstBus* bus, GstMessage* message, gpointer self);
    bool pollBus(GstClockTime timeout, bool untilEos);
    // An error or end-of-stream message already posted: true with error() naming it.
    bool ended(const std::string& what);

    GstElement* pipeline_ = nullptr;
    std::string error_;
    std::vector<std::string> warnings_;
    mutable GMutex lock_;
    GCond arrived_;
    std::vector<Frame> frames_;
    std::vector<Structure> messages_;
};

using fxtest::ProcessResult;
using fxtest::runProcess;

using fxtest::TempDir;

}  // namespace gsttest
