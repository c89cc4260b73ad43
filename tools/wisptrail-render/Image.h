// Plain RGBA8 pictures as the renderer passes them around, and PNG files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace render {

// Straight (not premultiplied) RGBA, 8 bits per channel, rows top to bottom.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;

    void resize(int w, int h) {
        width = w;
        height = h;
        rgba.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4u, 0);
    }
    std::uint8_t* pixel(int x, int y) {
        return rgba.data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                              static_cast<std::size_t>(x)) *
                                 4u;
    }
    const std::uint8_t* pixel(int x, int y) const {
        return rgba.data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                              static_cast<std::size_t>(x)) *
                                 4u;
    }
};

// Size of a PNG file read from its header only. Returns false with a one-line reason.
bool readPngSize(const std::string& path, int& width, int& height, std::string& error);

// Reads any PNG (palette, grey, 16-bit, with or without alpha) as straight RGBA8.
bool readPng(const std::string& path, Image& image, std::string& error);

// Writes straight RGBA8 as a PNG file.
bool writePng(const std::string& path, const Image& image, std::string& error);

// Premultiplies colour by alpha in place (rounded), as the GPU side expects it.
void premultiply(Image& image);
// Reverses premultiply in place (rounded); fully transparent pixels become (0,0,0,0).
void unpremultiply(Image& image);

}  // namespace render
