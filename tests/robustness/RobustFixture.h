// Fixture of the robustness tests: the shared headless context (a test fails when it cannot be
// made), the counting GL entry points installed before the module's first instantiation, the
// in-process host surfaces, and the checks that no GL object of the module outlives it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness/Driver.h"
#include "harness/GlTracker.h"
#include "tests/support/GlTestSupport.h"

namespace rbtest {

// Parameter indices of the effect as the host sees them.
enum Param : std::uint32_t {
    kStyle = 0,
    kFillColor = 1,
    kShadowColor = 4,
    kGhostTint = 7,
    kDetail = 10,
    kBackground = 11,
    kBackgroundColor = 12,
    kEchoes = 15,
    kEchoDelay = 16,
    kEchoFade = 17,
    kEchoOffsetX = 18,
    kEchoOffsetY = 19,
    kBeatFlash = 20,
    kFreezeEcho = 21,
    kSubjectKey = 22,
    kKeyThreshold = 23,
    kKeySoftness = 24,
    kMix = 25,
    kParamCount = 26,
};

class RobustGlTest : public fxtest::GlTest {
  protected:
    void SetUp() override;
    void TearDown() override;

    const rb::HostSurfaces& host() const { return *surfaces_; }

    // Fails the test when any GL object the module created is still live, was deleted twice,
    // or when a framebuffer the module had deleted was bound again. Call after every instance
    // is gone and the host released its own surfaces (names are reused by the GL).
    void expectNoModuleObjectsLeft() const;

  private:
    rb::HostSurfaces* surfaces_ = nullptr;
};

// Number of bytes that differ between two read-backs (and a size mismatch counts as all).
std::size_t differingBytes(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b);

}  // namespace rbtest
