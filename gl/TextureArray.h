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
    // Makes layer `layer` the render target with a viewport of the layer's size.
    void bindLayerTarget(std::int32_t layer);
    // Deletes every GL object and empties the array.
    void release();

    std::uint32_t texture = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t layers = 0;
    std::uint32_t internalFormat = 0;
    std::vector<std::uint32_t> framebuffers;
};

}  // namespace fx
