// libFuzzer target: the whole host interface through plugMain, without a GL context. The GL
// entry points are no-op stubs (shaders "compile", framebuffers are complete), so instances
// are instantiated and driven through every call a host can make: sequences of function
// codes with parameter indices around and beyond the count, every kind of float, texts of
// random bytes up to 10 KB, null records and well-formed ones, on the prototype and on live
// instances. No call ever gets an arbitrary pointer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/FuzzInput.h"
#include "tests/robustness/harness/Driver.h"
#include "tests/robustness/harness/GlTracker.h"

namespace {

using rb::call;
using rb::mixedP;
using rb::mixedU;

constexpr std::size_t kMaxInstances = 4;
// The history never exceeds this many texels on a side, whatever the host sends.
constexpr GLsizei kLongestHistorySide = 1280;
constexpr int kMaxOps = 96;

[[noreturn]] void fault(const char* what) {
    std::fprintf(stderr, "fuzz_plugmain: %s\n", what);
    std::abort();
}

// Reads a module-owned text to its end (ASan catches a text that is not terminated).
// A text answer is a readable string or null; the FF_FAIL value would be a wild address.
void touch(rb::Mixed answer) {
    if (reinterpret_cast<std::uintptr_t>(answer.PointerValue) == rb::kFail) {
        fault("FF_FAIL value as a text answer");
    }
    if (answer.PointerValue != nullptr) {
        volatile std::size_t n = std::strlen(static_cast<const char*>(answer.PointerValue));
        (void)n;
    }
}

void* pick(rbfuzz::Reader& in, const std::vector<void*>& live) {
    const std::uint8_t sel = in.u8();
    if (live.empty() || sel % 8 == 0) return nullptr;
    return live[sel % live.size()];
}

void stringQuery(rbfuzz::Reader& in, rb::UInt32 code, void* instance, rb::UInt32 count) {
    if (in.u8() % 5 == 0) {
        call(code, mixedP(nullptr), instance);
        return;
    }
    const rb::UInt32 room = in.u8() % 40;
    std::vector<char> buffer(room == 0 ? 1 : room, '\x7f');
    rb::GetString record{in.index(count),
                         {room == 0 && in.u8() % 2 ? nullptr : buffer.data(), room}};
    call(code, mixedP(&record), instance);
}

void frame(rbfuzz::Reader& in, void* instance) {
    rb::Texture texture{in.u16(), in.u16(), in.u16(), in.u16(), in.u8() % 4 == 0 ? 0u : in.u32()};
    rb::Texture* list[2] = {&texture, nullptr};
    rb::ProcessOpenGL record{1, list, in.u8()};
    switch (in.u8() % 6) {
        case 0:
            call(rb::kProcessOpenGL, mixedP(nullptr), instance);
            return;
        case 1:
            record.numInputTextures = 0;
            break;
        case 2:
            record.inputTextures = nullptr;
            break;
        case 3:
            list[0] = nullptr;
            break;
        case 4:
            record.numInputTextures = 1 + in.u8() % 2;
            list[1] = &texture;
            break;
        default:
            break;
    }
    call(rb::kProcessOpenGL, mixedP(&record), instance);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Every frame a 60th of a second, so that an input runs the same way on every machine and
    // in every replay (read once, at the first frame; a value given from outside wins).
    setenv("FXVYR_FIXED_DT", "0.016666666666666666", 0);
    rb::GlTracker::installStubs();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    rbfuzz::Reader in(data, size);
    std::vector<void*> live;
    const rb::UInt32 count = rb::parameterCount();
    if (count != 26) fault("parameter count");

    for (int op = 0; op < kMaxOps && !in.empty(); ++op) {
        void* instance = pick(in, live);
        switch (in.u8() % 16) {
            case 0: {  // index queries on the prototype (and on instances: they ignore it)
                static const rb::UInt32 codes[] = {4, 5, 6, 15, 31, 32, 43, 45, 47, 33, 10};
                const rb::UInt32 code = codes[in.u8() % (sizeof codes / sizeof codes[0])];
                const rb::UInt32 arg = code == 10 ? in.u8() : in.index(count);
                const rb::Mixed answer = call(code, mixedU(arg), in.u8() % 2 ? instance : nullptr);
                if (code == rb::kGetParameterName || code == rb::kGetPluginShortName) touch(answer);
                break;
            }
            case 1: {  // record queries
                switch (in.u8() % 5) {
                    case 0: {
                        rb::GetRange r{in.index(count), {0.0f, 0.0f}};
                        call(rb::kGetRange, in.u8() % 6 ? mixedP(&r) : mixedP(nullptr), nullptr);
                        break;
                    }
                    case 1:
                    case 2: {
                        rb::ElementRef r{in.index(count), in.index(12)};
                        const rb::UInt32 code = in.u8() % 2 ? rb::kGetParameterElementName
                                                            : rb::kGetParameterElementValue;
                        const rb::Mixed answer =
                            call(code, in.u8() % 6 ? mixedP(&r) : mixedP(nullptr), nullptr);
                        if (code == rb::kGetParameterElementName) touch(answer);
                        break;
                    }
                    case 3: {
                        rb::Thumbnail t{in.u32(), in.u32(), nullptr};
                        call(rb::kGetThumbnail, in.u8() % 6 ? mixedP(&t) : mixedP(nullptr),
                             nullptr);
                        break;
                    }
                    default:
                        stringQuery(in, rb::kGetParamGroup, nullptr, count);
                        break;
                }
                break;
            }
            case 2: {  // instantiate
                if (live.size() >= kMaxInstances) break;
                rb::Viewport viewport{in.u32(), in.u32(), in.u16(), in.u16()};
                rb::Mixed answer =
                    call(rb::kInstantiateGL, in.u8() % 8 ? mixedP(&viewport) : mixedP(nullptr));
                if (!rb::isFailedInstance(answer)) live.push_back(answer.PointerValue);
                break;
            }
            case 3: {  // de-instantiate
                if (live.empty()) break;
                const std::size_t at = in.u8() % live.size();
                if (call(rb::kDeInstantiateGL, mixedU(0), live[at]).UIntValue != rb::kSuccess) {
                    fault("de-instantiation refused");
                }
                live.erase(live.begin() + static_cast<std::ptrdiff_t>(at));
                break;
            }
            case 4:
            case 5: {  // float set, and the value read back
                const rb::UInt32 index = in.index(count);
                const float v = in.value();
                rb::SetParameter record{index, rb::mixedF(v)};
                const rb::UInt32 r =
                    call(rb::kSetParameter, in.u8() % 10 ? mixedP(&record) : mixedP(nullptr),
                         instance)
                        .UIntValue;
                if (r == rb::kSuccess && (v != v || v - v != 0.0f)) fault("non-finite value taken");
                if (r == rb::kSuccess && index >= count) fault("out-of-range index taken");
                call(rb::kGetParameter, mixedU(index), instance);  // float bits: no text here
                // Without an instance it is an instance operation refused with FF_FAIL.
                const rb::Mixed display = call(rb::kGetParameterDisplay, mixedU(index), instance);
                if (instance != nullptr) touch(display);
                break;
            }
            case 6: {  // text set: random bytes up to 10 KB
                const std::string text = in.bytes(10240);
                rb::SetParameter record{in.index(count),
                                        mixedP(in.u8() % 8 ? text.c_str() : nullptr)};
                call(rb::kSetParameter, mixedP(&record), instance);
                break;
            }
            case 7: {  // element value set
                rb::SetElementValue record{in.index(count), in.index(12), rb::mixedF(in.value())};
                call(rb::kSetParameterElementValue, in.u8() % 8 ? mixedP(&record) : mixedP(nullptr),
                     instance);
                break;
            }
            case 8:
            case 9:
                frame(in, instance);
                break;
            case 10: {  // time and beat
                double t = in.seconds();
                call(rb::kSetTime, in.u8() % 8 ? mixedP(&t) : mixedP(nullptr), instance);
                rb::SetBeatinfo beat{in.value(), in.value()};
                call(rb::kSetBeatInfo, in.u8() % 8 ? mixedP(&beat) : mixedP(nullptr), instance);
                break;
            }
            case 11: {  // host information, sample rate, input status, capabilities
                const std::string name = in.bytes(64);
                rb::SetHostinfo info{name.c_str(), in.u8() % 2 ? nullptr : "1.0"};
                call(rb::kSetHostInfo, in.u8() % 8 ? mixedP(&info) : mixedP(nullptr), instance);
                call(rb::kSetSampleRate, mixedU(in.u32()), instance);
                call(rb::kGetInputStatus, mixedU(in.index(2)), instance);
                call(rb::kEnablePluginCap, mixedU(in.u8()), instance);
                break;
            }
            case 12: {  // connect, disconnect, resize
                rb::Viewport viewport{in.u32(), in.u32(), in.u32(), in.u32()};
                call(rb::kConnect, mixedU(0), instance);
                call(rb::kResize, in.u8() % 8 ? mixedP(&viewport) : mixedP(nullptr), instance);
                if (in.u8() % 2) call(rb::kDisconnect, mixedU(0), instance);
                break;
            }
            case 13: {  // strings through instances
                stringQuery(in, rb::kGetParamDisplayName, instance, count);
                touch(call(rb::kGetParameterName, mixedU(in.index(count)), nullptr));
                break;
            }
            case 14: {  // codes without input, retired and unknown codes
                static const rb::UInt32 codes[] = {0,  1,  3,  11, 12, 13, 14,  34,         2,
                                                   24, 30, 44, 48, 52, 99, 255, 0xFFFFFFFFu};
                rb::UInt32 code = codes[in.u8() % (sizeof codes / sizeof codes[0])];
                if (code == 2 && !live.empty()) code = 34;
                call(code, mixedU(in.u32() & 0xFFu), in.u8() % 2 ? instance : nullptr);
                break;
            }
            default: {  // parameter events query
                char events[64];
                call(rb::kGetParameterEvents, in.u8() % 2 ? mixedP(events) : mixedP(nullptr),
                     instance);
                break;
            }
        }
    }
    if (rb::GlTracker::largestTexImage3DWidth() > kLongestHistorySide ||
        rb::GlTracker::largestTexImage3DHeight() > kLongestHistorySide) {
        fault("history texture beyond its size cap");
    }
    for (void* instance : live) {
        if (call(rb::kDeInstantiateGL, mixedU(0), instance).UIntValue != rb::kSuccess) {
            fault("de-instantiation refused");
        }
    }
    call(rb::kDeinitialise, mixedU(0));
    return 0;
}
