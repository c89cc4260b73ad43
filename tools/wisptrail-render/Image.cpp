/*
 * Reads and writes PNG files through libpng's simplified API, and converts RGBA8 pixels between
 * straight and premultiplied alpha. Both readers run checkSignature first, so a missing file or a
 * non-PNG gets its own message before libpng sees it; readPngSize stops at the header, while
 * readPng decodes into an Image sized from it.
 */
#include "Image.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace render {
namespace {

// Checks that the file opens and starts with the PNG signature, so that the common
// mistakes get a message of their own rather than libpng's.
bool checkSignature(const std::string& path, std::string& error) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        error = "cannot read '" + path + "': " + std::strerror(errno);
        return false;
    }
    unsigned char sig[8] = {};
    std::size_t got = std::fread(sig, 1, sizeof sig, f);
    std::fclose(f);
    // A file shorter than eight bytes fails here as not a PNG.
    if (got != sizeof sig || png_sig_cmp(sig, 0, sizeof sig) != 0) {
        error = "'" + path + "' is not a PNG file";
        return false;
    }
    return true;
}

}  // namespace

bool readPngSize(const std::string& path, int& width, int& height, std::string& error) {
    if (!checkSignature(path, error)) return false;
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&img, path.c_str()) == 0) {
        error = "cannot read PNG '" + path + "': " + img.message;
        png_image_free(&img);
        return false;
    }
    width = static_cast<int>(img.width);
    height = static_cast<int>(img.height);
    png_image_free(&img);
    return true;
}

bool readPng(const std::string& path, Image& image, std::string& error) {
    if (!checkSignature(path, error)) return false;
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&img, path.c_str()) == 0) {
        error = "cannot read PNG '" + path + "': " + img.message;
        png_image_free(&img);
        return false;
    }
    // Asking for RGBA before finish_read makes libpng convert palette, grey and 16-bit sources to
    // 8-bit RGBA.
    img.format = PNG_FORMAT_RGBA;
    // Checked before resize, so a bad header never allocates; each side must be 1..16384, a limit
    // readPngSize does not apply.
    if (img.width == 0 || img.height == 0 || img.width > 16384 || img.height > 16384) {
        error = "PNG '" + path + "' has an unsupported size";
        png_image_free(&img);
        return false;
    }
    image.resize(static_cast<int>(img.width), static_cast<int>(img.height));
    // Row stride 0 lets libpng use the packed width x 4 stride, top row first, matching Image's
    // layout.
    if (png_image_finish_read(&img, nullptr, image.rgba.data(), 0, nullptr) == 0) {
        error = "cannot decode PNG '" + path + "': " + img.message;
        png_image_free(&img);
        return false;
    }
    return true;
}

bool writePng(const std::string& path, const Image& image, std::string& error) {
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    img.width = static_cast<png_uint_32>(image.width);
    img.height = static_cast<png_uint_32>(image.height);
    img.format = PNG_FORMAT_RGBA;
    if (png_image_write_to_file(&img, path.c_str(), 0, image.rgba.data(), 0, nullptr) == 0) {
        error = "cannot write '" + path + "': " + img.message;
        png_image_free(&img);
        return false;
    }
    return true;
}

void premultiply(Image& image) {
    for (std::size_t i = 0; i + 3 < image.rgba.size(); i += 4) {
        unsigned a = image.rgba[i + 3];
        for (std::size_t c = 0; c < 3; ++c) {
            // Adding 127 rounds to nearest: colour 200 at alpha 128 gives (25600 + 127) / 255 =
            // 100.
            image.rgba[i + c] = static_cast<std::uint8_t>((image.rgba[i + c] * a + 127u) / 255u);
        }
    }
}

void unpremultiply(Image& image) {
    for (std::size_t i = 0; i + 3 < image.rgba.size(); i += 4) {
        unsigned a = image.rgba[i + 3];
        // Alpha 0 would divide by zero; such pixels carry no colour.
        if (a == 0) {
            image.rgba[i] = image.rgba[i + 1] = image.rgba[i + 2] = 0;
            continue;
        }
        for (std::size_t c = 0; c < 3; ++c) {
            // Rounded division by alpha, clamped where colour exceeds alpha: 100 at alpha 128
            // gives (25500 + 64) / 128 = 199, so a round trip can lose a step; 200 at alpha 100
            // gives 510, stored as 255.
            unsigned v = (image.rgba[i + c] * 255u + a / 2u) / a;
            image.rgba[i + c] = static_cast<std::uint8_t>(v > 255u ? 255u : v);
        }
    }
}

}  // namespace render
