// Pictures between a host whose textures hold the top row first with straight alpha (as
// GStreamer's GL textures do) and an FFGL module, which reads and writes the bottom row first
// with premultiplied alpha. One full-screen pass per direction flips the rows and converts the
// alpha in 8-bit integers with the same rounding as wisptrail-render's CPU conversion, so a
// picture that goes through these passes reaches the module, and comes back, with exactly the
// bytes the renderer uploads and writes:
//
//   to the module:   c' = (c * a + 127) / 255
//   from the module: c' = min((c * 255 + a / 2) / a, 255), and (0, 0, 0, 0) where a = 0
//
// An opaque picture (a = 255) only has its rows flipped.
//
//   fxhost::PictureConverter converter;
//   if (!converter.create(gl, error)) fail(error);       // context current
//   converter.draw(PictureConversion::ToModule, hostTexture, moduleFramebuffer, w, h);
//   ... module draws ...
//   converter.draw(PictureConversion::FromModule, moduleColour, hostFramebuffer, w, h);
//   converter.release();                                 // context current
//
// Owns a program and a vertex array: not copyable (a copy would delete them twice), not movable.
// create(), draw() and release() need the context it was created in current on the calling
// thread. release() it before destroying it: the destructor makes no GL call and, in a debug
// build, stops the process when GL objects are still held.
#pragma once

#include <string>

#include "host/HostGl.h"

namespace fxhost {

enum class PictureConversion {
    ToModule,    // top row first, straight alpha -> bottom row first, premultiplied
    FromModule,  // bottom row first, premultiplied -> top row first, straight alpha
};

// The state in which a full-frame draw writes every pixel unchanged whatever state the host
// left, and which the module expects at a frame's start: no face culling (a host may cull with
// clockwise front faces), no blending, no scissor, depth or stencil test, no sRGB encoding, all
// colour channels written. Current context.
void setFullFrameWriteState(const HostGl& gl);

class PictureConverter {
  public:
    PictureConverter() = default;
    ~PictureConverter();
    PictureConverter(const PictureConverter&) = delete;
    PictureConverter& operator=(const PictureConverter&) = delete;

    // Builds the program and its empty vertex array in the current context. False with a
    // readable `error` (nothing left behind) when the driver refuses them.
    bool create(const HostGl& gl, std::string& error);
    // Draws texels (0, 0)..(width - 1, height - 1) of the 2D texture `source` into `framebuffer`
    // at (0, 0, width, height), converted. Leaves that framebuffer bound with that viewport,
    // face culling, blending, scissor, depth and stencil test and sRGB writes off, every colour
    // channel written, and no program, vertex array or texture bound on unit 0 (unit 0
    // active). Allocates nothing.
    void draw(PictureConversion conversion, GLuint source, GLuint framebuffer, int width,
              int height) const;
    // Deletes the program and the vertex array. Safe on an object never created.
    void release();

    bool valid() const { return program_ != 0; }

  private:
    const HostGl* gl_ = nullptr;
    GLuint program_ = 0;
    GLuint vertexArray_ = 0;
    GLint sourceLocation_ = -1;
    GLint heightLocation_ = -1;
    GLint conversionLocation_ = -1;
};

}  // namespace fxhost
