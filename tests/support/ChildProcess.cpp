/*
 * Runs a program to its end and collects what it prints. The argument and environment arrays are
 * built before fork. The child points its standard output and error at one pipe and execs. The
 * parent reads that pipe until end of file, then waits for the child to get its exit code.
 */
#include "tests/support/ChildProcess.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

extern char** environ;

namespace fxtest {

ProcessResult runProcess(const std::vector<std::string>& argv,
                         const std::vector<std::string>& environment) {
    // The child's environment is built here: after fork only exec may run.
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    for (const std::string& change : environment) {
        // A change without '=' makes the whole string the name, so "NAME" only removes the
        // variable. "NAME=value" removes every existing NAME entry first, then adds the new one.
        const std::string name = change.substr(0, change.find('='));
        env.erase(std::remove_if(env.begin(), env.end(),
                                 [&](const std::string& e) { return e.rfind(name + "=", 0) == 0; }),
                  env.end());
        if (change.find('=') != std::string::npos) env.push_back(change);
    }
    std::vector<char*> envp, args;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argCopy = argv;
    for (std::string& a : argCopy) args.push_back(a.data());
    args.push_back(nullptr);

    ProcessResult result;
    int fds[2];
    // An empty argv or a failed pipe returns exitCode -1 and no output, without forking.
    if (argv.empty() || pipe(fds) != 0) return result;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        dup2(fds[1], STDERR_FILENO);
        close(fds[0]);
        close(fds[1]);
        execvpe(args[0], args.data(), envp.data());
        // Reached only when exec fails, so the parent reads exit code 127.
        _exit(127);
    }
    // The parent closes its write end, or read would never see end of file.
    close(fds[1]);
    char buffer[4096];
    ssize_t n = 0;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) {
        result.output.append(buffer, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    // A failed fork (pid -1) or a child killed by a signal leaves exitCode at -1.
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
        result.exitCode = WEXITSTATUS(status);
    }
    return result;
}

}  // namespace fxtest
