// Frame upload and read-back for the host: input textures from pixels, a framebuffer with a
// colour texture for the module to draw into, and reading pixels back. Every helper restores
// the bindings it touches (texture on the active unit, framebuffer, pack/unpack alignment), so
// the GL state a test observes is the module's, not the helper's.
//
// Pixel rows are bottom-up (row 0 is the bottom row, as GL stores it), 4 components per pixel.
#pragma once

#include <cstdint>
#include <vector>

#include "host/HostGl.h"

namespace fxhost {

enum class PixelFormat { Rgba8, Rgba32F };

// An input texture as the host hands it to ProcessOpenGL.
struct HostTexture {
    GLuint name = 0;
    std::uint32_t width = 0;  // picture size
    std::uint32_t height = 0;
    std::uint32_t hardwareWidth = 0;  // texture size (>= picture size)
    std::uint32_t hardwareHeight = 0;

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

    PixelFormat format = PixelFormat::Rgba8;
};

// The host's framebuffer: one colour texture, RGBA8 or RGBA32F.
struct HostFramebuffer {
    GLuint framebuffer = 0;
    GLuint colour = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    PixelFormat format = PixelFormat::Rgba8;

    // False (nothing created) on a zero size or an incomplete framebuffer.
    bool create(const HostGl& gl, std::uint32_t width, std::uint32_t height,
                PixelFormat format = PixelFormat::Rgba8);
    // Clears the whole colour texture to one colour.
    void clear(const HostGl& gl, float red, float green, float blue, float alpha);
    void release(const HostGl& gl);

    // Reads the whole colour texture back, bottom row first. Resizes `out`.
    void readRgba8(const HostGl& gl, std::vector<std::uint8_t>& out) const;
    void readRgba32F(const HostGl& gl, std::vector<float>& out) const;
};

// Reads a rectangle of framebuffer `framebuffer` (0 = default) bottom row first.
void readPixelsRgba8(const HostGl& gl, GLuint framebuffer, int x, int y, int width, int height,
                     std::vector<std::uint8_t>& out);
void readPixelsRgba32F(const HostGl& gl, GLuint framebuffer, int x, int y, int width, int height,
                       std::vector<float>& out);

}  // namespace fxhost
