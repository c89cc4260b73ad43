// Child processes (ffmpeg, ffprobe) started from an argument vector, never through a shell,
// with one end of a pipe for frames and their error text kept in a temporary file.
#pragma once

#include <string>
#include <vector>

namespace render {

// Full path of `name` found on PATH, or empty when there is none.
std::string findOnPath(const std::string& name);
// Full path of ffmpeg's program `name` (ffmpeg, ffprobe) found on PATH; throws InputError that
// says which package to install when there is none.
std::string requireFfmpegTool(const char* name);
// The value of `key` in ffprobe's `key=value` lines (the first line with it); empty when none.
std::string probeValue(const std::string& text, const std::string& key);

// A child started by startChild, with our end of its pipe and its error file. Its owner ends it
// with finishChild() or killChild(); one still running when the record goes (a constructor that
// throws after starting it) is stopped as killChild() does, so that no path leaves a child or its
// error file behind.
struct ChildProcess {
    int pid = -1;
    int fd = -1;            // our end of the pipe: the child's stdin or stdout
    std::string errorFile;  // the child's standard error, for its last line

    ChildProcess() = default;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();
};

enum class PipeEnd { ChildReads, ChildWrites };

// Starts argv[0] (a full path) with a pipe to its stdin (ChildReads) or from its stdout
// (ChildWrites). The child runs in a process group of its own, so a Ctrl-C at the terminal
// reaches only us and we decide how the child stops.
bool startChild(const std::vector<std::string>& argv, PipeEnd end, ChildProcess& child,
                std::string& error);

// Writes all bytes to the child's stdin; false when the child is gone.
bool writeAll(ChildProcess& child, const void* data, std::size_t size);
// Reads exactly `size` bytes. Returns the count read: less than size means end of stream.
std::size_t readFully(ChildProcess& child, void* data, std::size_t size);

// Closes our end, waits and returns the exit code (-1 when killed by a signal).
int finishChild(ChildProcess& child);
// Stops the child at once (SIGTERM, then waits) and forgets its error file.
void killChild(ChildProcess& child);
// Last non-empty line the child wrote to standard error (empty when none); removes the file.
std::string takeLastErrorLine(ChildProcess& child);

// Runs a program to completion and returns its stdout; false with its last error line
// when it cannot start or exits non-zero.
bool runAndCapture(const std::vector<std::string>& argv, std::string& out, std::string& error);

}  // namespace render
