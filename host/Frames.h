// Frame upload and read-back for the host: input textures from pixels, a framebuffer with a
// colour texture for the module to draw into, and reading pixels back. Every helper restores
// the bindings it touches (texture on the active unit, framebuffer, pack/unpack alignment), so
// the GL state a test observes is the module's, not the helper's.
//
// Pixel rows are bottom-up (row 0 is the bottom row, as GL stores it), 4 components per pixel.
//
// Threads: every function here makes GL calls in the context current on the calling thread, and
// the objects it names must belong to that context (or one sharing with it).
#pragma once

#include <cstdint>
#include <vector>

#include "host/FfglAbi.h"
#include "host/HostGl.h"

namespace fxhost {

enum class PixelFormat { Rgba8, Rgba32F };

// An input texture as the host hands it to ProcessOpenGL.
//
// Owns one GL texture: not copyable (a copy would delete it twice); movable, the source left
// empty. Every call except the accessors needs the GL context the texture was made in current
// on the calling thread. release() it with that context current before destroying it: the
// destructor makes no GL call and, in a debug build, stops the process when a texture is held.
class HostTexture {
  public:
    HostTexture() = default;
    ~HostTexture();
    HostTexture(const HostTexture&) = delete;
    HostTexture& operator=(const HostTexture&) = delete;
    HostTexture(HostTexture&& other) noexcept;
    // Only onto an empty texture (release() it first).
    HostTexture& operator=(HostTexture&& other) noexcept;

    // Makes a hardwareWidth x hardwareHeight texture (0 = same as the picture) and uploads
    // the width x height picture into its bottom-left corner; the rest is transparent black.
    // `pixels` may be null (all transparent black); otherwise it holds width*height*4 values
    // of the format (std::uint8_t for Rgba8, float for Rgba32F). Linear filtering, clamp to
    // edge. False (nothing created) on a zero or oversized size.
    bool create(const HostGl& gl, PixelFormat format, std::uint32_t width, std::uint32_t height,
                const void* pixels, std::uint32_t hardwareWidth = 0,
                std::uint32_t hardwareHeight = 0);
    // Replaces the picture; `pixels` as for create().
    void upload(const HostGl& gl, const void* pixels);
    void release(const HostGl& gl);
    // Hands the texture over to the caller, who deletes it (glDeleteTextures) in this context;
    // the object is left empty. No GL call.
    GLuint detach();

    GLuint name() const { return name_; }           // 0 when none
    std::uint32_t width() const { return width_; }  // picture size
    std::uint32_t height() const { return height_; }
    std::uint32_t hardwareWidth() const { return hardwareWidth_; }  // texture size
    std::uint32_t hardwareHeight() const { return hardwareHeight_; }
    PixelFormat format() const { return format_; }

  private:
    GLuint name_ = 0;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    std::uint32_t hardwareWidth_ = 0;
    std::uint32_t hardwareHeight_ = 0;
    PixelFormat format_ = PixelFormat::Rgba8;
};

// The record of `texture` as a host hands it to ProcessOpenGL: picture and texture sizes and
// its name. No GL call.
FfTexture ffTexture(const HostTexture& texture);

// The host's framebuffer: one colour texture, RGBA8 or RGBA32F.
//
// Owns the framebuffer and its texture: not copyable; movable, the source left empty. Context
// and thread as for HostTexture; release() it before destroying it.
class HostFramebuffer {
  public:
    HostFramebuffer() = default;
    ~HostFramebuffer();
    HostFramebuffer(const HostFramebuffer&) = delete;
    HostFramebuffer& operator=(const HostFramebuffer&) = delete;
    HostFramebuffer(HostFramebuffer&& other) noexcept;
    // Only onto an empty framebuffer (release() it first).
    HostFramebuffer& operator=(HostFramebuffer&& other) noexcept;

    // False (nothing created) on a zero size or an incomplete framebuffer.
    bool create(const HostGl& gl, std::uint32_t width, std::uint32_t height,
                PixelFormat format = PixelFormat::Rgba8);
    // Clears the whole colour texture to one colour.
    void clear(const HostGl& gl, float red, float green, float blue, float alpha);
    void release(const HostGl& gl);

    // Reads the whole colour texture back, bottom row first. Resizes `out`.
    void readRgba8(const HostGl& gl, std::vector<std::uint8_t>& out) const;
    void readRgba32F(const HostGl& gl, std::vector<float>& out) const;

    GLuint framebuffer() const { return framebuffer_; }  // 0 when none
    GLuint colour() const { return colour_; }            // the colour texture
    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }
    PixelFormat format() const { return format_; }

  private:
    GLuint framebuffer_ = 0;
    GLuint colour_ = 0;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    PixelFormat format_ = PixelFormat::Rgba8;
};

// Reads a rectangle of framebuffer `framebuffer` (0 = default) bottom row first.
void readPixelsRgba8(const HostGl& gl, GLuint framebuffer, int x, int y, int width, int height,
                     std::vector<std::uint8_t>& out);
void readPixelsRgba32F(const HostGl& gl, GLuint framebuffer, int x, int y, int width, int height,
                       std::vector<float>& out);

}  // namespace fxhost
