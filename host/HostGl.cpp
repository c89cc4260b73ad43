#include "host/HostGl.h"

#include <cstring>

namespace fxhost {

namespace {

// Stores the looked-up address in a function-pointer member without a cast between
// object and function pointer types, which the language leaves to the platform.
template <typename Fn>
bool resolve(GlProcLoader loader, const char* name, Fn& slot) {
    void* address = loader(name);
    if (address == nullptr) {
        slot = nullptr;
        return false;
    }
    static_assert(sizeof(Fn) == sizeof(void*), "function pointers must be pointer sized");
    std::memcpy(&slot, &address, sizeof(slot));
    return true;
}

}  // namespace

bool HostGl::load(GlProcLoader loader, std::string& error) {
    if (loader == nullptr) {
        error = "no GL procedure lookup was given";
        *this = HostGl{};
        return false;
    }
    std::string missing;
#define VYRFX_HOST_GL_RESOLVE(ret, name, params)        \
    if (!resolve(loader, #name, this->name)) {          \
        missing += missing.empty() ? #name : " " #name; \
    }
    VYRFX_HOST_GL_ENTRY_POINTS(VYRFX_HOST_GL_RESOLVE)
#undef VYRFX_HOST_GL_RESOLVE
    if (!missing.empty()) {
        error = "the GL driver lacks: " + missing;
        *this = HostGl{};
        return false;
    }
    return true;
}

bool HostGl::loaded() const {
    bool all = true;
#define VYRFX_HOST_GL_CHECK(ret, name, params) all = all && this->name != nullptr;
    VYRFX_HOST_GL_ENTRY_POINTS(VYRFX_HOST_GL_CHECK)
#undef VYRFX_HOST_GL_CHECK
    return all;
}

}  // namespace fxhost
