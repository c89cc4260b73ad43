// The FFGL 2 binary interface as the host speaks it: the exported entry's type, the function
// codes, the result values and the records passed by pointer. Host-side declarations of our
// own; the module has its own and the two meet only at the binary level.
#pragma once

#include <cstdint>

namespace fxhost {

// One 8-byte argument or result: a 32-bit value in the low half or a pointer.
union FfMixed {
    std::uint32_t uintValue;
    void* pointerValue;
};
static_assert(sizeof(FfMixed) == sizeof(void*), "an FFGL mixed value is pointer sized");

// A mixed value carrying a 32-bit number, with the upper half zero.
inline FfMixed ffUInt(std::uint32_t value) {
    FfMixed mixed;
    mixed.pointerValue = nullptr;
    mixed.uintValue = value;
    return mixed;
}
// A mixed value carrying a pointer.
inline FfMixed ffPointer(const void* pointer) {
    FfMixed mixed;
    mixed.pointerValue = const_cast<void*>(pointer);
    return mixed;
}

#if defined(_WIN32)
#define VYRFX_FFGL_CALL __stdcall
#else
#define VYRFX_FFGL_CALL
#endif

using PlugMainFn = FfMixed(VYRFX_FFGL_CALL*)(std::uint32_t functionCode, FfMixed inputValue,
                                             void* instanceId);
using LogFn = void (*)(const char* message);
using SetLogCallbackFn = void(VYRFX_FFGL_CALL*)(LogFn callback);

constexpr std::uint32_t kFfSuccess = 0;
constexpr std::uint32_t kFfFail = 0xFFFFFFFFu;
constexpr std::uint32_t kFfTrue = 1;
constexpr std::uint32_t kFfFalse = 0;

// Function codes.
enum FfCode : std::uint32_t {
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

// Capability codes for kGetPluginCaps / kEnablePluginCap.
enum FfCap : std::uint32_t {
    kCapSetTime = 5,
    kCapMinInputFrames = 10,
    kCapMaxInputFrames = 11,
    kCapTopLeftTextureOrientation = 16,
};

// Parameter type codes.
enum FfParamType : std::uint32_t {
    kTypeBoolean = 0,
    kTypeEvent = 1,
    kTypeRed = 2,
    kTypeGreen = 3,
    kTypeBlue = 4,
    kTypeStandard = 10,
    kTypeOption = 11,
    kTypeText = 100,
};

constexpr std::uint32_t kPluginTypeEffect = 0;

struct FfPluginInfo {
    std::uint32_t apiMajorVersion;
    std::uint32_t apiMinorVersion;
    char uniqueId[4];
    char name[16];
    std::uint32_t pluginType;
};
static_assert(sizeof(FfPluginInfo) == 32, "PluginInfo is 32 bytes");

struct FfPluginExtendedInfo {
    std::uint32_t pluginMajorVersion;
    std::uint32_t pluginMinorVersion;
    const char* description;
    const char* about;
    std::uint32_t extendedDataSize;
    void* extendedDataBlock;
};

struct FfSetParameter {
    std::uint32_t parameterNumber;
    FfMixed newValue;
};

struct FfSetBeatInfo {
    float bpm;
    float barPhase;
};

struct FfSetHostInfo {
    const char* name;
    const char* version;
};

struct FfRange {
    float min;
    float max;
};

struct FfGetRange {
    std::uint32_t parameterNumber;
    FfRange range;
};

struct FfStringBuffer {
    char* address;
    std::uint32_t maxToWrite;
};

struct FfGetString {
    std::uint32_t parameterNumber;
    FfStringBuffer stringBuffer;
};

struct FfElementRef {
    std::uint32_t parameterNumber;
    std::uint32_t elementNumber;
};

struct FfSetElementValue {
    std::uint32_t parameterNumber;
    std::uint32_t elementNumber;
    FfMixed newValue;
};

struct FfViewport {
    std::uint32_t x;
    std::uint32_t y;
    std::uint32_t width;
    std::uint32_t height;
};

struct FfTexture {
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t hardwareWidth;
    std::uint32_t hardwareHeight;
    std::uint32_t handle;
};

struct FfProcessOpenGL {
    std::uint32_t numInputTextures;
    FfTexture** inputTextures;
    std::uint32_t hostFbo;
};

struct FfThumbnail {
    std::uint32_t width;
    std::uint32_t height;
    void* rgbaPixelBuffer;
};

}  // namespace fxhost
