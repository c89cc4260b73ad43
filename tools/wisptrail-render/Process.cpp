/*
 * Runs programs by full path with posix_spawn. One end of a pipe becomes the child's stdin or
 * stdout, /dev/null takes the other stream, and its standard error goes to a mkstemp file. A
 * caller starts with startChild and moves bytes with writeAll or readFully. It then ends with
 * finishChild followed by takeLastErrorLine, or with killChild. The ChildProcess destructor runs
 * killChild, so the pid, our pipe end and the error file are released whichever way the owner
 * leaves. runAndCapture bundles these steps for a program whose whole output is read.
 */
#include "Process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "Options.h"

// The parent's environment, passed unchanged to each child.
extern char** environ;

namespace render {

// A name with a slash is checked as it stands. Otherwise each PATH entry is tried in order, and an
// empty entry means the current folder. The `<=` lets a trailing colon yield one last empty entry:
// "/usr/bin:" tries /usr/bin/name, then ./name. Only a regular executable file counts, so a folder
// of that name is skipped.
std::string findOnPath(const std::string& name) {
    if (name.find('/') != std::string::npos) {
        return access(name.c_str(), X_OK) == 0 ? name : std::string();
    }
    const char* path = std::getenv("PATH");
    if (path == nullptr) return {};
    std::string all(path);
    std::size_t start = 0;
    while (start <= all.size()) {
        std::size_t end = all.find(':', start);
        if (end == std::string::npos) end = all.size();
        std::string dir = all.substr(start, end - start);
        if (dir.empty()) dir = ".";
        std::string candidate = dir + "/" + name;
        struct stat st {};
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        start = end + 1;
    }
    return {};
}

std::string requireFfmpegTool(const char* name) {
    std::string path = findOnPath(name);
    if (path.empty()) {
        throw InputError(std::string(name) +
                         " not found on PATH: install the Debian package ffmpeg");
    }
    return path;
}

// Matches "key=" only at the start of a line and returns the rest of the first such line.
std::string probeValue(const std::string& text, const std::string& key) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
        pos = end + 1;
    }
    return {};
}

bool startChild(const std::vector<std::string>& argv, PipeEnd end, ChildProcess& child,
                std::string& error) {
    const char* tmp = std::getenv("TMPDIR");
    std::string errTemplate =
        std::string(tmp != nullptr && *tmp ? tmp : "/tmp") + "/wisptrail-render-XXXXXX";
    std::vector<char> nameBuf(errTemplate.begin(), errTemplate.end());
    nameBuf.push_back('\0');
    // mkstemp rewrites the XXXXXX in nameBuf and opens the file, which is why a writable copy of
    // the template is needed.
    int errFd = mkstemp(nameBuf.data());
    if (errFd < 0) {
        error = std::string("cannot create a temporary file: ") + std::strerror(errno);
        return false;
    }
    child.errorFile = nameBuf.data();

    int fds[2];
    if (pipe(fds) != 0) {
        error = std::string("cannot create a pipe: ") + std::strerror(errno);
        close(errFd);
        unlink(child.errorFile.c_str());
        return false;
    }
    const bool childReads = end == PipeEnd::ChildReads;
    int childEnd = childReads ? fds[0] : fds[1];
    int ourEnd = childReads ? fds[1] : fds[0];
    // Our end is close-on-exec, so a child started later does not inherit it and hold this pipe
    // open.
    fcntl(ourEnd, F_SETFD, FD_CLOEXEC);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The pipe end becomes the child's stdin or stdout, and the other of the two streams is opened
    // on /dev/null.
    posix_spawn_file_actions_adddup2(&actions, childEnd, childReads ? 0 : 1);
    posix_spawn_file_actions_addopen(&actions, childReads ? 1 : 0, "/dev/null",
                                     childReads ? O_WRONLY : O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, errFd, 2);
    // After the dup2 calls the child closes its original descriptors, leaving only 0, 1 and 2.
    posix_spawn_file_actions_addclose(&actions, childEnd);
    posix_spawn_file_actions_addclose(&actions, errFd);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    // SIGPIPE, SIGINT and SIGTERM return to their default action in the child, whatever this
    // process set for them. A process group id of 0 gives the child a group of its own.
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn does no PATH search, so argv[0] must be the full path found earlier.
    int rc = posix_spawn(&pid, argv[0].c_str(), &actions, &attr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // The parent drops the child's end and the error descriptor whether or not the start
    // succeeded. With the child's end gone, the child's exit is what ends the stream.
    close(childEnd);
    close(errFd);
    if (rc != 0) {
        error = "cannot start " + argv[0] + ": " + std::strerror(rc);
        close(ourEnd);
        unlink(child.errorFile.c_str());
        child.errorFile.clear();
        return false;
    }
    child.pid = pid;
    child.fd = ourEnd;
    return true;
}

// Loops over short writes and retries on EINTR; any other error returns false.
bool writeAll(ChildProcess& child, const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = write(child.fd, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Stops at end of stream or at any error other than EINTR, and returns what arrived up to then.
std::size_t readFully(ChildProcess& child, void* data, std::size_t size) {
    char* p = static_cast<char*>(data);
    std::size_t got = 0;
    while (got < size) {
        ssize_t n = read(child.fd, p + got, size - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

// Our end is closed first so that a child reading stdin sees end of input and can exit. Waiting
// with the pipe still open would block forever.
int finishChild(ChildProcess& child) {
    if (child.fd >= 0) {
        close(child.fd);
        child.fd = -1;
    }
    // Returns -1 when no child is running, when waitpid fails for a reason other than EINTR, or
    // when the child did not exit normally.
    if (child.pid <= 0) return -1;
    int status = 0;
    while (waitpid(child.pid, &status, 0) < 0) {
        if (errno != EINTR) {
            child.pid = -1;
            return -1;
        }
    }
    child.pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Once called, pid is -1 and errorFile is empty, so a second call, such as the one from the
// destructor, does nothing further.
void killChild(ChildProcess& child) {
    if (child.pid > 0) kill(child.pid, SIGTERM);
    finishChild(child);
    if (!child.errorFile.empty()) {
        unlink(child.errorFile.c_str());
        child.errorFile.clear();
    }
}

ChildProcess::~ChildProcess() {
    killChild(*this);
}

// Carriage returns and trailing spaces are trimmed before the emptiness test, so blank or
// space-only lines never become the result.
std::string takeLastErrorLine(ChildProcess& child) {
    std::string last;
    if (child.errorFile.empty()) return last;
    std::ifstream in(child.errorFile);
    std::string line;
    while (std::getline(in, line)) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        if (!line.empty()) last = line;
    }
    unlink(child.errorFile.c_str());
    child.errorFile.clear();
    return last;
}

// Reads 4096-byte blocks until a short one marks end of stream. All of stdout is drained before
// the wait, so the child cannot stall on a full pipe. The error file is taken on success too, so
// that it is removed.
bool runAndCapture(const std::vector<std::string>& argv, std::string& out, std::string& error) {
    ChildProcess child;
    if (!startChild(argv, PipeEnd::ChildWrites, child, error)) return false;
    out.clear();
    char buf[4096];
    for (;;) {
        std::size_t n = readFully(child, buf, sizeof buf);
        out.append(buf, n);
        if (n < sizeof buf) break;
    }
    int code = finishChild(child);
    std::string last = takeLastErrorLine(child);
    if (code != 0) {
        error = last.empty() ? argv[0] + " failed" : last;
        return false;
    }
    return true;
}

}  // namespace render
