// The effect as a host runs it: the built module loaded through plugMain, a keyed white square
// moving one pixel per frame at a fixed 1/60 s step, and the output read back per frame.
// CTest runs this binary with FXVYR_FIXED_DT=0.016666667, so captures land on every second
// frame (0, 2, 4, ...) and echo slot k shows the square as it was 2 x d_k frames before the
// newest capture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "host/FfglAbi.h"
#include "host/Frames.h"
#include "host/HostFrameStep.h"
#include "host/PluginHost.h"
#include "tests/support/GlTestSupport.h"

namespace {

constexpr int kW = 256;
constexpr int kH = 16;
constexpr int kSquare = 4;  // square width in pixels
constexpr int kStartX = 8;  // square's left column on frame 0
constexpr int kRow = 8;     // the row that is inspected (the square covers rows 4..11)

class EchoEndToEndTest : public fxtest::GlTest {
  protected:
    void SetUp() override {
        fxtest::GlTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(fxtest::requireSixtiethStep());
        ASSERT_TRUE(host.load(fxtest::modulePath())) << host.error();
        ASSERT_TRUE(host.describe(description)) << host.error();
        target = fxtest::makeFramebuffer(kW, kH);
        ASSERT_NE(target.framebuffer(), 0u);
        gl().glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer());
        gl().glViewport(0, 0, kW, kH);
        ASSERT_TRUE(instance.instantiate(host, {0, 0, kW, kH})) << instance.error();
        ASSERT_TRUE(input.create(gl(), fxhost::PixelFormat::Rgba8, kW, kH, nullptr));
        // Red Pop over black: the performer is the fill colour, an echo of the white square
        // a dark grey (its photographic negative).
        set("Background", 1.0f);
        set("Style", 0.0f);
    }

    void TearDown() override {
        instance.deinstantiate();
        if (fxtest::sharedGl() != nullptr) {
            input.release(gl());
            target.release(gl());
        }
        host.unload();
    }

    void set(const char* name, float value) {
        const int index = description.find(name);
        ASSERT_GE(index, 0) << name;
        ASSERT_TRUE(instance.setFloat(static_cast<std::uint32_t>(index), value)) << name;
    }

    // Runs frame `frame`: the square at kStartX + frame, drawn into the host's target.
    void runFrame(int frame) {
        std::vector<std::uint8_t> pixels(kW * kH * 4, 0);
        for (int y = 4; y < 12; ++y) {
            for (int x = kStartX + frame; x < kStartX + frame + kSquare && x < kW; ++x) {
                for (int c = 0; c < 4; ++c) pixels[(y * kW + x) * 4 + c] = 255;
            }
        }
        input.upload(gl(), pixels.data());
        fxhost::HostFrame hostFrame = fxhost::hostFrame(input, target);
        hostFrame.hasTime = false;  // the module's clock takes the fixed step
        ASSERT_TRUE(step.run(gl(), instance, hostFrame)) << "frame " << frame;
    }

    // One letter per column of the inspected row: P performer (fill red), E echo (grey),
    // . black background, ? anything else.
    std::string row() {
        const std::vector<std::uint8_t> px = fxtest::readRgba8(target.framebuffer(), kW, kH);
        std::string out;
        for (int x = 0; x < kW; ++x) {
            const std::uint8_t* p = &px[(kRow * kW + x) * 4];
            const bool grey = p[0] == p[1] && p[1] == p[2];
            if (p[0] > 200 && p[1] < 40 && p[2] < 50) {
                out += 'P';
            } else if (grey && p[0] == 0) {
                out += '.';
            } else if (grey && p[0] >= 20 && p[0] <= 45) {
                out += 'E';
            } else {
                out += '?';
            }
        }
        return out;
    }

    // The expected row: the performer of `frame` and an echo of each of `echoFrames`.
    static std::string expected(int frame, const std::vector<int>& echoFrames) {
        std::string out(kW, '.');
        for (int e : echoFrames) {
            for (int x = kStartX + e; x < kStartX + e + kSquare && x < kW; ++x) out[x] = 'E';
        }
        for (int x = kStartX + frame; x < kStartX + frame + kSquare && x < kW; ++x) out[x] = 'P';
        return out;
    }

    fxhost::PluginHost host;
    fxhost::PluginDescription description;
    fxhost::PluginInstance instance;
    fxhost::HostFrameStep step;
    fxhost::HostFramebuffer target;
    fxhost::HostTexture input;
};

TEST_F(EchoEndToEndTest, EchoShowsTheSquareTheExpectedCapturesEarlier) {
    struct Case {
        float delay, echoes;
        std::vector<int> distance;  // captures per slot, from round(k x delay x 30)
    };
    const Case cases[] = {
        {0.22f, 1.0f, {7}},
        {0.1f, 1.0f, {3}},
        {0.1f, 2.0f, {3, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("delay " + std::to_string(c.delay) + ", echoes " + std::to_string(c.echoes));
        TearDown();
        SetUp();
        ASSERT_FALSE(HasFatalFailure());
        set("Echo Delay", c.delay);
        set("Echoes", c.echoes);
        const int far = 2 * c.distance.back();
        for (int frame = 0; frame <= far + 24; ++frame) {
            runFrame(frame);
            ASSERT_FALSE(HasFatalFailure());
            const int newest = frame - frame % 2;
            std::vector<int> echoes;
            if (frame >= 2) {
                for (int d : c.distance) {
                    // While the ring fills, a slot shows the oldest capture (frame 0).
                    echoes.push_back(std::max(0, newest - 2 * d));
                }
            }
            ASSERT_EQ(row(), expected(frame, echoes)) << "frame " << frame;
        }
    }
}

TEST_F(EchoEndToEndTest, FreezeHoldsTheEchoForTwoSeconds) {
    set("Echo Delay", 0.1f);  // 3 captures, 6 frames
    const int press = 30;
    for (int frame = 0; frame < press; ++frame) runFrame(frame);
    ASSERT_EQ(row(), expected(press - 1, {press - 2 - 6}));

    const int index = description.find("Freeze Echo");
    ASSERT_GE(index, 0);
    ASSERT_TRUE(instance.setFloat(static_cast<std::uint32_t>(index), 1.0f));
    // The newest capture before the press was frame 28; its echo is frame 22's square.
    for (int frame = press; frame < press + 118; ++frame) {
        runFrame(frame);
        if (frame == press) {
            ASSERT_TRUE(instance.setFloat(static_cast<std::uint32_t>(index), 0.0f));
        }
        ASSERT_EQ(row(), expected(frame, {press - 2 - 6})) << "frame " << frame;
    }
    // Two seconds after the press recording resumes and the echo follows the square again.
    for (int frame = press + 118; frame < press + 170; ++frame) runFrame(frame);
    const int last = press + 169;
    const std::string now = row();
    bool matched = false;
    for (int lag = 6; lag <= 8; ++lag) matched |= now == expected(last, {last - lag});
    EXPECT_TRUE(matched) << now;
}

}  // namespace
