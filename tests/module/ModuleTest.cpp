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
#include "tests/support/DirectDispatch.h"
#include "tests/support/DispatchRules.h"
#include "tests/support/WisptrailParameterTable.h"

namespace {

FFMixed mixedPointer(const void* pointer) {
    FFMixed m;
    m.PointerValue = const_cast<void*>(pointer);
    return m;
}

// A dispatch of the test's own, made from the module's registration, as a level of the rules.
fxtest::DirectDispatch ownDispatch(FFGLDispatch& dispatch) {
    return fxtest::DirectDispatch([&dispatch](FFUInt32 code, FFMixed input, FFInstanceID instance) {
        return dispatch.call(code, input, instance);
    });
}

// The module's entry, as plugMain answers.
fxtest::DirectDispatch moduleEntry() {
    return fxtest::DirectDispatch(&fx::moduleMain);
}

// ---- Module information ---------------------------------------------------------------------

TEST(ModuleInfo, PluginInformationRecords) {
    fxtest::DirectDispatch entry = moduleEntry();
    dispatchrules::expectInformationRecords(entry);
    FFGLDispatch own{fx::moduleRegistration()};
    fxtest::DirectDispatch dispatch = ownDispatch(own);
    dispatchrules::expectInformationRecords(dispatch);
}

TEST(ModuleInfo, WisptrailPrototypeAnswersParameterQueries) {
    FFGLDispatch own{fx::moduleRegistration()};
    fxtest::DirectDispatch dispatch = ownDispatch(own);
    EXPECT_FALSE(own.hasPrototype());
    wisptrailtable::expectParameterTable(dispatch);
    EXPECT_TRUE(own.hasPrototype());

    char buffer[16];
    std::memset(buffer, '#', sizeof buffer);
    GetStringStruct group{25, {buffer, 4}};
    ASSERT_EQ(own.call(FF_GET_PARAM_GROUP, mixedPointer(&group), nullptr).UIntValue, FF_SUCCESS);
    EXPECT_EQ(std::string(buffer, 7), "Outp###");
    group.stringBuffer.maxToWrite = 16;
    std::memset(buffer, '#', sizeof buffer);
    ASSERT_EQ(own.call(FF_GET_PARAM_GROUP, mixedPointer(&group), nullptr).UIntValue, FF_SUCCESS);
    EXPECT_EQ(std::string(buffer, 8), "Output##");

    // Prototype created by the first query, dropped by de-initialisation, made again by 34.
    ASSERT_EQ(own.call(FF_DEINITIALISE, mixedPointer(nullptr), nullptr).UIntValue, FF_SUCCESS);
    EXPECT_FALSE(own.hasPrototype());
    ASSERT_EQ(own.call(FF_INITIALISE_V2, mixedPointer(nullptr), nullptr).UIntValue, FF_SUCCESS);
    EXPECT_TRUE(own.hasPrototype());
    ASSERT_EQ(own.call(FF_DEINITIALISE, mixedPointer(nullptr), nullptr).UIntValue, FF_SUCCESS);
}

TEST(ModuleInfo, CapabilitiesAndFixedAnswers) {
    fxtest::DirectDispatch entry = moduleEntry();
    dispatchrules::expectFixedAnswers(entry);
    fx::moduleMain(FF_DEINITIALISE, mixedPointer(nullptr), nullptr);
}

TEST(ModuleInfo, OutOfRangeIndicesOnPrototypeQueries) {
    fxtest::DirectDispatch entry = moduleEntry();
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
