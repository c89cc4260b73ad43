#include "gl/TextureArray.h"

#include "gl/GlEntryPoints.h"

namespace fx {

namespace {

struct TransferFormat {
    GLenum format;
    GLenum type;
};

// Format and type that describe the (absent) initial data of an internal format.
TransferFormat transferFormatFor(GLenum internalFormat) {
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

bool TextureArray::ensure(std::int32_t newWidth, std::int32_t newHeight, std::int32_t newLayers,
                          GLenum newInternalFormat) {
    if (texture != 0 && newWidth == width && newHeight == height && newLayers == layers &&
        newInternalFormat == internalFormat) {
        return false;
    }
    releaseStorage();
    // A negative layer count cannot be allocated: the array stays empty, as after a failed
    // allocation.
    if (newLayers < 0) return true;

    const TransferFormat transfer = transferFormatFor(newInternalFormat);

    GLint savedUnit = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &savedUnit);
    gl.glActiveTexture(GL_TEXTURE0);
    GLint savedArrayTexture = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D_ARRAY, &savedArrayTexture);
    GLint savedFramebuffer = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &savedFramebuffer);

    GLuint name = 0;
    glGenTextures(1, &name);
    texture = name;
    glBindTexture(GL_TEXTURE_2D_ARRAY, texture);
    gl.glTexImage3D(GL_TEXTURE_2D_ARRAY, 0, static_cast<GLint>(newInternalFormat), newWidth,
                    newHeight, newLayers, 0, transfer.format, transfer.type, nullptr);
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D_ARRAY, static_cast<GLuint>(savedArrayTexture));
    gl.glActiveTexture(static_cast<GLenum>(savedUnit));

    framebuffers.assign(static_cast<std::size_t>(newLayers), 0u);
    if (newLayers > 0) gl.glGenFramebuffers(newLayers, framebuffers.data());

    const GLfloat zero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (std::int32_t i = 0; i < newLayers; ++i) {
        gl.glBindFramebuffer(GL_FRAMEBUFFER, framebuffers[static_cast<std::size_t>(i)]);
        gl.glFramebufferTextureLayer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, texture, 0, i);
        if (gl.glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
            gl.glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(savedFramebuffer));
            releaseStorage();
            return true;
        }
        gl.glClearBufferfv(GL_COLOR, 0, zero);
    }

    gl.glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(savedFramebuffer));
    width = newWidth;
    height = newHeight;
    layers = newLayers;
    internalFormat = newInternalFormat;
    return true;
}

void TextureArray::bindLayerTarget(std::int32_t layer) {
    if (texture != 0 && layer >= 0 && layer < layers) {
        gl.glBindFramebuffer(GL_FRAMEBUFFER, framebuffers[static_cast<std::size_t>(layer)]);
        glViewport(0, 0, width, height);
        return;
    }
    // No such layer (an empty array after a failed allocation, or a layer out of range): make
    // a framebuffer without attachments the target. It is incomplete, so draws and clears
    // aimed at it reach no image at all, neither the history nor the host's target.
    if (discardFramebuffer == 0) {
        GLuint name = 0;
        gl.glGenFramebuffers(1, &name);
        discardFramebuffer = name;
    }
    gl.glBindFramebuffer(GL_FRAMEBUFFER, discardFramebuffer);
    glViewport(0, 0, 0, 0);
}

void TextureArray::releaseStorage() {
    if (!framebuffers.empty()) {
        gl.glDeleteFramebuffers(static_cast<GLsizei>(framebuffers.size()), framebuffers.data());
        framebuffers.clear();
    }
    if (texture != 0) {
        const GLuint name = texture;
        glDeleteTextures(1, &name);
    }
    texture = 0;
    width = 0;
    height = 0;
    layers = 0;
    internalFormat = 0;
}

void TextureArray::release() {
    releaseStorage();
    if (discardFramebuffer != 0) {
        const GLuint name = discardFramebuffer;
        gl.glDeleteFramebuffers(1, &name);
    }
    discardFramebuffer = 0;
}

}  // namespace fx
