/*
 * ModuleLibrary on POSIX: open() checks with stat that the path names an existing regular file
 * before calling dlopen, so a missing file and a directory each get their own message. error_
 * keeps the last failure's text.
 */
#include <dlfcn.h>
#include <sys/stat.h>

#include "host/ModuleLibrary.h"

namespace fxhost {

bool ModuleLibrary::open(const std::string& path) {
    close();
    path_ = path;
    struct stat info {};
    if (path.empty() || ::stat(path.c_str(), &info) != 0) {
        error_ = "module file not found: '" + path + "'";
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        error_ = "not a module file: '" + path + "' is not a regular file";
        return false;
    }
    // Clearing any earlier error makes the text read after a failed dlopen belong to this call.
    dlerror();
    // RTLD_NOW resolves every symbol at load, so missing dependencies fail here rather than at the
    // first call.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        const char* reason = dlerror();
        error_ = "cannot load module '" + path + "': " + (reason != nullptr ? reason : "unknown");
        return false;
    }
    error_.clear();
    return true;
}

void* ModuleLibrary::symbol(const char* name) {
    if (handle_ == nullptr || name == nullptr) {
        error_ = "no module is loaded";
        return nullptr;
    }
    dlerror();
    void* address = dlsym(handle_, name);
    if (address == nullptr) {
        error_ = "module '" + path_ + "' has no export '" + name + "'";
    }
    return address;
}

void ModuleLibrary::close() {
    if (handle_ != nullptr) dlclose(handle_);
    handle_ = nullptr;
}

}  // namespace fxhost
