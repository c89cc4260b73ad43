// The filter's beat source (obs/BeatSource.h): held by name, found, followed through renames,
// let go when removed, its audio handed to the beat follower.
#include "obs/BeatSource.h"

#include <util/platform.h>

#include <cstring>
#include <new>

namespace vyrobs {

namespace {

// How often a chosen source that is not there is looked for by its name (OBS's own filters look
// every three seconds); a source made or renamed to the name is looked for at the next tick.
constexpr std::uint64_t kLookEvery = 1000000000;

// OBS takes a source's audio times as they are when they lie within this of its clock, and
// moves them when they jump by more (libobs's MAX_TS_VAR).
constexpr std::uint64_t kLargestTimeJump = 2000000000;

std::uint64_t apart(std::uint64_t a, std::uint64_t b) {
    return a > b ? a - b : b - a;
}

// The source's audio thread, under the source's lock of its callbacks: the block into the
// follower's ring, as OBS gives it (planar float at OBS's rate), at the time OBS mixes it on the
// clock of its frame times. OBS hands the callback the source's own times (a media source counts
// from its file's start), so the block is placed as OBS places it for its mix: by OBS's rule
// (BeatCapture), and by the source's sync offset (its "Sync Offset" in OBS's advanced audio
// properties). Whether the source is muted does not matter: the beat is in the music either way.
// No allocation, no lock, no wait.
void captured(void* param, obs_source_t* source, const struct audio_data* audio, bool) {
    BeatCapture& c = *static_cast<BeatCapture*>(param);
    const std::uint64_t now = os_gettime_ns();
    const std::uint64_t stamp = audio->timestamp;
    if (apart(stamp, now) < kLargestTimeJump) {
        c.adjust = 0;
        c.timed = true;
    } else if (!c.timed || apart(stamp, c.next) > kLargestTimeJump) {
        c.adjust = static_cast<std::int64_t>(now - stamp);
        c.timed = true;
    }
    if (c.rate > 0) {
        c.next = stamp + static_cast<std::uint64_t>(audio->frames) * 1000000000u /
                             static_cast<std::uint64_t>(c.rate);
    }
    const std::int64_t mixed =
        static_cast<std::int64_t>(stamp) + c.adjust + obs_source_get_sync_offset(source);
    const void* planes[fxbeat::BeatFollower::kMaxChannels] = {};
    const int channels = c.channels < fxbeat::BeatFollower::kMaxChannels
                             ? c.channels
                             : fxbeat::BeatFollower::kMaxChannels;
    for (int i = 0; i < channels; ++i) planes[i] = audio->data[i];
    c.follower.pushPlanar(planes, fxbeat::SampleFormat::Float32, c.channels, c.rate, audio->frames,
                          static_cast<double>(mixed) / 1e9);
}

// Made at the first attach; null when there is no memory for it.
std::unique_ptr<BeatCapture> makeCapture() {
    try {
        return std::make_unique<BeatCapture>();
    } catch (const std::exception&) {
        return nullptr;
    }
}

bool named(obs_source_t* source, const std::string& name) {
    const char* its = source != nullptr ? obs_source_get_name(source) : nullptr;
    return its != nullptr && name == its;
}

const char* const kSignals[] = {"source_create", "source_rename", "source_remove",
                                "source_destroy"};

}  // namespace

BeatSource::BeatSource(obs_source_t* filter, const char* settingsKey)
    : filter_(filter), settingsKey_(settingsKey) {
    signal_handler_t* signals = obs_get_signal_handler();
    signal_handler_connect(signals, kSignals[0], created, this);
    signal_handler_connect(signals, kSignals[1], renamed, this);
    signal_handler_connect(signals, kSignals[2], removed, this);
    signal_handler_connect(signals, kSignals[3], destroyed, this);
}

BeatSource::~BeatSource() {
    signal_handler_t* signals = obs_get_signal_handler();
    signal_handler_disconnect(signals, kSignals[0], created, this);
    signal_handler_disconnect(signals, kSignals[1], renamed, this);
    signal_handler_disconnect(signals, kSignals[2], removed, this);
    signal_handler_disconnect(signals, kSignals[3], destroyed, this);
    if (!attachedHere_) return;
    obs_source_t* source = attachedGone_ ? nullptr : obs_weak_source_get_source(attached_);
    obs_weak_source_release(attached_);
    attached_ = nullptr;
    if (attachedGone_) return;  // OBS took the callback off as it destroyed the source
    if (source != nullptr) {
        // Returns once a call of the callback in progress has returned.
        obs_source_remove_audio_capture_callback(source, captured, capture_.get());
        obs_source_release(source);
        return;
    }
    // The source's last reference went just now, on another thread, which takes its callbacks
    // off as it destroys it: the follower goes a frame later, on the graphics thread.
    obs_queue_task(
        OBS_TASK_GRAPHICS, [](void* capture) { delete static_cast<BeatCapture*>(capture); },
        capture_.release(), false);
}

void BeatSource::choose(const std::string& name) {
    std::string next = name;
    std::lock_guard<std::mutex> held(lock_);
    if (next == name_) return;
    name_.swap(next);
    ++chosen_;
}

std::string BeatSource::name() const {
    std::lock_guard<std::mutex> held(lock_);
    return name_;
}

void BeatSource::created(void* data, calldata_t* call) {
    BeatSource& b = *static_cast<BeatSource*>(data);
    auto* source = static_cast<obs_source_t*>(calldata_ptr(call, "source"));
    std::lock_guard<std::mutex> held(b.lock_);
    if (!b.name_.empty() && named(source, b.name_)) b.lookNow_ = true;
}

// A source renamed: the one chosen keeps being followed under its new name, which the filter's
// settings take (OBS applies them at the filter's next tick); a source given the chosen name is
// looked for.
void BeatSource::renamed(void* data, calldata_t* call) {
    BeatSource& b = *static_cast<BeatSource*>(data);
    const char* next = calldata_string(call, "new_name");
    const char* previous = calldata_string(call, "prev_name");
    if (next == nullptr || previous == nullptr) return;
    bool follow = false;
    {
        std::lock_guard<std::mutex> held(b.lock_);
        if (b.name_.empty()) return;
        if (b.name_ == previous) {
            b.name_ = next;
            ++b.chosen_;
            follow = true;
        } else if (b.name_ == next) {
            b.lookNow_ = true;
        }
    }
    if (!follow) return;
    obs_data_t* settings = obs_data_create();
    obs_data_set_string(settings, b.settingsKey_, next);
    obs_source_update(b.filter_, settings);
    obs_data_release(settings);
}

void BeatSource::removed(void* data, calldata_t* call) {
    BeatSource& b = *static_cast<BeatSource*>(data);
    auto* source = static_cast<obs_source_t*>(calldata_ptr(call, "source"));
    std::lock_guard<std::mutex> held(b.lock_);
    if (b.attached_ != nullptr && obs_weak_source_references_source(b.attached_, source)) {
        b.dropNow_ = true;
    }
}

void BeatSource::destroyed(void* data, calldata_t* call) {
    BeatSource& b = *static_cast<BeatSource*>(data);
    auto* source = static_cast<obs_source_t*>(calldata_ptr(call, "source"));
    std::lock_guard<std::mutex> held(b.lock_);
    if (b.attached_ != nullptr && obs_weak_source_references_source(b.attached_, source)) {
        b.attachedGone_ = true;
        b.dropNow_ = true;
    }
}

void BeatSource::tick() {
    bool changed = false;
    bool look = false;
    bool drop = false;
    bool gone = false;
    {
        std::lock_guard<std::mutex> held(lock_);
        gone = attachedGone_;
        if (chosen_ != seenChoice_) {
            seenChoice_ = chosen_;
            looking_ = name_;
            changed = true;
        }
        look = lookNow_;
        drop = dropNow_;
        lookNow_ = dropNow_ = false;
    }
    if (attachedHere_) {
        // Kept while it lives, is not removed and still has the chosen name (a rename that the
        // choice followed keeps it).
        obs_source_t* source = gone ? nullptr : obs_weak_source_get_source(attached_);
        const bool keep = source != nullptr && !drop && !obs_source_removed(source) &&
                          (!changed || named(source, looking_));
        if (!keep) {
            blog(LOG_INFO, "[vyrfx-ffgl] %s: no longer follows the beat of '%s'",
                 obs_source_get_name(filter_),
                 source != nullptr ? obs_source_get_name(source) : "");
            detach(source);
        }
        obs_source_release(source);
    }
    const std::uint64_t now = os_gettime_ns();
    if (!attachedHere_ && !looking_.empty() &&
        (changed || look || drop || now - lastLook_ >= kLookEvery)) {
        lastLook_ = now;
        attach();
    }
    BeatState state = BeatState::None;
    if (!looking_.empty()) {
        state = BeatState::Missing;
        if (attachedHere_) {
            const fxhost::BeatGrid grid = capture_->follower.latest();
            state = grid.valid && grid.version != attachedAt_ ? BeatState::Following
                                                              : BeatState::Listening;
        }
    }
    state_.store(static_cast<int>(state));
}

// The source of the chosen name, when it is there, is not removed and has audio.
void BeatSource::attach() {
    obs_source_t* source = obs_get_source_by_name(looking_.c_str());
    if (source == nullptr) return;
    audio_t* audio = obs_get_audio();
    const bool usable = !obs_source_removed(source) &&
                        (obs_source_get_output_flags(source) & OBS_SOURCE_AUDIO) != 0 &&
                        audio != nullptr;
    if (usable && capture_ == nullptr) {
        capture_ = makeCapture();
        if (capture_ == nullptr) {
            blog(LOG_ERROR, "[vyrfx-ffgl] %s: not enough memory to follow a beat",
                 obs_source_get_name(filter_));
        }
    }
    if (usable && capture_ != nullptr) {
        capture_->channels = static_cast<int>(audio_output_get_channels(audio));
        capture_->rate = static_cast<int>(audio_output_get_sample_rate(audio));
        capture_->timed = false;
        obs_weak_source_t* weak = obs_source_get_weak_source(source);
        {
            std::lock_guard<std::mutex> held(lock_);
            attached_ = weak;
        }
        attachedAt_ = capture_->follower.latest().version;
        obs_source_add_audio_capture_callback(source, captured, capture_.get());
        attachedHere_ = true;
        blog(LOG_INFO, "[vyrfx-ffgl] %s: follows the beat of '%s'", obs_source_get_name(filter_),
             looking_.c_str());
    }
    obs_source_release(source);
}

// Takes the callback off `source` (null: it is being destroyed, and OBS takes its callbacks off).
void BeatSource::detach(obs_source_t* source) {
    if (source != nullptr) {
        obs_source_remove_audio_capture_callback(source, captured, capture_.get());
    }
    obs_weak_source_t* weak = nullptr;
    {
        std::lock_guard<std::mutex> held(lock_);
        weak = attached_;
        attached_ = nullptr;
        attachedGone_ = false;
    }
    obs_weak_source_release(weak);
    attachedHere_ = false;
}

bool BeatSource::music(fxhost::BeatGrid& grid) const {
    if (looking_.empty()) return false;
    grid = capture_ != nullptr ? capture_->follower.latest() : fxhost::BeatGrid{};
    return true;
}

}  // namespace vyrobs
