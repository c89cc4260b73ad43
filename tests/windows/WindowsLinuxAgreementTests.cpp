// The Linux half of the Windows check: renders the same frame set with the Linux module through
// the Linux host and compares it with what the Windows DLL rendered under Wine (the
// windows.wine test writes those files first). Both must agree within 1/255 per channel, and
// the two modules must describe themselves to a host identically.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/GlTestSupport.h"
#include "tests/windows/FrameSet.h"
#include "tests/windows/ModuleDriver.h"

namespace {

// Set at build time: the Wine run writes parameters.txt and the frame files here before this test
// reads them, and the comparison summary is written back into the same folder.
const std::string kWineFrames = VYRFX_WINE_FRAMES_DIR;

class WindowsLinuxAgreement : public fxtest::GlTest {
  protected:
    void SetUp() override {
        fxtest::GlTest::SetUp();
        // If the GL fixture failed fatally, loading is skipped, so the context error is reported
        // rather than a second failure.
        if (HasFatalFailure()) return;
        std::string error;
        ASSERT_TRUE(module_.load(fxtest::modulePath(), error)) << error;
    }
    void TearDown() override { module_.unload(); }

    wintest::ModuleDriver module_;
};

TEST_F(WindowsLinuxAgreement, InformationAndParameterTablesAreIdentical) {
    std::string windows;
    std::string error;
    ASSERT_TRUE(wintest::readText(kWineFrames + "/parameters.txt", windows, error))
        << error << " (written by the windows.wine test)";
    const std::string onLinux = module_.describe();
    // Guards against two modules that agree only because both answer nothing; 26 is the count the
    // Wine tests also require of the DLL.
    ASSERT_NE(onLinux.find("parameters: 26\n"), std::string::npos) << onLinux;
    EXPECT_EQ(windows, onLinux);
}

TEST_F(WindowsLinuxAgreement, FramesAgreeWithinOneStepPerChannel) {
    std::string error;
    // Without the fixed step the effect's clock would follow the machine's time, and no frame
    // could be expected to match the Windows one.
    ASSERT_TRUE(wintest::fixedStepIsSet(error)) << error;
    constexpr int kTolerance = 1;
    int largest = 0;
    std::string largestWhere = "none";
    std::size_t compared = 0;
    // Starts empty, so the first scene has nothing to clash with; after that each scene's last
    // frame must differ from the previous scene's, which catches settings that change nothing.
    std::vector<std::uint8_t> previousLast;
    for (const wintest::Scene& scene : wintest::scenes()) {
        SCOPED_TRACE(scene.id);
        std::vector<std::vector<std::uint8_t>> frames;
        ASSERT_TRUE(wintest::renderScene(module_, gl(), scene, frames, error)) << error;
        ASSERT_EQ(frames.size(), static_cast<std::size_t>(scene.frames));
        EXPECT_NE(frames.front(), frames.back()) << "the Linux frames do not move";
        EXPECT_NE(frames.back(), previousLast) << "two scenes rendered the same picture";
        previousLast = frames.back();
        for (int f = 0; f < scene.frames; ++f) {
            const std::string name = wintest::frameFileName(scene, f);
            int width = 0;
            int height = 0;
            std::vector<std::uint8_t> windows;
            ASSERT_TRUE(wintest::readFrame(kWineFrames + "/" + name, width, height, windows, error))
                << error << " (written by the windows.wine test)";
            ASSERT_EQ(width, wintest::kFrameWidth);
            ASSERT_EQ(height, wintest::kFrameHeight);
            const std::vector<std::uint8_t>& onLinux = frames[static_cast<std::size_t>(f)];
            // Sizes are checked first because compareFrames walks both buffers with the same
            // width.
            ASSERT_EQ(windows.size(), onLinux.size());
            const wintest::FrameDifference d =
                wintest::compareFrames(windows, onLinux, wintest::kFrameWidth, kTolerance);
            EXPECT_EQ(d.overTolerance, 0u)
                << name << ": " << d.overTolerance << " channels differ by more than " << kTolerance
                << "/255; largest " << d.largest << " at (" << d.x << ", " << d.y << ") channel "
                << d.channel;
            // Only a strictly larger difference replaces the record, so a tie keeps the earliest
            // frame in scene order.
            if (d.largest > largest) {
                largest = d.largest;
                largestWhere = name + " (" + std::to_string(d.x) + ", " + std::to_string(d.y) +
                               ") channel " + std::to_string(d.channel);
            }
            ++compared;
        }
    }
    std::printf(
        "[compare] %zu frames of %dx%d compared; largest per-channel difference %d/255 "
        "(%s)\n",
        compared, wintest::kFrameWidth, wintest::kFrameHeight, largest, largestWhere.c_str());
    std::string summary = "frames " + std::to_string(compared) + "\nlargest " +
                          std::to_string(largest) + "\nwhere " + largestWhere + "\n";
    // Written with EXPECT so a missing folder marks the test failed without hiding the comparison
    // already reported above.
    EXPECT_TRUE(wintest::writeText(kWineFrames + "/comparison.txt", summary, error)) << error;
}

}  // namespace
