// A level of the shared dispatch rules (DispatchRules.h) for a host that calls plugMain with
// fxhost::FfMixed values: our host with the built module, and the Windows test host with the
// DLL. The level is given the host's two calls; the 64-bit inputs and answers of the rules
// travel whole in the mixed value's pointer member. Header only: the Windows test host
// includes it too.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <utility>

#include "host/FfglAbi.h"
#include "tests/support/DispatchRules.h"

namespace fxtest {

class MixedCallDispatch : public dispatchrules::DispatchLevel {
  public:
    // plugMain(code, input, instance) for one instance (or none).
    using Call = std::function<fxhost::FfMixed(std::uint32_t code, fxhost::FfMixed input)>;

    // An empty `withInstance` means the level has no instance: a rule that calls one fails.
    MixedCallDispatch(Call withoutInstance, Call withInstance)
        : withoutInstance_(std::move(withoutInstance)), withInstance_(std::move(withInstance)) {}

    std::uint64_t withoutInstance(std::uint32_t code, std::uint64_t input) override {
        return bits(withoutInstance_(code, mixed(input)));
    }
    std::uint64_t withInstance(std::uint32_t code, std::uint64_t input) override {
        if (!withInstance_) {
            ADD_FAILURE() << "no instance for code " << code;
            return 0;
        }
        return bits(withInstance_(code, mixed(input)));
    }

  private:
    static fxhost::FfMixed mixed(std::uint64_t input) {
        fxhost::FfMixed m;
        m.pointerValue = reinterpret_cast<void*>(static_cast<std::uintptr_t>(input));
        return m;
    }
    static std::uint64_t bits(fxhost::FfMixed answer) {
        return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(answer.pointerValue));
    }

    Call withoutInstance_;
    Call withInstance_;
};

}  // namespace fxtest
