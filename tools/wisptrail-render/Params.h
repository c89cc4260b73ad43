// The module's parameter table as a host reads it, and turning "--set NAME=VALUE" into the
// values a host sends. Nothing about the effect's parameters is known here in advance.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/PluginHost.h"

namespace render {

// One value to send to the module.
struct ParamAssignment {
    std::uint32_t index = 0;
    bool isText = false;
    float value = 0.0f;
    std::string text;
};

// The word shown for a type code ("float", "option", "colour red", ...).
std::string kindName(std::uint32_t type);

// The table as --list-params prints it: one line per parameter, columns aligned.
std::string formatParamTable(const std::vector<fxhost::ParameterInfo>& params);

// Finds a parameter by name: exact, then ignoring case. Null when none.
const fxhost::ParameterInfo* findParam(const std::vector<fxhost::ParameterInfo>& params,
                                       const std::string& name);

// The parameter name closest to `name` (edit distance, ignoring case).
std::string nearestName(const std::vector<fxhost::ParameterInfo>& params, const std::string& name);

// Turns NAME=VALUE into assignments (three for a colour). An option is named in any letter
// case, whole or by a beginning that fits only one option, or given by its number. Throws
// InputError with a one-line message for an unknown name, a malformed or out-of-range value,
// or an unknown or ambiguous option (the options that fit are listed).
std::vector<ParamAssignment> parseAssignment(const std::vector<fxhost::ParameterInfo>& params,
                                             const std::string& name, const std::string& value);

}  // namespace render
