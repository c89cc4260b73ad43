// A 2D array texture of one mip level with one framebuffer per layer, so each layer can be
// rendered into on its own and the whole array sampled in one shader.
//
// Owner of one texture and its framebuffers: not copyable (a copy would delete them twice), not
// movable (it lives as a member of its effect). Every call except the accessors needs the owning
// instance's GL context current on the calling thread. The owner calls release() with that
// context current before the object is destroyed; the destructor makes no GL call and, in a
// debug build, stops the process when GL objects are still held.
#pragma once

#include <cstdint>
#include <vector>

#include "gl/GlApi.h"

namespace fx {

class TextureArray {
  public:
    TextureArray() = default;
    ~TextureArray();
    TextureArray(const TextureArray&) = delete;
    TextureArray& operator=(const TextureArray&) = delete;

    // Makes the array match the request; true when it (re)allocated, false when it already
    // matched and nothing was done (no GL call).
    bool ensure(std::int32_t width, std::int32_t height, std::int32_t layers,
                GLenum internalFormat);
    // Makes layer `layer` the render target with a viewport of the layer's size. When there is
    // no such layer (an empty array, e.g. after a failed allocation, or a layer out of range)
    // the target becomes `discardFramebuffer`, a framebuffer without attachments, with a viewport
    // of (0, 0, 0, 0): it is incomplete, so nothing drawn or cleared there reaches any image.
    void bindLayerTarget(std::int32_t layer);
    // Deletes every GL object (the discard framebuffer included) and empties the array.
    void release();

    // The 2D array texture's GL name (0 when not allocated), for sampling the array.
    std::uint32_t texture() const { return texture_; }
    std::int32_t width() const { return width_; }
    std::int32_t height() const { return height_; }
    std::int32_t layers() const { return layers_; }
    std::uint32_t internalFormat() const { return internalFormat_; }
    // Element i is the framebuffer whose colour attachment 0 is layer i.
    const std::vector<std::uint32_t>& framebuffers() const { return framebuffers_; }
    // Made on the first bindLayerTarget without a layer to bind; kept across reallocations.
    std::uint32_t discardFramebuffer() const { return discardFramebuffer_; }

  private:
    // Deletes the texture and the layer framebuffers and zeroes the fields.
    void releaseStorage();

    std::uint32_t texture_ = 0;
    std::int32_t width_ = 0;
    std::int32_t height_ = 0;
    std::int32_t layers_ = 0;
    std::uint32_t internalFormat_ = 0;
    std::vector<std::uint32_t> framebuffers_;
    std::uint32_t discardFramebuffer_ = 0;
};

}  // namespace fx
