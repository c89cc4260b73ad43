// The FFGL 2 host interface as the robustness harness speaks it: scalar types, the records a
// host hands over, function and capability codes. Written from the host's side, independently
// of the module's own ffgl/ layer, so that a layout slip there shows up here as a failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace rb {

using UInt32 = std::uint32_t;

union Mixed {
    UInt32 UIntValue;
    void* PointerValue;
};
static_assert(sizeof(Mixed) == sizeof(void*), "Mixed is one pointer wide");

constexpr UInt32 kSuccess = 0;
constexpr UInt32 kFail = 0xFFFFFFFFu;

struct PluginInfo {
    UInt32 APIMajorVersion;
    UInt32 APIMinorVersion;
    char PluginUniqueID[4];
    char PluginName[16];
    UInt32 PluginType;
};
static_assert(sizeof(PluginInfo) == 32, "PluginInfo is 32 bytes");

struct PluginExtendedInfo {
    UInt32 PluginMajorVersion;
    UInt32 PluginMinorVersion;
    const char* Description;
    const char* About;
    UInt32 FreeFrameExtendedDataSize;
    void* FreeFrameExtendedDataBlock;
};

struct SetParameter {
    UInt32 ParameterNumber;
    Mixed NewParameterValue;
};

struct SetBeatinfo {
    float bpm;
    float barPhase;
};

struct SetHostinfo {
    const char* name;
    const char* version;
};

struct Range {
    float min;
    float max;
};

struct GetRange {
    UInt32 parameterNumber;
    Range range;
};

struct StringBuffer {
    char* address;
    UInt32 maxToWrite;
};

struct GetString {
    UInt32 parameterNumber;
    StringBuffer stringBuffer;
};

struct ElementRef {
    UInt32 ParameterNumber;
    UInt32 ElementNumber;
};

struct SetElementValue {
    UInt32 ParameterNumber;
    UInt32 ElementNumber;
    Mixed NewParameterValue;
};

struct Viewport {
    UInt32 x, y, width, height;
};

struct Texture {
    UInt32 Width, Height, HardwareWidth, HardwareHeight;
    UInt32 Handle;
};

struct ProcessOpenGL {
    UInt32 numInputTextures;
    Texture** inputTextures;
    UInt32 HostFBO;
};

struct Thumbnail {
    UInt32 width;
    UInt32 height;
    void* rgbaPixelBuffer;
};

// Function codes.
enum Code : UInt32 {
    kGetInfo = 0,
    kDeinitialise = 2,
    kGetNumParameters = 4,
    kGetParameterName = 5,
    kGetParameterDefault = 6,
    kGetParameterDisplay = 7,
    kSetParameter = 8,
    kGetParameter = 9,
    kGetPluginCaps = 10,
    kGetExtendedInfo = 13,
    kGetParameterType = 15,
    kGetInputStatus = 16,
    kProcessOpenGL = 17,
    kInstantiateGL = 18,
    kDeInstantiateGL = 19,
    kSetTime = 20,
    kConnect = 21,
    kDisconnect = 22,
    kResize = 23,
    kGetNumParameterElements = 31,
    kGetParameterUsage = 32,
    kGetPluginShortName = 33,
    kInitialise = 34,
    kGetParameterElementName = 35,
    kGetParameterElementValue = 36,
    kSetParameterElementValue = 37,
    kSetBeatInfo = 38,
    kSetHostInfo = 39,
    kSetSampleRate = 40,
    kGetRange = 41,
    kGetThumbnail = 42,
    kGetNumFileParameterExtensions = 43,
    kGetParameterVisibility = 45,
    kGetParameterEvents = 46,
    kGetNumElementSeparators = 47,
    kEnablePluginCap = 49,
    kGetParamGroup = 50,
    kGetParamDisplayName = 51,
};

constexpr UInt32 kTypeText = 100;

inline Mixed mixedU(UInt32 v) {
    Mixed m;
    m.PointerValue = nullptr;
    m.UIntValue = v;
    return m;
}
inline Mixed mixedP(const void* p) {
    Mixed m;
    m.PointerValue = const_cast<void*>(p);
    return m;
}
inline Mixed mixedF(float f) {
    UInt32 bits;
    std::memcpy(&bits, &f, sizeof bits);
    return mixedU(bits);
}
inline float floatOf(Mixed m) {
    float f;
    std::memcpy(&f, &m.UIntValue, sizeof f);
    return f;
}

// A failed InstantiateGL answers the pointer value 0xFFFFFFFF, never null.
inline bool isFailedInstance(Mixed m) {
    return m.PointerValue == nullptr || m.UIntValue == kFail;
}

}  // namespace rb

#if defined(_WIN32)
#define VYRFX_RB_PLUGCALL __stdcall
#else
#define VYRFX_RB_PLUGCALL
#endif

// The module's entry point, linked into the harness from the module's own export file.
extern "C" rb::Mixed VYRFX_RB_PLUGCALL plugMain(rb::UInt32 functionCode, rb::Mixed inputValue,
                                                void* instanceID);
