/*
 * Allocates a one-level 2D array texture with one framebuffer per layer, where layer i is colour
 * attachment 0 of framebuffer i and every layer is cleared to zero when allocated. ensure()
 * reallocates only when the size, layer count or format changes. It saves the host's active unit
 * and texture and framebuffer bindings, and restores them before it returns. bindLayerTarget()
 * aims drawing at one layer, or at a discard framebuffer made on first need. releaseStorage() runs
 * on every reallocation but keeps that discard framebuffer, which only release() deletes.
 */
#include "gl/TextureArray.h"

#include <cassert>

#include "gl/GlEntryPoints.h"

namespace fx {

namespace {

struct TransferFormat {
    GLenum format;
    GLenum type;
};

// Format and type that describe the (absent) initial data of an internal format.
TransferFormat transferFormatFor(GLenum internalFormat) {
    // Only the format and type of a null data pointer are given, so they need only fit the
    // internal format; any format not listed falls back to RGBA bytes.
    switch (internalFormat) {
        case GL_RG8:
            return {GL_RG, GL_UNSIGNED_BYTE};
        case GL_R8:
            return {GL_RED, GL_UNSIGNED_BYTE};
        case GL_RGBA16F:
            return {GL_RGBA, GL_FLOAT};
        default:
            return {GL_RGBA, GL_UNSIGNED_BYTE};
    }
}

}  // namespace

TextureArray::~TextureArray() {
    assert(texture_ == 0 && framebuffers_.empty() && discardFramebuffer_ == 0 &&
           "TextureArray destroyed while it holds GL objects: release() it first");
}

bool TextureArray::ensure(std::int32_t newWidth, std::int32_t newHeight, std::int32_t newLayers,
                          GLenum newInternalFormat) {
    // A match also needs a texture, so an array left empty by a failed allocation or a negative
    // layer count is rebuilt on every call, and each such call returns true.
    if (texture_ != 0 && newWidth == width_ && newHeight == height_ && newLayers == layers_ &&
        newInternalFormat == internalFormat_) {
        return false;
    }
    // The fields are zeroed here, so every early return below leaves an empty array with texture
    // 0.
    releaseStorage();
    // A negative layer count cannot be allocated: the array stays empty, as after a failed
    // allocation.
    if (newLayers < 0) return true;

    const TransferFormat transfer = transferFormatFor(newInternalFormat);

    GLint savedUnit = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &savedUnit);
    // Unit 0 is made active before the array binding is read, so the binding saved and restored is
    // unit 0's.
    gl.glActiveTexture(GL_TEXTURE0);
    GLint savedArrayTexture = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D_ARRAY, &savedArrayTexture);
    GLint savedFramebuffer = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &savedFramebuffer);

    GLuint name = 0;
    glGenTextures(1, &name);
    texture_ = name;
    glBindTexture(GL_TEXTURE_2D_ARRAY, texture_);
    gl.glTexImage3D(GL_TEXTURE_2D_ARRAY, 0, static_cast<GLint>(newInternalFormat), newWidth,
                    newHeight, newLayers, 0, transfer.format, transfer.type, nullptr);
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D_ARRAY, static_cast<GLuint>(savedArrayTexture));
    gl.glActiveTexture(static_cast<GLenum>(savedUnit));

    // For 0 layers the vector is empty and no framebuffer is generated.
    framebuffers_.assign(static_cast<std::size_t>(newLayers), 0u);
    if (newLayers > 0) gl.glGenFramebuffers(newLayers, framebuffers_.data());

    const GLfloat zero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (std::int32_t i = 0; i < newLayers; ++i) {
        gl.glBindFramebuffer(GL_FRAMEBUFFER, framebuffers_[static_cast<std::size_t>(i)]);
        gl.glFramebufferTextureLayer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, texture_, 0, i);
        // On an incomplete layer the host's framebuffer is rebound before everything is deleted,
        // and the call still reports a reallocation.
        if (gl.glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
            gl.glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(savedFramebuffer));
            releaseStorage();
            return true;
        }
        // Contents after a null-data allocation are undefined, so each layer is cleared to zero.
        gl.glClearBufferfv(GL_COLOR, 0, zero);
    }

    gl.glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(savedFramebuffer));
    // The size and format are recorded only once every layer's framebuffer is complete.
    width_ = newWidth;
    height_ = newHeight;
    layers_ = newLayers;
    internalFormat_ = newInternalFormat;
    return true;
}

void TextureArray::bindLayerTarget(std::int32_t layer) {
    if (texture_ != 0 && layer >= 0 && layer < layers_) {
        gl.glBindFramebuffer(GL_FRAMEBUFFER, framebuffers_[static_cast<std::size_t>(layer)]);
        glViewport(0, 0, width_, height_);
        return;
    }
    // No such layer (an empty array after a failed allocation, or a layer out of range): make
    // a framebuffer without attachments the target. It is incomplete, so draws and clears
    // aimed at it reach no image at all, neither the history nor the host's target.
    if (discardFramebuffer_ == 0) {
        GLuint name = 0;
        gl.glGenFramebuffers(1, &name);
        discardFramebuffer_ = name;
    }
    gl.glBindFramebuffer(GL_FRAMEBUFFER, discardFramebuffer_);
    // With a zero viewport and no attachments, nothing drawn here touches any image.
    glViewport(0, 0, 0, 0);
}

void TextureArray::releaseStorage() {
    if (!framebuffers_.empty()) {
        gl.glDeleteFramebuffers(static_cast<GLsizei>(framebuffers_.size()), framebuffers_.data());
        framebuffers_.clear();
    }
    if (texture_ != 0) {
        const GLuint name = texture_;
        glDeleteTextures(1, &name);
    }
    texture_ = 0;
    width_ = 0;
    height_ = 0;
    layers_ = 0;
    internalFormat_ = 0;
}

void TextureArray::release() {
    releaseStorage();
    // The discard framebuffer outlives reallocations and is deleted only here.
    if (discardFramebuffer_ != 0) {
        const GLuint name = discardFramebuffer_;
        gl.glDeleteFramebuffers(1, &name);
    }
    discardFramebuffer_ = 0;
}

}  // namespace fx
