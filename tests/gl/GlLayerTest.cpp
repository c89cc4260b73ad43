/*
 * Implements the fixture and helpers declared in GlLayerTest.h. SetUp loads the module's
 * entry-point table, takes a snapshot of the loader state and checks that the extra query entry
 * points resolved. TearDown restores that snapshot, clears the test resolver and proc sources,
 * then unbinds the program, vertex array and framebuffer and resets the active unit and blending,
 * so the next test starts from the same state. getInteger and bindingOnUnit are thin state
 * queries. FloatTarget creates, reads back and releases an RGBA32F framebuffer, leaving the
 * caller's 2D texture and read-framebuffer bindings as it found them.
 */
#include "tests/gl/GlLayerTest.h"

#include <cassert>

#include "gl/GlEntryPoints.h"

namespace fxgltest {

const ExtraGl& extraGl() {
    // The lambda runs once, on the first call, so the entries are resolved on whatever context is
    // current then. A name that is not found stays null, and SetUp asserts on the first four.
    static const ExtraGl extra = [] {
        ExtraGl e;
        e.glIsShader = reinterpret_cast<decltype(e.glIsShader)>(fx::resolveGlProc("glIsShader"));
        e.glIsProgram = reinterpret_cast<decltype(e.glIsProgram)>(fx::resolveGlProc("glIsProgram"));
        e.glIsFramebuffer =
            reinterpret_cast<decltype(e.glIsFramebuffer)>(fx::resolveGlProc("glIsFramebuffer"));
        e.glIsVertexArray =
            reinterpret_cast<decltype(e.glIsVertexArray)>(fx::resolveGlProc("glIsVertexArray"));
        e.glGetIntegeri_v =
            reinterpret_cast<decltype(e.glGetIntegeri_v)>(fx::resolveGlProc("glGetIntegeri_v"));
        return e;
    }();
    return extra;
}

void GlLayerTest::SetUp() {
    fxtest::GlTest::SetUp();
    // If the base SetUp fails fatally (for example, there is no context), the table is never
    // touched. saved_valid_ then stays false, so TearDown has nothing to restore.
    if (HasFatalFailure()) return;
    ASSERT_TRUE(fx::ensureGlEntryPoints()) << "the GL entry points did not load";
    saved_ = fx::saveGlLoadStateForTesting();
    // This is set only once the snapshot exists; TearDown relies on it to skip restoring a state
    // it never saved.
    saved_valid_ = true;
    ASSERT_NE(extraGl().glIsShader, nullptr);
    ASSERT_NE(extraGl().glIsProgram, nullptr);
    ASSERT_NE(extraGl().glIsFramebuffer, nullptr);
    ASSERT_NE(extraGl().glIsVertexArray, nullptr);
}

void GlLayerTest::TearDown() {
    if (!saved_valid_) return;
    // Restoring comes first, so the unbinding calls below go through the table as SetUp found it
    // rather than through any recording wrapper a test installed.
    fx::restoreGlLoadStateForTesting(saved_);
    fx::setGlProcResolverForTesting(nullptr);
    fx::setGlProcSourcesForTesting(nullptr, nullptr);
    fx::gl.glUseProgram(0);
    fx::gl.glBindVertexArray(0);
    fx::gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
    fx::gl.glActiveTexture(GL_TEXTURE0);
    glDisable(GL_BLEND);
    // glGetError returns one pending flag per call, so any error a test left behind fails the test
    // here.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "a GL error was left behind";
}

GLint getInteger(GLenum name) {
    // The sentinel comes back unchanged if the query writes nothing, for example for a name that
    // only raises GL_INVALID_ENUM.
    GLint value = -12345;
    glGetIntegerv(name, &value);
    return value;
}

GLint bindingOnUnit(int unit, GLenum binding) {
    const GLint selected = getInteger(GL_ACTIVE_TEXTURE);
    // For unit 3 this selects GL_TEXTURE0 + 3; the enum read above is selected again afterwards.
    fx::gl.glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
    const GLint value = getInteger(binding);
    fx::gl.glActiveTexture(static_cast<GLenum>(selected));
    return value;
}

FloatTarget::~FloatTarget() {
    assert(framebuffer_ == 0 && texture_ == 0 &&
           "FloatTarget destroyed while it holds GL objects: release() it first");
}

bool FloatTarget::create(int w, int h) {
    width_ = w;
    height_ = h;
    // The 2D binding of the active unit is saved and put back after setup. The framebuffer binding
    // is not restored; it is left at 0.
    GLint previousTexture = getInteger(GL_TEXTURE_BINDING_2D);
    glGenTextures(1, &texture_);
    glBindTexture(GL_TEXTURE_2D, texture_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, w, h, 0, GL_RGBA, GL_FLOAT, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previousTexture));
    fx::gl.glGenFramebuffers(1, &framebuffer_);
    fx::gl.glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    fx::gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);
    // Completeness is checked before the clear, and a false result still leaves both objects
    // created, so release() is needed either way.
    const bool complete =
        fx::gl.glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    const GLfloat zero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // The clear runs while the new framebuffer is bound and gives every texel a defined value of
    // zero.
    fx::gl.glClearBufferfv(GL_COLOR, 0, zero);
    fx::gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return complete;
}

void FloatTarget::release() {
    // Zero names mean nothing is held, so release() may be called repeatedly.
    if (framebuffer_ != 0) fx::gl.glDeleteFramebuffers(1, &framebuffer_);
    if (texture_ != 0) glDeleteTextures(1, &texture_);
    framebuffer_ = 0;
    texture_ = 0;
}

std::vector<float> FloatTarget::read() const {
    // The size is width * height * 4 floats, computed in size_t so a large target does not
    // overflow int; 2x2 gives 16 floats.
    std::vector<float> pixels(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) *
                              4);
    const GLint previous = getInteger(GL_READ_FRAMEBUFFER_BINDING);
    fx::gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
    // With an alignment of 1, rows are tightly packed; this setting is not restored.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width_, height_, GL_RGBA, GL_FLOAT, pixels.data());
    fx::gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previous));
    return pixels;
}

}  // namespace fxgltest
