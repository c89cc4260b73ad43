// The GL work of running an FFGL module on a live host's textures, for every live host (the
// GStreamer element in GStreamer's GL thread, the OBS filter in OBS's graphics thread): the
// GL table, the picture conversions into and out of the module's orientation (for a host whose
// pictures are not in it), the module's input texture and output framebuffer, the module
// instance and its frame step.
//
// Thread: every call comes from the one thread that has the host's GL context current (the
// constructor excepted: any thread, no GL). None takes a lock except sendValues(), which
// holds the mailbox's lock only while it copies. Not copyable or movable (the conversions
// keep a pointer to the GL table). release() before destruction: the destructor makes no GL
// call. The host reports failures in its own way; nothing here logs.
//
//   fxhost::ModuleGlWork work(host, module);
//   work.loadGl(loader, error) && work.start(error);   // the host's context current
//   work.setSizes(inW, inH, outW, outH);          // Instantiated: mailbox.markAllChanged()
//   per frame:
//     work.sendValues(mailbox);
//     fxhost::takeTempo(liveTempo, work.taken(), music, seconds);  // the host's tempo clock
//     if (work.runFrame(hostInput, true, seconds, liveTempo.clock.frame(seconds)))
//         work.drawOutput(hostFramebuffer);
//   A host whose pictures are in the module's form (HostPictures::ModuleForm) names its output
//   texture in setSizes(inW, inH, outW, outH, hostOutput) and draws nothing afterwards: the
//   module has drawn into that texture.
//   work.release();
#pragma once

#include <cstdint>
#include <string>

#include "host/Frames.h"
#include "host/HostFrameStep.h"
#include "host/HostGl.h"
#include "host/ParameterMailbox.h"
#include "host/PictureConverter.h"
#include "host/PluginHost.h"
#include "host/TempoClock.h"

namespace fxhost {

// Whether a context of OpenGL `major`.`minor` (desktop) can run FFGL modules: 4.1 or later.
constexpr bool runsFfglModules(int major, int minor) {
    return major > 4 || (major == 4 && minor >= 1);
}

// How a host holds the pictures it hands the module and takes from it.
enum class HostPictures {
    // Top row first with straight alpha (GStreamer's GL textures): converted by one pass into
    // the module's input texture, and by one out of its output into the host's framebuffer.
    TopRowStraight,
    // Already as the module takes and gives them, bottom row first with premultiplied alpha: the
    // host's input texture is the module's input, and the module draws into the host's output
    // texture. No conversion pass.
    ModuleForm,
};

class ModuleGlWork {
  public:
    // `host` (loaded for as long as this object lives) is the module to run; `module` its
    // description; `pictures` how the host holds its pictures. Allocates; no GL.
    ModuleGlWork(const PluginHost& host, const PluginDescription& module,
                 HostPictures pictures = HostPictures::TopRowStraight);
    ModuleGlWork(const ModuleGlWork&) = delete;
    ModuleGlWork& operator=(const ModuleGlWork&) = delete;

    // Loads the GL table of the current context. False with `error` (the table empty) when
    // the driver lacks a function. A host that checks the context before start() (its
    // version, say) loads the table first and reads it through gl().
    bool loadGl(GlProcLoader loader, std::string& error);
    const HostGl& gl() const { return gl_; }
    // The picture conversions, in the current context (the GL table loaded by loadGl()); none
    // for a host whose pictures are in the module's form, which draws no conversion. False with
    // `error` (no GL object left behind) when the driver refuses them.
    bool start(std::string& error);
    bool started() const { return started_; }
    // Deinstantiates the module and deletes every GL object made here. Safe at any time; the
    // GL table stays loaded.
    void release();

    enum class Sizing {
        Unchanged,     // the instance exists and the sizes are as before
        Instantiated,  // a new instance: every value has to be sent again
        Resized,       // the output size changed; the instance was told
        NoTextures,    // the input or output texture could not be made
        Refused,       // the module refused an instance (instanceError() says why)
    };
    // The sizes of the host's input and output pictures: textures made or remade, the
    // instance made at the output size or resized to it. With HostPictures::ModuleForm,
    // `hostOutput` is the host's 2D texture of the output size that the module draws into (a
    // framebuffer is made around it, again when it is another texture). May leave framebuffer 0
    // bound (a host whose GL state is cached restores its own around the call).
    Sizing setSizes(std::uint32_t inWidth, std::uint32_t inHeight, std::uint32_t outWidth,
                    std::uint32_t outHeight, GLuint hostOutput = 0);
    bool hasInstance() const { return instance_.valid(); }
    // Replaces an instance that has drawn frames by a fresh one at the same size, so that the
    // frames after it are those of a fresh start: no history, and the module's clock from its
    // first frame (the values are sent again; the caller marks them). True when there is
    // nothing to replace; false when the module refuses the fresh instance.
    bool startAfresh();
    const std::string& instanceError() const { return instance_.error(); }

    // Takes what changed from `mailbox` under its lock, then (the lock released) sends it to
    // the module and raises the events fired for the next frame. Allocates nothing.
    void sendValues(ParameterMailbox& mailbox);
    // What the last sendValues() took: the tempo and the tempo presses are the host's to use.
    const PendingValues& taken() const { return pending_; }
    // One frame: `inputTexture` (the host's, of the input size; top row first with straight
    // alpha converted for the module, or as it is in the module's form), the module's frame
    // with `seconds` (when `hasTime`) and the beat of the host's tempo clock (code 38 with
    // `beat`'s bpm and bar phase when `beat.send`, else none), framebuffer 0 bound afterwards.
    // False when the module refused the frame. Allocates nothing.
    bool runFrame(GLuint inputTexture, bool hasTime, double seconds, const BeatInfo& beat);
    // The module's last picture converted back (top row first, straight alpha) into
    // `framebuffer` at the output size, which stays bound. Allocates nothing. Nothing to do in
    // the module's form.
    void drawOutput(GLuint framebuffer) const;

  private:
    bool makeModuleInput(std::uint32_t width, std::uint32_t height);
    void releaseModuleInput();
    bool wrapHostOutput(GLuint texture, std::uint32_t width, std::uint32_t height);
    void releaseHostOutput();
    FrameTarget target() const;
    bool instantiate();
    bool run(GLuint inputTexture, bool hasTime, double seconds, double bpm, float barPhase);

    const PluginHost& host_;
    const PluginDescription& module_;
    const HostPictures pictures_;
    HostGl gl_;
    PictureConverter converter_;  // TopRowStraight only
    bool started_ = false;
    HostTexture moduleInput_;  // the input, bottom row first, premultiplied
    GLuint moduleInputFramebuffer_ = 0;
    HostFramebuffer moduleOutput_;  // what the module draws (TopRowStraight)
    // ModuleForm: the host's textures as they are, and a framebuffer around its output.
    std::uint32_t inputWidth_ = 0, inputHeight_ = 0;
    GLuint hostOutput_ = 0;
    GLuint hostOutputFramebuffer_ = 0;
    std::uint32_t outputWidth_ = 0, outputHeight_ = 0;
    PluginInstance instance_;
    HostFrameStep step_;
    PendingValues pending_;
    bool drawn_ = false;  // the instance has drawn a frame (and so may hold history)
};

}  // namespace fxhost
