// What the GPU benchmarks share: the process's headless context, the loaded module, the two
// reference draws (the host's copy and the fetch floor), and a synthetic input picture.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "FetchFloor.h"
#include "Passthrough.h"
#include "host/Frames.h"
#include "host/HeadlessGl.h"
#include "host/PluginHost.h"

namespace bench {

struct GpuSession {
    fxhost::HeadlessGl context;
    BenchGl extra;
    Passthrough passthrough;
    FetchFloor fetchFloor;
    fxhost::PluginHost host;
    fxhost::PluginDescription description;

    // Makes the context, loads and describes the module at `modulePath`, builds the copy and
    // fetch-floor programs. False with `error` set when any step fails.
    bool open(const std::string& modulePath, std::string& error);
    void close();
    const fxhost::HostGl& gl() const { return context.gl(); }
    // Index of a parameter by name; -1 when the module has none of that name.
    int parameter(const char* name) const { return description.find(name); }
};

// The module path: "--module=PATH" (removed from argv), else the environment variable
// VYRFX_MODULE_PATH, else the module built beside the benchmark.
std::string takeModulePath(int& argc, char** argv, const char* builtPath);

// A performer-like input: a soft-edged keyed figure (premultiplied alpha) with texture detail
// over a transparent surround, bottom row first, RGBA8.
std::vector<std::uint8_t> syntheticInput(int width, int height);

// Drains pending GL errors.
void clearGlErrors(const fxhost::HostGl& gl);

}  // namespace bench
