// Drum loops made in the test, with the exact time of every kick: a kick on each beat (or every
// other beat, half time), closed hats on the eighths, a snare on beats 2 and 4 of each bar, a
// little noise under it all; sections at different tempos, silent breaks in the beat and
// silence without one. The same description gives the same samples on every machine (a
// fixed-seed generator, no library).
//
//   fxtest::DrumLoop loop(44100, 2);
//   loop.play(120.0, 16);           // 16 beats at 120
//   loop.silence(2.0);              // 2 s of silence
//   loop.play(128.0, 32);
//   loop.samples()                  // interleaved float, loop.kicks() the kick times (s)
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fxtest {

class DrumLoop {
  public:
    DrumLoop(int sampleRate, int channels, std::uint32_t seed = 1);

    // `beats` beats at `bpm`, the first on the current end of the loop. `kickEvery` 2 puts the
    // kick on every other beat (a half-time feel; the hats and snares stay). Beats counted
    // from the loop's start, so a bar's snares fall on 2 and 4 across sections.
    void play(double bpm, int beats, int kickEvery = 1);
    // `seconds` of digital silence: the sounds already started are cut, and the music's beat
    // stops (beats() has none in it).
    void silence(double seconds);
    // A break of `beats` silent beats at `bpm`: digital silence through which the beat goes on
    // (beats() has them, kicks() not).
    void rest(double bpm, int beats);

    const std::vector<float>& samples() const { return samples_; }
    const std::vector<double>& kicks() const { return kicks_; }
    // Every beat's time, kicked or not.
    const std::vector<double>& beats() const { return beats_; }
    int sampleRate() const { return rate_; }
    int channels() const { return channels_; }
    double seconds() const { return static_cast<double>(frames_) / rate_; }
    std::size_t frames() const { return frames_; }

    // The loop as signed 16-bit samples, interleaved.
    std::vector<std::int16_t> pcm16() const;
    // The loop as a 16-bit PCM WAV file. False when it cannot be written.
    bool writeWav(const std::string& path) const;

  private:
    void grow(std::size_t frames);
    // Adds `sound(t)` (t in seconds from its start, one frame a step) for `seconds` from frame
    // `at`, to every channel.
    template <typename Sound>
    void add(std::size_t at, double seconds, Sound sound);
    void addKick(std::size_t at);
    void addSnare(std::size_t at);
    void addHat(std::size_t at);
    float noise();

    int rate_;
    int channels_;
    std::uint32_t state_;
    std::size_t frames_ = 0;
    long beatCount_ = 0;
    std::vector<float> samples_;
    std::vector<double> kicks_;
    std::vector<double> beats_;
};

}  // namespace fxtest
