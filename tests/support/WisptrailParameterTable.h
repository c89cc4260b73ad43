// The 26 parameters of Vyr FX Wisptrail as hosts are told them, in index order: one table for
// every level that checks them (the effect itself, the dispatch, our host with the built module,
// the DLL under Wine), and the rule that reads the whole table back through plugMain's queries.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ffgl/FFGLTypes.h"
#include "tests/support/DispatchRules.h"

namespace wisptrailtable {

struct Parameter {
    const char* name;
    std::uint32_t type;  // FFGL type code
    float defaultValue;  // exactly as registered, not clamped to the unit scale
    float min;           // the range hosts are told, which is the clamp range
    float max;
    const char* group;
    std::vector<const char*> options;  // element names; element i has the value i
};

inline const std::vector<Parameter>& parameters() {
    static const std::vector<Parameter> rows = {
        {"Style",
         FF_TYPE_OPTION,
         0.0f,
         0.0f,
         9.0f,
         "Look",
         {"Red Pop", "Red Pop Dark", "RGB Trail", "Ghost Negative", "Neon Trails", "Rainbow Echo",
          "Shadow Trail", "X-Ray", "Duotone Custom", "Stutter"}},
        {"Fill Color", FF_TYPE_RED, 0.878f, 0.0f, 1.0f, "Look", {}},
        {"Fill Color_green", FF_TYPE_GREEN, 0.086f, 0.0f, 1.0f, "Look", {}},
        {"Fill Color_blue", FF_TYPE_BLUE, 0.118f, 0.0f, 1.0f, "Look", {}},
        {"Shadow Color", FF_TYPE_RED, 0.12f, 0.0f, 1.0f, "Look", {}},
        {"Shadow Color_green", FF_TYPE_GREEN, 0.62f, 0.0f, 1.0f, "Look", {}},
        {"Shadow Color_blue", FF_TYPE_BLUE, 0.58f, 0.0f, 1.0f, "Look", {}},
        {"Ghost Tint", FF_TYPE_RED, 1.0f, 0.0f, 1.0f, "Look", {}},
        {"Ghost Tint_green", FF_TYPE_GREEN, 1.0f, 0.0f, 1.0f, "Look", {}},
        {"Ghost Tint_blue", FF_TYPE_BLUE, 1.0f, 0.0f, 1.0f, "Look", {}},
        {"Detail", FF_TYPE_STANDARD, 0.55f, 0.0f, 1.0f, "Look", {}},
        {"Background",
         FF_TYPE_OPTION,
         0.0f,
         0.0f,
         5.0f,
         "Look",
         {"Cream", "Black", "White", "Original Background", "Transparent", "Custom Color"}},
        {"Background Color", FF_TYPE_RED, 0.9f, 0.0f, 1.0f, "Look", {}},
        {"Background Color_green", FF_TYPE_GREEN, 0.88f, 0.0f, 1.0f, "Look", {}},
        {"Background Color_blue", FF_TYPE_BLUE, 0.85f, 0.0f, 1.0f, "Look", {}},
        {"Echoes", FF_TYPE_STANDARD, 1.0f, 1.0f, 8.0f, "Echo", {}},
        {"Echo Delay", FF_TYPE_STANDARD, 0.22f, 0.03f, 1.0f, "Echo", {}},
        {"Echo Fade", FF_TYPE_STANDARD, 0.25f, 0.0f, 1.0f, "Echo", {}},
        {"Echo Offset X", FF_TYPE_STANDARD, 0.0f, -0.1f, 0.1f, "Echo", {}},
        {"Echo Offset Y", FF_TYPE_STANDARD, 0.0f, -0.1f, 0.1f, "Echo", {}},
        {"Beat Flash", FF_TYPE_BOOLEAN, 0.0f, 0.0f, 1.0f, "Echo", {}},
        {"Freeze Echo", FF_TYPE_EVENT, 0.0f, 0.0f, 1.0f, "Echo", {}},
        {"Subject Key",
         FF_TYPE_OPTION,
         0.0f,
         0.0f,
         5.0f,
         "Key",
         {"Input Alpha (keyed)", "Bright Subject", "Dark Subject", "Green Screen", "Blue Screen",
          "Whole Picture"}},
        {"Key Threshold", FF_TYPE_STANDARD, 0.35f, 0.0f, 1.0f, "Key", {}},
        {"Key Softness", FF_TYPE_STANDARD, 0.08f, 0.0f, 0.5f, "Key", {}},
        {"Mix", FF_TYPE_STANDARD, 1.0f, 0.0f, 1.0f, "Output", {}},
    };
    return rows;
}

// A value a host sets, what the effect stores (clamped by kind, never rounded) and what it
// displays. The cases do not depend on each other: they may run on one instance in turn.
struct SetCase {
    std::uint32_t index;
    float value;
    float stored;
    const char* display;
};

inline const std::vector<SetCase>& setCases() {
    static const std::vector<SetCase> cases = {
        {0, 12.0f, 9.0f, "Stutter"},  // Style: clamped to its last element, not rounded
        {0, -2.0f, 0.0f, "Red Pop"},
        {0, 7.3f, 7.3f, "X-Ray"},
        {0, 8.6f, 8.6f, "Stutter"},
        {0, 8.4f, 8.4f, "Duotone Custom"},
        {11, 2.5f, 2.5f, "Original Background"},  // Background: halves round up
        {11, 3.5f, 3.5f, "Transparent"},
        {22, 5.2f, 5.0f, "Whole Picture"},  // Subject Key
        {15, 0.0f, 1.0f, "1.00"},           // Echoes, 1..8
        {15, 0.2f, 1.0f, "1.00"},
        {15, 9.0f, 8.0f, "8.00"},
        {15, 100.0f, 8.0f, "8.00"},
        {15, 1.49f, 1.49f, "1.49"},
        {16, 0.0f, 0.03f, "0.03"},  // Echo Delay, 0.03..1
        {18, 5.0f, 0.1f, "0.10"},   // Echo Offset X, -0.1..0.1
        {18, -1.0f, -0.1f, "-0.10"},
        {18, -0.3f, -0.1f, "-0.10"},
        {24, 0.9f, 0.5f, "0.50"},  // Key Softness, 0..0.5
        {20, 0.5f, 0.0f, "Off"},   // Beat Flash: strictly above 0.5 is on
        {20, 0.51f, 1.0f, "On"},
        {21, 1.0f, 1.0f, "On"},   // Freeze Echo
        {2, 1.7f, 1.0f, "1.00"},  // Fill Color_green
        {2, -0.2f, 0.0f, "0.00"},
        {25, 0.25f, 0.25f, "0.25"},  // Mix
        {25, -1.0f, 0.0f, "0.00"},
    };
    return cases;
}

// Reads every parameter back through plugMain's prototype queries (4, 5, 15, 6, 41, 50, 31, 35,
// 36) and compares it with the table: texts exactly, numbers as exact float bits.
inline void expectParameterTable(dispatchrules::DispatchLevel& level) {
    const std::vector<Parameter>& rows = parameters();
    ASSERT_EQ(level.withoutInstance(FF_GET_NUM_PARAMETERS, 0), rows.size());
    for (std::uint32_t i = 0; i < rows.size(); ++i) {
        const Parameter& row = rows[i];
        SCOPED_TRACE("parameter " + std::to_string(i) + " " + row.name);
        const auto* name = reinterpret_cast<const char*>(
            static_cast<std::uintptr_t>(level.withoutInstance(FF_GET_PARAMETER_NAME, i)));
        ASSERT_NE(name, nullptr);
        EXPECT_STREQ(name, row.name);
        EXPECT_EQ(level.withoutInstance(FF_GET_PARAMETER_TYPE, i), row.type);
        EXPECT_EQ(level.withoutInstance(FF_GET_PARAMETER_DEFAULT, i),
                  ffFloatToBits(row.defaultValue));

        GetRangeStruct range{i, {-7.0f, -7.0f}};
        EXPECT_EQ(level.withoutInstance(FF_GET_RANGE, dispatchrules::pointerInput(&range)),
                  FF_SUCCESS);
        EXPECT_EQ(ffFloatToBits(range.range.min), ffFloatToBits(row.min)) << range.range.min;
        EXPECT_EQ(ffFloatToBits(range.range.max), ffFloatToBits(row.max)) << range.range.max;

        char group[32];
        std::memset(group, 0, sizeof group);
        GetStringStruct groupQuery{i, {group, sizeof group - 1}};
        EXPECT_EQ(
            level.withoutInstance(FF_GET_PARAM_GROUP, dispatchrules::pointerInput(&groupQuery)),
            FF_SUCCESS);
        EXPECT_STREQ(group, row.group);

        EXPECT_EQ(level.withoutInstance(FF_GET_NUM_PARAMETER_ELEMENTS, i), row.options.size());
        for (std::uint32_t e = 0; e <= row.options.size(); ++e) {
            const ElementRefStruct ref{i, e};
            const auto* element =
                reinterpret_cast<const char*>(static_cast<std::uintptr_t>(level.withoutInstance(
                    FF_GET_PARAMETER_ELEMENT_NAME, dispatchrules::pointerInput(&ref))));
            const std::uint64_t value = level.withoutInstance(FF_GET_PARAMETER_ELEMENT_VALUE,
                                                              dispatchrules::pointerInput(&ref));
            if (e == row.options.size()) {
                // One past the last element has no name and no value.
                EXPECT_EQ(element, nullptr) << "element " << e;
                EXPECT_EQ(value, FF_FAIL) << "element " << e;
                continue;
            }
            ASSERT_NE(element, nullptr) << "element " << e;
            EXPECT_STREQ(element, row.options[e]);
            EXPECT_EQ(value, ffFloatToBits(static_cast<float>(e))) << "element " << e;
        }
    }
}

}  // namespace wisptrailtable
