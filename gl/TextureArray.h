// A 2D array texture of one mip level with one framebuffer per layer, so each layer can be
// rendered into on its own and the whole array sampled in one shader.
#pragma once

#include <cstdint>
#include <vector>

#include "gl/GlApi.h"

namespace fx {

class TextureArray {
  public:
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

    std::uint32_t texture = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t layers = 0;
    std::uint32_t internalFormat = 0;
    std::vector<std::uint32_t> framebuffers;
    // Made on the first bindLayerTarget without a layer to bind; kept across reallocations.
    std::uint32_t discardFramebuffer = 0;

  private:
    // Deletes the texture and the layer framebuffers and zeroes the fields.
    void releaseStorage();
};

}  // namespace fx
