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
#include "harness/Driver.h"
#include "harness/GlTracker.h"

namespace {

using fxhost::ffPointer;
using fxhost::ffUInt;
using rb::call;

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
void touch(fxhost::FfMixed answer) {
    if (reinterpret_cast<std::uintptr_t>(answer.pointerValue) == fxhost::kFfFail) {
        fault("FF_FAIL value as a text answer");
    }
    if (answer.pointerValue != nullptr) {
        volatile std::size_t n = std::strlen(static_cast<const char*>(answer.pointerValue));
        (void)n;
    }
}

void* pick(rbfuzz::Reader& in, const std::vector<void*>& live) {
    const std::uint8_t sel = in.u8();
    if (live.empty() || sel % 8 == 0) return nullptr;
    return live[sel % live.size()];
}

void stringQuery(rbfuzz::Reader& in, std::uint32_t code, void* instance, std::uint32_t count) {
    if (in.u8() % 5 == 0) {
        call(code, ffPointer(nullptr), instance);
        return;
    }
    const std::uint32_t room = in.u8() % 40;
    std::vector<char> buffer(room == 0 ? 1 : room, '\x7f');
    fxhost::FfGetString record{in.index(count),
                               {room == 0 && in.u8() % 2 ? nullptr : buffer.data(), room}};
    call(code, ffPointer(&record), instance);
}

void frame(rbfuzz::Reader& in, void* instance) {
    fxhost::FfTexture texture{in.u16(), in.u16(), in.u16(), in.u16(),
                              in.u8() % 4 == 0 ? 0u : in.u32()};
    fxhost::FfTexture* list[2] = {&texture, nullptr};
    fxhost::FfProcessOpenGL record{1, list, in.u8()};
    switch (in.u8() % 6) {
        case 0:
            call(fxhost::kProcessOpenGL, ffPointer(nullptr), instance);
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
    call(fxhost::kProcessOpenGL, ffPointer(&record), instance);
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
    const std::uint32_t count = rb::parameterCount();
    if (count != 26) fault("parameter count");

    for (int op = 0; op < kMaxOps && !in.empty(); ++op) {
        void* instance = pick(in, live);
        switch (in.u8() % 16) {
            case 0: {  // index queries on the prototype (and on instances: they ignore it)
                static const std::uint32_t codes[] = {4, 5, 6, 15, 31, 32, 43, 45, 47, 33, 10};
                const std::uint32_t code = codes[in.u8() % (sizeof codes / sizeof codes[0])];
                const std::uint32_t arg = code == 10 ? in.u8() : in.index(count);
                const fxhost::FfMixed answer =
                    call(code, ffUInt(arg), in.u8() % 2 ? instance : nullptr);
                if (code == fxhost::kGetParameterName || code == fxhost::kGetPluginShortName)
                    touch(answer);
                break;
            }
            case 1: {  // record queries
                switch (in.u8() % 5) {
                    case 0: {
                        fxhost::FfGetRange r{in.index(count), {0.0f, 0.0f}};
                        call(fxhost::kGetRange, in.u8() % 6 ? ffPointer(&r) : ffPointer(nullptr),
                             nullptr);
                        break;
                    }
                    case 1:
                    case 2: {
                        fxhost::FfElementRef r{in.index(count), in.index(12)};
                        const std::uint32_t code = in.u8() % 2 ? fxhost::kGetParameterElementName
                                                               : fxhost::kGetParameterElementValue;
                        const fxhost::FfMixed answer =
                            call(code, in.u8() % 6 ? ffPointer(&r) : ffPointer(nullptr), nullptr);
                        if (code == fxhost::kGetParameterElementName) touch(answer);
                        break;
                    }
                    case 3: {
                        fxhost::FfThumbnail t{in.u32(), in.u32(), nullptr};
                        call(fxhost::kGetThumbnail,
                             in.u8() % 6 ? ffPointer(&t) : ffPointer(nullptr), nullptr);
                        break;
                    }
                    default:
                        stringQuery(in, fxhost::kGetParamGroup, nullptr, count);
                        break;
                }
                break;
            }
            case 2: {  // instantiate
                if (live.size() >= kMaxInstances) break;
                fxhost::FfViewport viewport{in.u32(), in.u32(), in.u16(), in.u16()};
                fxhost::FfMixed answer =
                    call(fxhost::kInstantiateGL,
                         in.u8() % 8 ? ffPointer(&viewport) : ffPointer(nullptr));
                if (!rb::isFailedInstance(answer)) live.push_back(answer.pointerValue);
                break;
            }
            case 3: {  // de-instantiate
                if (live.empty()) break;
                const std::size_t at = in.u8() % live.size();
                if (call(fxhost::kDeInstantiateGL, ffUInt(0), live[at]).uintValue !=
                    fxhost::kFfSuccess) {
                    fault("de-instantiation refused");
                }
                live.erase(live.begin() + static_cast<std::ptrdiff_t>(at));
                break;
            }
            case 4:
            case 5: {  // float set, and the value read back
                const std::uint32_t index = in.index(count);
                const float v = in.value();
                fxhost::FfSetParameter record{index, rb::mixedF(v)};
                const std::uint32_t r =
                    call(fxhost::kSetParameter,
                         in.u8() % 10 ? ffPointer(&record) : ffPointer(nullptr), instance)
                        .uintValue;
                if (r == fxhost::kFfSuccess && (v != v || v - v != 0.0f))
                    fault("non-finite value taken");
                if (r == fxhost::kFfSuccess && index >= count) fault("out-of-range index taken");
                call(fxhost::kGetParameter, ffUInt(index), instance);  // float bits: no text here
                // Without an instance it is an instance operation refused with FF_FAIL.
                const fxhost::FfMixed display =
                    call(fxhost::kGetParameterDisplay, ffUInt(index), instance);
                if (instance != nullptr) touch(display);
                break;
            }
            case 6: {  // text set: random bytes up to 10 KB
                const std::string text = in.bytes(10240);
                fxhost::FfSetParameter record{in.index(count),
                                              ffPointer(in.u8() % 8 ? text.c_str() : nullptr)};
                call(fxhost::kSetParameter, ffPointer(&record), instance);
                break;
            }
            case 7: {  // element value set
                fxhost::FfSetElementValue record{in.index(count), in.index(12),
                                                 rb::mixedF(in.value())};
                call(fxhost::kSetParameterElementValue,
                     in.u8() % 8 ? ffPointer(&record) : ffPointer(nullptr), instance);
                break;
            }
            case 8:
            case 9:
                frame(in, instance);
                break;
            case 10: {  // time and beat
                double t = in.seconds();
                call(fxhost::kSetTime, in.u8() % 8 ? ffPointer(&t) : ffPointer(nullptr), instance);
                fxhost::FfSetBeatInfo beat{in.value(), in.value()};
                call(fxhost::kSetBeatInfo, in.u8() % 8 ? ffPointer(&beat) : ffPointer(nullptr),
                     instance);
                break;
            }
            case 11: {  // host information, sample rate, input status, capabilities
                const std::string name = in.bytes(64);
                fxhost::FfSetHostInfo info{name.c_str(), in.u8() % 2 ? nullptr : "1.0"};
                call(fxhost::kSetHostInfo, in.u8() % 8 ? ffPointer(&info) : ffPointer(nullptr),
                     instance);
                call(fxhost::kSetSampleRate, ffUInt(in.u32()), instance);
                call(fxhost::kGetInputStatus, ffUInt(in.index(2)), instance);
                call(fxhost::kEnablePluginCap, ffUInt(in.u8()), instance);
                break;
            }
            case 12: {  // connect, disconnect, resize
                fxhost::FfViewport viewport{in.u32(), in.u32(), in.u32(), in.u32()};
                call(fxhost::kConnect, ffUInt(0), instance);
                call(fxhost::kResize, in.u8() % 8 ? ffPointer(&viewport) : ffPointer(nullptr),
                     instance);
                if (in.u8() % 2) call(fxhost::kDisconnect, ffUInt(0), instance);
                break;
            }
            case 13: {  // strings through instances
                stringQuery(in, fxhost::kGetParamDisplayName, instance, count);
                touch(call(fxhost::kGetParameterName, ffUInt(in.index(count)), nullptr));
                break;
            }
            case 14: {  // codes without input, retired and unknown codes
                static const std::uint32_t codes[] = {0,  1,  3,  11, 12, 13, 14,  34,         2,
                                                      24, 30, 44, 48, 52, 99, 255, 0xFFFFFFFFu};
                std::uint32_t code = codes[in.u8() % (sizeof codes / sizeof codes[0])];
                if (code == 2 && !live.empty()) code = 34;
                call(code, ffUInt(in.u32() & 0xFFu), in.u8() % 2 ? instance : nullptr);
                break;
            }
            default: {  // parameter events query
                char events[64];
                call(fxhost::kGetParameterEvents,
                     in.u8() % 2 ? ffPointer(events) : ffPointer(nullptr), instance);
                break;
            }
        }
    }
    if (rb::GlTracker::largestTexImage3DWidth() > kLongestHistorySide ||
        rb::GlTracker::largestTexImage3DHeight() > kLongestHistorySide) {
        fault("history texture beyond its size cap");
    }
    for (void* instance : live) {
        if (call(fxhost::kDeInstantiateGL, ffUInt(0), instance).uintValue != fxhost::kFfSuccess) {
            fault("de-instantiation refused");
        }
    }
    call(fxhost::kDeinitialise, ffUInt(0));
    return 0;
}
