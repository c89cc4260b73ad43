// The beat of the music given with --audio: the file decoded by ffmpeg as the frames need it,
// its beat followed (fxbeat::BeatFollower, drained before every frame, so that the same file
// gives the same frames on every run), and for each frame the bpm and bar phase to send. With
// --beats-out, one line per beat followed: the beat's time in seconds and the tempo.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Process.h"
#include "Sinks.h"
#include "beat/BeatFollower.h"
#include "host/TempoClock.h"

namespace render {

class MusicBeat {
  public:
    // Checks that `path` has an audio stream (ffprobe) and starts decoding it; opens
    // `beatsOut` (empty: none) under a temporary name. Throws InputError.
    MusicBeat(const std::string& path, const fxbeat::TempoRange& range,
              const std::string& beatsOut);
    ~MusicBeat();
    MusicBeat(const MusicBeat&) = delete;
    MusicBeat& operator=(const MusicBeat&) = delete;

    // The music's length in seconds as its container says; 0 when it does not.
    double seconds() const { return seconds_; }
    const std::string& path() const { return path_; }

    // The beat information of the frame shown from `seconds` for `frameSeconds`: the music up
    // to the middle of the frame is decoded and followed first. Throws InputError when ffmpeg
    // fails on the file.
    fxhost::BeatInfo frame(double seconds, double frameSeconds);

    // The beats file renamed into place. Throws InputError.
    void commit();
    // Stops decoding (an interruption, an error elsewhere); the beats file is removed.
    void abandon();

  private:
    void decodeUntil(double seconds);

    static constexpr int kRate = 48000;
    static constexpr int kChannels = 2;
    static constexpr std::size_t kBlock = 1024;  // frames a push

    std::string path_;
    double seconds_ = 0.0;
    ChildProcess decoder_;
    bool ended_ = false;
    std::size_t decoded_ = 0;  // frames
    std::vector<float> block_;
    fxbeat::BeatFollower follower_;
    fxhost::TempoClock tempo_;
    TempFile beatsFile_;
    std::FILE* beats_ = nullptr;
};

}  // namespace render
