/*
 * Creates, fills and reads back the host's input textures and render framebuffers through the
 * host's own GL table. Each helper wraps its GL calls in a scope guard that records the bindings
 * and pixel-store alignment it is about to change and puts them back on the way out, even on an
 * early return. HostTexture and HostFramebuffer each own their GL names alone: moving one hands
 * the names over and empties the source, and only release() deletes them. Read-back goes through
 * one template that sizes the caller's vector first and skips GL entirely for an empty rectangle.
 */
#include "host/Frames.h"

#include <cassert>
#include <cstddef>
#include <utility>

namespace fxhost {

namespace {

// Upper bound on each side for both textures and framebuffers; a larger request is refused before
// any GL call.
constexpr std::uint32_t kMaxSide = 16384;

struct FormatInfo {
    GLint internalFormat;
    GLenum type;
};

// Any format other than Rgba32F maps to the 8-bit layout.
FormatInfo formatInfo(PixelFormat format) {
    return format == PixelFormat::Rgba32F ? FormatInfo{GL_RGBA32F, GL_FLOAT}
                                          : FormatInfo{GL_RGBA8, GL_UNSIGNED_BYTE};
}

// Keeps the texture binding of the active unit and the unpack alignment across a helper.
class TextureBindingGuard {
  public:
    // Reads the current state first, then sets unpack alignment 1 so uploaded rows are taken with
    // no padding between them.
    explicit TextureBindingGuard(const HostGl& gl) : gl_(gl) {
        gl_.glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture_);
        gl_.glGetIntegerv(GL_UNPACK_ALIGNMENT, &unpack_);
        gl_.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    }
    ~TextureBindingGuard() {
        // Restoring in the destructor puts the caller's binding back on every exit from the
        // helper's scope.
        gl_.glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture_));
        gl_.glPixelStorei(GL_UNPACK_ALIGNMENT, unpack_);
    }
    TextureBindingGuard(const TextureBindingGuard&) = delete;
    TextureBindingGuard& operator=(const TextureBindingGuard&) = delete;

  private:
    const HostGl& gl_;
    GLint texture_ = 0;
    GLint unpack_ = 4;
};

// Keeps the draw and read framebuffer bindings and the pack alignment across a helper.
class FramebufferBindingGuard {
  public:
    // Both draw and read bindings are saved, because helpers bind either one or GL_FRAMEBUFFER,
    // which sets both.
    explicit FramebufferBindingGuard(const HostGl& gl) : gl_(gl) {
        gl_.glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw_);
        gl_.glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read_);
        gl_.glGetIntegerv(GL_PACK_ALIGNMENT, &pack_);
        gl_.glPixelStorei(GL_PACK_ALIGNMENT, 1);
    }
    ~FramebufferBindingGuard() {
        gl_.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(draw_));
        gl_.glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read_));
        gl_.glPixelStorei(GL_PACK_ALIGNMENT, pack_);
    }
    FramebufferBindingGuard(const FramebufferBindingGuard&) = delete;
    FramebufferBindingGuard& operator=(const FramebufferBindingGuard&) = delete;

  private:
    const HostGl& gl_;
    GLint draw_ = 0;
    GLint read_ = 0;
    GLint pack_ = 4;
};

template <typename T>
void readPixels(const HostGl& gl, GLuint framebuffer, int x, int y, int width, int height,
                GLenum type, std::vector<T>& out) {
    // The element count is computed in size_t, so 16384 x 16384 x 4 does not overflow int. A zero
    // or negative side gives an empty vector and no GL call at all.
    out.assign(width > 0 && height > 0
                   ? static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4
                   : 0,
               T{});
    if (out.empty()) return;
    FramebufferBindingGuard guard(gl);
    // Only the read binding is changed; the guard still restores both bindings and the pack
    // alignment.
    gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    gl.glReadPixels(x, y, width, height, GL_RGBA, type, out.data());
}

}  // namespace

HostTexture::~HostTexture() {
    // No GL call is possible here because there is no table, so a held name would otherwise leak
    // silently.
    assert(name_ == 0 && "HostTexture destroyed while it holds a texture: release() it first");
}

HostTexture::HostTexture(HostTexture&& other) noexcept
    : name_(std::exchange(other.name_, 0u)),
      width_(std::exchange(other.width_, 0u)),
      height_(std::exchange(other.height_, 0u)),
      hardwareWidth_(std::exchange(other.hardwareWidth_, 0u)),
      hardwareHeight_(std::exchange(other.hardwareHeight_, 0u)),
      format_(other.format_) {}

HostTexture& HostTexture::operator=(HostTexture&& other) noexcept {
    // The target must be empty on entry; its old name is overwritten, not deleted.
    assert(name_ == 0 && "HostTexture moved onto one that holds a texture: release() it first");
    if (this != &other) {
        name_ = std::exchange(other.name_, 0u);
        width_ = std::exchange(other.width_, 0u);
        height_ = std::exchange(other.height_, 0u);
        hardwareWidth_ = std::exchange(other.hardwareWidth_, 0u);
        hardwareHeight_ = std::exchange(other.hardwareHeight_, 0u);
        format_ = other.format_;
    }
    return *this;
}

bool HostTexture::create(const HostGl& gl, PixelFormat pixelFormat, std::uint32_t pictureWidth,
                         std::uint32_t pictureHeight, const void* pixels,
                         std::uint32_t textureWidth, std::uint32_t textureHeight) {
    // A texture size of 0 means the same as the picture, so a plain 640 x 480 upload gives a 640 x
    // 480 texture.
    if (textureWidth == 0) textureWidth = pictureWidth;
    if (textureHeight == 0) textureHeight = pictureHeight;
    // Every check runs before release(), so a rejected call keeps the texture already held. For
    // example, a 1920 x 1080 picture in a 2048 x 2048 texture passes, while a texture width of
    // 1000 with a picture width of 1920 fails.
    if (pictureWidth == 0 || pictureHeight == 0 || textureWidth < pictureWidth ||
        textureHeight < pictureHeight || textureWidth > kMaxSide || textureHeight > kMaxSide) {
        return false;
    }
    release(gl);
    const FormatInfo info = formatInfo(pixelFormat);
    TextureBindingGuard guard(gl);
    gl.glGenTextures(1, &name_);
    gl.glBindTexture(GL_TEXTURE_2D, name_);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Allocate zero-filled so that the area outside the picture is defined.
    const std::size_t elements = static_cast<std::size_t>(textureWidth) * textureHeight * 4;
    if (pixelFormat == PixelFormat::Rgba32F) {
        const std::vector<float> zeros(elements, 0.0f);
        gl.glTexImage2D(GL_TEXTURE_2D, 0, info.internalFormat, static_cast<GLsizei>(textureWidth),
                        static_cast<GLsizei>(textureHeight), 0, GL_RGBA, info.type, zeros.data());
    } else {
        const std::vector<std::uint8_t> zeros(elements, 0);
        gl.glTexImage2D(GL_TEXTURE_2D, 0, info.internalFormat, static_cast<GLsizei>(textureWidth),
                        static_cast<GLsizei>(textureHeight), 0, GL_RGBA, info.type, zeros.data());
    }
    format_ = pixelFormat;
    width_ = pictureWidth;
    height_ = pictureHeight;
    hardwareWidth_ = textureWidth;
    hardwareHeight_ = textureHeight;
    // The picture goes to offset 0,0, which in GL's bottom-up rows is the bottom-left corner; the
    // rest stays zero.
    if (pixels != nullptr) {
        gl.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(width_),
                           static_cast<GLsizei>(height_), GL_RGBA, info.type, pixels);
    }
    return true;
}

void HostTexture::upload(const HostGl& gl, const void* pixels) {
    // Does nothing on an empty object or null pixels; it reuses the stored size and format, so
    // pixels must match create().
    if (name_ == 0 || pixels == nullptr) return;
    TextureBindingGuard guard(gl);
    gl.glBindTexture(GL_TEXTURE_2D, name_);
    gl.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(width_),
                       static_cast<GLsizei>(height_), GL_RGBA, formatInfo(format_).type, pixels);
}

FfTexture ffTexture(const HostTexture& texture) {
    return {texture.width(), texture.height(), texture.hardwareWidth(), texture.hardwareHeight(),
            texture.name()};
}

// Only the sizes and name are cleared; format_ is left as it was.
GLuint HostTexture::detach() {
    width_ = height_ = hardwareWidth_ = hardwareHeight_ = 0;
    return std::exchange(name_, 0u);
}

// Safe on an empty object; the name and all sizes go to 0 whether or not a delete was needed.
void HostTexture::release(const HostGl& gl) {
    if (name_ != 0) gl.glDeleteTextures(1, &name_);
    name_ = 0;
    width_ = height_ = hardwareWidth_ = hardwareHeight_ = 0;
}

HostFramebuffer::~HostFramebuffer() {
    assert(framebuffer_ == 0 && colour_ == 0 &&
           "HostFramebuffer destroyed while it holds GL objects: release() it first");
}

HostFramebuffer::HostFramebuffer(HostFramebuffer&& other) noexcept
    : framebuffer_(std::exchange(other.framebuffer_, 0u)),
      colour_(std::exchange(other.colour_, 0u)),
      width_(std::exchange(other.width_, 0u)),
      height_(std::exchange(other.height_, 0u)),
      format_(other.format_) {}

HostFramebuffer& HostFramebuffer::operator=(HostFramebuffer&& other) noexcept {
    assert(framebuffer_ == 0 && colour_ == 0 &&
           "HostFramebuffer moved onto one that holds GL objects: release() it first");
    if (this != &other) {
        framebuffer_ = std::exchange(other.framebuffer_, 0u);
        colour_ = std::exchange(other.colour_, 0u);
        width_ = std::exchange(other.width_, 0u);
        height_ = std::exchange(other.height_, 0u);
        format_ = other.format_;
    }
    return *this;
}

// Unlike input textures, the colour texture uses nearest filtering and gets no initial data; the
// clear further down defines its content.
bool HostFramebuffer::create(const HostGl& gl, std::uint32_t targetWidth,
                             std::uint32_t targetHeight, PixelFormat pixelFormat) {
    if (targetWidth == 0 || targetHeight == 0 || targetWidth > kMaxSide ||
        targetHeight > kMaxSide) {
        return false;
    }
    release(gl);
    const FormatInfo info = formatInfo(pixelFormat);
    {
        TextureBindingGuard textureGuard(gl);
        gl.glGenTextures(1, &colour_);
        gl.glBindTexture(GL_TEXTURE_2D, colour_);
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        gl.glTexImage2D(GL_TEXTURE_2D, 0, info.internalFormat, static_cast<GLsizei>(targetWidth),
                        static_cast<GLsizei>(targetHeight), 0, GL_RGBA, info.type, nullptr);
    }
    GLenum status = 0;
    {
        FramebufferBindingGuard framebufferGuard(gl);
        gl.glGenFramebuffers(1, &framebuffer_);
        gl.glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour_, 0);
        status = gl.glCheckFramebufferStatus(GL_FRAMEBUFFER);
    }
    // Sizes are recorded before the status check so that release() on failure resets them along
    // with the names.
    width_ = targetWidth;
    height_ = targetHeight;
    format_ = pixelFormat;
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        release(gl);
        return false;
    }
    // A new framebuffer starts as transparent black, not with whatever the driver allocated.
    clear(gl, 0.0f, 0.0f, 0.0f, 0.0f);
    return true;
}

// Does nothing without a framebuffer. The clear colour and scissor state are saved by hand,
// because the guard covers only bindings and pack alignment.
void HostFramebuffer::clear(const HostGl& gl, float red, float green, float blue, float alpha) {
    if (framebuffer_ == 0) return;
    FramebufferBindingGuard guard(gl);
    GLfloat previous[4] = {0, 0, 0, 0};
    gl.glGetFloatv(GL_COLOR_CLEAR_VALUE, previous);
    const GLboolean scissor = gl.glIsEnabled(GL_SCISSOR_TEST);
    // With scissor on, glClear would touch only the scissor box; turning it off clears the whole
    // texture.
    gl.glDisable(GL_SCISSOR_TEST);
    gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer_);
    gl.glClearColor(red, green, blue, alpha);
    gl.glClear(GL_COLOR_BUFFER_BIT);
    gl.glClearColor(previous[0], previous[1], previous[2], previous[3]);
    if (scissor == GL_TRUE) gl.glEnable(GL_SCISSOR_TEST);
}

void HostFramebuffer::release(const HostGl& gl) {
    if (framebuffer_ != 0) gl.glDeleteFramebuffers(1, &framebuffer_);
    if (colour_ != 0) gl.glDeleteTextures(1, &colour_);
    framebuffer_ = 0;
    colour_ = 0;
    width_ = height_ = 0;
}

// After release() the sizes are 0, so this leaves `out` empty and makes no GL call.
void HostFramebuffer::readRgba8(const HostGl& gl, std::vector<std::uint8_t>& out) const {
    readPixels(gl, framebuffer_, 0, 0, static_cast<int>(width_), static_cast<int>(height_),
               GL_UNSIGNED_BYTE, out);
}

void HostFramebuffer::readRgba32F(const HostGl& gl, std::vector<float>& out) const {
    readPixels(gl, framebuffer_, 0, 0, static_cast<int>(width_), static_cast<int>(height_),
               GL_FLOAT, out);
}

// Reads any framebuffer, including one the module made; the rectangle is not checked against its
// size.
void readPixelsRgba8(const HostGl& gl, GLuint framebuffer, int x, int y, int width, int height,
                     std::vector<std::uint8_t>& out) {
    readPixels(gl, framebuffer, x, y, width, height, GL_UNSIGNED_BYTE, out);
}

void readPixelsRgba32F(const HostGl& gl, GLuint framebuffer, int x, int y, int width, int height,
                       std::vector<float>& out) {
    readPixels(gl, framebuffer, x, y, width, height, GL_FLOAT, out);
}

}  // namespace fxhost
