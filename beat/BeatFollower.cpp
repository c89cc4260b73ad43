#include "beat/BeatFollower.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "beat/AubioTracker.h"
#include "beat/SpscRing.h"

namespace fxbeat {

namespace {

// The audio side and the readers take no lock: every count and field they touch is an atomic
// the machine updates without one.
static_assert(std::atomic<std::uint64_t>::is_always_lock_free &&
                  std::atomic<double>::is_always_lock_free &&
                  std::atomic<bool>::is_always_lock_free,
              "the follower's atomics must not take a lock");

// Float audio may exceed 1 (a mixer's headroom): up to this it is taken as it is; beyond it a
// sample is broken (1e30, a stray integer in a float stream) and counts as silence, as a sample
// that is not finite does.
constexpr float kLoudest = 16.0f;
// A block that starts this much later than the last one ended is after a gap of silence; this
// much earlier, on a new timeline.
constexpr double kGap = 0.02;
constexpr double kBackwards = 0.05;
// Longer gaps are not filled with silence (the tracker's window is a few seconds long).
constexpr double kLongestGapFilled = 30.0;
// How often the worker thread looks at the ring when it is empty.
constexpr auto kIdle = std::chrono::milliseconds(5);

float clean(float v) {
    return std::isfinite(v) && std::fabs(v) <= kLoudest ? v : 0.0f;
}

float sampleAt(const void* data, SampleFormat format, std::size_t i) {
    if (format == SampleFormat::Int16) {
        std::int16_t v;
        std::memcpy(&v, static_cast<const unsigned char*>(data) + i * sizeof v, sizeof v);
        return static_cast<float>(v) / 32768.0f;
    }
    float v;
    std::memcpy(&v, static_cast<const unsigned char*>(data) + i * sizeof v, sizeof v);
    return v;
}

}  // namespace

struct FollowerRings {
    SpscRing<float> samples;
    SpscRing<BeatFollower::Mark> marks;
    FollowerRings(std::size_t sampleCount, std::size_t markCount)
        : samples(sampleCount), marks(markCount) {}
};

struct FollowerWorker {
    explicit FollowerWorker(const TempoRange& range) : fit(range) {
        chunk.resize(4096);
        zeros.assign(4096, 0.0f);
        events.reserve(256);
    }
    AubioTracker tracker;
    TempoFit fit;
    std::vector<float> chunk;
    std::vector<float> zeros;
    std::vector<TrackerEvent> events;
    std::uint64_t published = 0;
    // Hands what the tracker found to the fit.
    void hand() {
        for (const TrackerEvent& e : events) {
            switch (e.kind) {
                case TrackerEvent::Beat:
                    fit.trackerBeat(e.seconds, e.bpm);
                    break;
                case TrackerEvent::Onset:
                    fit.onset(e.seconds);
                    break;
                case TrackerEvent::Restarted:
                    fit.trackerRestarted();
                    break;
            }
        }
        events.clear();
    }
    bool failed = false;  // the tracker refused the rate: blocks are skipped
};

BeatFollower::BeatFollower(const FollowerSettings& settings, Worker worker) : mode_(worker) {
    const auto samples = static_cast<std::size_t>(std::max(1.0, settings.ringSeconds) * kMaxRate);
    rings_ = std::make_unique<FollowerRings>(samples, 4096);
    work_ = std::make_unique<FollowerWorker>(validRange(settings.range) ? settings.range
                                                                        : TempoRange{});
    if (mode_ == Worker::Thread) thread_ = std::thread([this] { run(); });
}

BeatFollower::~BeatFollower() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
}

template <typename Read>
PushResult BeatFollower::push(int channels, int rate, std::size_t frames, double seconds,
                              Read read) noexcept {
    if (channels < 1 || channels > kMaxChannels || rate < kMinRate || rate > kMaxRate ||
        !std::isfinite(seconds)) {
        refused_.fetch_add(1, std::memory_order_relaxed);
        return PushResult::Refused;
    }
    if (frames == 0) return PushResult::Empty;
    FollowerRings& rings = *rings_;
    // A block longer than a mark can count is refused rather than cut short.
    if (frames > UINT32_MAX) {
        refused_.fetch_add(1, std::memory_order_relaxed);
        return PushResult::Refused;
    }
    if (!rings.marks.fits(1) || !rings.samples.fits(frames)) {
        dropped_.fetch_add(1, std::memory_order_relaxed);
        return PushResult::Dropped;
    }
    const float scale = 1.0f / static_cast<float>(channels);
    for (std::size_t f = 0; f < frames; ++f) {
        float sum = 0.0f;
        for (int c = 0; c < channels; ++c) sum += clean(read(f, c));
        rings.samples.slot(f) = clean(sum * scale);
    }
    rings.samples.publish(frames);
    rings.marks.slot(0) = Mark{static_cast<std::uint32_t>(frames), rate, seconds};
    rings.marks.publish(1);
    blocks_.fetch_add(1, std::memory_order_relaxed);
    return PushResult::Taken;
}

PushResult BeatFollower::pushInterleaved(const void* data, SampleFormat format, int channels,
                                         int rate, std::size_t frames, double seconds) noexcept {
    if (data == nullptr && frames > 0) {
        refused_.fetch_add(1, std::memory_order_relaxed);
        return PushResult::Refused;
    }
    return push(channels, rate, frames, seconds, [&](std::size_t f, int c) {
        return sampleAt(data, format,
                        f * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c));
    });
}

PushResult BeatFollower::pushPlanar(const void* const* planes, SampleFormat format, int channels,
                                    int rate, std::size_t frames, double seconds) noexcept {
    bool missing = planes == nullptr;
    for (int c = 0; !missing && c < channels && c < kMaxChannels; ++c) {
        missing = planes[c] == nullptr;
    }
    if (missing && frames > 0) {
        refused_.fetch_add(1, std::memory_order_relaxed);
        return PushResult::Refused;
    }
    return push(channels, rate, frames, seconds,
                [&](std::size_t f, int c) { return sampleAt(planes[c], format, f); });
}

std::size_t BeatFollower::drain() {
    return mode_ == Worker::Manual ? analyse() : 0;
}

void BeatFollower::run() {
    while (!stop_.load()) {
        if (analyse() == 0) std::this_thread::sleep_for(kIdle);
    }
}

std::size_t BeatFollower::analyse() {
    FollowerRings& rings = *rings_;
    FollowerWorker& w = *work_;
    std::size_t total = 0;
    while (rings.marks.readable() > 0) {
        const Mark mark = rings.marks.peek(0);
        // Where this block lies against what came before: the same timeline, a gap of
        // silence, a new timeline, or a new rate.
        if (!w.tracker.started() || w.tracker.settings().inputRate != mark.rate) {
            w.failed = !w.tracker.start(mark.rate, mark.seconds);
        } else {
            const double gap = mark.seconds - w.tracker.nextSeconds();
            if (gap < -kBackwards) {
                w.failed = !w.tracker.start(mark.rate, mark.seconds);
                w.fit.reset();
            } else if (gap > kGap && gap <= kLongestGapFilled) {
                auto silent = static_cast<std::size_t>(std::llround(gap * mark.rate));
                while (silent > 0) {
                    const std::size_t n = std::min(silent, w.zeros.size());
                    w.events.clear();
                    w.tracker.feed(w.zeros.data(), n, w.events);
                    w.hand();
                    silent -= n;
                }
            }
            w.tracker.retime(mark.seconds);
        }
        std::size_t left = mark.frames;
        std::size_t at = 0;
        while (left > 0) {
            const std::size_t n = std::min(left, w.chunk.size());
            for (std::size_t i = 0; i < n; ++i) w.chunk[i] = rings.samples.peek(at + i);
            w.events.clear();
            if (!w.failed) w.tracker.feed(w.chunk.data(), n, w.events);
            w.hand();
            at += n;
            left -= n;
        }
        rings.samples.consume(mark.frames);
        rings.marks.consume(1);
        total += mark.frames;
        if (w.fit.grid().version != w.published) {
            w.published = w.fit.grid().version;
            publish(w.fit.grid());
        }
    }
    analysed_.fetch_add(total, std::memory_order_relaxed);
    return total;
}

// Without fences (which ThreadSanitizer does not follow): a field stored with release after the
// count moved, and loaded with acquire, shows a reader that read it that the count has moved.
void BeatFollower::PublishedGrid::store(const fxhost::BeatGrid& grid) {
    valid.store(grid.valid, std::memory_order_release);
    anchor.store(grid.anchor, std::memory_order_release);
    period.store(grid.period, std::memory_order_release);
    confidence.store(grid.confidence, std::memory_order_release);
    version.store(grid.version, std::memory_order_release);
}

fxhost::BeatGrid BeatFollower::PublishedGrid::load() const {
    fxhost::BeatGrid grid;
    grid.valid = valid.load(std::memory_order_acquire);
    grid.anchor = anchor.load(std::memory_order_acquire);
    grid.period = period.load(std::memory_order_acquire);
    grid.confidence = confidence.load(std::memory_order_acquire);
    grid.version = version.load(std::memory_order_acquire);
    return grid;
}

void BeatFollower::publish(const fxhost::BeatGrid& grid) {
    sequence_.fetch_add(1, std::memory_order_acq_rel);  // odd: readers read copy 1
    published_[0].store(grid);
    sequence_.fetch_add(1, std::memory_order_acq_rel);  // even: readers read copy 0
    published_[1].store(grid);
}

fxhost::BeatGrid BeatFollower::latest() const {
    for (;;) {
        const std::uint64_t before = sequence_.load(std::memory_order_acquire);
        const fxhost::BeatGrid grid = published_[before & 1u].load();
        if (sequence_.load(std::memory_order_acquire) == before) return grid;
    }
}

FollowerStats BeatFollower::stats() const {
    FollowerStats s;
    s.blocks = blocks_.load(std::memory_order_relaxed);
    s.refused = refused_.load(std::memory_order_relaxed);
    s.dropped = dropped_.load(std::memory_order_relaxed);
    s.analysed = analysed_.load(std::memory_order_relaxed);
    return s;
}

}  // namespace fxbeat
