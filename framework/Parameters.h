// The framework's own record of one host parameter: its kind, name, clamp range and options.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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
    std::string name;
    float min = 0.0f;
    float max = 1.0f;
    std::vector<std::string> options;
};

// The longest text a text parameter keeps, in bytes; longer texts are cut.
constexpr std::size_t kMaxParameterTextBytes = 4096;

}  // namespace fx
