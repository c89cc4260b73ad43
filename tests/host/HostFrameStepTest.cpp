// The host's frame step against the built module: the beat phase it sends (the steady tempo's
// or one given), the GL state it sets up before the module draws whatever the host left bound,
// events that last one frame, and frames that allocate nothing in the host.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "host/HostFrameStep.h"
#include "tests/host/PluginFixture.h"
#include "tests/support/AllocationCounter.h"

#ifndef GL_PIXEL_UNPACK_BUFFER_BINDING
#define GL_PIXEL_UNPACK_BUFFER_BINDING 0x88EF
#endif
#ifndef GL_STREAM_DRAW
#define GL_STREAM_DRAW 0x88E0
#endif

namespace {

using hosttest::GlInstanceTest;

TEST(BarPhaseTest, FourBeatsABarFromTimeAndTempo) {
    struct Case {
        double seconds, bpm;
        float phase;
    };
    const Case cases[] = {
        {0.0, 120.0, 0.0f},     {0.5, 120.0, 0.25f},   {1.5, 120.0, 0.75f},
        {2.0, 120.0, 0.0f},     {2.5, 120.0, 0.25f},   {3.0, 60.0, 0.75f},
        {100.25, 240.0, 0.25f}, {1.0, 999.0, 0.1625f}, {7.0, 30.0, 0.875f},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(fxhost::barPhaseAt(c.seconds, c.bpm), c.phase, 1e-6)
            << c.seconds << " s at " << c.bpm << " bpm";
        const float phase = fxhost::barPhaseAt(c.seconds, c.bpm);
        EXPECT_TRUE(phase >= 0.0f && phase < 1.0f) << phase;
    }
}

TEST(HostFrameStepEventsTest, RaisedEventsAreKeptOnceAndWithinTheReservedRoom) {
    fxhost::HostFrameStep step;
    step.reserveEvents(2);
    EXPECT_TRUE(step.raiseEvent(7));
    EXPECT_TRUE(step.raiseEvent(7));  // the same press again
    EXPECT_TRUE(step.raiseEvent(3));
    EXPECT_FALSE(step.raiseEvent(9));  // no room: refused, not grown
    EXPECT_EQ(step.pendingEvents(), (std::vector<std::uint32_t>{7, 3}));

    fxhost::HostFrameStep none;
    EXPECT_FALSE(none.raiseEvent(0)) << "no room was reserved";
    EXPECT_TRUE(none.pendingEvents().empty());
}

class HostFrameStepTest : public GlInstanceTest {
  protected:
    fxhost::HostFrame frameAt(double seconds, double bpm) const {
        fxhost::HostFrame frame = fxhost::hostFrame(input, target);
        frame.seconds = seconds;
        frame.bpm = bpm;
        return frame;
    }

    GLint integer(GLenum name) const {
        GLint value = -1;
        gl().glGetIntegerv(name, &value);
        return value;
    }
};

TEST_F(HostFrameStepTest, TheTargetIsBoundWithItsViewportWhateverTheHostLeftBound) {
    // A host that last drew elsewhere: another framebuffer, a small viewport, a pixel buffer
    // still bound from an upload.
    fxhost::HostFramebuffer elsewhere = fxtest::makeFramebuffer(8, 8);
    GLuint pixelBuffer = 0;
    gl().glGenBuffers(1, &pixelBuffer);
    gl().glBindBuffer(GL_PIXEL_UNPACK_BUFFER, pixelBuffer);
    gl().glBufferData(GL_PIXEL_UNPACK_BUFFER, 4096, nullptr, GL_STREAM_DRAW);
    gl().glBindFramebuffer(GL_FRAMEBUFFER, elsewhere.framebuffer());
    gl().glViewport(2, 3, 5, 4);

    fxhost::HostFrameStep step;
    step.reserveEvents(description.parameters.size());
    ASSERT_TRUE(step.run(gl(), instance, frameAt(0.0, 0.0)));

    EXPECT_EQ(gl().glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(integer(GL_DRAW_FRAMEBUFFER_BINDING), static_cast<GLint>(target.framebuffer()));
    EXPECT_EQ(integer(GL_PIXEL_UNPACK_BUFFER_BINDING), 0);
    GLint viewport[4] = {-1, -1, -1, -1};
    gl().glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(std::vector<GLint>(viewport, viewport + 4),
              (std::vector<GLint>{0, 0, static_cast<GLint>(kWidth), static_cast<GLint>(kHeight)}));
    EXPECT_NE(fxtest::readRgba8(target.framebuffer(), 1, 1), std::vector<std::uint8_t>(4, 0))
        << "the module drew nothing into the target";
    EXPECT_EQ(fxtest::readRgba8(elsewhere.framebuffer(), 8, 8),
              std::vector<std::uint8_t>(8 * 8 * 4, 0));

    gl().glDeleteBuffers(1, &pixelBuffer);
    elsewhere.release(gl());
}

TEST_F(HostFrameStepTest, AnEventLastsOneFrameAndFramesAllocateNothing) {
    const int freeze = description.find("Freeze Echo");
    ASSERT_GE(freeze, 0);
    const auto freezeIndex = static_cast<std::uint32_t>(freeze);
    fxhost::HostFrameStep step;
    step.reserveEvents(description.parameters.size());
    ASSERT_TRUE(step.run(gl(), instance, frameAt(0.0, 128.0)));  // the module's first frame

    fxalloc::AllocationScope frames;
    bool allDrawn = true;
    for (int f = 1; f <= 30; ++f) {
        if (f % 7 == 0) {
            EXPECT_TRUE(step.raiseEvent(freezeIndex));
        }
        fxhost::HostFrame frame = frameAt(f / 30.0, f % 2 == 0 ? 128.0 : 0.0);
        frame.hasTime = f % 5 != 0;
        allDrawn = step.run(gl(), instance, frame) && allDrawn;
        EXPECT_TRUE(step.pendingEvents().empty()) << "frame " << f;
        EXPECT_EQ(instance.getFloat(freezeIndex), 0.0f) << "frame " << f;
    }
    EXPECT_TRUE(allDrawn);
    EXPECT_EQ(frames.count(), 0u) << "the host allocated during frames";
}

TEST_F(HostFrameStepTest, AGivenBarPhaseIsSentInsteadOfTheSteadyTempos) {
    // Three frames at the same times, the last with a bar phase just past a beat (beat 1.01:
    // the performer flashes) or well into it (beat 1.2); the steady tempo would send the same
    // phase to both.
    const int flash = description.find("Beat Flash");
    ASSERT_GE(flash, 0);
    auto lastPicture = [&](float lastPhase) {
        instance.deinstantiate();
        EXPECT_TRUE(instance.instantiate(host, {0, 0, kWidth, kHeight})) << instance.error();
        instance.setFloat(static_cast<std::uint32_t>(flash), 1.0f);
        fxhost::HostFrameStep step;
        const float phases[] = {0.1f, 0.2f, lastPhase};
        for (int f = 0; f < 3; ++f) {
            fxhost::HostFrame frame = frameAt(f / 60.0, 120.0);
            frame.barPhase = phases[f];
            EXPECT_TRUE(step.run(gl(), instance, frame));
        }
        return fxtest::readRgba8(target.framebuffer(), kWidth, kHeight);
    };
    EXPECT_NE(lastPicture(0.2525f), lastPicture(0.3f));
}

}  // namespace
