/*
 * start records the total, whether to stay silent, whether stderr is a terminal and the start
 * time. update then prints at a throttled rate: a bar redrawn with a carriage return, or a log
 * line. finish erases a drawn bar before the summary.
 */
#include "Progress.h"

#include <unistd.h>

#include <cstdio>

namespace render {

void Progress::start(int total, bool quiet) {
    total_ = total;
    quiet_ = quiet;
    // Decides between the redrawn bar and plain log lines for the whole run.
    tty_ = isatty(STDERR_FILENO) != 0;
    begin_ = Clock::now();
    lastPrint_ = begin_;
    barShown_ = false;
}

double Progress::elapsedSeconds() const {
    return std::chrono::duration<double>(Clock::now() - begin_).count();
}

void Progress::update(int done) {
    if (quiet_) return;
    Clock::time_point now = Clock::now();
    double elapsed = std::chrono::duration<double>(now - begin_).count();
    double sincePrint = std::chrono::duration<double>(now - lastPrint_).count();
    // Nothing for a render that takes a moment; then a bar a few times a second on a
    // terminal, or a line every few seconds in a log.
    if (elapsed < 0.5 || sincePrint < (tty_ ? 0.1 : 2.0)) return;
    lastPrint_ = now;
    // The rate is the average since start, not a recent one. With a total of 300, 100 done and 20
    // fps, the time left is 10 s, shown as "0:10".
    double fps = elapsed > 0.0 ? done / elapsed : 0.0;
    char eta[32] = "?";
    if (total_ > 0 && fps > 0.0) {
        int left = static_cast<int>((total_ - done) / fps + 0.5);
        std::snprintf(eta, sizeof eta, "%d:%02d", left / 60, left % 60);
    }
    if (tty_) {
        const int width = 30;
        // For example, 100 of 300 frames fills 10 of the 30 cells.
        int filled = total_ > 0 ? done * width / total_ : 0;
        char bar[width + 1];
        for (int i = 0; i < width; ++i) bar[i] = i < filled ? '#' : '-';
        bar[width] = '\0';
        if (total_ > 0) {
            std::fprintf(stderr, "\r[%s] %d/%d frames  %.1f fps  %s left ", bar, done, total_, fps,
                         eta);
        } else {
            std::fprintf(stderr, "\r%d frames  %.1f fps ", done, fps);
        }
        barShown_ = true;
    } else if (total_ > 0) {
        std::fprintf(stderr, "wisptrail-render: %d/%d frames, %.1f fps, %s left\n", done, total_,
                     fps, eta);
    } else {
        std::fprintf(stderr, "wisptrail-render: %d frames, %.1f fps\n", done, fps);
    }
    std::fflush(stderr);
}

void Progress::finish(const std::string& summary) {
    if (quiet_) return;
    // A carriage return, then ESC [K, erases the bar's line so the summary starts clean.
    if (barShown_) std::fprintf(stderr, "\r\033[K");
    std::fprintf(stderr, "%s\n", summary.c_str());
    std::fflush(stderr);
}

}  // namespace render
