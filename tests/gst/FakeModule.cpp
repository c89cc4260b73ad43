// Small stand-in FFGL modules for the element's search: each build of this file (FAKE_KIND)
// answers plugMain in one way that the plug-in must either accept or skip.
//
//   0  "Fake Refusing": an effect with one input and one parameter that refuses every GL
//      instance (the element must report it when it starts, not crash)
//   1  answers as a source, not an effect
//   2  an effect that needs two inputs
//   3  FFGL 1.5, not FFGL 2
//   4  answers no plug-in information
//   5  a standard parameter whose range runs from 1 down to 0
//   6  an option parameter without elements
#include <cstdint>
#include <cstring>

#include "host/FfglAbi.h"  // the records' layout, which a module shares with every host

#ifndef FAKE_KIND
#error "FAKE_KIND selects the fake module"
#endif

namespace {

using fxhost::FfMixed;
using fxhost::ffPointer;
using fxhost::ffUInt;

fxhost::FfPluginInfo gInfo = {FAKE_KIND == 3 ? 1u : 2u,
                              FAKE_KIND == 3 ? 5u : 1u,
                              {'F', 'A', 'K', static_cast<char>('0' + FAKE_KIND)},
                              {'F', 'a', 'k', 'e', ' ', 'R', 'e', 'f', 'u', 's', 'i', 'n', 'g'},
                              FAKE_KIND == 1 ? 1u : 0u};
fxhost::FfPluginExtendedInfo gExtended = {1,       0, "A fake effect for the element's tests",
                                          "tests", 0, nullptr};
char gParameterName[] = "Amount";

std::uint32_t bits(float f) {
    std::uint32_t b = 0;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) FfMixed plugMain(std::uint32_t code,
                                                                   FfMixed input, void*) {
    switch (code) {
        case 0:
            return FAKE_KIND == 4 ? ffUInt(fxhost::kFfFail) : ffPointer(&gInfo);
        case 13:
            return ffPointer(&gExtended);
        case 2:
        case 34:
            return ffUInt(0);
        case 10:  // capabilities: minimum and maximum input frames
            if (input.uintValue == 10) return ffUInt(FAKE_KIND == 2 ? 2u : 1u);
            if (input.uintValue == 11) return ffUInt(FAKE_KIND == 2 ? 2u : 1u);
            return ffUInt(0);
        case 4:
            return ffUInt(1);
        case 5:
            return input.uintValue == 0 ? ffPointer(gParameterName) : ffPointer(nullptr);
        case 15:
            return ffUInt(FAKE_KIND == 6 ? 11u : 10u);
        case 6:
            return ffUInt(bits(0.5f));
        case 41: {
            auto* query = static_cast<fxhost::FfGetRange*>(input.pointerValue);
            query->range.min = FAKE_KIND == 5 ? 1.0f : 0.0f;
            query->range.max = FAKE_KIND == 5 ? 0.0f : 1.0f;
            return ffUInt(0);
        }
        case 31:
            return ffUInt(0);
        case 18:  // InstantiateGL: refused
            return ffPointer(reinterpret_cast<void*>(static_cast<std::uintptr_t>(fxhost::kFfFail)));
        default:
            return ffUInt(fxhost::kFfFail);
    }
}
