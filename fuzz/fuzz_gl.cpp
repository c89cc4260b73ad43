// libFuzzer target: instances driven with real GL in the headless context. Instantiations
// with any viewport, parameter changes of every kind, frames of random sizes from 1x1 to
// 2048x2048 with random hardware sizes (maxUV below and above 1), resizes, clock and beat
// nonsense, de-instantiations. After every frame the GL state must be the host's baseline;
// after every input no GL object of the module may be left and none deleted twice.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/FuzzInput.h"
#include "harness/Driver.h"
#include "harness/GlTracker.h"
#include "host/HeadlessGl.h"

namespace {

constexpr std::size_t kMaxInstances = 3;
constexpr int kMaxOps = 24;
constexpr int kMaxFrames = 8;
// Pixels drawn per input at most (input plus output areas), to keep runs fast on a CPU GL.
constexpr std::uint64_t kPixelBudget = 12u * 1024u * 1024u;

fxhost::HeadlessGl* context = nullptr;
rb::HostSurfaces* surfaces = nullptr;

struct Live {
    void* instance;
    std::uint32_t width;  // viewport the module keeps (0: as the input)
    std::uint32_t height;
};

[[noreturn]] void fault(const std::string& what) {
    std::fprintf(stderr, "fuzz_gl: %s\n", what.c_str());
    std::abort();
}

std::uint32_t side(rbfuzz::Reader& in) {
    switch (in.u8() % 8) {
        case 0:
            return 1;
        case 1:
            return 2048;
        case 2:
            return 1 + in.u8();
        default:
            return 1 + in.u16() % 2048;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Every frame a 60th of a second, so that an input runs the same way on every machine and
    // in every replay (read once, at the first frame; a value given from outside wins).
    setenv("FXVYR_FIXED_DT", "0.016666666666666666", 0);
    context = new fxhost::HeadlessGl();
    if (!context->create()) {
        std::fprintf(stderr, "fuzz_gl: no headless GL context: %s\n", context->error().c_str());
        std::abort();
    }
    surfaces = new rb::HostSurfaces(context->gl());
    rb::GlTracker::install();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    rbfuzz::Reader in(data, size);
    std::vector<Live> live;
    std::uint64_t pixels = 0;
    int frames = 0;
    const std::uint32_t count = rb::parameterCount();

    for (int op = 0; op < kMaxOps && !in.empty(); ++op) {
        Live* target = live.empty() ? nullptr : &live[in.u8() % live.size()];
        switch (in.u8() % 8) {
            case 0: {
                if (live.size() >= kMaxInstances) break;
                const std::uint32_t w = in.u8() % 4 == 0 ? 0 : side(in);
                const std::uint32_t h = in.u8() % 4 == 0 ? 0 : side(in);
                void* instance = rb::instantiate(w, h);
                if (instance == nullptr) fault("instantiation refused");
                live.push_back(Live{instance, w, h});
                break;
            }
            case 1: {
                if (target == nullptr) break;
                if (!rb::deinstantiate(target->instance)) fault("de-instantiation refused");
                live.erase(live.begin() + (target - live.data()));
                break;
            }
            case 2:
            case 3: {
                if (target == nullptr) break;
                for (int n = 1 + in.u8() % 4; n > 0; --n) {
                    rb::setFloat(target->instance, in.index(count), in.value());
                }
                break;
            }
            case 4:
            case 5: {
                if (target == nullptr || frames >= kMaxFrames) break;
                const std::uint32_t w = side(in), h = side(in);
                std::uint32_t hw = 0, hh = 0;
                switch (in.u8() % 4) {
                    case 0:
                        break;  // hardware size unknown
                    case 1:
                        hw = w;
                        hh = h;
                        break;  // exact
                    case 2:
                        hw = std::min<std::uint32_t>(2048, w + in.u16() % 512);
                        hh = std::min<std::uint32_t>(2048, h + in.u16() % 512);
                        break;
                    default:
                        hw = 1 + in.u16() % 2048;
                        hh = 1 + in.u16() % 2048;
                        break;
                }
                const int ow =
                    std::min<std::uint32_t>(2048, target->width != 0 ? target->width : w);
                const int oh =
                    std::min<std::uint32_t>(2048, target->height != 0 ? target->height : h);
                const std::uint64_t cost = std::uint64_t{std::max(w, hw)} * std::max(h, hh) +
                                           std::uint64_t(ow) * static_cast<std::uint64_t>(oh);
                if (pixels + cost > kPixelBudget) break;
                pixels += cost;
                ++frames;
                rb::Input input =
                    surfaces->makeInput(w, h, hw, hh, in.u8(), static_cast<float>(in.u8()) / 255.0f,
                                        static_cast<float>(in.u8()) / 255.0f);
                rb::Target output = surfaces->makeTarget(ow, oh);
                std::uint32_t answer = fxhost::kFfFail;
                const std::string mismatch =
                    surfaces->processChecked(target->instance, input, output, &answer);
                if (answer != fxhost::kFfSuccess) fault("frame refused");
                if (!mismatch.empty()) fault("GL state after a frame: " + mismatch);
                surfaces->release(input);
                surfaces->release(output);
                break;
            }
            case 6: {
                if (target == nullptr) break;
                target->width = in.u8() % 4 == 0 ? 0 : side(in);
                target->height = in.u8() % 4 == 0 ? 0 : side(in);
                if (rb::resize(target->instance, target->width, target->height) !=
                    fxhost::kFfSuccess) {
                    fault("resize refused");
                }
                break;
            }
            default: {
                if (target == nullptr) break;
                rb::setBeat(target->instance, in.value(), in.value());
                rb::setTime(target->instance, in.seconds());
                break;
            }
        }
    }
    for (const Live& l : live) {
        if (!rb::deinstantiate(l.instance)) fault("de-instantiation refused");
    }
    if (rb::GlTracker::live().total() != 0) fault("GL objects outlived their instances");
    if (rb::GlTracker::strayDeletes() != 0) fault("a GL name was deleted that was not live");
    if (rb::GlTracker::deadFramebufferBinds() != 0) fault("a deleted framebuffer was bound");
    return 0;
}
