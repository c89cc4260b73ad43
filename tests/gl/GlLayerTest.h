// Fixture and helpers shared by the GL layer tests: the module's entry-point table loaded on
// the test binary's headless context, restored after every test, and a few GL queries.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "gl/GlApi.h"
#include "gl/GlTestSeams.h"
#include "tests/support/GlTestSupport.h"

namespace fxgltest {

// Entry points the layer itself never calls, looked up for the tests.
struct ExtraGl {
    GLboolean(APIENTRY* glIsShader)(GLuint) = nullptr;
    GLboolean(APIENTRY* glIsProgram)(GLuint) = nullptr;
    GLboolean(APIENTRY* glIsFramebuffer)(GLuint) = nullptr;
    GLboolean(APIENTRY* glIsVertexArray)(GLuint) = nullptr;
    void(APIENTRY* glGetIntegeri_v)(GLenum, GLuint, GLint*) = nullptr;
};
const ExtraGl& extraGl();

// Makes the shared context current and loads fx::gl on it; the test fails when either is
// impossible. TearDown puts the table and the loader's state back as SetUp found them, so a
// test may replace entries of fx::gl with recording wrappers.
class GlLayerTest : public fxtest::GlTest {
  protected:
    void SetUp() override;
    void TearDown() override;

  private:
    fx::GlLoadStateForTesting saved_;
    bool saved_valid_ = false;
};

GLint getInteger(GLenum name);
// The binding of `binding` (e.g. GL_TEXTURE_BINDING_2D) on texture unit `unit`; the selected
// unit is put back.
GLint bindingOnUnit(int unit, GLenum binding);

// An RGBA32F texture with its framebuffer, cleared to zero, for reading results back as floats.
// Owns both: not copyable; release() it (context current) before it goes.
class FloatTarget {
  public:
    FloatTarget() = default;
    ~FloatTarget();
    FloatTarget(const FloatTarget&) = delete;
    FloatTarget& operator=(const FloatTarget&) = delete;

    bool create(int w, int h);
    void release();
    std::vector<float> read() const;  // RGBA floats, bottom row first

    GLuint framebuffer() const { return framebuffer_; }
    GLuint texture() const { return texture_; }
    int width() const { return width_; }
    int height() const { return height_; }

  private:
    GLuint framebuffer_ = 0;
    GLuint texture_ = 0;
    int width_ = 0;
    int height_ = 0;
};

}  // namespace fxgltest
