// A windowless OpenGL 4.1+ core-profile context for the host, the tests and the tools.
// Linux: EGL on Mesa's surfaceless platform (llvmpipe when there is no GPU), current with no
// surface; draw into framebuffer objects. Windows: a hidden-window WGL context.
//
//   fxhost::HeadlessGl context;
//   if (!context.create()) { report(context.error()); return; }
//   const fxhost::HostGl& gl = context.gl();   // the host's own entry points
//   ...
//   context.release();                         // explicit; the destructor makes no GL call
//
// Owns one context (and, on Windows, its hidden window): not copyable (a copy would destroy the
// context twice), not movable. Threads: a context is current on at most one thread at a time.
// create() makes it current on the calling thread; makeCurrent() moves it to the calling thread
// once no other thread has it current (doneCurrent() there first); release() comes from the
// thread that created it (a Windows window belongs to its thread), with the context current
// there or nowhere. Several threads may each create, use and release their own HeadlessGl at
// the same time: the display that the contexts share on Linux is set up and taken down under a
// process-wide lock. release() it before destroying it: in a debug build the destructor stops
// the process when the context is still alive.
#pragma once

#include <string>

#include "host/HostGl.h"

namespace fxhost {

class HeadlessGl {
  public:
    HeadlessGl() = default;
    ~HeadlessGl();
    HeadlessGl(const HeadlessGl&) = delete;
    HeadlessGl& operator=(const HeadlessGl&) = delete;

    // Makes a core-profile context of at least version major.minor, makes it current on the
    // calling thread and resolves the host's GL table. False with a readable error() when
    // any step fails; nothing is left behind then. Calling it on a live context fails.
    bool create(int major = 4, int minor = 1);
    // Makes this context current on the calling thread again (after another was current).
    bool makeCurrent();
    // Leaves the calling thread with no current context (this object stays alive).
    void doneCurrent();
    // Destroys the context. Safe to call more than once and on a context never created.
    void release();

    bool valid() const { return context_ != nullptr; }
    // Why the last create() or makeCurrent() failed; empty after a success.
    const std::string& error() const { return error_; }
    // The host's GL table, resolved by create().
    const HostGl& gl() const { return gl_; }
    // Version and renderer as the driver reports them (GL_VERSION, GL_RENDERER).
    int majorVersion() const { return major_; }
    int minorVersion() const { return minor_; }
    const std::string& versionText() const { return version_; }
    const std::string& renderer() const { return renderer_; }

    // Looks a GL or window-system function up by name; null when unknown. Any thread.
    static void* procAddress(const char* name);

  private:
    bool finishCreate(int major, int minor);  // shared: table, version and profile checks
    void fail(const std::string& message);

    void* display_ = nullptr;  // EGLDisplay / HDC
    void* context_ = nullptr;  // EGLContext / HGLRC
    void* window_ = nullptr;   // unused with EGL / HWND
    HostGl gl_;
    int major_ = 0;
    int minor_ = 0;
    std::string version_;
    std::string renderer_;
    std::string error_;
};

}  // namespace fxhost
