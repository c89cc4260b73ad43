// A dynamically loaded library: open by path, look up exports, close. dlopen on POSIX,
// LoadLibrary on Windows. Owns the handle: not copyable (a copy would close it twice), not
// movable; close() it explicitly (in a debug build the destructor stops the process when the
// library is still open). No GL. Not for concurrent use: one thread at a time calls it.
#pragma once

#include <cassert>
#include <string>

namespace fxhost {

class ModuleLibrary {
  public:
    ModuleLibrary() = default;
    ~ModuleLibrary() {
        assert(handle_ == nullptr &&
               "ModuleLibrary destroyed with its library open: close() it first");
    }
    ModuleLibrary(const ModuleLibrary&) = delete;
    ModuleLibrary& operator=(const ModuleLibrary&) = delete;

    // Opens the library at `path`. False with error() set when the file is missing or is not
    // a loadable library; a library already open is closed first.
    bool open(const std::string& path);
    // The address of export `name`, or null (error() then names it).
    void* symbol(const char* name);
    // Unloads the library. Safe when nothing is open.
    void close();

    bool isOpen() const { return handle_ != nullptr; }
    const std::string& path() const { return path_; }
    const std::string& error() const { return error_; }

  private:
    void* handle_ = nullptr;
    std::string path_;
    std::string error_;
};

}  // namespace fxhost
