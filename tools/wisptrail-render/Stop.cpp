/*
 * Records SIGINT or SIGTERM in a flag that checkStop turns into an Interrupted exception.
 * SA_RESTART lets interrupted system calls resume instead of failing with EINTR.
 */
#include "Stop.h"

#include <signal.h>

#include <csignal>

namespace render {
namespace {

volatile std::sig_atomic_t gStopSignal = 0;

extern "C" void onStopSignal(int sig) {
    gStopSignal = sig;
}

}  // namespace

void installStopHandlers() {
    struct sigaction sa {};
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

void checkStop() {
    if (gStopSignal != 0) throw Interrupted{};
}

}  // namespace render
