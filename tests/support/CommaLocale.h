// A comma-decimal locale, as hosts set them, for the tests of what the module reads and prints.
// scripts/install-deps.sh generates it; on a machine without it these tests fail, never skip.
#pragma once

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>

namespace fxtest {

constexpr const char* kCommaLocale = "de_DE.UTF-8";

// Makes the comma locale the process's C locale. A fatal failure when it is missing; callers in
// a fixture's SetUp need nothing more, others check HasFatalFailure().
inline void enterCommaLocale() {
    ASSERT_NE(std::setlocale(LC_ALL, kCommaLocale), nullptr)
        << kCommaLocale << " is not installed: bash scripts/install-deps.sh generates it";
    // The C library itself now writes a comma, or the checks that follow would prove nothing.
    char probe[16] = {};
    std::snprintf(probe, sizeof probe, "%.2f", 0.5);
    ASSERT_STREQ(probe, "0,50");
}

inline void leaveCommaLocale() {
    std::setlocale(LC_ALL, "C");
}

}  // namespace fxtest
