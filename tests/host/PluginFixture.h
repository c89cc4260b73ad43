// Fixtures that load the built module through our host, as a real host does.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "ffgl/FFGLTypes.h"
#include "host/FfglAbi.h"
#include "host/Frames.h"
#include "host/PluginHost.h"
#include "tests/support/GlTestSupport.h"
#include "tests/support/MixedCallDispatch.h"

namespace hosttest {

constexpr std::uint32_t kParameterCount = 26;

// Our host and the built module, as the shared dispatch rules call a level.
class HostDispatch : public fxtest::MixedCallDispatch {
  public:
    explicit HostDispatch(const fxhost::PluginHost& host,
                          const fxhost::PluginInstance* instance = nullptr)
        : MixedCallDispatch(
              [&host](std::uint32_t code, fxhost::FfMixed input) {
                  return host.call(code, input, nullptr);
              },
              instance == nullptr ? Call()
                                  : Call([instance](std::uint32_t code, fxhost::FfMixed input) {
                                        return instance->call(code, input);
                                    })) {}
};

// The module loaded, no GL, no instance: what a host has before it instantiates.
class LoadedModuleTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(host.load(fxtest::modulePath())) << host.error(); }
    void TearDown() override { host.unload(); }

    fxhost::PluginHost host;
};

// The module described and one GL instance on the shared headless context, drawing into a
// host framebuffer of kWidth x kHeight.
class GlInstanceTest : public fxtest::GlTest {
  protected:
    static constexpr std::uint32_t kWidth = 64;
    static constexpr std::uint32_t kHeight = 48;

    void SetUp() override {
        fxtest::GlTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(host.load(fxtest::modulePath())) << host.error();
        ASSERT_TRUE(host.describe(description)) << host.error();
        target = fxtest::makeFramebuffer(kWidth, kHeight);
        ASSERT_NE(target.framebuffer(), 0u);
        gl().glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer());
        gl().glViewport(0, 0, kWidth, kHeight);
        ASSERT_TRUE(instance.instantiate(host, {0, 0, kWidth, kHeight})) << instance.error();
        std::vector<std::uint8_t> pixels(kWidth * kHeight * 4, 0);
        for (std::size_t i = 0; i < pixels.size(); i += 4) {
            pixels[i] = 200;
            pixels[i + 1] = 60;
            pixels[i + 2] = 30;
            pixels[i + 3] = 255;
        }
        ASSERT_TRUE(input.create(gl(), fxhost::PixelFormat::Rgba8, kWidth, kHeight, pixels.data()));
    }

    void TearDown() override {
        instance.deinstantiate();
        if (fxtest::sharedGl() != nullptr) {
            input.release(gl());
            target.release(gl());
        }
        host.unload();
    }

    // The input as the host hands it over.
    fxhost::FfTexture inputRecord() const { return fxhost::ffTexture(input); }

    fxhost::PluginHost host;
    fxhost::PluginDescription description;
    fxhost::PluginInstance instance;
    fxhost::HostFramebuffer target;
    fxhost::HostTexture input;
};

}  // namespace hosttest
