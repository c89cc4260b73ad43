// What the element does in GStreamer's GL thread, with GStreamer's GL context current on it:
// its GL table, the picture conversions into and out of the module's orientation, the
// module's input and output textures, the module instance and its frame step. Every call
// comes from that one thread; none takes a lock except sendValues(), which holds the
// mailbox's lock only while it copies. No GStreamer types: the element reports failures.
#pragma once

#include <cstdint>
#include <string>

#include "gst/PropertyMailbox.h"
#include "host/Frames.h"
#include "host/HostFrameStep.h"
#include "host/HostGl.h"
#include "host/PictureConverter.h"
#include "host/PluginHost.h"

namespace ffglgst {

class ElementGlWork {
  public:
    // `host` (loaded for the life of the process) is the module this element runs.
    ElementGlWork(const fxhost::PluginHost& host, const fxhost::PluginDescription& module);
    ElementGlWork(const ElementGlWork&) = delete;
    ElementGlWork& operator=(const ElementGlWork&) = delete;

    // Loads the GL table of the current context and builds the conversions. False with
    // `error` (nothing left behind) when the driver refuses them.
    bool start(fxhost::GlProcLoader loader, std::string& error);
    // Deinstantiates the module and deletes every GL object of the element. Safe at any time.
    void release();

    enum class Sizing {
        Unchanged,     // the instance exists and the sizes are as before
        Instantiated,  // a new instance: every value has to be sent again
        Resized,       // the output size changed; the instance was told
        NoTextures,    // the input or output texture could not be made
        Refused,       // the module refused an instance (instanceError() says why)
    };
    // The input and output sizes of the negotiated caps: textures made or remade, the
    // instance made at the output size or resized to it.
    Sizing setSizes(std::uint32_t inWidth, std::uint32_t inHeight, std::uint32_t outWidth,
                    std::uint32_t outHeight);
    bool hasInstance() const { return instance_.valid(); }
    // Replaces an instance that has drawn frames by a fresh one at the same size, so that the
    // frames after a flushing seek are those of a fresh start: no history, and the module's
    // clock from its first frame (the values are sent again; the caller marks them). True
    // when there is nothing to replace; false when the module refuses the fresh instance.
    bool startAfresh();
    const std::string& instanceError() const { return instance_.error(); }

    // Takes what changed from `mailbox` under its lock, then (the lock released) sends it to
    // the module and raises the events fired for the next frame. Allocates nothing.
    void sendValues(PropertyMailbox& mailbox);
    // One frame: `inputTexture` (GStreamer's, top row first, straight alpha) converted for
    // the module, the module's frame with `seconds` (when `hasTime`) and the tempo last
    // taken, framebuffer 0 bound afterwards. False when the module refused the frame.
    bool runFrame(GLuint inputTexture, bool hasTime, double seconds);
    // The module's last picture converted back into `framebuffer` (GStreamer's output).
    void drawOutput(GLuint framebuffer) const;

  private:
    bool makeModuleInput(std::uint32_t width, std::uint32_t height);
    bool instantiate();

    const fxhost::PluginHost& host_;
    const fxhost::PluginDescription& module_;
    fxhost::HostGl gl_;
    fxhost::PictureConverter converter_;
    fxhost::HostTexture moduleInput_;  // the input, bottom row first, premultiplied
    GLuint moduleInputFramebuffer_ = 0;
    fxhost::HostFramebuffer moduleOutput_;  // what the module draws
    fxhost::PluginInstance instance_;
    fxhost::HostFrameStep step_;
    PendingValues pending_;
    bool drawn_ = false;  // the instance has drawn a frame (and so may hold history)
};

}  // namespace ffglgst
