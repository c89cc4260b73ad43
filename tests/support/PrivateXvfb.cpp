#include "tests/support/PrivateXvfb.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace fxtest {

namespace {

struct Xvfb {
    bool attempted = false;
    pid_t pid = -1;
    std::string error;
};

Xvfb& xvfb() {
    static Xvfb state;
    return state;
}

// Starts Xvfb on a display it picks itself (it writes the number to the pipe we give it).
bool start(Xvfb& x) {
    int fds[2];
    if (pipe(fds) != 0) {
        x.error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    const std::string fd = std::to_string(fds[1]);
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlives the test process
        const int devNull = open("/dev/null", O_WRONLY);
        if (devNull >= 0) {
            dup2(devNull, STDOUT_FILENO);
            dup2(devNull, STDERR_FILENO);
        }
        // -noreset: by default an X server resets when its last client leaves, and refuses
        // connections while it does. A pipeline that opens the display just as the one before
        // it closed would get none, and GStreamer's GL would go on without a display.
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-noreset", "-screen", "0", "1280x800x24",
               "-nolisten", "tcp", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        x.error = std::string("fork: ") + std::strerror(errno);
        return false;
    }
    x.pid = pid;
    // However long a loaded machine takes to start it: the number, or the pipe closed by an
    // Xvfb that exited (or never ran), ends the wait; CTest's timeout guards a hang.
    std::string number;
    char c = 0;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) {
        int status = 0;
        kill(pid, SIGTERM);
        waitpid(pid, &status, 0);
        x.pid = -1;
        x.error = WIFEXITED(status) && WEXITSTATUS(status) == 127
                      ? "Xvfb is not installed (bash scripts/install-deps.sh installs it)"
                      : "Xvfb gave no display number";
        return false;
    }
    setenv("DISPLAY", (":" + number).c_str(), 1);
    return true;
}

}  // namespace

bool startPrivateXvfb(std::string& error) {
    Xvfb& x = xvfb();
    if (!x.attempted) {
        x.attempted = true;
        start(x);
    }
    error = x.error;
    return x.error.empty();
}

void stopPrivateXvfb() {
    Xvfb& x = xvfb();
    if (x.pid > 0) {
        kill(x.pid, SIGTERM);
        waitpid(x.pid, nullptr, 0);
        x.pid = -1;
    }
}

}  // namespace fxtest
