// The binary vocabulary of the FFGL 2 host interface: scalar types, the mixed argument/result
// value, the records that cross plugMain, and the function, parameter-type and capability
// codes. Every record is plain C layout; the sizes below are those of a 64-bit module.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

using FFUInt32 = std::uint32_t;
using FFResult = FFUInt32;
using FFInstanceID = void*;

// One argument or result of plugMain: a 32-bit value in the low bytes, or a pointer.
union FFMixed {
    FFUInt32 UIntValue;
    // The static_asserts below keep the union exactly one pointer wide, so a pointer to a record
    // or text travels in the same slot as a 32-bit value.
    void* PointerValue;
};

constexpr FFUInt32 FF_SUCCESS = 0;
// All 32 bits set, so it differs from FF_SUCCESS and from every small type, capability and
// function code here; GetParamType answers it for an index with no record.
constexpr FFUInt32 FF_FAIL = 0xFFFFFFFFu;
// FF_TRUE shares its value with FF_INPUT_INUSE, and FF_FALSE shares its value with FF_SUCCESS, so
// a result means only what its function code makes it mean.
constexpr FFUInt32 FF_TRUE = 1;
constexpr FFUInt32 FF_FALSE = 0;

// Answer of an input-status query for an input the plug-in uses.
constexpr FFUInt32 FF_INPUT_INUSE = 1;

// Plug-in types.
constexpr FFUInt32 FF_EFFECT = 0;
constexpr FFUInt32 FF_SOURCE = 1;
constexpr FFUInt32 FF_MIXER = 2;

// Parameter type codes.
constexpr FFUInt32 FF_TYPE_BOOLEAN = 0;
constexpr FFUInt32 FF_TYPE_EVENT = 1;
constexpr FFUInt32 FF_TYPE_RED = 2;
constexpr FFUInt32 FF_TYPE_GREEN = 3;
constexpr FFUInt32 FF_TYPE_BLUE = 4;
// The type codes are not contiguous: standard is 10, option 11 and text 100, so a code cannot be
// used as an index into a list of types.
constexpr FFUInt32 FF_TYPE_STANDARD = 10;
constexpr FFUInt32 FF_TYPE_OPTION = 11;
constexpr FFUInt32 FF_TYPE_TEXT = 100;

// Capability codes (GetPluginCaps / EnablePluginCap).
constexpr FFUInt32 FF_CAP_SET_TIME = 5;
constexpr FFUInt32 FF_CAP_MINIMUM_INPUT_FRAMES = 10;
constexpr FFUInt32 FF_CAP_MAXIMUM_INPUT_FRAMES = 11;
constexpr FFUInt32 FF_CAP_TOP_LEFT_TEXTURE_ORIENTATION = 16;

// Function codes of plugMain.
constexpr FFUInt32 FF_GET_INFO = 0;
constexpr FFUInt32 FF_RETIRED_INITIALISE = 1;
constexpr FFUInt32 FF_DEINITIALISE = 2;
constexpr FFUInt32 FF_RETIRED_PROCESS_FRAME = 3;
constexpr FFUInt32 FF_GET_NUM_PARAMETERS = 4;
constexpr FFUInt32 FF_GET_PARAMETER_NAME = 5;
constexpr FFUInt32 FF_GET_PARAMETER_DEFAULT = 6;
constexpr FFUInt32 FF_GET_PARAMETER_DISPLAY = 7;
constexpr FFUInt32 FF_SET_PARAMETER = 8;
constexpr FFUInt32 FF_GET_PARAMETER = 9;
constexpr FFUInt32 FF_GET_PLUGIN_CAPS = 10;
constexpr FFUInt32 FF_RETIRED_INSTANTIATE = 11;
constexpr FFUInt32 FF_RETIRED_DEINSTANTIATE = 12;
constexpr FFUInt32 FF_GET_EXTENDED_INFO = 13;
constexpr FFUInt32 FF_RETIRED_PROCESS_FRAME_COPY = 14;
constexpr FFUInt32 FF_GET_PARAMETER_TYPE = 15;
constexpr FFUInt32 FF_GET_INPUT_STATUS = 16;
constexpr FFUInt32 FF_PROCESS_OPENGL = 17;
constexpr FFUInt32 FF_INSTANTIATE_GL = 18;
constexpr FFUInt32 FF_DEINSTANTIATE_GL = 19;
constexpr FFUInt32 FF_SET_TIME = 20;
constexpr FFUInt32 FF_CONNECT = 21;
constexpr FFUInt32 FF_DISCONNECT = 22;
constexpr FFUInt32 FF_RESIZE = 23;
// The numbering jumps from 23 to 31 and skips 44 and 48; only the codes listed here have names in
// this module.
constexpr FFUInt32 FF_GET_NUM_PARAMETER_ELEMENTS = 31;
constexpr FFUInt32 FF_GET_PARAMETER_USAGE = 32;
constexpr FFUInt32 FF_GET_PLUGIN_SHORT_NAME = 33;
constexpr FFUInt32 FF_INITIALISE_V2 = 34;
constexpr FFUInt32 FF_GET_PARAMETER_ELEMENT_NAME = 35;
constexpr FFUInt32 FF_GET_PARAMETER_ELEMENT_VALUE = 36;
constexpr FFUInt32 FF_SET_PARAMETER_ELEMENT_VALUE = 37;
constexpr FFUInt32 FF_SET_BEAT_INFO = 38;
constexpr FFUInt32 FF_SET_HOST_INFO = 39;
constexpr FFUInt32 FF_SET_SAMPLE_RATE = 40;
constexpr FFUInt32 FF_GET_RANGE = 41;
constexpr FFUInt32 FF_GET_THUMBNAIL = 42;
constexpr FFUInt32 FF_GET_NUM_FILE_PARAMETER_EXTENSIONS = 43;
constexpr FFUInt32 FF_GET_PARAMETER_VISIBILITY = 45;
constexpr FFUInt32 FF_GET_PARAMETER_EVENTS = 46;
constexpr FFUInt32 FF_GET_NUM_ELEMENT_SEPARATORS = 47;
constexpr FFUInt32 FF_ENABLE_PLUGIN_CAP = 49;
constexpr FFUInt32 FF_GET_PARAM_GROUP = 50;
constexpr FFUInt32 FF_GET_PARAM_DISPLAY_NAME = 51;

// Records. Text pointers in these records belong to whoever filled them in.
struct PluginInfoStruct {
    FFUInt32 APIMajorVersion;
    FFUInt32 APIMinorVersion;
    char PluginUniqueID[4];  // not NUL-terminated
    char PluginName[16];     // not NUL-terminated when the name fills it
    FFUInt32 PluginType;
};

struct PluginExtendedInfoStruct {
    FFUInt32 PluginMajorVersion;
    FFUInt32 PluginMinorVersion;
    const char* Description;
    const char* About;
    FFUInt32 FreeFrameExtendedDataSize;
    void* FreeFrameExtendedDataBlock;
};

struct SetParameterStruct {
    FFUInt32 ParameterNumber;
    FFMixed NewParameterValue;  // float bits, or const char* for a text parameter
};

struct SetBeatinfoStruct {
    float bpm;
    float barPhase;
};

struct SetHostinfoStruct {
    const char* name;
    const char* version;
};

struct RangeStruct {
    float min;
    float max;
};

struct GetRangeStruct {
    FFUInt32 parameterNumber;
    RangeStruct range;
};

struct StringBufferStruct {
    char* address;
    FFUInt32 maxToWrite;  // characters the module may write; no NUL is written
};

struct GetStringStruct {
    FFUInt32 parameterNumber;
    StringBufferStruct stringBuffer;
};

struct ElementRefStruct {
    FFUInt32 ParameterNumber;
    FFUInt32 ElementNumber;
};

struct SetParameterElementValueStruct {
    FFUInt32 ParameterNumber;
    FFUInt32 ElementNumber;
    FFMixed NewParameterValue;
};

struct FFGLViewportStruct {
    FFUInt32 x;
    FFUInt32 y;
    FFUInt32 width;
    FFUInt32 height;
};

struct FFGLTextureStruct {
    FFUInt32 Width;
    FFUInt32 Height;
    FFUInt32 HardwareWidth;
    FFUInt32 HardwareHeight;
    FFUInt32 Handle;  // GL texture name
};

struct ProcessOpenGLStruct {
    FFUInt32 numInputTextures;
    // Holds numInputTextures pointers, one per input; FxPlugin::prepareFrame reads only the first
    // and refuses the frame when it is null.
    FFGLTextureStruct** inputTextures;
    // FxPlugin hands this framebuffer to its draw context at the start of each frame it accepts.
    FFUInt32 HostFBO;
};

struct ThumbnailStruct {
    FFUInt32 width;
    FFUInt32 height;
    void* rgbaPixelBuffer;
};

// Layout checks. The records must match the host byte for byte.
static_assert(sizeof(FFMixed) == sizeof(void*), "FFMixed is one pointer wide");
static_assert(sizeof(float) == 4 && sizeof(FFUInt32) == 4, "32-bit scalars");
// 4 + 4 + 4 + 16 + 4 = 32 bytes with no padding, since every member aligns to 4 or 1.
static_assert(sizeof(PluginInfoStruct) == 32, "PluginInfo is 32 bytes");
static_assert(offsetof(PluginInfoStruct, PluginUniqueID) == 8, "PluginInfo layout");
static_assert(offsetof(PluginInfoStruct, PluginName) == 12, "PluginInfo layout");
static_assert(offsetof(PluginInfoStruct, PluginType) == 28, "PluginInfo layout");
static_assert(sizeof(SetBeatinfoStruct) == 8, "SetBeatinfo layout");
static_assert(sizeof(RangeStruct) == 8, "Range layout");
// The two floats of range align to 4, so range follows parameterNumber directly: 4 + 8 = 12 bytes.
static_assert(sizeof(GetRangeStruct) == 12 && offsetof(GetRangeStruct, range) == 4,
              "GetRange layout");
static_assert(sizeof(ElementRefStruct) == 8, "ElementRef layout");
static_assert(sizeof(FFGLViewportStruct) == 16, "Viewport layout");
static_assert(sizeof(FFGLTextureStruct) == 20 && offsetof(FFGLTextureStruct, Handle) == 16,
              "Texture layout");
#if UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu
static_assert(sizeof(FFMixed) == 8, "FFMixed is 8 bytes on 64-bit");
static_assert(sizeof(PluginExtendedInfoStruct) == 40, "PluginExtendedInfo layout");
// The two versions fill bytes 0 to 7 and the two text pointers 8 to 23, and the size takes 24 to
// 27. Four bytes of padding then put the data block pointer at 32, giving 40 in all.
static_assert(offsetof(PluginExtendedInfoStruct, Description) == 8 &&
                  offsetof(PluginExtendedInfoStruct, About) == 16 &&
                  offsetof(PluginExtendedInfoStruct, FreeFrameExtendedDataSize) == 24 &&
                  offsetof(PluginExtendedInfoStruct, FreeFrameExtendedDataBlock) == 32,
              "PluginExtendedInfo layout");
// FFMixed holds a pointer and so aligns to 8: four bytes of padding follow ParameterNumber, which
// puts the value at 8 and makes the size 16.
static_assert(sizeof(SetParameterStruct) == 16 &&
                  offsetof(SetParameterStruct, NewParameterValue) == 8,
              "SetParameter layout");
static_assert(sizeof(SetHostinfoStruct) == 16 && offsetof(SetHostinfoStruct, version) == 8,
              "SetHostinfo layout");
// The pointer takes 8 bytes and maxToWrite takes 4; tail padding rounds the size up to 16, a
// multiple of the pointer's alignment.
static_assert(sizeof(StringBufferStruct) == 16 && offsetof(StringBufferStruct, maxToWrite) == 8,
              "StringBuffer layout");
// parameterNumber is padded to 8 so the embedded buffer record lines up with its pointer: 8 + 16 =
// 24 bytes.
static_assert(sizeof(GetStringStruct) == 24 && offsetof(GetStringStruct, stringBuffer) == 8,
              "GetString layout");
static_assert(sizeof(SetParameterElementValueStruct) == 16 &&
                  offsetof(SetParameterElementValueStruct, NewParameterValue) == 8,
              "SetElementValue layout");
// A 4-byte count and 4 bytes of padding, the pointer at 8, HostFBO at 16, then 4 bytes of tail
// padding: 24 bytes.
static_assert(sizeof(ProcessOpenGLStruct) == 24 &&
                  offsetof(ProcessOpenGLStruct, inputTextures) == 8 &&
                  offsetof(ProcessOpenGLStruct, HostFBO) == 16,
              "ProcessOpenGL layout");
static_assert(sizeof(ThumbnailStruct) == 16 && offsetof(ThumbnailStruct, rgbaPixelBuffer) == 8,
              "Thumbnail layout");
#endif

// Float values cross the boundary as their IEEE bit pattern in the 32-bit member.
inline FFUInt32 ffFloatToBits(float value) {
    // memcpy copies the bytes without breaking aliasing rules, as reading the float through an
    // FFUInt32 pointer would; for example, 1.0f gives 0x3F800000.
    FFUInt32 bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}
inline float ffBitsToFloat(FFUInt32 bits) {
    // The inverse: the bits 0x3F800000 read back as 1.0f.
    float value = 0.0f;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}
