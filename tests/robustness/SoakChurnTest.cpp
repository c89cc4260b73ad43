// Long-running use as on stage: thousands of frames with the parameters moving every frame
// and the output resized every 100 frames, hundreds of instantiate/de-instantiate cycles, and
// many instances sharing one context. Throughout, the GL state after each frame is the
// baseline, the module's GL objects stay bounded and are all gone at the end, and the live
// heap of the module (with the harness around it) does not grow after warm-up.
//
// The heap is counted exactly, by the replaced operator new of this binary, for the code
// linked into it only: the GL driver's own allocations (LLVM's shader compiles, caches that
// depend on the machine and on the shader cache on disk) are not the module's. Resident
// memory, which the driver and the allocator move, is printed as a figure and not checked.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/robustness/RobustFixture.h"
#include "tests/support/AllocationCounter.h"

namespace rbtest {
namespace {

// Watches the live heap of this binary's code from a settle point on: a sample with more live
// bytes or blocks than at that point is growth.
class HeapWatch {
  public:
    // `step` names what a sample follows ("frame", "cycle").
    explicit HeapWatch(const char* step) : step_(step) {}

    void settle() {
        settled_ = fxalloc::ownHeap();
        settledResident_ = rb::residentBytes();
        armed_ = true;
    }
    void sample(int step) {
        if (!armed_) return;
        const fxalloc::HeapFigures now = fxalloc::ownHeap();
        if (now.liveBytes <= settled_.liveBytes &&
            now.liveAllocations <= settled_.liveAllocations) {
            return;
        }
        if (grownSamples_++ == 0) {
            firstGrownStep_ = step;
            firstGrown_ = now;
        }
    }
    int grownSamples() const { return grownSamples_; }

    // What grew, for the failure message.
    std::string growth() const {
        return "first after " + step_ + " " + std::to_string(firstGrownStep_) + ": " +
               std::to_string(firstGrown_.liveBytes) + " B in " +
               std::to_string(firstGrown_.liveAllocations) + " blocks against " +
               std::to_string(settled_.liveBytes) + " B in " +
               std::to_string(settled_.liveAllocations) + " blocks at warm-up";
    }

    // The figures: own live heap, the whole process's (the driver's included), resident memory.
    void report(const char* tag, int steps) const {
        const fxalloc::HeapFigures own = fxalloc::ownHeap();
        const fxalloc::HeapFigures process = fxalloc::processHeap();
        std::printf(
            "[ %s ] %d %ss; live heap of module and harness %llu B in %llu blocks after warm-up, "
            "%llu B in %llu blocks at end; whole process (driver included) %llu B live at end; "
            "resident %.1f MiB after warm-up, %.1f MiB at end\n",
            tag, steps, step_.c_str(), static_cast<unsigned long long>(settled_.liveBytes),
            static_cast<unsigned long long>(settled_.liveAllocations),
            static_cast<unsigned long long>(own.liveBytes),
            static_cast<unsigned long long>(own.liveAllocations),
            static_cast<unsigned long long>(process.liveBytes),
            static_cast<double>(settledResident_) / 1048576.0,
            static_cast<double>(rb::residentBytes()) / 1048576.0);
    }

  private:
    std::string step_;
    bool armed_ = false;
    fxalloc::HeapFigures settled_;
    std::size_t settledResident_ = 0;
    int grownSamples_ = 0;
    int firstGrownStep_ = -1;
    fxalloc::HeapFigures firstGrown_;
};

struct Lcg {
    std::uint32_t state;
    std::uint32_t next() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
    float unit() { return static_cast<float>(next() & 0xFFFFu) / 65535.0f; }
};

class SoakChurn : public RobustGlTest {};

TEST_F(SoakChurn, TwentyThousandFramesWithParameterChangesAndResizes) {
    constexpr int kFrames = 20000;
    // The module's heap holds still from the first pass through the sizes on; the driver's
    // caches, and with them resident memory, fill over the first few passes (about 8,000
    // frames here).
    constexpr int kWarmUp = 10000;
    // Output sizes, one per 100 frames in turn; 0 means "as the input".
    const int sizes[][2] = {{64, 36}, {96, 54},  {1, 1},  {160, 90},  {17, 3},
                            {0, 0},   {48, 128}, {0, 40}, {128, 128}, {33, 77}};
    const int sizeCount = static_cast<int>(sizeof sizes / sizeof sizes[0]);

    // Input 96x54 in a 128x64 texture (maxUV below 1), the performer moving between frames.
    std::vector<rb::Input> inputs;
    for (int i = 0; i < 8; ++i) {
        inputs.push_back(host().makeInput(96, 54, 128, 64, static_cast<std::uint32_t>(i),
                                          0.3f + 0.05f * static_cast<float>(i), 0.5f));
    }
    void* instance = rb::instantiate(64, 36);
    ASSERT_NE(instance, nullptr);
    rb::Target target = host().makeTarget(64, 36);

    Lcg rng{12345u};
    int refused = 0, stateFaults = 0, setFailures = 0;
    std::string firstStateFault;
    std::size_t liveAfterWarmUp = 0, liveMax = 0;
    HeapWatch heap("frame");
    for (int frame = 0; frame < kFrames; ++frame) {
        if (frame % 100 == 0) {
            const int* size = sizes[(frame / 100) % sizeCount];
            ASSERT_EQ(rb::resize(instance, static_cast<std::uint32_t>(size[0]),
                                 static_cast<std::uint32_t>(size[1])),
                      fxhost::kFfSuccess);
            host().release(target);
            target = host().makeTarget(size[0] != 0 ? size[0] : 96, size[1] != 0 ? size[1] : 54);
        }
        // One parameter per frame, in turn, to a value in and around its range; the freeze
        // event is pressed and released as the values fall.
        const std::uint32_t index = static_cast<std::uint32_t>(frame % kParamCount);
        const float value = -1.0f + 11.0f * rng.unit();
        if (rb::setFloat(instance, index, value) != fxhost::kFfSuccess) ++setFailures;

        std::uint32_t answer = fxhost::kFfFail;
        const std::string fault = host().processChecked(
            instance, inputs[static_cast<std::size_t>(frame / 3) % inputs.size()], target, &answer);
        if (answer != fxhost::kFfSuccess) ++refused;
        if (!fault.empty()) {
            if (stateFaults++ == 0)
                firstStateFault = "frame " + std::to_string(frame) + ": " + fault;
        }
        const std::size_t live = rb::GlTracker::live().total();
        if (live > liveMax) liveMax = live;
        if (frame == kWarmUp) {
            liveAfterWarmUp = live;
            heap.settle();
        }
        heap.sample(frame);
    }

    EXPECT_EQ(refused, 0);
    EXPECT_EQ(setFailures, 0) << "a finite value on a valid index must be taken";
    EXPECT_EQ(stateFaults, 0) << firstStateFault;
    // Two programs, one vertex array, one framebuffer per history layer: nothing piles up.
    EXPECT_EQ(liveAfterWarmUp, 2u + 1u + 48u);
    EXPECT_EQ(liveMax, 2u + 1u + 48u);
    heap.report("soak", kFrames);
    EXPECT_EQ(heap.grownSamples(), 0) << "the live heap grows frame after frame, " << heap.growth();

    EXPECT_TRUE(rb::deinstantiate(instance));
    host().release(target);
    for (rb::Input& in : inputs) host().release(in);
    expectNoModuleObjectsLeft();
}

TEST_F(SoakChurn, FiveHundredInstantiateDeinstantiateCycles) {
    constexpr int kCycles = 500;
    constexpr int kWarmUp = 50;
    rb::Input input = host().makeInput(64, 48, 64, 48, 7u);
    rb::Target target = host().makeTarget(64, 48);
    int failures = 0, stateFaults = 0, leftovers = 0;
    std::string firstFault;
    HeapWatch heap("cycle");
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        void* instance = rb::instantiate(64, 48);
        if (instance == nullptr) {
            ++failures;
            continue;
        }
        // Two frames: the history is allocated, captured and shown.
        for (int frame = 0; frame < 2; ++frame) {
            std::uint32_t answer = fxhost::kFfFail;
            const std::string fault = host().processChecked(instance, input, target, &answer);
            if (answer != fxhost::kFfSuccess) ++failures;
            if (!fault.empty() && stateFaults++ == 0) firstFault = fault;
        }
        if (!rb::deinstantiate(instance)) ++failures;
        if (rb::GlTracker::live().total() != 0) ++leftovers;
        if (cycle == kWarmUp) heap.settle();
        heap.sample(cycle);
    }
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(stateFaults, 0) << firstFault;
    EXPECT_EQ(leftovers, 0) << "GL objects outlived their instance";
    heap.report("churn", kCycles);
    EXPECT_EQ(heap.grownSamples(), 0) << "instances leave heap behind, " << heap.growth();
    host().release(target);
    host().release(input);
    expectNoModuleObjectsLeft();
}

// Sixteen instances with sixteen different settings, driven in turn in one context, each
// give, frame by frame, the pixels that the same instance gives when it runs alone.
TEST_F(SoakChurn, SixteenInstancesInTurnMatchEachRunAlone) {
    constexpr int kInstances = 16;
    constexpr int kFrames = 20;
    constexpr int kWidth = 48, kHeight = 32;
    std::vector<rb::Input> inputs;
    for (int i = 0; i < kFrames; ++i) {
        inputs.push_back(host().makeInput(kWidth, kHeight, 64, 32, static_cast<std::uint32_t>(i),
                                          0.25f + 0.025f * static_cast<float>(i), 0.45f));
    }
    auto configure = [](void* instance, int k) {
        rb::setFloat(instance, kStyle, static_cast<float>(k % 10));
        rb::setFloat(instance, kEchoes, static_cast<float>(1 + k % 8));
        rb::setFloat(instance, kEchoDelay, 0.03f + 0.02f * static_cast<float>(k));
        rb::setFloat(instance, kEchoFade, 0.06f * static_cast<float>(k));
        rb::setFloat(instance, kEchoOffsetX, k % 2 == 0 ? 0.05f : -0.03f);
        rb::setFloat(instance, kBackground, static_cast<float>(k % 6));
        rb::setFloat(instance, kSubjectKey, static_cast<float>((k / 2) % 6));
        rb::setFloat(instance, kBeatFlash, k % 3 == 0 ? 1.0f : 0.0f);
        rb::setFloat(instance, kMix, k == 5 ? 0.5f : 1.0f);
    };

    // All sixteen in turn, frame by frame.
    std::vector<void*> instances;
    std::vector<rb::Target> targets;
    std::vector<std::vector<std::vector<std::uint8_t>>> together(kInstances);
    for (int k = 0; k < kInstances; ++k) {
        instances.push_back(rb::instantiate(kWidth, kHeight));
        ASSERT_NE(instances.back(), nullptr) << "instance " << k;
        configure(instances.back(), k);
        targets.push_back(host().makeTarget(kWidth, kHeight));
    }
    for (int frame = 0; frame < kFrames; ++frame) {
        for (int k = 0; k < kInstances; ++k) {
            std::uint32_t answer = fxhost::kFfFail;
            const std::string fault = host().processChecked(
                instances[static_cast<std::size_t>(k)], inputs[static_cast<std::size_t>(frame)],
                targets[static_cast<std::size_t>(k)], &answer);
            ASSERT_EQ(answer, fxhost::kFfSuccess);
            ASSERT_EQ(fault, "") << "instance " << k << " frame " << frame;
            together[static_cast<std::size_t>(k)].push_back(
                host().readPixels(targets[static_cast<std::size_t>(k)]));
        }
    }
    EXPECT_EQ(rb::GlTracker::live().vertexArrays.size(), static_cast<std::size_t>(kInstances));
    for (int k = 0; k < kInstances; ++k) {
        EXPECT_TRUE(rb::deinstantiate(instances[static_cast<std::size_t>(k)]));
    }

    // Each alone, with the same settings and frames.
    bool someEchoesDiffer = false;
    for (int k = 0; k < kInstances; ++k) {
        void* alone = rb::instantiate(kWidth, kHeight);
        ASSERT_NE(alone, nullptr);
        configure(alone, k);
        const rb::Target& target = targets[static_cast<std::size_t>(k)];
        for (int frame = 0; frame < kFrames; ++frame) {
            ASSERT_EQ(host().process(alone, inputs[static_cast<std::size_t>(frame)], target),
                      fxhost::kFfSuccess);
            const std::vector<std::uint8_t> pixels = host().readPixels(target);
            const auto& mixed =
                together[static_cast<std::size_t>(k)][static_cast<std::size_t>(frame)];
            ASSERT_EQ(differingBytes(pixels, mixed), 0u) << "instance " << k << " frame " << frame;
            if (frame > 0 &&
                differingBytes(pixels, together[static_cast<std::size_t>(k)][0]) != 0) {
                someEchoesDiffer = true;
            }
        }
        EXPECT_TRUE(rb::deinstantiate(alone));
    }
    // The frames are not all alike, so equal pixels mean equal histories.
    EXPECT_TRUE(someEchoesDiffer);
    for (rb::Target& t : targets) host().release(t);
    for (rb::Input& in : inputs) host().release(in);
    expectNoModuleObjectsLeft();
}

}  // namespace
}  // namespace rbtest
