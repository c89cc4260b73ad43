// The one record of a host parameter. Hosts' queries (name, type, default, range, option
// elements, group) are answered from it, and the framework's setters clamp and display by it:
// there is no second description of a parameter anywhere.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ffgl/FFGLTypes.h"

namespace fx {

// Stored as a 32-bit code. Codes outside Float..Text behave like a colour channel.
enum class ParamKind : std::int32_t {
    Float = 0,
    Option = 1,
    Bool = 2,
    Event = 3,
    Text = 4,
    Red = 5,
    Green = 6,
    Blue = 7,
};

struct ParamRecord {
    ParamKind kind = ParamKind::Float;
    // The name hosts show.
    std::string name;
    // The clamp range of the value, which is also the range hosts are told: the given range of
    // a Float, 0 .. count - 1 of an Option, 0 .. 1 for every other kind.
    float min = 0.0f;
    float max = 1.0f;
    // The option names in index order (Option only), which hosts read as its element names.
    // Each element's value, as hosts read it, is its index.
    std::vector<std::string> options;
    // The default hosts are told and instantiation applies, exactly as registered.
    float defaultValue = 0.0f;
    // The default text of a Text parameter ("" for every other kind).
    std::string defaultText;
    // The group hosts file the parameter under ("" for none).
    std::string group;
};

// The FFGL type code hosts are told for a kind (FF_TYPE_STANDARD for codes outside the kinds).
constexpr FFUInt32 ffglTypeOf(ParamKind kind) {
    switch (kind) {
        case ParamKind::Float:
            return FF_TYPE_STANDARD;
        case ParamKind::Option:
            return FF_TYPE_OPTION;
        case ParamKind::Bool:
            return FF_TYPE_BOOLEAN;
        case ParamKind::Event:
            return FF_TYPE_EVENT;
        case ParamKind::Text:
            return FF_TYPE_TEXT;
        case ParamKind::Red:
            return FF_TYPE_RED;
        case ParamKind::Green:
            return FF_TYPE_GREEN;
        case ParamKind::Blue:
            return FF_TYPE_BLUE;
    }
    return FF_TYPE_STANDARD;
}

}  // namespace fx
