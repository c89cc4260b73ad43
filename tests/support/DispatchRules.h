// The rules of plugMain that hold at every level a host can reach the module from: the dispatch
// called directly, our host with the built module, the Windows DLL under Wine. Each rule walks
// the module's own table of function codes (ffgl/FFGLFunctionCodes.h), so a code added to the
// module is checked everywhere without a list to update; what each code must answer comes from
// the tests' own statement of the host interface (HostInterface.h), never from the row under
// test, and a code without a statement fails.
//
// A level supplies its way of calling plugMain (DispatchLevel); the rules then check the whole
// 64-bit answers with GoogleTest expectations. Header only: the Windows test host includes it
// without linking the module.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ffgl/FFGLFunctionCodes.h"
#include "ffgl/FFGLTypes.h"
#include "tests/support/HostInterface.h"

namespace dispatchrules {

// One way of calling plugMain. Inputs and answers are the whole mixed value: a 32-bit input in
// the low bits with the rest zero, as hosts send it, or a pointer.
class DispatchLevel {
  public:
    virtual ~DispatchLevel() = default;
    // plugMain(code, input, null).
    virtual std::uint64_t withoutInstance(std::uint32_t code, std::uint64_t input) = 0;
    // plugMain(code, input, the level's live instance).
    virtual std::uint64_t withInstance(std::uint32_t code, std::uint64_t input) = 0;
};

inline std::uint64_t pointerInput(const void* record) {
    return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(record));
}

constexpr std::uint64_t kFailBits = FF_FAIL;

inline std::string describe(const ffgl::FunctionCode& row) {
    return std::string("code ") + std::to_string(row.code) + " (" + row.name + ")";
}

// Each row of the module's table with the statement of its code, in the table's order. A row
// whose code has no statement is a failure of the calling rule, and is skipped by it.
template <typename Check>
void forEachCode(Check check) {
    for (const ffgl::FunctionCode& row : ffgl::kFunctionCodes) {
        const hostinterface::Expected* expected = hostinterface::expectedFor(row.code);
        if (expected == nullptr) {
            ADD_FAILURE() << describe(row)
                          << " has no statement in the tests' host interface (HostInterface.h)";
            continue;
        }
        check(row, *expected);
    }
}

// The module's table says of every code what the host interface says: the same codes, and for
// each the same needs, input, answer and GL context. No level is called.
inline void expectTableAsTheInterfaceStatesIt() {
    forEachCode([](const ffgl::FunctionCode& row, const hostinterface::Expected& expected) {
        EXPECT_EQ(std::string(row.name), expected.name) << describe(row);
        EXPECT_EQ(row.scope, expected.needs) << describe(row) << ": what it needs";
        EXPECT_EQ(row.input, expected.input) << describe(row) << ": what it reads";
        EXPECT_EQ(row.answer, expected.answer) << describe(row) << ": what it answers";
        EXPECT_EQ(row.context, expected.context) << describe(row) << ": its GL context";
    });
    for (const hostinterface::Expected& expected : hostinterface::kExpected) {
        EXPECT_NE(ffgl::findFunctionCode(expected.code), nullptr)
            << "code " << expected.code << " (" << expected.name << ") has no row in the module";
    }
}

// Codes the host interface does not name: every gap below its last code, the next few above it,
// and far ones.
inline std::vector<std::uint32_t> unknownCodes() {
    std::vector<std::uint32_t> codes;
    std::uint32_t last = 0;
    for (const hostinterface::Expected& expected : hostinterface::kExpected) {
        if (expected.code > last) last = expected.code;
    }
    for (std::uint32_t code = 0; code <= last + 16; ++code) {
        if (hostinterface::expectedFor(code) == nullptr) codes.push_back(code);
    }
    for (std::uint32_t code : {100u, 1000u, 0x7FFFFFFFu, 0xFFFFFFFEu, 0xFFFFFFFFu}) {
        codes.push_back(code);
    }
    return codes;
}

// Room for any record plugMain reads, all zero: a record that is there, so that a failure comes
// from the missing instance and not from the record.
struct ZeroRecord {
    alignas(16) unsigned char bytes[128] = {};
};

// Every instance call without an instance answers FF_FAIL in the whole value, also those whose
// answer is a pointer, whatever the input.
inline void expectInstanceCallsFailWithoutAnInstance(DispatchLevel& level) {
    ZeroRecord record;
    int checked = 0;
    forEachCode([&](const ffgl::FunctionCode& row, const hostinterface::Expected& expected) {
        if (expected.needs != ffgl::Scope::Instance) return;
        for (std::uint64_t input : {std::uint64_t{0}, std::uint64_t{5}, pointerInput(&record)}) {
            EXPECT_EQ(level.withoutInstance(row.code, input), kFailBits)
                << describe(row) << " input " << input;
        }
        ++checked;
    });
    EXPECT_GT(checked, 0);
}

// Retired FreeFrame 1 codes and unknown codes answer FF_FAIL, with and without an instance.
inline void expectRetiredAndUnknownCodesFail(DispatchLevel& level, bool haveInstance) {
    std::vector<std::uint32_t> codes = unknownCodes();
    forEachCode([&](const ffgl::FunctionCode& row, const hostinterface::Expected& expected) {
        if (expected.needs == ffgl::Scope::Retired) codes.push_back(row.code);
    });
    for (std::uint32_t code : codes) {
        for (std::uint64_t input : {std::uint64_t{0}, std::uint64_t{5}}) {
            EXPECT_EQ(level.withoutInstance(code, input), kFailBits) << "code " << code;
            if (haveInstance) {
                EXPECT_EQ(level.withInstance(code, input), kFailBits) << "code " << code;
            }
        }
    }
}

// Every call that reads a record answers the failure of its kind when the record is null:
// FF_FAIL, null for a pointer answer, the failure pointer for an instantiation. Instance calls
// are made with the level's instance when it has one.
inline void expectNullRecordsFail(DispatchLevel& level, bool haveInstance) {
    forEachCode([&](const ffgl::FunctionCode& row, const hostinterface::Expected& expected) {
        if (expected.input != ffgl::Input::Record) return;
        const bool instance = expected.needs == ffgl::Scope::Instance;
        if (instance && !haveInstance) return;
        const std::uint64_t answer =
            instance ? level.withInstance(row.code, 0) : level.withoutInstance(row.code, 0);
        EXPECT_EQ(answer, hostinterface::failureOf(expected.answer)) << describe(row);
    });
}

// A parameter index at or past the count fails as its kind fails, in the input value and in the
// records that carry one; a string request writes nothing. Instance calls are checked when the
// level has an instance of the module under test.
inline void expectOutOfRangeIndicesFail(DispatchLevel& level, std::uint32_t count,
                                        bool haveInstance) {
    for (const std::uint32_t bad : {count, count + 1, 0xFFFFFFFFu}) {
        SCOPED_TRACE("parameter index " + std::to_string(bad));
        forEachCode([&](const ffgl::FunctionCode& row, const hostinterface::Expected& expected) {
            if (expected.input != ffgl::Input::ParameterIndex) return;
            const std::uint64_t failure = hostinterface::failureOf(expected.answer);
            if (expected.needs == ffgl::Scope::Instance) {
                if (haveInstance) {
                    EXPECT_EQ(level.withInstance(row.code, bad), failure) << describe(row);
                }
            } else {
                EXPECT_EQ(level.withoutInstance(row.code, bad), failure) << describe(row);
            }
        });

        char buffer[16];
        std::memset(buffer, '#', sizeof buffer);
        FFMixed one;
        one.PointerValue = nullptr;
        one.UIntValue = ffFloatToBits(1.0f);
        SetParameterStruct set{bad, one};
        SetParameterElementValueStruct element{bad, 0, one};
        ElementRefStruct ref{bad, 0};
        GetRangeStruct range{bad, {123.0f, 456.0f}};
        GetStringStruct name{bad, {buffer, 15}};
        struct Case {
            std::uint32_t code;
            const void* record;
        };
        const Case cases[] = {
            {FF_SET_PARAMETER, &set},
            {FF_SET_PARAMETER_ELEMENT_VALUE, &element},
            {FF_GET_PARAMETER_ELEMENT_NAME, &ref},
            {FF_GET_PARAMETER_ELEMENT_VALUE, &ref},
            {FF_GET_RANGE, &range},
            {FF_GET_PARAM_GROUP, &name},
            {FF_GET_PARAM_DISPLAY_NAME, &name},
        };
        for (const Case& c : cases) {
            const hostinterface::Expected* expected = hostinterface::expectedFor(c.code);
            ASSERT_NE(expected, nullptr) << c.code;
            ASSERT_EQ(expected->input, ffgl::Input::Record) << expected->name;
            const std::uint64_t failure = hostinterface::failureOf(expected->answer);
            if (expected->needs == ffgl::Scope::Instance) {
                if (!haveInstance) continue;
                EXPECT_EQ(level.withInstance(c.code, pointerInput(c.record)), failure)
                    << expected->name;
            } else {
                EXPECT_EQ(level.withoutInstance(c.code, pointerInput(c.record)), failure)
                    << expected->name;
            }
        }
        EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(sizeof buffer, '#'));
        EXPECT_EQ(range.range.min, 123.0f);
        EXPECT_EQ(range.range.max, 456.0f);
    }
}

// What the module answers to the capability queries and the queries with a fixed answer.
struct FixedAnswer {
    std::uint32_t code;
    std::uint32_t input;
    std::uint64_t answer;
};

inline const std::vector<FixedAnswer>& fixedAnswers() {
    static const std::vector<FixedAnswer> answers = {
        {FF_GET_PLUGIN_CAPS, FF_CAP_SET_TIME, FF_TRUE},
        {FF_GET_PLUGIN_CAPS, FF_CAP_MINIMUM_INPUT_FRAMES, 1},
        {FF_GET_PLUGIN_CAPS, FF_CAP_MAXIMUM_INPUT_FRAMES, 1},
        {FF_GET_PLUGIN_CAPS, FF_CAP_TOP_LEFT_TEXTURE_ORIENTATION, FF_FALSE},
        {FF_GET_PLUGIN_CAPS, 0, FF_FALSE},
        {FF_GET_PLUGIN_CAPS, 1, FF_FALSE},
        {FF_GET_PLUGIN_CAPS, 12, FF_FALSE},
        {FF_GET_PLUGIN_CAPS, 99, FF_FALSE},
        {FF_GET_PLUGIN_CAPS, 0xFFFFFFFFu, FF_FALSE},
        {FF_GET_PARAMETER_VISIBILITY, 0, 1},
        {FF_GET_PARAMETER_VISIBILITY, 3, 1},
        {FF_GET_NUM_ELEMENT_SEPARATORS, 0, 0},
        {FF_GET_NUM_FILE_PARAMETER_EXTENSIONS, 0, 0},
        {FF_GET_PARAMETER_USAGE, 5, 0},
        // No short name: null.
        {FF_GET_PLUGIN_SHORT_NAME, 0, 0},
    };
    return answers;
}

// The module's fixed answers, and no thumbnail: code 42 fails and sets the size to 0 x 0.
inline void expectFixedAnswers(DispatchLevel& level) {
    for (const FixedAnswer& fixed : fixedAnswers()) {
        EXPECT_EQ(level.withoutInstance(fixed.code, fixed.input), fixed.answer)
            << "code " << fixed.code << " input " << fixed.input;
    }
    ThumbnailStruct thumbnail{64, 48, nullptr};
    EXPECT_EQ(level.withoutInstance(FF_GET_THUMBNAIL, pointerInput(&thumbnail)), kFailBits);
    EXPECT_EQ(thumbnail.width, 0u);
    EXPECT_EQ(thumbnail.height, 0u);
}

// The information record and the extended information record as every host reads them.
inline void expectInformationRecords(DispatchLevel& level) {
    const auto* info = reinterpret_cast<const PluginInfoStruct*>(
        static_cast<std::uintptr_t>(level.withoutInstance(FF_GET_INFO, 0)));
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->APIMajorVersion, 2u);
    EXPECT_EQ(info->APIMinorVersion, 1u);
    EXPECT_EQ(std::string(info->PluginUniqueID, 4), "Y7KQ");
    // The 16-character name fills its field, with no terminator inside the record.
    EXPECT_EQ(std::string(info->PluginName, 16), "Vyr FX Wisptrail");
    EXPECT_EQ(info->PluginType, FF_EFFECT);
    // The record stays put: a second query answers the same address.
    EXPECT_EQ(level.withoutInstance(FF_GET_INFO, 0), pointerInput(info));

    const auto* extended = reinterpret_cast<const PluginExtendedInfoStruct*>(
        static_cast<std::uintptr_t>(level.withoutInstance(FF_GET_EXTENDED_INFO, 0)));
    ASSERT_NE(extended, nullptr);
    EXPECT_EQ(extended->PluginMajorVersion, 1u);
    EXPECT_EQ(extended->PluginMinorVersion, 0u);
    ASSERT_NE(extended->Description, nullptr);
    EXPECT_STREQ(extended->Description,
                 "Red-pop duotone performer with delayed ghost echoes (negative, RGB, neon, "
                 "rainbow, x-ray...).");
    ASSERT_NE(extended->About, nullptr);
    const std::string about = extended->About;
    EXPECT_FALSE(about.empty());
    EXPECT_EQ(about.find('\n'), std::string::npos) << "the about text is one line";
    EXPECT_EQ(extended->FreeFrameExtendedDataSize, 0u);
    EXPECT_EQ(extended->FreeFrameExtendedDataBlock, nullptr);
}

}  // namespace dispatchrules
