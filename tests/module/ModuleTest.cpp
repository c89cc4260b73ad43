// The module as hosts query it before any instance: its information records, the prototype's
// answers to the parameter queries, the fixed answers, and an instantiation refused when the GL
// entry points cannot be had. The module's own registration, through a dispatch of the test's
// own (so that the test can see the prototype come and go) or through the module's entry.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "ffgl/FFGLFunctionCodes.h"
#include "module/ModuleRegistration.h"
#include "tests/support/DispatchRules.h"
#include "tests/support/WisptrailParameterTable.h"

namespace {

FFMixed mixedPointer(const void* pointer) {
    FFMixed m;
    m.PointerValue = const_cast<void*>(pointer);
    return m;
}

// A dispatch called directly, as the shared rules call a level.
class DirectDispatch : public dispatchrules::DispatchLevel {
  public:
    explicit DirectDispatch(FFGLDispatch& dispatch) : dispatch_(dispatch) {}
    std::uint64_t withoutInstance(std::uint32_t code, std::uint64_t input) override {
        return bits(dispatch_.call(code, mixed(input), nullptr));
    }
    std::uint64_t withInstance(std::uint32_t code, std::uint64_t input) override {
        ADD_FAILURE() << "no instance for code " << code;
        return bits(dispatch_.call(code, mixed(input), nullptr));
    }
    FFUInt32 callUInt(FFUInt32 code, FFMixed input) {
        return dispatch_.call(code, input, nullptr).UIntValue;
    }

  private:
    static FFMixed mixed(std::uint64_t input) {
        FFMixed m;
        m.PointerValue = reinterpret_cast<void*>(static_cast<std::uintptr_t>(input));
        return m;
    }
    static std::uint64_t bits(FFMixed answer) {
        return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(answer.PointerValue));
    }
    FFGLDispatch& dispatch_;
};

// The module's entry, as plugMain answers.
class ModuleEntry : public dispatchrules::DispatchLevel {
  public:
    std::uint64_t withoutInstance(std::uint32_t code, std::uint64_t input) override {
        FFMixed m;
        m.PointerValue = reinterpret_cast<void*>(static_cast<std::uintptr_t>(input));
        const FFMixed answer = fx::moduleMain(code, m, nullptr);
        return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(answer.PointerValue));
    }
    std::uint64_t withInstance(std::uint32_t code, std::uint64_t) override {
        ADD_FAILURE() << "no instance for code " << code;
        return 0;
    }
};

// ---- Module information ---------------------------------------------------------------------

TEST(ModuleInfo, PluginInformationRecords) {
    ModuleEntry entry;
    dispatchrules::expectInformationRecords(entry);
    FFGLDispatch own{fx::moduleRegistration()};
    DirectDispatch dispatch(own);
    dispatchrules::expectInformationRecords(dispatch);
}

TEST(ModuleInfo, WisptrailPrototypeAnswersParameterQueries) {
    FFGLDispatch own{fx::moduleRegistration()};
    DirectDispatch dispatch(own);
    EXPECT_FALSE(own.hasPrototype());
    wisptrailtable::expectParameterTable(dispatch);
    EXPECT_TRUE(own.hasPrototype());

    char buffer[16];
    std::memset(buffer, '#', sizeof buffer);
    GetStringStruct group{25, {buffer, 4}};
    ASSERT_EQ(dispatch.callUInt(FF_GET_PARAM_GROUP, mixedPointer(&group)), FF_SUCCESS);
    EXPECT_EQ(std::string(buffer, 7), "Outp###");
    group.stringBuffer.maxToWrite = 16;
    std::memset(buffer, '#', sizeof buffer);
    ASSERT_EQ(dispatch.callUInt(FF_GET_PARAM_GROUP, mixedPointer(&group)), FF_SUCCESS);
    EXPECT_EQ(std::string(buffer, 8), "Output##");

    // Prototype created by the first query, dropped by de-initialisation, made again by 34.
    ASSERT_EQ(dispatch.callUInt(FF_DEINITIALISE, mixedPointer(nullptr)), FF_SUCCESS);
    EXPECT_FALSE(own.hasPrototype());
    ASSERT_EQ(dispatch.callUInt(FF_INITIALISE_V2, mixedPointer(nullptr)), FF_SUCCESS);
    EXPECT_TRUE(own.hasPrototype());
    ASSERT_EQ(dispatch.callUInt(FF_DEINITIALISE, mixedPointer(nullptr)), FF_SUCCESS);
}

TEST(ModuleInfo, CapabilitiesAndFixedAnswers) {
    ModuleEntry entry;
    dispatchrules::expectFixedAnswers(entry);
    fx::moduleMain(FF_DEINITIALISE, mixedPointer(nullptr), nullptr);
}

TEST(ModuleInfo, OutOfRangeIndicesOnPrototypeQueries) {
    ModuleEntry entry;
    dispatchrules::expectOutOfRangeIndicesFail(entry, 26, false);
    fx::moduleMain(FF_DEINITIALISE, mixedPointer(nullptr), nullptr);
}

TEST(WisptrailInstantiation, RefusedWithoutGlEntryPointsAndNothingTouched) {
    // The module's own registration, with a GL preparation that finds no entry points.
    FFGLPluginRegistration refusing = fx::moduleRegistration();
    refusing.prepareGL = [] { return false; };
    FFGLDispatch dispatch{refusing};
    const FFGLViewportStruct viewport{0, 0, 640, 360};
    const FFMixed answer = dispatch.call(FF_INSTANTIATE_GL, mixedPointer(&viewport), nullptr);
    EXPECT_EQ(answer.PointerValue, reinterpret_cast<void*>(std::uintptr_t{0xFFFFFFFFu}));
    EXPECT_FALSE(dispatch.hasPrototype());
}

}  // namespace
