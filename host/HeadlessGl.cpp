// The platform-independent half of HeadlessGl: checks made once a context is current.
#include "host/HeadlessGl.h"

#include <cassert>

namespace fxhost {

HeadlessGl::~HeadlessGl() {
    assert(context_ == nullptr && "HeadlessGl destroyed with a live context: release() it first");
}

// Keeps only the latest message; an earlier error is replaced.
void HeadlessGl::fail(const std::string& message) {
    error_ = message;
}

// Runs once the platform code has made the context current, because loading the table and querying
// GL need a current context.
bool HeadlessGl::finishCreate(int major, int minor) {
    std::string tableError;
    if (!gl_.load(&HeadlessGl::procAddress, tableError)) {
        fail("headless GL: " + tableError);
        return false;
    }
    const GLubyte* version = gl_.glGetString(GL_VERSION);
    const GLubyte* renderer = gl_.glGetString(GL_RENDERER);
    // A null string from the driver is stored as empty, so the message below can still be built.
    version_ = version != nullptr ? reinterpret_cast<const char*>(version) : "";
    renderer_ = renderer != nullptr ? reinterpret_cast<const char*>(renderer) : "";
    GLint gotMajor = 0;
    GLint gotMinor = 0;
    gl_.glGetIntegerv(GL_MAJOR_VERSION, &gotMajor);
    gl_.glGetIntegerv(GL_MINOR_VERSION, &gotMinor);
    major_ = gotMajor;
    minor_ = gotMinor;
    // Compares major first, then minor: with 4.1 requested, 4.0 and 3.3 fail while 4.6 and 5.0
    // pass.
    if (gotMajor < major || (gotMajor == major && gotMinor < minor)) {
        fail("headless GL: the context is OpenGL " + std::to_string(gotMajor) + "." +
             std::to_string(gotMinor) + " (" + version_ + ", " + renderer_ + "); " +
             std::to_string(major) + "." + std::to_string(minor) + " core is needed");
        return false;
    }
    GLint profile = 0;
    gl_.glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
    // A context can meet the version yet be a compatibility profile; only the core bit is
    // accepted.
    if ((profile & GL_CONTEXT_CORE_PROFILE_BIT) == 0) {
        fail("headless GL: the context is not a core profile (" + version_ + ")");
        return false;
    }
    // error() is cleared only after every check has passed.
    error_.clear();
    return true;
}

}  // namespace fxhost
