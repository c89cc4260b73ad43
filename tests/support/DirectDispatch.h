// A level of the shared dispatch rules (DispatchRules.h) for a dispatch called directly, in the
// test's own process: a dispatch a test made from a registration of its own, or the module's
// entry (fx::moduleMain, what the exported plugMain answers). Header only.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <utility>

#include "ffgl/FFGLTypes.h"
#include "tests/support/DispatchRules.h"

namespace fxtest {

class DirectDispatch : public dispatchrules::DispatchLevel {
  public:
    // Answers as plugMain does.
    using Call = std::function<FFMixed(FFUInt32 code, FFMixed input, FFInstanceID instance)>;

    // `instance`: the level's live instance (null: the level has none, and a rule that asks
    // for one fails).
    explicit DirectDispatch(Call call, FFInstanceID instance = nullptr)
        : call_(std::move(call)), instance_(instance) {}

    std::uint64_t withoutInstance(std::uint32_t code, std::uint64_t input) override {
        return bits(call_(code, mixed(input), nullptr));
    }
    std::uint64_t withInstance(std::uint32_t code, std::uint64_t input) override {
        if (instance_ == nullptr) {
            ADD_FAILURE() << "no instance for code " << code;
            return 0;
        }
        return bits(call_(code, mixed(input), instance_));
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

    Call call_;
    FFInstanceID instance_;
};

}  // namespace fxtest
