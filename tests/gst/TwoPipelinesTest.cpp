// Two pipelines through the element in one process at once, each with its own GL context and
// GL thread, so that two instances of the module run on two threads together. Both are
// offline, so the module steps by one frame of their common rate, and each must hand back
// exactly the frames it hands back when it runs alone.
#include <gst/gl/gl.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/gst/GstTestSupport.h"

namespace {

using gsttest::Frame;
using gsttest::GlPipelineTest;
using gsttest::Pipeline;

constexpr int kFrames = 24;

std::string pipelineText(const char* pattern, const char* style, int echoes) {
    return std::string("videotestsrc num-buffers=") + std::to_string(kFrames) +
           " pattern=" + pattern +
           " ! video/x-raw,format=RGBA,width=64,height=48,framerate=30/1 ! glupload ! "
           "ffgl-vyr-fx-wisptrail name=fx style=\"" +
           style + "\" echoes=" + std::to_string(echoes) +
           " echo-delay=0.05 subject-key=\"Bright Subject\" beat-flash=true bpm=128 ! "
           "gldownload ! video/x-raw,format=RGBA ! appsink name=out";
}

// Keeps two pipelines in step: neither lets its element's output through for frame n + 1
// before the other has drawn frame n, so the two GL threads run the module side by side for
// the whole clip. Also keeps the GL context each element drew in.
class Lockstep {
  public:
    void attach(Pipeline& pipeline, int side) {
        sides_[side].owner = this;
        sides_[side].index = side;
        sides_[side].element = pipeline.element("fx");
        GstPad* pad = gst_element_get_static_pad(sides_[side].element, "src");
        gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, onBuffer, &sides_[side], nullptr);
        gst_object_unref(pad);
    }
    // The GL context of one side's element (null before its first frame); a new reference.
    GstGLContext* context(int side) {
        std::lock_guard<std::mutex> hold(lock_);
        return sides_[side].context != nullptr
                   ? static_cast<GstGLContext*>(gst_object_ref(sides_[side].context))
                   : nullptr;
    }
    ~Lockstep() {
        for (Side& side : sides_) {
            if (side.context != nullptr) gst_object_unref(side.context);
        }
    }

  private:
    struct Side {
        Lockstep* owner = nullptr;
        int index = 0;
        GstElement* element = nullptr;
        GstGLContext* context = nullptr;
        int drawn = 0;
    };

    static GstPadProbeReturn onBuffer(GstPad*, GstPadProbeInfo*, gpointer data) {
        auto* side = static_cast<Side*>(data);
        Lockstep& self = *side->owner;
        std::unique_lock<std::mutex> hold(self.lock_);
        if (side->context == nullptr)
            g_object_get(side->element, "context", &side->context, nullptr);
        ++side->drawn;
        self.changed_.notify_all();
        const Side& other = self.sides_[1 - side->index];
        // Bounded, so that a pipeline that stops early cannot hold the other forever.
        self.changed_.wait_for(hold, std::chrono::seconds(20),
                               [&] { return other.drawn >= side->drawn; });
        return GST_PAD_PROBE_OK;
    }

    std::mutex lock_;
    std::condition_variable changed_;
    Side sides_[2];
};

std::vector<Frame> runAlone(const std::string& description) {
    Pipeline pipeline(description);
    EXPECT_NE(pipeline.get(), nullptr) << pipeline.error();
    if (pipeline.get() == nullptr) return {};
    EXPECT_TRUE(pipeline.runToEnd()) << pipeline.error();
    return pipeline.frames();
}

TEST_F(GlPipelineTest, TwoPipelinesAtOnceEachGiveTheFramesTheyGiveAlone) {
    const std::string descriptions[2] = {pipelineText("ball", "Neon Trails", 6),
                                         pipelineText("smpte", "X-Ray", 3)};

    Pipeline first(descriptions[0]);
    Pipeline second(descriptions[1]);
    ASSERT_NE(first.get(), nullptr) << first.error();
    ASSERT_NE(second.get(), nullptr) << second.error();
    Lockstep lockstep;
    lockstep.attach(first, 0);
    lockstep.attach(second, 1);
    bool firstOk = false;
    std::thread other([&] { firstOk = first.runToEnd(); });
    const bool secondOk = second.runToEnd();
    other.join();
    ASSERT_TRUE(firstOk) << first.error();
    ASSERT_TRUE(secondOk) << second.error();

    GstGLContext* contexts[2] = {lockstep.context(0), lockstep.context(1)};
    ASSERT_NE(contexts[0], nullptr);
    ASSERT_NE(contexts[1], nullptr);
    EXPECT_NE(contexts[0], contexts[1]) << "the two pipelines shared one GL context and thread";
    gst_object_unref(contexts[0]);
    gst_object_unref(contexts[1]);

    const std::vector<Frame> together[2] = {first.frames(), second.frames()};
    for (int side = 0; side < 2; ++side) {
        SCOPED_TRACE(descriptions[side]);
        const std::vector<Frame> alone = runAlone(descriptions[side]);
        ASSERT_EQ(alone.size(), static_cast<std::size_t>(kFrames));
        ASSERT_EQ(together[side].size(), alone.size());
        for (std::size_t i = 0; i < alone.size(); ++i) {
            EXPECT_TRUE(together[side][i].width == alone[i].width &&
                        together[side][i].height == alone[i].height &&
                        together[side][i].rgba == alone[i].rgba)
                << "frame " << i << " differs when the other pipeline runs beside it";
        }
    }
    // Different clips and looks: equal frames above are no accident of equal pictures.
    EXPECT_FALSE(together[0].back().rgba == together[1].back().rgba);
}

}  // namespace
