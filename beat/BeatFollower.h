// The beat of the music a host plays, for the tempo it sends to a module: audio in, a beat grid
// (the tempo and the places of the beats, as times on the host's clock) out. Shared by every
// host (the renderer's --audio, the GStreamer element's audio pad, the OBS filter's beat
// source); a host hands the grid to its fxhost::TempoClock every frame, which turns it into the
// bpm and bar phase it sends.
//
// Three sides, each on its own thread:
//   - audio (GStreamer's chain function, OBS's audio capture callback, the renderer's decoder):
//     pushInterleaved() / pushPlanar() only mix the block down to one channel and copy it into
//     a lock-free ring. They never allocate, lock or wait: a block that does not fit (the
//     worker fell behind by more than the ring holds) is dropped and counted. One thread at a
//     time pushes.
//   - the worker: runs aubio's beat tracker and onset detector over the ring and fits the grid
//     (beat/TempoFit.h). In Worker::Thread it is a thread of the follower's own, started by
//     the constructor and joined by the destructor; in Worker::Manual there is none and the
//     host (a test, the renderer) calls drain() itself, which makes the result the same on
//     every run for the same input.
//   - readers (the GL thread, a settings dialog): latest() copies the last grid published,
//     without locks; it never waits on the worker.
//
// Audio: 8000 to 192000 samples a second, 1 to 8 channels, 32-bit float or signed 16-bit,
// interleaved or planar, each block stamped with the time of its first sample on the host's
// clock (a GStreamer running time, an OBS timestamp, the renderer's media time). Samples that
// are not finite or beyond +-16 count as silence, so nothing a source sends can upset the
// tracker. A gap between blocks is silence (a pause, a missing buffer); a block that starts
// before the previous one ended means a new timeline (a seek): the follower starts afresh.
//
//   fxbeat::BeatFollower follower(fxbeat::FollowerSettings{},
//                                 fxbeat::BeatFollower::Worker::Thread);
//   audio thread:  follower.pushInterleaved(data, fxbeat::SampleFormat::Float32, 2, 48000,
//                                           frames, seconds);
//   GL thread:     tempo.follow(follower.latest(), frameSeconds);
//                  const fxhost::BeatInfo beat = tempo.frame(frameSeconds + lead);
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "beat/TempoFit.h"
#include "host/TempoClock.h"

namespace fxbeat {

enum class SampleFormat { Float32, Int16 };

struct FollowerSettings {
    TempoRange range;          // the tempo is folded into it; validRange() must hold
    double ringSeconds = 4.0;  // audio the ring holds at 192 kHz (more at lower rates)
};

// Why a push was not taken.
enum class PushResult {
    Taken,
    Empty,    // no samples: nothing to do (not an error)
    Refused,  // a rate, channel count or format the follower does not take
    Dropped,  // the ring is full: the worker is behind
};

// Counts since the follower was made, for logs and benchmarks.
struct FollowerStats {
    std::uint64_t blocks = 0;  // taken
    std::uint64_t refused = 0;
    std::uint64_t dropped = 0;
    std::uint64_t analysed = 0;  // frames analysed by the worker
};

class BeatFollower {
  public:
    enum class Worker { Thread, Manual };
    static constexpr int kMinRate = 8000;
    static constexpr int kMaxRate = 192000;
    static constexpr int kMaxChannels = 8;

    // Allocates the ring; in Worker::Thread starts the worker. `settings.range` must be valid
    // (a host checks the user's range with validRange() and says what is wrong).
    BeatFollower(const FollowerSettings& settings, Worker worker);
    // Stops and joins the worker; the audio side must have stopped pushing.
    ~BeatFollower();
    BeatFollower(const BeatFollower&) = delete;
    BeatFollower& operator=(const BeatFollower&) = delete;

    // Audio side. `frames` frames of `channels` channels at `rate`, the first at `seconds` on
    // the host's clock: interleaved in one buffer, or one buffer per channel. No allocation,
    // no lock, no wait.
    PushResult pushInterleaved(const void* data, SampleFormat format, int channels, int rate,
                               std::size_t frames, double seconds) noexcept;
    PushResult pushPlanar(const void* const* planes, SampleFormat format, int channels, int rate,
                          std::size_t frames, double seconds) noexcept;

    // Worker::Manual: analyses everything pushed so far, on the calling thread; returns the
    // frames analysed. Worker::Thread: returns 0 and does nothing (the worker drains).
    std::size_t drain();

    // Any thread: the last grid published (invalid before the first beats are found). Never
    // waits for the worker: it reads the copy the worker is not writing, and reads again only
    // when the worker finished a publish and began the next one meanwhile.
    fxhost::BeatGrid latest() const;

    // Any thread.
    FollowerStats stats() const;

    // One block in the ring (the worker's side needs it too).
    struct Mark {
        std::uint32_t frames;
        std::int32_t rate;
        double seconds;
    };

  private:
    template <typename Read>
    PushResult push(int channels, int rate, std::size_t frames, double seconds, Read read) noexcept;
    std::size_t analyse();
    void publish(const fxhost::BeatGrid& grid);
    void run();

    // The ring: mono samples and one mark per block.
    std::unique_ptr<struct FollowerRings> rings_;
    // The worker's side.
    std::unique_ptr<struct FollowerWorker> work_;
    Worker mode_;

    // The grid published, in two copies under a sequence count (a latch): while the count is
    // odd the worker writes copy 0 and readers read copy 1, while it is even the other way round.
    // Each field is an atomic of its own (stored with release, loaded with acquire), so that a
    // reader that saw a field being rewritten also sees the count move and reads again.
    struct PublishedGrid {
        std::atomic<bool> valid{false};
        std::atomic<double> anchor{0.0};
        std::atomic<double> period{0.5};
        std::atomic<double> confidence{0.0};
        std::atomic<std::uint64_t> version{0};
        void store(const fxhost::BeatGrid& grid);
        fxhost::BeatGrid load() const;
    };
    std::atomic<std::uint64_t> sequence_{0};
    PublishedGrid published_[2];

    std::atomic<std::uint64_t> blocks_{0};
    std::atomic<std::uint64_t> refused_{0};
    std::atomic<std::uint64_t> dropped_{0};
    std::atomic<std::uint64_t> analysed_{0};

    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace fxbeat
