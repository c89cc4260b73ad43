/*
 * Synthesises a drum loop into an interleaved float buffer that is the same on every run for a
 * given seed. play lays down kick, snare and hats for a number of beats from seconds() onward.
 * rest and silence append zeroed time. Each records beat times in seconds, rounded to whole
 * frames, so they match the samples. add mixes every sound by growing the buffer and summing one
 * mono value into each channel. pcm16 and writeWav output only the first frames_ frames.
 */
#include "tests/support/DrumLoop.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace fxtest {

namespace {

constexpr double kPi = 3.14159265358979323846;

}  // namespace

DrumLoop::DrumLoop(int sampleRate, int channels, std::uint32_t seed)
    : rate_(sampleRate), channels_(channels), state_(seed == 0 ? 1u : seed) {}

float DrumLoop::noise() {
    // xorshift32: the same sequence everywhere
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    // state_ is 1 to 2^32-1, so the result lies strictly between -1 and 1.
    return static_cast<float>(state_ / 4294967296.0 * 2.0 - 1.0);
}

void DrumLoop::grow(std::size_t frames) {
    // grow only enlarges; new frames are zero and old ones are kept, so overlapping sounds sum.
    if (samples_.size() < frames * channels_) samples_.resize(frames * channels_, 0.0f);
}

template <typename Sound>
void DrumLoop::add(std::size_t at, double seconds, Sound sound) {
    // Truncated: 0.25 s at 48000 Hz gives 12000 frames. The sound is called in order with its own
    // time in seconds.
    const std::size_t length = static_cast<std::size_t>(seconds * rate_);
    grow(at + length);
    for (std::size_t i = 0; i < length; ++i) {
        const float v = sound(static_cast<double>(i) / rate_);
        for (int c = 0; c < channels_; ++c) samples_[(at + i) * channels_ + c] += v;
    }
}

void DrumLoop::addKick(std::size_t at) {
    // A sine falling from 150 to 50 Hz, 0.25 s, with a short click on its attack.
    double phase = 0.0;
    add(at, 0.25, [&](double t) {
        const double frequency = 50.0 + 100.0 * std::exp(-t / 0.04);
        // The phase is accumulated per frame because the frequency changes. At t = 0.04 s it is
        // about 50 + 36.8 = 86.8 Hz.
        phase += 2.0 * kPi * frequency / rate_;
        const double amplitude =
            0.8 * std::exp(-t / 0.09) + (t < 0.004 ? 0.3 * (1.0 - t / 0.004) : 0);
        return static_cast<float>(amplitude * std::sin(phase));
    });
}

void DrumLoop::addSnare(std::size_t at) {
    // Noise and a 190 Hz body, 0.18 s.
    add(at, 0.18, [&](double t) {
        const double body = 0.25 * std::sin(2.0 * kPi * 190.0 * t) * std::exp(-t / 0.05);
        // Every noise() call advances the shared state, so the order of sounds changes the noise
        // later ones get.
        const double hiss = 0.35 * static_cast<double>(noise()) * std::exp(-t / 0.06);
        return static_cast<float>(body + hiss);
    });
}

void DrumLoop::addHat(std::size_t at) {
    // Differenced noise (bright), 40 ms.
    float previous = 0.0f;
    add(at, 0.04, [&](double t) {
        const float n = noise();
        const float v =
            static_cast<float>(0.12 * static_cast<double>(n - previous) * std::exp(-t / 0.012));
        previous = n;
        return v;
    });
}

void DrumLoop::play(double bpm, int beats, int kickEvery) {
    const double period = 60.0 / bpm;
    const double start = seconds();
    for (int b = 0; b < beats; ++b, ++beatCount_) {
        const double beatTime = start + b * period;
        const auto at = static_cast<std::size_t>(std::llround(beatTime * rate_));
        beats_.push_back(static_cast<double>(at) / rate_);
        // beatCount_ carries on across play and rest. With kickEvery 2, counts 0 and 2 get kicks
        // and counts 1 and 3 get snares.
        if (beatCount_ % kickEvery == 0) {
            addKick(at);
            kicks_.push_back(static_cast<double>(at) / rate_);
        }
        if (beatCount_ % 4 == 1 || beatCount_ % 4 == 3) addSnare(at);
        addHat(at);
        // A second hat halfway to the next beat.
        addHat(static_cast<std::size_t>(std::llround((beatTime + period / 2.0) * rate_)));
    }
    // A sound may ring past frames_ in samples_. A later play mixes onto that tail, while silence
    // zeroes it.
    frames_ = static_cast<std::size_t>(std::llround((start + beats * period) * rate_));
    grow(frames_);
    // A little noise under the music (about -50 dB).
    const std::size_t from = static_cast<std::size_t>(std::llround(start * rate_));
    // Each channel gets its own noise. 20·log10(0.003) is about -50.5 dB.
    for (std::size_t i = from * channels_; i < frames_ * channels_; ++i) {
        samples_[i] += 0.003f * noise();
    }
}

void DrumLoop::silence(double seconds) {
    const std::size_t from = frames_;
    frames_ += static_cast<std::size_t>(std::llround(seconds * rate_));
    grow(frames_);
    // Digital silence: what rang on from before is cut at the start of the silence, as an
    // editor's cut would.
    std::fill(samples_.begin() + static_cast<std::ptrdiff_t>(from * channels_),
              samples_.begin() + static_cast<std::ptrdiff_t>(frames_ * channels_), 0.0f);
}

void DrumLoop::rest(double bpm, int beats) {
    const double period = 60.0 / bpm;
    const double start = seconds();
    for (int b = 0; b < beats; ++b, ++beatCount_) {
        // No sound is added, but beatCount_ advances so the pattern resumes where it would have
        // been.
        beats_.push_back(std::llround((start + b * period) * rate_) / static_cast<double>(rate_));
    }
    silence(beats * period);
}

std::vector<std::int16_t> DrumLoop::pcm16() const {
    std::vector<std::int16_t> out(frames_ * channels_);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const float v = std::clamp(samples_[i], -1.0f, 1.0f);
        // Mixed sums can pass 1 and are clipped first. For example, 0.5 becomes 16384 after
        // rounding away from zero.
        out[i] = static_cast<std::int16_t>(std::lround(v * 32767.0f));
    }
    return out;
}

bool DrumLoop::writeWav(const std::string& path) const {
    const std::vector<std::int16_t> pcm = pcm16();
    const auto dataBytes = static_cast<std::uint32_t>(pcm.size() * 2);
    const auto rate = static_cast<std::uint32_t>(rate_);
    const auto channels = static_cast<std::uint16_t>(channels_);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    auto u32 = [f](std::uint32_t v) {
        const unsigned char b[4] = {
            static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
            static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
        std::fwrite(b, 1, 4, f);
    };
    auto u16 = [f](std::uint16_t v) {
        const unsigned char b[2] = {static_cast<unsigned char>(v),
                                    static_cast<unsigned char>(v >> 8)};
        std::fwrite(b, 1, 2, f);
    };
    std::fwrite("RIFF", 1, 4, f);
    // The RIFF size excludes its first 8 bytes: "WAVE", the 24-byte fmt chunk and the 8-byte data
    // header make 36.
    u32(36 + dataBytes);
    std::fwrite("WAVEfmt ", 1, 8, f);
    u32(16);
    u16(1);  // PCM
    u16(channels);
    u32(rate);
    // Byte rate, then block align. For example, 48000 Hz stereo gives 192000 and 4.
    u32(rate * channels * 2);
    u16(static_cast<std::uint16_t>(channels * 2));
    u16(16);
    std::fwrite("data", 1, 4, f);
    u32(dataBytes);
    for (std::int16_t v : pcm) u16(static_cast<std::uint16_t>(v));
    const bool ok = !std::ferror(f);
    // Fails if any write set the error flag or the close fails.
    return std::fclose(f) == 0 && ok;
}

}  // namespace fxtest
