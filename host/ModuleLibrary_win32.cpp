// ModuleLibrary with LoadLibrary / GetProcAddress / FreeLibrary.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "host/ModuleLibrary.h"

namespace fxhost {

namespace {

// Gives the system's message with trailing newlines, carriage returns and spaces trimmed, followed
// by the number. When the system has no text, only "Windows error N" is returned.
std::string windowsErrorText(DWORD code) {
    char buffer[512];
    const DWORD length =
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                       buffer, static_cast<DWORD>(sizeof buffer), nullptr);
    // FormatMessageA returns length 0 when it fails, which gives empty text here.
    std::string text(buffer, length);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
        text.pop_back();
    }
    char number[32];
    std::snprintf(number, sizeof number, "Windows error %lu", static_cast<unsigned long>(code));
    return text.empty() ? std::string(number) : text + " (" + number + ")";
}

}  // namespace

bool ModuleLibrary::open(const std::string& path) {
    close();
    path_ = path;
    const DWORD attributes =
        path.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        error_ = "module file not found: '" + path + "'";
        return false;
    }
    // Directories are rejected here. Any other file goes to LoadLibraryExA, which decides whether
    // it is a library.
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        error_ = "not a module file: '" + path + "' is a directory";
        return false;
    }
    // Dependencies are searched beside the module first, as a host's plug-in folder works.
    HMODULE module = LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module == nullptr) {
        // GetLastError() is read straight after the failed load, before any other call can change
        // it.
        error_ = "cannot load module '" + path + "': " + windowsErrorText(GetLastError());
        return false;
    }
    handle_ = module;
    error_.clear();
    return true;
}

void* ModuleLibrary::symbol(const char* name) {
    if (handle_ == nullptr || name == nullptr) {
        error_ = "no module is loaded";
        return nullptr;
    }
    FARPROC exported = GetProcAddress(static_cast<HMODULE>(handle_), name);
    void* address = nullptr;
    static_assert(sizeof(address) == sizeof(exported), "function pointers differ in size");
    // Copying the bytes turns the function pointer into a data pointer without casting between the
    // two. The static_assert above makes sure they have the same size.
    std::memcpy(&address, &exported, sizeof(address));
    if (address == nullptr) {
        error_ = "module '" + path_ + "' has no export '" + name + "'";
    }
    return address;
}

void ModuleLibrary::close() {
    if (handle_ != nullptr) FreeLibrary(static_cast<HMODULE>(handle_));
    handle_ = nullptr;
}

}  // namespace fxhost
