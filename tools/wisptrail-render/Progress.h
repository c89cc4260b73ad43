// Progress on standard error: a bar redrawn in place on a terminal, plain lines otherwise.
#pragma once

#include <chrono>
#include <string>

namespace render {

class Progress {
  public:
    // `total` frames (-1 when unknown). Silent when quiet.
    void start(int total, bool quiet);
    // Call after each frame; cheap when nothing needs printing.
    void update(int done);
    // Clears the bar and prints the summary line (unless quiet).
    void finish(const std::string& summary);
    double elapsedSeconds() const;

  private:
    using Clock = std::chrono::steady_clock;
    Clock::time_point begin_{};
    Clock::time_point lastPrint_{};
    int total_ = -1;
    bool quiet_ = false;
    bool tty_ = false;
    bool barShown_ = false;
};

}  // namespace render
