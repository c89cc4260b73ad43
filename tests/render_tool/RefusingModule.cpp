// A module that describes itself like an FFGL effect with no parameters but answers every
// InstantiateGL with the failure value, so the renderer's "cannot instantiate" path is real.
#include <cstdint>
#include <cstring>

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

Info gInfo = {2, 1, {'R', 'E', 'F', 'U'}, {'R', 'e', 'f', 'u', 's', 'i', 'n', 'g'}, 0};
ExtendedInfo gExtended = {1, 0, "Refuses every instance", "tests", 0, nullptr};

Mixed uintValue(std::uint32_t v) {
    Mixed m;
    m.pointer = nullptr;
    m.value = v;
    return m;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) Mixed plugMain(std::uint32_t code, Mixed, void*) {
    constexpr std::uint32_t kFail = 0xFFFFFFFFu;
    Mixed out;
    switch (code) {
        case 0:
            out.pointer = &gInfo;
            return out;
        case 13:
            out.pointer = &gExtended;
            return out;
        case 2:
        case 34:
            return uintValue(0);
        case 4:   // no parameters
        case 10:  // no capabilities
            return uintValue(0);
        case 18:  // InstantiateGL: refused
            out.pointer = reinterpret_cast<void*>(static_cast<std::uintptr_t>(kFail));
            return out;
        default:
            return uintValue(kFail);
    }
}
