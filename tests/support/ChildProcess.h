// Runs another program of the build (the renderer, gst-inspect, OBS) to its end from a test.
#pragma once

#include <string>
#include <vector>

namespace fxtest {

// A child process's exit code (-1 when it did not exit normally) and its standard output and
// error, interleaved.
struct ProcessResult {
    int exitCode = -1;
    std::string output;
};

// Runs argv[0] (looked up on PATH) with this process's environment plus `environment`
// ("NAME=value"; "NAME" alone removes the variable), without a shell.
ProcessResult runProcess(const std::vector<std::string>& argv,
                         const std::vector<std::string>& environment = {});

}  // namespace fxtest
