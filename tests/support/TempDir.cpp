/*
 * Makes a unique folder from a mkdtemp pattern, leaving path_ empty on failure; the destructor
 * removes it and everything in it, ignoring errors.
 */
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace fxtest {

TempDir::TempDir(const std::string& tag) {
    std::string pattern = ::testing::TempDir() + "vyrfx-" + tag + "-XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

}  // namespace fxtest
