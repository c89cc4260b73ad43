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

#ifndef FAKE_KIND
#error "FAKE_KIND selects the fake module"
#endif

namespace {

union Mixed {
    std::uint32_t value;
    void* pointer;
};

struct Info {
    std::uint32_t apiMajor;
    std::uint32_t apiMinor;
    char id[4];
    char name[16];
    std::uint32_t type;
};

struct ExtendedInfo {
    std::uint32_t major;
    std::uint32_t minor;
    const char* description;
    const char* about;
    std::uint32_t dataSize;
    void* data;
};

struct RangeQuery {
    std::uint32_t index;
    float min;
    float max;
};

constexpr std::uint32_t kFail = 0xFFFFFFFFu;

Info gInfo = {FAKE_KIND == 3 ? 1u : 2u,
              FAKE_KIND == 3 ? 5u : 1u,
              {'F', 'A', 'K', static_cast<char>('0' + FAKE_KIND)},
              {'F', 'a', 'k', 'e', ' ', 'R', 'e', 'f', 'u', 's', 'i', 'n', 'g'},
              FAKE_KIND == 1 ? 1u : 0u};
ExtendedInfo gExtended = {1, 0, "A fake effect for the element's tests", "tests", 0, nullptr};
char gParameterName[] = "Amount";

Mixed value(std::uint32_t v) {
    Mixed m;
    m.pointer = nullptr;
    m.value = v;
    return m;
}

Mixed pointer(void* p) {
    Mixed m;
    m.pointer = p;
    return m;
}

std::uint32_t bits(float f) {
    std::uint32_t b = 0;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) Mixed plugMain(std::uint32_t code, Mixed input,
                                                                 void*) {
    switch (code) {
        case 0:
            return FAKE_KIND == 4 ? value(kFail) : pointer(&gInfo);
        case 13:
            return pointer(&gExtended);
        case 2:
        case 34:
            return value(0);
        case 10:  // capabilities: minimum and maximum input frames
            if (input.value == 10) return value(FAKE_KIND == 2 ? 2u : 1u);
            if (input.value == 11) return value(FAKE_KIND == 2 ? 2u : 1u);
            return value(0);
        case 4:
            return value(1);
        case 5:
            return input.value == 0 ? pointer(gParameterName) : pointer(nullptr);
        case 15:
            return value(FAKE_KIND == 6 ? 11u : 10u);
        case 6:
            return value(bits(0.5f));
        case 41: {
            auto* query = static_cast<RangeQuery*>(input.pointer);
            query->min = FAKE_KIND == 5 ? 1.0f : 0.0f;
            query->max = FAKE_KIND == 5 ? 0.0f : 1.0f;
            return value(0);
        }
        case 31:
            return value(0);
        case 18:  // InstantiateGL: refused
            return pointer(reinterpret_cast<void*>(static_cast<std::uintptr_t>(kFail)));
        default:
            return value(kFail);
    }
}
